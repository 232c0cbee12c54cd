// SPDX-License-Identifier: MIT
// Counts the allocations made while armed, in any thread, and makes the
// k-th of them fail: malloc and its kin through the linker's --wrap, and
// operator new and delete replaced in the test program.
#pragma once
#include <cstddef>

struct Tally {
  long allocations = 0;   // made while armed, the failed one included
  long live = 0;          // blocks allocated while armed, not freed yet
  bool failed = false;    // the k-th was reached and failed
  size_t peak_bytes = 0;  // the most allocated at once
};

// Starts counting; fail_at = k > 0 fails the k-th allocation, 0 none.
void arm_allocations(long fail_at);
Tally disarm_allocations();
