// SPDX-License-Identifier: MIT
// The memory of a block and its transform's work space.
#pragma once
#include <cstddef>

namespace vok {

// Memory for a block and its transform's work space, on 2 MiB pages where
// the system takes the hint; null when there is none. Released by std::free.
void* allocate_work_space(size_t bytes);

}  // namespace vok
