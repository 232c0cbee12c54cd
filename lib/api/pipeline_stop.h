// SPDX-License-Identifier: MIT
// How a threaded pipeline stops, the same for compressing and decompressing:
// the first failure sticks and closes every queue, so that each thread stops
// at its next wait and the caller wakes.
#pragma once
#include "api/first_error.h"
#include "common/signal.h"
#include "common/workers.h"
#include "vok.h"

namespace vok {

// Pipeline closes its own queues in close_queues(), and calls stop() in its
// destructor so that no thread outlives them.
template <typename Pipeline>
struct PipelineStop {
  void fail(vok_status status) {
    error.set(status);
    close_all();
  }

  void close_all() {
    static_cast<Pipeline*>(this)->close_queues();
    signal.notify();
  }

  void stop() {
    close_all();
    threads.join();
  }

  // Shared by the threads.
  Signal signal;  // wakes the caller in wait()
  FirstError error;
  Workers threads;
};

}  // namespace vok
