// SPDX-License-Identifier: MIT
// The inverse transform of a block (see transform.h for the convention),
// with the restored bytes handed out in order, as room for them comes.
//
//   Inverse inverse;                  // once; reused for every block
//   inverse.reserve(capacity);        // tables for blocks up to capacity
//   inverse.start(block, n, primary_index, link);
//   while (size_t got = inverse.take(out, room)) ...;
//
// start uses the block and link memory as its own until the last byte is
// taken. A damaged block gives at most n bytes; a primary index of 0 none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vok {

class Inverse {
 public:
  Inverse();
  ~Inverse();
  Inverse(const Inverse&) = delete;
  Inverse& operator=(const Inverse&) = delete;

  // Makes room for blocks of up to `capacity` bytes: about 300 KiB for a
  // block of 64 KiB or more, nothing below. Throws std::bad_alloc.
  void reserve(int32_t capacity);

  // Inverts the n transformed bytes in `block` (n <= the capacity
  // reserved); `link` has room for n entries.
  void start(uint8_t* block, int32_t n, int32_t primary_index, int32_t* link);

  // Copies the next restored bytes, at most `room`, to `out` and returns
  // how many; 0 once all are taken.
  size_t take(uint8_t* out, size_t room);

  // Whether every restored byte has been taken.
  bool finished() const;

  struct Tables;  // the chained walk's

 private:
  void enter_chain(int32_t chain);

  std::unique_ptr<Tables> tables_;
  int32_t capacity_ = 0;

  // The plain walk, resumed by take: the position whose link is read next
  // (0: done), and how the links carry their bytes.
  const uint32_t* links_ = nullptr;
  uint32_t walk_ = 0;
  uint32_t mask_ = 0;
  int shift_ = 0;
  int hidden_ = 0;
  int32_t count_[257] = {};

  // The chained walk's bytes, handed out chain by chain: the chain, the
  // piece and place in it, and the bytes of the chain still to hand out.
  bool chained_ = false;
  int32_t chain_ = -1;
  int32_t piece_ = 0;
  int32_t at_ = 0;
  int32_t left_ = 0;
  uint8_t* block_ = nullptr;
  int32_t in_block_ = 0;  // pieces the block holds
};

}  // namespace vok
