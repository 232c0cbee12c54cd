// SPDX-License-Identifier: MIT
// Decompression on several threads, with the same bytes and statuses as on
// one. The decoder is one serial chain across all blocks, so it runs on a
// thread of its own, while workers invert the blocks it has decoded and
// the caller's thread copies compressed bytes in and restored bytes out.
//
//   caller: hands in coded bytes -> decoder: decodes a block -> worker:
//   inverts it -> caller: takes the restored bytes, block by block in order
//
// Damage found by the decoder travels in order behind the blocks before
// it, so the caller gets every byte of those blocks, then the error.
// Memory, for a first block of n bytes and w workers (of the longest first
// block, when streams follow one another): up to w + 1 blocks
// (n each; the caller takes the restored bytes from the block a worker
// inverted), and the links of each worker (4n): with one worker 6n, 5n for
// a stream of one block, and about 2 MiB of coded bytes in flight.
#pragma once
#include <memory>

#include "vok.h"

namespace vok {

class ParallelDecompressor {
 public:
  // `workers` inverting threads (>= 1) besides the decoder's; nothing
  // starts before the first call. Concatenated, a stream may follow the
  // end of another, as for Decompressor::set_concatenated.
  ParallelDecompressor(int workers, bool concatenated);
  ~ParallelDecompressor();  // stops the threads from any state
  ParallelDecompressor(const ParallelDecompressor&) = delete;
  ParallelDecompressor& operator=(const ParallelDecompressor&) = delete;

  // As vok_decompress; never waits for the threads.
  vok_status decompress(vok_in_buffer& in, vok_out_buffer& out, bool finish);
  // As vok_decompressor_wait.
  vok_status wait();

  struct Pipeline;

 private:
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace vok
