// SPDX-License-Identifier: MIT
// Reading the command line; nothing here touches a file.
#pragma once
#include <cstdint>
#include <string>

struct Options {
  int32_t block_size = 20 * 1024 * 1024;
  bool decompress = false;
  bool force = false;
  const char* input_name = nullptr;   // null when the command line has none
  const char* output_name = nullptr;  // null when it is to be derived
};

// Parses options, then the input and optional output names. A bad option
// ends the process with its message and status 1.
Options parse_command_line(int argc, char** argv);

// The value of a -b<N>[k] argument in bytes, or a value below 1 when it is
// refused: N saturated to 32 bits, times 2^10 or 2^20, wrapped to 32 bits.
int32_t parse_block_size(const char* argument);

// The output name to use when the command line gives none.
std::string derive_output_name(const std::string& input_name, bool decompress);
