// SPDX-License-Identifier: MIT
// The memory of a block and its transform's work space.
#pragma once
#include <cstddef>

namespace vok {

// Memory for a block and its transform's work space, on the system's
// ordinary pages; null when there is none. Released by std::free. Safe to
// call from several threads at once.
void* allocate_work_space(size_t bytes);

// Asks for the pages of [memory, memory + bytes) at once, rather than one
// fault at a time: only for memory that will all be written soon, never
// for a size read from untrusted input, and only from one thread (threads
// doing this at once wait for each other; their faults do not). Only a
// hint; a system without it faults the pages in as they are touched.
void prefault_work_space(void* memory, size_t bytes);

}  // namespace vok
