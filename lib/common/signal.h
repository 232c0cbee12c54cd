// SPDX-License-Identifier: MIT
// Wakes a thread that waits for "anything new": the caller's thread, which
// may wait only inside vok_*_wait, watches several queues at once through
// one of these. It reads the epoch, tries its non-blocking steps, and if
// none could proceed waits for the epoch to move past what it read, so a
// change made between its try and its wait is never missed.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vok {

class Signal {
 public:
  uint64_t epoch() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return epoch_;
  }

  // Something the watcher may be waiting for has changed.
  void notify() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++epoch_;
    }
    changed_.notify_all();
  }

  // Returns once the epoch differs from `seen` (at once if it already does).
  void wait_past(uint64_t seen) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return epoch_ != seen; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  uint64_t epoch_ = 0;
};

}  // namespace vok
