// SPDX-License-Identifier: MIT
#include "common/work_space.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// Ordinary 4 KiB pages, and no madvise(MADV_HUGEPAGE). 2 MiB pages spare
// the suffix sort and the inverse transform TLB misses, and back to back,
// where each run finds the 2 MiB pages the last one freed, they made a
// 20 MiB block 4-8% faster. But a run that comes after the machine has
// been idle a few seconds, or after other programs, finds none free: with
// defrag at "madvise" each such fault may stall to compact or fetch
// memory, here 0.15-0.24 s of system time per 100 MiB, 1.1-1.3x the
// back-to-back time, and 4 threads' buffers at once stall as much each.
// On 4 KiB pages a run after idle is within 0.96-1.04x of back to back.
// Measured with make bench-stages REFERENCE=e4f5d77 and make bench QUICK=1
// (their cold tables), 20 MiB text and executables and 1-4 MB files.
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
