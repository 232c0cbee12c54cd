// SPDX-License-Identifier: MIT
// One block on its way through the stages, in memory of its own so that a
// worker could own it: the bytes, transformed in place, and the work array
// of the transform beside them (the suffix array compressing, the links
// decompressing).
#pragma once
#include <cstddef>
#include <cstdint>

struct Block {
  Block() = default;
  ~Block();
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  // Room for `capacity` bytes and their work array: 5 bytes a byte, in one
  // allocation. False when there is not the memory; the block then has none.
  bool allocate(int32_t capacity);
  void release();

  uint8_t* bytes = nullptr;
  int32_t* work = nullptr;
  int32_t capacity = 0;
  int32_t length = 0;         // bytes in the block
  int32_t primary_index = 0;  // of its transform, once known

 private:
  void* memory_ = nullptr;
};
