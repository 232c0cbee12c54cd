// SPDX-License-Identifier: MIT
// The threads of a pipeline, joined when the group is destroyed (after the
// pipeline has closed its queues, so that every thread can see it must end).
#pragma once
#include <functional>
#include <thread>
#include <vector>

namespace vok {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { join(); }

  // Starts a thread running `job`; false when the system cannot start one
  // (the threads already started run on).
  bool start(std::function<void()> job);

  // Waits for every thread started to end.
  void join();

  size_t size() const { return threads_.size(); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace vok
