// SPDX-License-Identifier: MIT
// The compressor as a state machine over caller-owned buffers. Each block
// goes through three stages on a Block of its own:
//   gather     input into the block, until it holds block_size bytes or the
//              input has ended;
//   transform  the forward transform, in place (transform_block);
//   encode     its length, primary index and bytes through the encoder, a
//              chunk at a time, into a small buffer drained into the output.
// The encoder's state runs on from block to block, so encoding is serial;
// gathering and transforming a block depend on nothing else.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/encoder.h"
#include "container/block.h"
#include "vok.h"

namespace vok {

// The forward transform of a gathered block: VOK_OK, or VOK_ERROR_MEMORY
// when the transform could not allocate its own memory.
vok_status transform_block(Block& block);

class Compressor {
 public:
  // Throws std::bad_alloc.
  explicit Compressor(int32_t block_size);
  ~Compressor();

  // Takes what input it can from `in` and writes what output is ready to
  // `out` (see vok_compress): VOK_OK while there is more to do,
  // VOK_STREAM_END once the whole stream is written, or an error.
  vok_status compress(vok_in_buffer& in, vok_out_buffer& out, bool finish);

 private:
  enum class Stage { kGather, kEncode, kEnd, kDone };

  // Copies input into the block; true once the block is complete (full,
  // or all the input there is, which may be none).
  bool gather(vok_in_buffer& in, bool finish, vok_status& status);
  void encode_header();
  void encode_chunk();
  void encode_end();
  void drain(vok_out_buffer& out);

  const int32_t block_size_;
  Stage stage_ = Stage::kGather;
  Block block_;
  int32_t encoded_ = 0;  // bytes of the block encoded

  Encoder encoder_;
  // Coded bytes not yet in the output: [pending_, encoder_.output).
  std::unique_ptr<uint8_t[]> coded_;
  uint8_t* pending_;
};

}  // namespace vok
