// SPDX-License-Identifier: MIT
#include "vok/options.h"

#include <cstring>

#include "vok/failure.h"

namespace {

// Turns the command line into Options and works out an output name when none is given. Options
// come first: the scan stops at the first word without a leading dash, and the next words are the
// input and output names. A bad option or block size ends the process through fail, so a caller
// only sees accepted values.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Decimal integer as strtol reads one, saturated to the signed 32-bit range.
int32_t parse_saturated_int32(const char* text) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // The negative limit is one larger, so that -2147483648 can be reached.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    magnitude = magnitude * 10 + (*text - '0');
    // Clamping after every digit keeps the next multiplication within 64 bits, however long the
    // number is.
    if (magnitude > limit) magnitude = limit;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace

int32_t parse_block_size(const char* argument) {
  const size_t length = std::strlen(argument);
  const int shift = argument[length - 1] == 'k' ? 10 : 20;
  // The digits start after the two characters "-b", and parsing stops at the "k": "-b9k" gives 9
  // << 10, or 9216.
  const auto n = static_cast<uint32_t>(parse_saturated_int32(argument + 2));
  return static_cast<int32_t>(n << shift);
}

Options parse_command_line(int argc, char** argv) {
  Options options;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    switch (argv[i][1]) {
      case 'b':
        options.block_size = parse_block_size(argv[i]);
        if (options.block_size < 1) fail("Invalid block size\n");
        break;
      case 'd':
        options.decompress = true;
        break;
      case 'f':
        options.force = true;
        break;
      default:
        fail("Unknown option: %s\n", argv[i]);
    }
  }
  if (i < argc) options.input_name = argv[i++];
  if (i < argc) options.output_name = argv[i];
  return options;
}

std::string derive_output_name(const std::string& input_name, bool decompress) {
  const std::string extension = ".vok";
  if (!decompress) return input_name + extension;
  // The strict comparison keeps a file named just ".vok" from yielding an empty name; it becomes
  // ".vok.out".
  if (input_name.size() > extension.size() &&
      input_name.compare(input_name.size() - extension.size(), extension.size(), extension) == 0)
    return input_name.substr(0, input_name.size() - extension.size());
  return input_name + ".out";
}
