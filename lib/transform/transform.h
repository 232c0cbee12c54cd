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

// Transforms the n bytes of `block` in place and returns the primary index
// (1..n), or a negative value on failure. `work` has room for n entries.
int32_t forward_transform(uint8_t* block, int32_t* work, int32_t n);

// Inverts the transform of one block of n bytes and writes the restored
// bytes to output_stream, using `block` as scratch space. `link` has room
// for n entries. A damaged block writes at most n bytes; a primary index
// of 0 writes none.
void inverse_transform(uint8_t* block, int32_t n, int32_t primary_index, int32_t* link);
