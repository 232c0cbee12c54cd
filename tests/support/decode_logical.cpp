// SPDX-License-Identifier: MIT
// decode_logical: reads a VOK file on standard input and writes, on
// standard output, the logical byte sequence its coded stream carries: every
// byte the codec decodes before the input runs out, whatever it means. It
// skips the signature unchecked. Test scripts read the block headers of a
// damaged file from it.
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/decoder.h"

using namespace vok;

int main() {
  std::vector<unsigned char> file;
  unsigned char piece[1 << 16];
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, stdin)) > 0;)
    file.insert(file.end(), piece, piece + n);
  if (file.size() < 4) return 0;
  const auto decoder = std::make_unique<Decoder>();
  decoder->set_input(file.data() + 4, file.data() + file.size());
  decoder->start_decoding();
  // The decoder takes a byte as read only if the input lasted through it.
  for (;;) {
    const int c = decoder->decode_byte();
    if (decoder->read_past_end()) break;
    std::putchar(c);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
