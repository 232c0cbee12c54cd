// SPDX-License-Identifier: MIT
// encode_logical: reads a logical byte sequence on standard input and
// writes, on standard output, the VOK file that carries it: the signature,
// the coded bytes and the coder tail. Test scripts use it to build
// well-formed files with any headers they like.
#include <cstdio>

#include "codec/codec.h"
#include "common/streams.h"

int main() {
  input_stream = stdin;
  output_stream = stdout;
  std::fputs("VOKb", stdout);
  for (int c; (c = std::getchar()) != EOF;) codec.encode_byte(c);
  codec.flush();
  return std::fflush(stdout) == 0 ? 0 : 1;
}
