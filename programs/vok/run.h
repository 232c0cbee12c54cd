// SPDX-License-Identifier: MIT
// The program's two runs, from input_stream to output_stream through the
// library. A failure ends the process with its message and status 1.
#pragma once
#include <cstdint>

// Compresses all of input_stream, which must be seekable, in blocks of at
// most block_size (>= 1) bytes; returns the number of bytes read.
int64_t compress_stream(int32_t block_size);

// Restores the compressed stream in input_stream; returns the number of
// bytes the stream took, up to its end (bytes after it are not counted).
int64_t decompress_stream();
