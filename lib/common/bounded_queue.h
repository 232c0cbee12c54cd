// SPDX-License-Identifier: MIT
// The queues between the threads of a pipeline. Each holds at most its
// capacity, so a fast stage waits for a slow one instead of piling up
// blocks in memory. Worker threads use the blocking ends; the caller's
// thread, which the library never blocks, uses the try_ ends and waits on
// the queue's Signal. close() is the way to stop: every wait, present or
// future, returns at once with nothing, whatever the queue holds, and the
// items left are destroyed with the queue.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/signal.h"

namespace vok {

// First in, first out.
template <class T>
class BoundedQueue {
 public:
  // `watcher`, when given, is notified after every push, pop and close.
  explicit BoundedQueue(size_t capacity, Signal* watcher = nullptr)
      : capacity_(capacity), watcher_(watcher) {}

  // Waits for room, then appends; false once the queue is closed.
  bool push(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    return append(lock, item);
  }

  // Appends when there is room; false when full or closed, leaving `item`.
  bool try_push(T& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    return append(lock, item);
  }

  // Waits for an item and takes it; nothing once the queue is closed.
  std::optional<T> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return take_front(lock);
  }

  // Takes an item if there is one and the queue is open.
  std::optional<T> try_pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    return take_front(lock);
  }

  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    not_empty_.notify_all();
    changed(not_full_);
  }

 private:
  // Under the lock: appends `item` if there is room and the queue is open,
  // then lets the waiters know, unlocked.
  bool append(std::unique_lock<std::mutex>& lock, T& item) {
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    lock.unlock();
    changed(not_empty_);
    return true;
  }

  // Under the lock: takes the first item if there is one and the queue is
  // open, then lets the waiters know, unlocked.
  std::optional<T> take_front(std::unique_lock<std::mutex>& lock) {
    std::optional<T> item;
    if (closed_ || items_.empty()) return item;
    item.emplace(std::move(items_.front()));
    items_.pop_front();
    lock.unlock();
    changed(not_full_);
    return item;
  }

  void changed(std::condition_variable& waiters) {
    waiters.notify_all();
    if (watcher_ != nullptr) watcher_->notify();
  }

  const size_t capacity_;
  Signal* const watcher_;
  std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> items_;
  bool closed_ = false;
};

// Items numbered 0, 1, 2, ... put in any order by several threads and
// taken in number order. Item k may be put only once item k - capacity has
// been taken: a worker far ahead waits, so at most `capacity` items are
// held, and the item taken next always has room (no deadlock however the
// workers' finishing order falls).
template <class T>
class OrderedQueue {
 public:
  explicit OrderedQueue(size_t capacity, Signal* watcher = nullptr)
      : slots_(capacity), watcher_(watcher) {}

  // Waits until item k has room; false once closed. Room for item k, once
  // there, stays until it is put, so a worker may wait for it first and
  // only then make the item (and the memory it holds).
  bool wait_room(uint64_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    return wait_for_room(lock, k);
  }

  // Waits until item k has room, then stores it; false once closed.
  bool put(uint64_t k, T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!wait_for_room(lock, k)) return false;
    slots_[k % slots_.size()].emplace(std::move(item));
    lock.unlock();
    changed(ready_);
    return true;
  }

  // Waits for the next item in order and takes it; nothing once closed.
  std::optional<T> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || next_slot().has_value(); });
    return take_locked(lock);
  }

  // Takes the next item in order if it is there.
  std::optional<T> try_take() {
    std::unique_lock<std::mutex> lock(mutex_);
    return take_locked(lock);
  }

  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    changed(room_);
  }

 private:
  std::optional<T>& next_slot() { return slots_[next_ % slots_.size()]; }

  // Waits, under the lock, until item k has room or the queue is closed;
  // false when closed.
  bool wait_for_room(std::unique_lock<std::mutex>& lock, uint64_t k) {
    room_.wait(lock, [&] { return closed_ || k < next_ + slots_.size(); });
    return !closed_;
  }

  std::optional<T> take_locked(std::unique_lock<std::mutex>& lock) {
    std::optional<T> item;
    if (closed_ || !next_slot().has_value()) return item;
    item.swap(next_slot());
    ++next_;
    lock.unlock();
    changed(room_);
    return item;
  }

  void changed(std::condition_variable& waiters) {
    waiters.notify_all();
    if (watcher_ != nullptr) watcher_->notify();
  }

  std::vector<std::optional<T>> slots_;
  Signal* const watcher_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  uint64_t next_ = 0;
  bool closed_ = false;
};

}  // namespace vok
