// SPDX-License-Identifier: MIT
#include "common/workers.h"

#include <new>
#include <system_error>
#include <utility>

namespace vok {

bool Workers::start(std::function<void()> job) {
  try {
    threads_.reserve(threads_.size() + 1);
    threads_.emplace_back(std::move(job));
  } catch (const std::system_error&) {
    return false;  // no thread: too many, or no memory for its stack
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Workers::join() {
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

}  // namespace vok
