// SPDX-License-Identifier: MIT
// Owned memory of blocks and their work spaces, released by std::free on
// every way out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/work_space.h"

namespace vok {

struct FreeMemory {
  void operator()(uint8_t* memory) const { std::free(memory); }
};
using Memory = std::unique_ptr<uint8_t, FreeMemory>;

// Null when there is none.
inline Memory allocate(size_t bytes) {
  return Memory(static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1)));
}

// For memory that is walked at random (see work_space.h).
inline Memory allocate_work(size_t bytes) {
  return Memory(static_cast<uint8_t*>(allocate_work_space(bytes)));
}

}  // namespace vok
