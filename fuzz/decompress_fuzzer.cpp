// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes decompressed as a VOK file by the program's
// own decompress(). Beyond the sanitizers, it checks that the decoder never
// writes more than the block headers it accepted allow: each accepted block
// restores at most its length in bytes.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "codec/codec.h"
#include "common/streams.h"
#include "container/container.h"
#include "harness.h"

namespace {

// The sum of the lengths of the blocks a decoder may accept from this input:
// the coded stream is read with a codec of its own, block by block, as long
// as the headers are in range (a later block no longer than the first) and
// the input lasts.
uint64_t accepted_block_bytes(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  std::FILE* stream = open_reader(data + 4, size - 4);
  std::FILE* saved = input_stream;
  input_stream = stream;
  const auto reader = std::make_unique<Codec>();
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
    if (std::feof(stream) || n <= 0) break;
    if (first == 0) first = n;
    if (n > first || primary_index < 0 || primary_index > n) break;
    for (int32_t i = 0; i < n && !std::feof(stream); ++i) reader->decode_byte();
    if (std::feof(stream)) break;
    total += static_cast<uint64_t>(n);
  }
  input_stream = saved;
  std::fclose(stream);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint64_t written = 0;
  run_program_step(decompress, open_reader(data, size), open_writer(nullptr, &written));
  require(written <= accepted_block_bytes(data, size),
          "decompress wrote more bytes than the accepted block headers allow");
  return 0;
}
