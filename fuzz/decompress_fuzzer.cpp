// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes decompressed as a VOK stream by the
// library, in pieces. Beyond the sanitizers, it checks that the decoder
// never restores more than the block headers it accepted allow: each
// accepted block restores at most its length in bytes.
#include <cstdint>
#include <memory>

#include "codec/decoder.h"
#include "harness.h"

using namespace vok;

namespace {

// The sum of the lengths of the blocks a decoder may accept from this input:
// the coded stream is read with a decoder of its own, block by block, as
// long as the headers are in range (a later block no longer than the first)
// and the input lasts.
uint64_t accepted_block_bytes(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const auto reader = std::make_unique<Decoder>();
  reader->set_input(data + 4, data + size);
  const auto word = [&] {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<uint32_t>(reader->decode_byte());
    return static_cast<int32_t>(value);
  };
  reader->start_decoding();
  uint64_t total = 0;
  int32_t first = 0;
  for (;;) {
    const int32_t n = word();
    const int32_t primary_index = word();
    if (reader->read_past_end() || n <= 0) break;
    if (first == 0) first = n;
    if (n > first || primary_index < 1 || primary_index > n) break;
    for (int32_t i = 0; i < n && !reader->read_past_end(); ++i) reader->decode_byte();
    if (reader->read_past_end()) break;
    total += static_cast<uint64_t>(n);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t written = 0;
  decompress_all(data, size, static_cast<uint32_t>(size), nullptr, &written);
  require(written <= accepted_block_bytes(data, size),
          "decompress wrote more bytes than the accepted block headers allow");
  return 0;
}
