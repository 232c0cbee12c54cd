// SPDX-License-Identifier: MIT
// The pipeline machinery: queues between threads, the caller's wake-up
// signal and the thread group. Built and run under ThreadSanitizer too
// (make test-tsan), where a race in any of these cases is a failure.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "common/bounded_queue.h"
#include "common/signal.h"
#include "common/workers.h"
#include "support/sanitized.h"

using namespace vok;

namespace {

void pause_a_little(std::mt19937& random) {
  if (random() % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
}

// Long enough for a thread that is not blocked to have finished its step.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

TEST(BoundedQueue, KeepsOrderAndNeverHoldsMoreThanItsCapacity) {
  for (size_t capacity : {1, 2, 7}) {
    BoundedQueue<int> queue(capacity);
    const int count = 5000;
    std::atomic<int> pushed{0}, popped{0}, worst{0};
    std::thread producer([&] {
      std::mt19937 random(1);
      for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(queue.push(i));
        const int ahead = ++pushed - popped.load();
        if (ahead > worst) worst = ahead;
        pause_a_little(random);
      }
    });
    std::mt19937 random(2);
    for (int i = 0; i < count; ++i) {
      const std::optional<int> item = queue.pop();
      ASSERT_TRUE(item.has_value());
      ASSERT_EQ(*item, i);
      ++popped;
      pause_a_little(random);
    }
    producer.join();
    // One pop may have ended without being counted yet.
    EXPECT_LE(worst.load(), static_cast<int>(capacity) + 1) << "capacity " << capacity;
  }
}

TEST(BoundedQueue, TryEndsNeverWait) {
  BoundedQueue<std::unique_ptr<int>> queue(1);
  EXPECT_FALSE(queue.try_pop().has_value());
  auto first = std::make_unique<int>(1);
  auto second = std::make_unique<int>(2);
  EXPECT_TRUE(queue.try_push(first));
  EXPECT_EQ(first, nullptr);
  EXPECT_FALSE(queue.try_push(second));
  ASSERT_NE(second, nullptr) << "a refused item stays with the caller";
  EXPECT_EQ(**queue.try_pop(), 1);
  EXPECT_TRUE(queue.try_push(second));
}

// Threads stuck in every kind of wait end when the queue is closed, and
// nothing gets in or out afterwards.
TEST(BoundedQueue, CloseEndsEveryWait) {
  struct Case {
    int held;  // items in the queue (capacity 2) when the threads start
    int pushers;
    int poppers;
  };
  for (const Case& c : {Case{0, 0, 3}, Case{2, 3, 0}, Case{1, 0, 0}, Case{2, 0, 0}}) {
    BoundedQueue<std::unique_ptr<int>> queue(2);
    for (int i = 0; i < c.held; ++i) ASSERT_TRUE(queue.push(std::make_unique<int>(i)));
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < c.pushers; ++i)
      threads.emplace_back([&] { refused += !queue.push(std::make_unique<int>(9)); });
    for (int i = 0; i < c.poppers; ++i)
      threads.emplace_back([&] { refused += !queue.pop().has_value(); });
    settle();
    EXPECT_EQ(refused.load(), 0) << "the threads were not waiting";
    queue.close();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused.load(), c.pushers + c.poppers);
    auto item = std::make_unique<int>(3);
    EXPECT_FALSE(queue.push(std::make_unique<int>(4)));
    EXPECT_FALSE(queue.try_push(item));
    EXPECT_FALSE(queue.pop().has_value());
    EXPECT_FALSE(queue.try_pop().has_value());
  }
}

// Workers finishing in any order; the taker sees 0, 1, 2, ... and no more
// than the capacity is ever held.
TEST(OrderedQueue, TakesInOrderWhateverOrderItemsArrive) {
  for (size_t capacity : {1, 2, 5}) {
    OrderedQueue<int> queue(capacity);
    const int count = 3000;
    std::atomic<int> claimed{0}, put{0}, taken{0}, worst{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
      workers.emplace_back([&, w] {
        std::mt19937 random(w);
        for (int k; (k = claimed++) < count;) {
          pause_a_little(random);
          ASSERT_TRUE(queue.put(static_cast<uint64_t>(k), k));
          const int held = ++put - taken.load();
          if (held > worst) worst = held;
        }
      });
    for (int i = 0; i < count; ++i) {
      const std::optional<int> item = queue.take();
      ASSERT_TRUE(item.has_value());
      ASSERT_EQ(*item, i);
      ++taken;
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_LE(worst.load(), static_cast<int>(capacity) + 1) << "capacity " << capacity;
  }
}

TEST(OrderedQueue, AnItemTooFarAheadWaitsForRoom) {
  OrderedQueue<int> queue(2);
  EXPECT_FALSE(queue.try_take().has_value());
  ASSERT_TRUE(queue.put(1, 11));
  EXPECT_FALSE(queue.try_take().has_value()) << "item 0 comes first";
  std::atomic<bool> done{false};
  std::thread ahead([&] {
    EXPECT_TRUE(queue.put(2, 12));
    done = true;
  });
  ASSERT_TRUE(queue.put(0, 10));
  settle();
  EXPECT_FALSE(done.load());
  EXPECT_EQ(queue.take(), 10);
  ahead.join();
  EXPECT_EQ(queue.try_take(), 11);
  EXPECT_EQ(queue.take(), 12);
}

TEST(OrderedQueue, CloseEndsEveryWait) {
  // A thread waiting for room (item 1 behind an untaken item 0), and one
  // waiting for the next item of an empty queue.
  for (bool for_room : {true, false}) {
    OrderedQueue<int> queue(1);
    if (for_room) {
      ASSERT_TRUE(queue.put(0, 0));
    }
    std::atomic<int> refused{0};
    std::thread waiter([&] {
      refused += for_room ? !queue.put(1, 1) : !queue.take().has_value();
    });
    settle();
    EXPECT_EQ(refused.load(), 0) << "the thread was not waiting";
    queue.close();
    waiter.join();
    EXPECT_EQ(refused.load(), 1);
    EXPECT_FALSE(queue.put(0, 2));
    EXPECT_FALSE(queue.try_take().has_value());
    EXPECT_FALSE(queue.take().has_value());
  }
}

// The caller's pattern: only non-blocking steps, and a wait on the signal
// when none could proceed, against a worker that blocks. A missed wake-up
// hangs the test.
TEST(Signal, CallerWithTryStepsAndWaitsMissesNoWakeUp) {
  Signal signal;
  BoundedQueue<int> to_worker(2, &signal), from_worker(2, &signal);
  const int count = 20000;
  std::thread worker([&] {
    for (;;) {
      const std::optional<int> item = to_worker.pop();
      if (!item || !from_worker.push(*item * 2)) return;
    }
  });
  int sent = 0, received = 0;
  while (received < count) {
    const uint64_t seen = signal.epoch();
    bool progress = false;
    int item = sent;
    if (sent < count && to_worker.try_push(item)) {
      ++sent;
      progress = true;
    }
    if (const std::optional<int> back = from_worker.try_pop()) {
      ASSERT_EQ(*back, 2 * received);
      ++received;
      progress = true;
    }
    if (!progress) signal.wait_past(seen);
  }
  to_worker.close();
  worker.join();
}

TEST(Workers, RunsEveryJobAndJoinsThem) {
  std::atomic<int> ran{0};
  {
    Workers workers;
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(workers.start([&] { ++ran; }));
    EXPECT_EQ(workers.size(), 6u);
  }
  EXPECT_EQ(ran.load(), 6);
}

size_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// With too little address space left for a thread's stack, start reports
// it, and the threads that did start still end and are joined.
TEST(Workers, StartReportsThreadsTheSystemCannotCreate) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space the limit needs";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlim_t limit = mapped_bytes() + (size_t{1} << 20);
    const rlimit cap{limit, limit};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    int started = 0;
    bool refused = false;
    {
      Workers workers;
      // Stacks cached from earlier threads may be reused: ask for more than
      // a cache holds.
      for (int i = 0; i < 200 && !refused; ++i) {
        refused = !workers.start([&] {
          while (!release) std::this_thread::yield();
          ++ran;
        });
        started += !refused;
      }
      release = true;
    }
    _exit(refused && ran == started ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
