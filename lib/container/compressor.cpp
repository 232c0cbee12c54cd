// SPDX-License-Identifier: MIT
#include "container/compressor.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "container/format.h"
#include "transform/transform.h"

namespace {

// Room for one chunk's coded bytes, or a header's, or the end.
constexpr size_t kCodedRoom = Encoder::kMaxBytesPerValue * kChunk + Encoder::kTailBytes;

// The first block's buffer starts this small and doubles as it fills.
constexpr size_t kFirstRoom = size_t{1} << 16;

}  // namespace

vok_status transform_block(Block& block) {
  block.primary_index = forward_transform(block.bytes, block.work, block.length);
  return block.primary_index < 0 ? VOK_ERROR_MEMORY : VOK_OK;
}

Compressor::Compressor(int32_t block_size)
    : block_size_(block_size), coded_(new uint8_t[kCodedRoom]), pending_(coded_.get()) {
  std::memcpy(coded_.get(), kSignature, sizeof kSignature);
  encoder_.output = coded_.get() + sizeof kSignature;
}

Compressor::~Compressor() { std::free(first_); }

vok_status Compressor::compress(vok_in_buffer& in, vok_out_buffer& out, bool finish) {
  for (;;) {
    drain(out);
    if (pending_ != encoder_.output) return VOK_OK;  // the output is full
    switch (stage_) {
      case Stage::kGather: {
        vok_status status = VOK_OK;
        if (!gather(in, finish, status)) return status;
        if (block_.length == 0) {
          stage_ = Stage::kEnd;
          break;
        }
        status = transform_block(block_);
        if (status != VOK_OK) return status;
        encode_header();
        stage_ = Stage::kEncode;
        break;
      }
      case Stage::kEncode:
        encode_chunk();
        if (encoded_ == block_.length) {
          // A short block is the last; after a full one, more may follow.
          block_.length = 0;
          stage_ = Stage::kGather;
        }
        break;
      case Stage::kEnd:
        encode_end();
        stage_ = Stage::kDone;
        break;
      case Stage::kDone:
        return VOK_STREAM_END;
    }
  }
}

bool Compressor::gather(vok_in_buffer& in, bool finish, vok_status& status) {
  if (block_.bytes == nullptr) return gather_first(in, finish, status);
  const size_t room = static_cast<size_t>(block_size_ - block_.length);
  const size_t left = in.size - in.pos;
  const size_t n = left < room ? left : room;
  if (n > 0) std::memcpy(block_.bytes + block_.length, static_cast<const uint8_t*>(in.src) + in.pos, n);
  in.pos += n;
  block_.length += static_cast<int32_t>(n);
  return block_.length == block_size_ || (finish && in.pos == in.size);
}

// The first block grows in a buffer of its own as it fills, up to the
// block size; once it is complete its length is known, and it moves into a
// block of its length with the transform's memory beside it. Later blocks
// are gathered in that block: they are as long as the first or shorter.
bool Compressor::gather_first(vok_in_buffer& in, bool finish, vok_status& status) {
  const auto size = static_cast<size_t>(block_size_);
  while (in.pos < in.size && first_length_ < size) {
    if (first_length_ == first_capacity_) {
      size_t grown = first_capacity_ < kFirstRoom ? kFirstRoom : 2 * first_capacity_;
      if (grown > size) grown = size;
      void* moved = std::realloc(first_, grown);
      if (moved == nullptr) {
        status = VOK_ERROR_MEMORY;
        return false;
      }
      first_ = static_cast<uint8_t*>(moved);
      first_capacity_ = grown;
    }
    const size_t room = first_capacity_ - first_length_;
    const size_t left = in.size - in.pos;
    const size_t n = left < room ? left : room;
    std::memcpy(first_ + first_length_, static_cast<const uint8_t*>(in.src) + in.pos, n);
    in.pos += n;
    first_length_ += n;
  }
  if (first_length_ < size && !(finish && in.pos == in.size)) return false;
  if (first_length_ == 0) return true;  // an empty input: no block at all
  if (!block_.allocate(static_cast<int32_t>(first_length_))) {
    status = VOK_ERROR_MEMORY;
    return false;
  }
  std::memcpy(block_.bytes, first_, first_length_);
  block_.length = static_cast<int32_t>(first_length_);
  std::free(first_);
  first_ = nullptr;
  first_capacity_ = 0;
  return true;
}

void Compressor::encode_header() {
  uint8_t header[8];
  put_int32(header, block_.length);
  put_int32(header + 4, block_.primary_index);
  encoder_.encode_bytes(header, sizeof header);
  encoded_ = 0;
}

void Compressor::encode_chunk() {
  const size_t left = static_cast<size_t>(block_.length - encoded_);
  const size_t n = left < kChunk ? left : kChunk;
  encoder_.encode_bytes(block_.bytes + encoded_, n);
  encoded_ += static_cast<int32_t>(n);
}

void Compressor::encode_end() {
  const uint8_t end[4] = {0, 0, 0, 0};
  encoder_.encode_bytes(end, sizeof end);
  encoder_.flush();
}

void Compressor::drain(vok_out_buffer& out) {
  const auto ready = static_cast<size_t>(encoder_.output - pending_);
  const size_t room = out.size - out.pos;
  const size_t n = ready < room ? ready : room;
  if (n > 0) std::memcpy(static_cast<uint8_t*>(out.dst) + out.pos, pending_, n);
  out.pos += n;
  pending_ += n;
  if (pending_ == encoder_.output) pending_ = encoder_.output = coded_.get();
}
