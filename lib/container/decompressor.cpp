// SPDX-License-Identifier: MIT
#include "container/decompressor.h"

#include <cstring>
#include <memory>

#include "container/format.h"

namespace vok {

namespace {

constexpr size_t kPerValue = Decoder::kMaxBytesPerValue;
// Decoding k values reads at most kPerValue k coded bytes (start_decoding
// 4): with that many and a few more at hand, a step never reaches the end
// of what is at hand, which may not be the end of the input.
constexpr size_t kSlack = 8;
constexpr size_t kCarryRoom = kPerValue * kChunk + kSlack;

size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

}  // namespace

Decompressor::Decompressor() : carry_(new uint8_t[kCarryRoom]) {}

Decompressor::~Decompressor() = default;

vok_status Decompressor::decompress(vok_in_buffer& in, vok_out_buffer& out, bool finish) {
  // Bytes the carry took from the caller's piece can go back to it only in
  // the same call: once a call has returned, the caller may have refilled
  // what it took.
  from_in_ = 0;
  return step(in, out, finish);
}

vok_status Decompressor::step(vok_in_buffer& in, vok_out_buffer& out, bool finish) {
  for (;;) {
    switch (stage_) {
      case Stage::kSignature:
        switch (match_signature(in, finish)) {
          case Signature::kWait: return VOK_OK;
          case Signature::kOther: return VOK_ERROR_FORMAT;
          case Signature::kOk: stage_ = Stage::kStart; break;
        }
        break;
      case Stage::kStart:
        if (prepare(1, in, finish) == 0) return VOK_OK;
        decoder_.start_decoding();
        consumed(in);
        stage_ = Stage::kLength;
        break;
      case Stage::kLength: {
        if (!decode_word(in, finish)) return VOK_OK;
        // A length read past the end of the input is no length at all,
        // not even the end marker.
        if (decoder_.read_past_end()) return VOK_ERROR_CORRUPTED;
        const vok_status status = take_length();
        if (status != VOK_OK) return status;
        break;
      }
      case Stage::kIndex: {
        if (!decode_word(in, finish)) return VOK_OK;
        const vok_status status = take_index();
        if (status != VOK_OK) return status;
        if (decoder_.read_past_end()) return VOK_ERROR_CORRUPTED;
        break;
      }
      case Stage::kBytes: {
        vok_status status = VOK_OK;
        if (!decode_block(in, finish, status)) return status;
        invert_block(block_, inverse_);
        stage_ = Stage::kDeliver;
        break;
      }
      case Stage::kDeliver:
        if (!deliver_block(inverse_, out)) return VOK_OK;  // the output is full
        stage_ = Stage::kLength;
        break;
      case Stage::kNext:
        switch (match_signature(in, finish)) {
          case Signature::kWait: return VOK_OK;
          case Signature::kOther: stage_ = Stage::kDone; break;
          case Signature::kOk:
            // A new stream: a fresh model and coder, and no first block yet.
            std::destroy_at(&decoder_);
            std::construct_at(&decoder_);
            capacity_ = 0;
            stage_ = Stage::kStart;
            break;
        }
        break;
      case Stage::kDone:
        return VOK_STREAM_END;
    }
  }
}

void invert_block(Block& block, Inverse& inverse) {
  inverse.start(block.bytes, block.length, block.primary_index, block.work);
}

bool deliver_block(Inverse& inverse, vok_out_buffer& out) {
  out.pos += inverse.take(static_cast<uint8_t*>(out.dst) + out.pos, out.size - out.pos);
  return inverse.finished();
}

// In chunks, to stop soon after the input has run out rather than decoding
// what may be billions of zeros.
bool Decompressor::decode_block(vok_in_buffer& in, bool finish, vok_status& status) {
  while (decoded_ < block_.length) {
    const size_t k = prepare(static_cast<size_t>(block_.length - decoded_), in, finish);
    if (k == 0) return false;
    decoder_.decode_bytes(block_.bytes + decoded_, k);
    consumed(in);
    if (decoder_.read_past_end()) {
      status = VOK_ERROR_CORRUPTED;
      return false;
    }
    decoded_ += static_cast<int32_t>(k);
  }
  return true;
}

bool Decompressor::decode_word(vok_in_buffer& in, bool finish) {
  while (word_seen_ < sizeof word_) {
    const size_t k = prepare(sizeof word_ - word_seen_, in, finish);
    if (k == 0) return false;
    decoder_.decode_bytes(word_ + word_seen_, k);
    consumed(in);
    word_seen_ += k;
  }
  word_seen_ = 0;
  return true;
}

vok_status Decompressor::take_length() {
  const int32_t n = get_int32(word_);
  if (n == 0) {
    stage_ = concatenated_ ? Stage::kNext : Stage::kDone;
    signature_seen_ = 0;
    return VOK_OK;
  }
  if (capacity_ == 0) {
    // The first block's length bounds every later one of its stream. The
    // memory of an earlier stream serves when it is large enough.
    if (n < 0) return VOK_ERROR_MEMORY;
    if (n > block_.capacity && !block_.allocate(n)) return VOK_ERROR_MEMORY;
    inverse_.reserve(n);
    capacity_ = n;
  }
  block_.length = n;
  stage_ = Stage::kIndex;
  return VOK_OK;
}

vok_status Decompressor::take_index() {
  const int32_t n = block_.length;
  const int32_t primary_index = get_int32(word_);
  if (!header_in_range(n, capacity_, primary_index)) return VOK_ERROR_CORRUPTED;
  block_.primary_index = primary_index;
  decoded_ = 0;
  stage_ = Stage::kBytes;
  return VOK_OK;
}

// Byte by byte: nothing after the first byte that differs is taken. After
// an end marker the bytes may still be partly in the carry, which comes
// before `in`; at the first signature the carry is empty.
Decompressor::Signature Decompressor::match_signature(vok_in_buffer& in, bool finish) {
  while (signature_seen_ < sizeof kSignature) {
    const bool carried = carry_begin_ < carry_end_;
    if (!carried && in.pos == in.size) return finish ? Signature::kOther : Signature::kWait;
    const uint8_t byte =
        carried ? carry_[carry_begin_] : static_cast<const uint8_t*>(in.src)[in.pos];
    if (byte != kSignature[signature_seen_]) return Signature::kOther;
    if (carried) {
      ++carry_begin_;
      from_in_ = smaller(from_in_, carry_end_ - carry_begin_);
    } else {
      ++in.pos;
    }
    ++signature_seen_;
  }
  return Signature::kOk;
}

size_t Decompressor::prepare(size_t wanted, vok_in_buffer& in, bool finish) {
  wanted = smaller(wanted, kChunk);
  const auto* src = static_cast<const uint8_t*>(in.src) + in.pos;
  const size_t left = in.size - in.pos;
  if (carry_begin_ == carry_end_) {
    // Past the end of an input that has ended the decoder reads all ones
    // and notes it; otherwise it must not get near the end.
    const size_t k = finish ? wanted : smaller(wanted, left > kSlack ? (left - kSlack) / kPerValue : 0);
    if (k > 0) {
      decoder_.set_input(src, src + left);
      direct_ = true;
      return k;
    }
    carry_begin_ = carry_end_ = 0;
  } else if (carry_begin_ > 0) {
    std::memmove(carry_.get(), carry_.get() + carry_begin_, carry_end_ - carry_begin_);
    carry_end_ -= carry_begin_;
    carry_begin_ = 0;
  }
  // Too little for a step: what there is waits with what came before.
  const size_t n = smaller(left, kCarryRoom - carry_end_);
  if (n > 0) std::memcpy(carry_.get() + carry_end_, src, n);
  carry_end_ += n;
  in.pos += n;
  from_in_ += n;
  const size_t kept = carry_end_;
  const bool all = finish && in.pos == in.size;
  const size_t k = all ? wanted : smaller(wanted, kept > kSlack ? (kept - kSlack) / kPerValue : 0);
  decoder_.set_input(carry_.get(), carry_.get() + kept);
  direct_ = false;
  return k;
}

void Decompressor::consumed(vok_in_buffer& in) {
  if (direct_) {
    in.pos = static_cast<size_t>(decoder_.position() - static_cast<const uint8_t*>(in.src));
    return;
  }
  carry_begin_ = static_cast<size_t>(decoder_.position() - carry_.get());
  // Once the decoder has read past what earlier pieces left, the rest
  // goes back to `in` and the decoder reads it there again.
  const size_t unread = carry_end_ - carry_begin_;
  if (unread <= from_in_) {
    in.pos -= unread;
    from_in_ = 0;
    carry_begin_ = carry_end_ = 0;
  }
}

}  // namespace vok
