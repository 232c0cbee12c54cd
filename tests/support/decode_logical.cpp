// SPDX-License-Identifier: MIT
// decode_logical: reads a VOK file on standard input and writes, on
// standard output, the logical byte sequence its coded stream carries: every
// byte the codec decodes before the input runs out, whatever it means. It
// skips the signature unchecked. Test scripts read the block headers of a
// damaged file from it.
#include <cstdio>

#include "codec/codec.h"
#include "common/streams.h"

int main() {
  input_stream = stdin;
  output_stream = stdout;
  for (int i = 0; i < 4; ++i) std::getchar();
  codec.start_decoding();
  // The decoder takes a byte as read only if the input lasted through it.
  for (;;) {
    const int c = codec.decode_byte();
    if (std::feof(stdin)) break;
    std::putchar(c);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
