// SPDX-License-Identifier: MIT
// Both transforms read memory in an order no cache predicts, so they ask
// for a cache line before they need it.
#pragma once

namespace vok {

// Asks for the cache line at `address` without waiting for it; nothing
// where the compiler has no such builtin.
inline void prefetch(const void* address) {
#ifdef __has_builtin
#if __has_builtin(__builtin_prefetch)
  __builtin_prefetch(address);
#endif
#endif
  static_cast<void>(address);
}

}  // namespace vok
