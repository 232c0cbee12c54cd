// SPDX-License-Identifier: MIT
#include "container/compressor.h"

#include <cstring>
#include <new>

#include "common/work_space.h"
#include "container/format.h"
#include "transform/transform.h"

namespace vok {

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

Compressor::~Compressor() = default;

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
        encode_chunk();  // only as much as the small buffer holds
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

// The first block grows as it fills, up to the block size: a short input
// takes memory for its own length only. Once it is complete its length is
// known, and the transform's work array is added beside it. Later blocks
// are gathered in the same memory: they are as long as the first or
// shorter.
bool Compressor::gather(vok_in_buffer& in, bool finish, vok_status& status) {
  const auto size = static_cast<size_t>(block_size_);
  const bool first = block_.work == nullptr;
  while (in.pos < in.size && static_cast<size_t>(block_.length) < size) {
    auto length = static_cast<size_t>(block_.length);
    if (length == block_.room) {
      size_t grown = block_.room < kFirstRoom ? kFirstRoom : 2 * block_.room;
      if (grown > size) grown = size;
      if (!block_.grow(grown)) {
        status = VOK_ERROR_MEMORY;
        return false;
      }
    }
    const size_t room = block_.room - length;
    const size_t left = in.size - in.pos;
    const size_t n = left < room ? left : room;
    std::memcpy(block_.bytes + length, static_cast<const uint8_t*>(in.src) + in.pos, n);
    in.pos += n;
    block_.length += static_cast<int32_t>(n);
  }
  if (block_.length < block_size_ && !(finish && in.pos == in.size)) return false;
  if (first && block_.length > 0) {
    if (!block_.add_work()) {
      status = VOK_ERROR_MEMORY;
      return false;
    }
    // The transform writes all of the work array: its pages at once
    // rather than a fault at a time.
    prefault_work_space(block_.work, 4 * static_cast<size_t>(block_.length));
  }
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

}  // namespace vok
