// SPDX-License-Identifier: MIT
// The compressed file: the signature "VOKb" written raw, then one coded
// stream of blocks (length, primary index, Burrows-Wheeler transformed
// bytes), ended by a length of 0 and the coder's four tail bytes.
#pragma once
#include <cstddef>
#include <cstdint>

// Compresses all of input_stream (which must be seekable) to output_stream
// in blocks of at most block_size (>= 1) bytes.
void compress(int32_t block_size);

// Restores the file compressed in input_stream to output_stream.
void decompress();
