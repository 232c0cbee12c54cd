// SPDX-License-Identifier: MIT
// The first failure of any thread of a pipeline; later ones are dropped.
#pragma once
#include <atomic>

#include "vok.h"

namespace vok {

class FirstError {
 public:
  void set(vok_status status) {
    int expected = VOK_OK;
    status_.compare_exchange_strong(expected, status);
  }
  vok_status get() const { return static_cast<vok_status>(status_.load()); }
  bool any() const { return status_.load() != VOK_OK; }

 private:
  std::atomic<int> status_{VOK_OK};
};

}  // namespace vok
