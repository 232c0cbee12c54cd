// SPDX-License-Identifier: MIT
// Compression on several threads, with the same bytes as on one. The coder
// is one serial chain across all blocks, so it runs on a thread of its own
// and codes the blocks in order, while workers transform the blocks after
// it; the caller's thread only copies input in and coded bytes out, and
// never waits except in wait().
//
//   caller: gathers a block  -> workers: forward transform -> coder: codes
//   caller: takes the coded bytes  <-----------------------------'
//
// Memory, for blocks of n bytes and w workers: w blocks with their work
// arrays (5n each; the block being gathered is one of them), the
// transformed bytes the coder codes and the next ones (n each), and a few
// MiB of coded bytes: with two workers, 12n and that. The first block is
// gathered in pieces until it is full or the input ends, so a short input
// takes 5 times its own length.
#pragma once
#include <cstdint>
#include <memory>

#include "vok.h"

namespace vok {

class ParallelCompressor {
 public:
  // `workers` transform threads (>= 1) besides the coder's; nothing starts
  // before the first call.
  ParallelCompressor(int32_t block_size, int workers);
  ~ParallelCompressor();  // stops the threads from any state
  ParallelCompressor(const ParallelCompressor&) = delete;
  ParallelCompressor& operator=(const ParallelCompressor&) = delete;

  // As vok_compress; never waits for the threads.
  vok_status compress(vok_in_buffer& in, vok_out_buffer& out, bool finish);
  // As vok_compressor_wait: returns once the last call's state has changed
  // (at once if only the caller can move it on).
  vok_status wait();

  struct Pipeline;

 private:
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace vok
