// SPDX-License-Identifier: MIT
// What the fuzz targets share: in-memory streams for the process-wide
// stream pointers, a failure hook that turns the program's "end with status
// 1" into an exception so that one process can run many inputs, and a check
// that stops with a report the fuzzer keeps as a finding.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Reports `what` and aborts when `condition` is false.
void require(bool condition, const char* what);

// A seekable read-only stream over a copy of `size` bytes at `data`.
std::FILE* open_reader(const uint8_t* data, size_t size);

// A write-only stream that appends to *sink, or only counts into *count
// when sink is null (a failing decoder may write a lot of bytes).
std::FILE* open_writer(Bytes* sink, uint64_t* count);

// Runs `step` (compress or decompress) from `input` to `output` with a
// fresh codec, as one run of the program would, and closes both streams.
// Returns true when it completed, false when it failed with a message.
bool run_program_step(void (*step)(), std::FILE* input, std::FILE* output);
