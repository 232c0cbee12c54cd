// SPDX-License-Identifier: MIT
// One stream through the engine: bytes read from one descriptor, handed to
// the library in whatever pieces they arrive, and its output written to
// another. Threads are the library's; this is the caller's loop.
#pragma once
#include <cstdint>

#include "pvok/options.h"
#include "pvok/progress.h"

struct StreamEnd {
  enum class Fault {
    none,
    input,        // reading failed: errno in `error`
    output,       // writing failed: errno in `error`
    broken_pipe,  // a SIGPIPE came, or a write found the pipe closed
    engine,       // the library's vok_status in `error`
  };
  Fault fault = Fault::none;
  int error = 0;
  int64_t read = 0;     // bytes taken from the input
  int64_t written = 0;  // bytes that reached the output (restored, with -t)
};

// Compresses, decompresses or tests (Options::mode) from descriptor `in` to
// descriptor `out`; with -t nothing is written and `out` is unused. Stops
// at the first fault.
StreamEnd run_stream(const Options& options, int in, int out, Progress& progress);
