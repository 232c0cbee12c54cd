// SPDX-License-Identifier: MIT
// encode_logical: reads a logical byte sequence on standard input and
// writes, on standard output, the VOK file that carries it: the signature,
// the coded bytes and the coder tail. Test scripts use it to build
// well-formed files with any headers they like.
#include <cstdio>
#include <memory>

#include "codec/encoder.h"

using namespace vok;

int main() {
  const auto encoder = std::make_unique<Encoder>();
  unsigned char coded[Encoder::kMaxBytesPerValue + Encoder::kTailBytes];
  std::fputs("VOKb", stdout);
  for (int c; (c = std::getchar()) != EOF;) {
    encoder->output = coded;
    encoder->encode_byte(c);
    std::fwrite(coded, 1, static_cast<size_t>(encoder->output - coded), stdout);
  }
  encoder->output = coded;
  encoder->flush();
  std::fwrite(coded, 1, static_cast<size_t>(encoder->output - coded), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
