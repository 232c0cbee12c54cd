// SPDX-License-Identifier: MIT
// What the fuzz targets share: whole runs of the library's compressor and
// decompressor over memory, fed and drained in pieces, and a check that
// stops with a report the fuzzer keeps as a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vok.h"

using Bytes = std::vector<uint8_t>;

// Reports `what` and aborts when `condition` is false.
void require(bool condition, const char* what);

// Compresses `data` at `block_size` into *packed; returns the last status.
// The input is handed over, and the output taken, in pieces whose sizes
// follow from `seed`.
vok_status compress_all(const Bytes& data, int32_t block_size, uint32_t seed, Bytes* packed);

// Decompresses `size` bytes at `data` into *restored, or only counts the
// restored bytes into *count when restored is null (a damaged stream may
// restore a lot); returns the last status.
vok_status decompress_all(const uint8_t* data, size_t size, uint32_t seed, Bytes* restored,
                          uint64_t* count);
