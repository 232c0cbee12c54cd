// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary data compressed by the program's compress() at a
// block size taken from the first two input bytes (1..65536, small so that
// inputs span many blocks), then restored by decompress(); both must
// complete, and the restored bytes must be the data.
#include <cstdint>

#include "container/container.h"
#include "harness.h"

namespace {

int32_t block_size;

void compress_at_block_size() { compress(block_size); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 2) return 0;
  block_size = 1 + (input[0] | input[1] << 8);
  const Bytes data(input + 2, input + size);

  Bytes packed, restored;
  require(run_program_step(compress_at_block_size, open_reader(data.data(), data.size()),
                           open_writer(&packed, nullptr)),
          "compress failed");
  require(run_program_step(decompress, open_reader(packed.data(), packed.size()),
                           open_writer(&restored, nullptr)),
          "decompress of a compressed file failed");
  require(restored == data, "the round trip changed the data");
  return 0;
}
