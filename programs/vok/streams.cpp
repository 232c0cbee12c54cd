// SPDX-License-Identifier: MIT
#include "vok/streams.h"

// Holds the process's shared stream state; both streams start null and must be opened before a
// run.
std::FILE* input_stream = nullptr;
std::FILE* output_stream = nullptr;
const char* input_name = "";
const char* output_name = "";
