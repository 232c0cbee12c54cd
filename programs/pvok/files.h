// SPDX-License-Identifier: MIT
// Everything pvok does about files: which input and output a name stands
// for, the naming rules, the checks before anything is written, and the
// output taking its name (or being removed) once the stream is done.
// Nothing here parses an option.
#pragma once
#include <string>

#include "pvok/options.h"

// The output name for input `name` when none is given: compression appends
// ".vok"; decompression takes it off, or gives "" when the name has no
// such suffix (or nothing before it).
std::string derive_output_name(const std::string& name, Mode mode);

// Compresses, decompresses or tests one input ("-" is standard input) as
// the options say, and writes its messages. Returns false when it failed.
// *stop is set when no later input can succeed either (standard output is
// a closed pipe).
bool process_file(const Options& options, const char* name, bool* stop);
