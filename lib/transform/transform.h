// SPDX-License-Identifier: MIT
// The Burrows-Wheeler transform of one block, both ways: the stage between
// the container, which cuts the file into blocks, and the codec.
//
// Convention: sort the block's suffixes (a suffix that is a prefix of
// another sorts first); output byte 0 is the block's last byte, and the
// others are the bytes before each suffix in sorted order, suffix 0 left
// out. The primary index is one more than the rank of suffix 0.
#pragma once
#include <cstdint>

namespace vok {

// Transforms the n bytes of `block` in place and returns the primary index
// (1..n), or a negative value on failure. `work` has room for n entries.
int32_t forward_transform(uint8_t* block, int32_t* work, int32_t n);

// The inverse: see inverse.h.

}  // namespace vok
