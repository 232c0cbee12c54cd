// SPDX-License-Identifier: MIT
// One block on its way through the stages, in memory of its own so that a
// worker could own it: the bytes, transformed in place, and the work array
// of the transform (the suffix array compressing, the links
// decompressing), 5 bytes a byte in all.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

struct Block {
  Block() = default;
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // Room for `capacity` bytes and their work array. False when there is
  // not the memory; the block then has none.
  bool allocate(int32_t capacity);

  // For a block whose length is not known until it is gathered: room for
  // `room` bytes (at least as many as it holds), and no work array yet;
  // the bytes stay. False when there is not the memory; the block then
  // keeps what it had.
  bool grow(size_t room);
  // Then the work array for the bytes the block holds, whose number
  // becomes its capacity. False when there is not the memory.
  bool add_work();

  void release();

  uint8_t* bytes = nullptr;
  int32_t* work = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;         // bytes in the block
  int32_t primary_index = 0;  // of its transform, once known
  size_t room = 0;            // bytes it may hold while it grows

 private:
  void* memory_ = nullptr;
  void* bytes_memory_ = nullptr;  // a growing block's bytes
};

}  // namespace vok
