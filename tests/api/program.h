// SPDX-License-Identifier: MIT
// Runs the vok program built beside the tests.
#pragma once
#include <string>

#include "api/streams.h"

namespace apitest {

// Writes `input` to a file, runs vok with `options` (such as "-d" or
// "-b1k") from it to another, and returns the exit status; *output gets
// what the program left under the output name, if anything.
int run_vok(const std::string& options, const Bytes& input, Bytes* output);

}  // namespace apitest
