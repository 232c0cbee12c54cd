// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary data compressed by the library at a block size
// taken from the first two input bytes (1..65536, small so that inputs
// span many blocks), then restored, both in pieces; both must complete,
// and the restored bytes must be the data.
#include <cstdint>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  const int32_t block_size = 1 + (input[0] | input[1] << 8);
  const Bytes data(input + 2, input + size);

  Bytes packed, restored;
  require(compress_all(data, block_size, static_cast<uint32_t>(size), &packed) == VOK_STREAM_END,
          "compress failed");
  require(decompress_all(packed.data(), packed.size(), static_cast<uint32_t>(block_size), &restored,
                         nullptr) == VOK_STREAM_END,
          "decompress of a compressed stream failed");
  require(restored == data, "the round trip changed the data");
  return 0;
}
