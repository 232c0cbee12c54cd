// SPDX-License-Identifier: MIT
#include "container/block.h"

#include <cstdlib>

#include "common/work_space.h"

Block::~Block() { release(); }

bool Block::allocate(int32_t new_capacity) {
  release();
  // The work array first and the block after it: the array's entries stay
  // aligned whatever the block's length.
  const size_t entries = static_cast<size_t>(new_capacity);
  memory_ = allocate_work_space(5 * entries);
  if (memory_ == nullptr) return false;
  work = static_cast<int32_t*>(memory_);
  bytes = static_cast<uint8_t*>(memory_) + 4 * entries;
  capacity = new_capacity;
  return true;
}

void Block::release() {
  std::free(memory_);
  memory_ = nullptr;
  bytes = nullptr;
  work = nullptr;
  capacity = 0;
  length = 0;
}
