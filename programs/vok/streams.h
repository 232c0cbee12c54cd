// SPDX-License-Identifier: MIT
// The two process-wide byte streams and the names they were opened under.
// The front end opens them; the container and the coder read and write them.
#pragma once
#include <cstdio>

extern std::FILE* input_stream;
extern std::FILE* output_stream;

// Names used in system error reports about the streams.
extern const char* input_name;
extern const char* output_name;
