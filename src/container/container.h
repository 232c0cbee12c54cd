// The compressed file: the signature "VOKb" written raw, then one coded
// stream of blocks (length, primary index, Burrows-Wheeler transformed
// bytes), ended by a length of 0 and the coder's four tail bytes.
#pragma once
#include <cstdint>

// Compresses all of input_stream (which must be seekable) to output_stream
// in blocks of at most block_size (>= 1) bytes.
void compress(int32_t block_size);

// Restores the file compressed in input_stream to output_stream.
void decompress();

// Inverts the transform of one block of n bytes and writes the restored
// bytes to output_stream, using `block` as scratch space. `link` has room
// for n entries. A damaged block writes at most n bytes; a primary index
// of 0 writes none.
void inverse_transform(uint8_t* block, int32_t n, int32_t primary_index,
                       const int32_t count[257], int32_t* link);
