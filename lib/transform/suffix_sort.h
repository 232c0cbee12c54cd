// SPDX-License-Identifier: MIT
// The forward transform by induced sorting of the block's suffixes, with
// the memory it may take from the heap as a parameter (tests lower it to
// reach the paths that a full-size block would need to reach it).
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

// What forward_transform allows itself beyond the block and its work array.
inline constexpr size_t kTransformHeapLimit = size_t{2} << 20;

// The transform of the n bytes of `block` in place, as forward_transform;
// `work` has room for n entries. Allocates at most `heap_limit` bytes at a
// time; returns a negative value when an allocation fails.
int32_t bwt_by_induced_sorting(uint8_t* block, int32_t* work, int32_t n, size_t heap_limit);

}  // namespace vok
