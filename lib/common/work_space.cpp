// SPDX-License-Identifier: MIT
#include "common/work_space.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vok {

// The suffix sort and the inverse transform jump at random through several
// times the block size; on 2 MiB pages those jumps miss the TLB far less.
void* allocate_work_space(size_t bytes) {
  const size_t huge_page = size_t{1} << 21;
  if (bytes < huge_page) return std::malloc(bytes > 0 ? bytes : 1);
  const size_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
  void* memory = std::aligned_alloc(huge_page, rounded);
#ifdef MADV_HUGEPAGE
  if (memory != nullptr) madvise(memory, rounded, MADV_HUGEPAGE);  // only a hint
#endif
  return memory;
}

}  // namespace vok
