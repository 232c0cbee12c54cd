// SPDX-License-Identifier: MIT
#include "api/counted_allocation.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
int __real_posix_memalign(void** p, size_t alignment, size_t size);
void __real_free(void* p);
}

namespace {

std::atomic<bool> armed{false};
std::atomic<long> allocations{0}, fail_at{0};
std::atomic<bool> failed{false};

// The blocks allocated while armed and not yet freed, in a table of its
// own: a free of anything else (made before arming, or by the C library
// for itself) leaves the count alone.
constexpr size_t kSlots = 4096;
struct Slot {
  void* block;
  size_t size;
};
std::mutex table_lock;
Slot table[kSlots];
std::atomic<long> live{0};
size_t live_bytes = 0, peak_bytes = 0;  // under the lock

void remember(void* p, size_t size) {
  const std::lock_guard<std::mutex> hold(table_lock);
  for (Slot& slot : table)
    if (slot.block == nullptr) {
      slot = {p, size};
      ++live;
      live_bytes += size;
      peak_bytes = std::max(peak_bytes, live_bytes);
      return;
    }
  std::abort();  // more blocks at once than a test run makes
}

// True when p was in the table.
bool forget(void* p) {
  if (live.load() == 0) return false;  // the usual case outside a count
  const std::lock_guard<std::mutex> hold(table_lock);
  for (Slot& slot : table)
    if (slot.block == p) {
      live_bytes -= slot.size;
      slot = {nullptr, 0};
      --live;
      return true;
    }
  return false;
}

// Counts one allocation; true when it is the one to fail.
bool fails() {
  if (!armed.load()) return false;
  const long k = ++allocations;
  if (k != fail_at.load()) return false;
  failed = true;
  return true;
}

void* counted(void* p, size_t size) {
  if (p != nullptr && armed.load()) remember(p, size);
  return p;
}

}  // namespace

void arm_allocations(long k) {
  {
    const std::lock_guard<std::mutex> hold(table_lock);
    std::fill(std::begin(table), std::end(table), Slot{nullptr, 0});
    live = 0;
    live_bytes = peak_bytes = 0;
  }
  allocations = 0;
  failed = false;
  fail_at = k;
  armed = true;
}

Tally disarm_allocations() {
  armed = false;
  const std::lock_guard<std::mutex> hold(table_lock);
  return {allocations.load(), live.load(), failed.load(), peak_bytes};
}

extern "C" {

void* __wrap_malloc(size_t size) { return fails() ? nullptr : counted(__real_malloc(size), size); }

void* __wrap_calloc(size_t count, size_t size) {
  return fails() ? nullptr : counted(__real_calloc(count, size), count * size);
}

void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  return fails() ? nullptr : counted(__real_aligned_alloc(alignment, size), size);
}

int __wrap_posix_memalign(void** p, size_t alignment, size_t size) {
  if (fails()) return ENOMEM;
  const int result = __real_posix_memalign(p, alignment, size);
  if (result == 0) counted(*p, size);
  return result;
}

void* __wrap_realloc(void* p, size_t size) {
  if (p == nullptr) return __wrap_malloc(size);
  if (fails()) return nullptr;
  void* moved = __real_realloc(p, size);
  // The block lives on, moved or not, unless size 0 freed it.
  if ((moved != nullptr || size == 0) && forget(p) && moved != nullptr) remember(moved, size);
  return moved;
}

void __wrap_free(void* p) {
  if (p != nullptr) forget(p);
  __real_free(p);
}

}  // extern "C"

// Every form of operator new and delete, so that none of them reaches a
// runtime's own allocator past the counts (a mismatch a sanitizer reports).
namespace {

void* allocate(size_t size, size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* allocate_or_throw(size_t size, size_t alignment) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t n) { return allocate_or_throw(n, 0); }
void* operator new[](size_t n) { return allocate_or_throw(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return allocate_or_throw(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return allocate_or_throw(n, size_t(a)); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, 0); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, size_t(a));
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
