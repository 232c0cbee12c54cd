// SPDX-License-Identifier: MIT
#include "common/work_space.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace vok {

// Ordinary 4 KiB pages, and no madvise(MADV_HUGEPAGE). 2 MiB pages spare
// the suffix sort and the inverse transform TLB misses, and back to back,
// where each run finds the 2 MiB pages the last one freed, they made 1-20
// MiB inputs 2-8% faster. But a run after the machine has been idle a few
// seconds, or after other programs, finds none free: with THP defrag at
// "madvise" each such fault may stall to compact or fetch memory, here
// 0.16-0.23 s of system time per 100 MiB, 1.1-1.35x the back-to-back time
// (4 threads' buffers at once stall as long each). On 4 KiB pages a run
// after idle takes 0.99-1.05x the back-to-back time, and 0.8-0.93x that
// of a cold run on 2 MiB pages. Measured with make bench-stages
// REFERENCE=e4f5d77 COLD=5 and make bench QUICK=1 (their cold tables).
void* allocate_work_space(size_t bytes) { return std::malloc(bytes > 0 ? bytes : 1); }

void prefault_work_space(void* memory, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(memory);
  const uintptr_t first = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + bytes) & ~(page - 1);
  // Whole pages only: the partial ones at either end fault as usual.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)memory;
  (void)bytes;
#endif
}

}  // namespace vok
