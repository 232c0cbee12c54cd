// SPDX-License-Identifier: MIT
#include "container/block.h"

#include <cstdlib>

#include "common/work_space.h"

namespace vok {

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
  room = entries;
  return true;
}

// A growing block's bytes are an allocation of their own, grown by
// realloc, which moves a large allocation without copying it (it is
// remapped); its work array is allocated apart once the length is known,
// so that there is never a second copy of the bytes in memory.
bool Block::grow(size_t new_room) {
  void* moved = std::realloc(bytes_memory_, new_room);
  if (moved == nullptr) return false;
  bytes_memory_ = moved;
  bytes = static_cast<uint8_t*>(moved);
  room = new_room;
  return true;
}

bool Block::add_work() {
  memory_ = allocate_work_space(4 * static_cast<size_t>(length));
  if (memory_ == nullptr) return false;
  work = static_cast<int32_t*>(memory_);
  capacity = length;
  room = static_cast<size_t>(length);
  return true;
}

void Block::release() {
  std::free(memory_);
  std::free(bytes_memory_);
  memory_ = nullptr;
  bytes_memory_ = nullptr;
  bytes = nullptr;
  work = nullptr;
  capacity = 0;
  length = 0;
  room = 0;
}

}  // namespace vok
