// SPDX-License-Identifier: MIT
// The decompressor as a state machine over caller-owned buffers. It checks
// the signature, then per block:
//   decode   the length and primary index, checked, then the block's bytes,
//            a chunk at a time, into a Block (decode_block; decoding is
//            serial: the decoder's state runs on from block to block);
//   invert   the inverse transform of the whole block (invert_block);
//   deliver  its restored bytes into the output as room comes
//            (deliver_block).
// A block is inverted and delivered only once all its bytes are decoded,
// so that damage found in a block leaves none of its bytes in the output.
//
// The decoder reads the caller's input in place when the input holds
// enough for a step (Decoder::kMaxBytesPerValue a byte) or has ended; the
// few bytes left at the end of one input piece wait in a small buffer of
// its own, joined by the next piece.
//
// Concatenated, it goes on after the end marker: when the next bytes are a
// signature they begin a new stream, decoded from a fresh model as its own
// (its first block bounds its later ones); anything else, or the end of
// the input, ends the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/decoder.h"
#include "container/block.h"
#include "transform/inverse.h"
#include "vok.h"

namespace vok {

// The inverse transform of a decoded block, and the delivery of its
// restored bytes into `out`: true once all are delivered.
void invert_block(Block& block, Inverse& inverse);
bool deliver_block(Inverse& inverse, vok_out_buffer& out);

class Decompressor {
 public:
  Decompressor();  // throws std::bad_alloc
  ~Decompressor();

  // Takes compressed bytes from `in` and writes restored bytes to `out`
  // (see vok_decompress): VOK_OK while there is more to do,
  // VOK_STREAM_END once the end marker is decoded and every byte
  // delivered, or an error.
  vok_status decompress(vok_in_buffer& in, vok_out_buffer& out, bool finish);

  // Whether a stream may follow the end of another; before the first call.
  void set_concatenated(bool on) { concatenated_ = on; }

 private:
  enum class Stage { kSignature, kStart, kLength, kIndex, kBytes, kDeliver, kNext, kDone };

  vok_status step(vok_in_buffer& in, vok_out_buffer& out, bool finish);
  // Points the decoder at input for up to `wanted` values and returns how
  // many it may decode now: 0 when it must wait for more input.
  size_t prepare(size_t wanted, vok_in_buffer& in, bool finish);
  // Moves the input on by what the decoder read.
  void consumed(vok_in_buffer& in);
  // Decodes header bytes until four are there; false when it must wait.
  bool decode_word(vok_in_buffer& in, bool finish);
  // Decodes the block's bytes; false when it must wait for input, or with
  // `status` set on damage.
  bool decode_block(vok_in_buffer& in, bool finish, vok_status& status);
  // The checks and the allocation once a length or an index is decoded.
  vok_status take_length();
  vok_status take_index();
  // Whether a stream's signature comes next, read from what the carry
  // holds (bytes after an end marker) and then from `in`: kOk, yes; kOther,
  // a byte differs or the input ended before it; kWait, too few bytes yet.
  enum class Signature { kOk, kOther, kWait };
  Signature match_signature(vok_in_buffer& in, bool finish);

  Stage stage_ = Stage::kSignature;
  size_t signature_seen_ = 0;
  uint8_t word_[4] = {};
  size_t word_seen_ = 0;

  bool concatenated_ = false;

  Decoder decoder_;
  Block block_;
  int32_t capacity_ = 0;  // the stream's first block's length, 0 before it
  int32_t decoded_ = 0;  // bytes of the block decoded
  Inverse inverse_;

  // Input kept from earlier pieces: [carry_ + carry_begin_, carry_ + carry_end_).
  std::unique_ptr<uint8_t[]> carry_;
  size_t carry_begin_ = 0;
  size_t carry_end_ = 0;
  // Bytes at the carry's end taken from the caller's piece in this call,
  // which may still be given back to it.
  size_t from_in_ = 0;
  bool direct_ = false;  // the decoder reads `in` itself
};

}  // namespace vok
