// SPDX-License-Identifier: MIT
// The library's threads, through the public API: whatever the thread count
// and however the caller cuts its buffers, a compressed stream has the same
// bytes and a decompressed one the same bytes and status as on one thread;
// a context freed at any point stops cleanly; a damaged stream is an error
// status with the same output as one thread gives. Run under
// ThreadSanitizer too (make test-tsan).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "support/sanitized.h"
#include "vok.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Piece sizes as a caller in a pipe meets them: often one byte or a few,
// sometimes a lot.
size_t piece(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return 1 + random() % 3;
    case 1: return 1 + random() % 700;
    default: return 1 + random() % 70000;
  }
}

struct Result {
  int status;  // the last status: VOK_STREAM_END, or an error
  Bytes out;
};

// Drives either direction by the header's loop, with random pieces both
// ways. `stop_after`, when set, frees the context after that many calls.
// `wait` off polls instead of waiting, which must also come to an end.
template <class Context, class Step, class Wait, class Free>
Result drive(Context* context, const Bytes& input, uint32_t seed, Step step, Wait wait,
             Free free_context, long stop_after = -1, bool use_wait = true) {
  std::mt19937 random(seed);
  Result result{VOK_OK, {}};
  size_t offered = 0;
  vok_in_buffer in{input.data(), 0, 0};
  Bytes room(70000);
  long calls = 0;
  for (;;) {
    if (in.pos == in.size && offered < input.size()) {
      const size_t n = std::min(piece(random), input.size() - offered);
      in = {input.data() + offered, n, 0};
      offered += n;
    }
    const bool at_end = offered == input.size();
    vok_out_buffer out{room.data(), std::min(piece(random), room.size()), 0};
    result.status = step(context, &in, &out, at_end);
    result.out.insert(result.out.end(), room.data(), room.data() + out.pos);
    if (result.status != VOK_OK || ++calls == stop_after) break;
    if (out.pos == 0 && (at_end || in.pos < in.size)) {
      if (use_wait)
        wait(context);
      else
        std::this_thread::yield();
    }
  }
  free_context(context);
  return result;
}

Result compress(const Bytes& input, int32_t block_size, int threads, uint32_t seed,
                long stop_after = -1, bool use_wait = true) {
  vok_compressor* c = nullptr;
  EXPECT_EQ(vok_compressor_create(&c, block_size), VOK_OK);
  EXPECT_EQ(vok_compressor_set_threads(c, threads), VOK_OK);
  return drive(c, input, seed, vok_compress, vok_compressor_wait, vok_compressor_free,
               stop_after, use_wait);
}

Result decompress(const Bytes& input, int threads, uint32_t seed, long stop_after = -1,
                  bool use_wait = true) {
  vok_decompressor* d = nullptr;
  EXPECT_EQ(vok_decompressor_create(&d), VOK_OK);
  EXPECT_EQ(vok_decompressor_set_threads(d, threads), VOK_OK);
  return drive(d, input, seed, vok_decompress, vok_decompressor_wait, vok_decompressor_free,
               stop_after, use_wait);
}

// Text-like, random and run-heavy data.
Bytes sample(size_t size, int kind, uint32_t seed) {
  std::mt19937 random(seed);
  static const char* const words[] = {"the ", "quick ", "brown ", "fox ", "jumps\n", "over "};
  Bytes bytes;
  while (bytes.size() < size) {
    if (kind == 0) {
      const char* word = words[random() % 6];
      bytes.insert(bytes.end(), word, word + std::char_traits<char>::length(word));
    } else if (kind == 1) {
      bytes.push_back(static_cast<uint8_t>(random()));
    } else {
      bytes.insert(bytes.end(), 1 + random() % 300, static_cast<uint8_t>(random() % 4));
    }
  }
  bytes.resize(size);
  return bytes;
}

struct Shape {
  size_t size;
  int32_t block_size;
};

// Around block boundaries, many small blocks, and a few larger ones.
const Shape shapes[] = {{0, 4096},      {1, 4096},           {4096, 4096},
                        {4097, 4096},   {40000, 1024},       {3 * 65536, 65536},
                        {250000, 65536}, {(1 << 20) + 5, 1 << 18}};

TEST(Threads, SameBytesAtEveryThreadCountAndPieceSize) {
  uint32_t seed = 1;
  for (const Shape& shape : shapes)
    for (int kind = 0; kind < 3; ++kind) {
      const Bytes input = sample(shape.size, kind, seed);
      const Result one = compress(input, shape.block_size, 1, seed);
      ASSERT_EQ(one.status, VOK_STREAM_END);
      ASSERT_EQ(decompress(one.out, 1, seed).out, input);
      for (int threads = 0; threads <= 8; ++threads) {
        SCOPED_TRACE(testing::Message() << "size " << shape.size << " block "
                                        << shape.block_size << " kind " << kind << " threads "
                                        << threads);
        ++seed;
        const Result many = compress(input, shape.block_size, threads, seed);
        ASSERT_EQ(many.status, VOK_STREAM_END);
        ASSERT_TRUE(many.out == one.out);
        const Result back = decompress(one.out, threads, seed);
        ASSERT_EQ(back.status, VOK_STREAM_END);
        ASSERT_TRUE(back.out == input);
      }
    }
}

// A caller that never waits, only calls again, still gets to the end: the
// workers move on without the caller's thread.
TEST(Threads, ProgressWithoutWaiting) {
  const Bytes input = sample(300000, 0, 7);
  const Result packed = compress(input, 32768, 4, 7, -1, false);
  ASSERT_EQ(packed.status, VOK_STREAM_END);
  EXPECT_TRUE(packed.out == compress(input, 32768, 1, 7).out);
  const Result back = decompress(packed.out, 4, 8, -1, false);
  ASSERT_EQ(back.status, VOK_STREAM_END);
  EXPECT_TRUE(back.out == input);
}

// Full blocks are coded, and their bytes handed out, before the input
// ends: a caller in a slow pipe sees output as it goes.
TEST(Threads, OutputBeforeTheInputEnds) {
  const Bytes input = sample(4 * 4096, 0, 12);
  const Bytes whole = compress(input, 4096, 1, 12).out;
  for (int threads : {2, 4}) {
    vok_compressor* c = nullptr;
    ASSERT_EQ(vok_compressor_create(&c, 4096), VOK_OK);
    ASSERT_EQ(vok_compressor_set_threads(c, threads), VOK_OK);
    Bytes room(1 << 16), got;
    vok_in_buffer in{input.data(), input.size(), 0};
    // The fourth block could still grow into a longer input: only three
    // are known to be whole, and their bytes must come out.
    // (A hang guard, not a measurement.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < whole.size() / 2) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no output for the whole blocks";
      vok_out_buffer out{room.data(), room.size(), 0};
      ASSERT_EQ(vok_compress(c, &in, &out, 0), VOK_OK);
      got.insert(got.end(), room.data(), room.data() + out.pos);
      std::this_thread::yield();
    }
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin()));
    vok_compressor_free(c);
  }
}

// Freed at every kind of point: before any call, in the middle, and at the
// end; the leak checker and ThreadSanitizer see what is left behind.
TEST(Threads, FreeMidStream) {
  const Bytes input = sample(400000, 0, 3);
  const Bytes packed = compress(input, 16384, 1, 3).out;
  for (int threads : {2, 3, 8})
    for (long stop : {1L, 2L, 5L, 20L, 60L, 200L}) {
      SCOPED_TRACE(testing::Message() << "threads " << threads << " stop " << stop);
      compress(input, 16384, threads, static_cast<uint32_t>(stop), stop);
      decompress(packed, threads, static_cast<uint32_t>(stop), stop);
    }
  for (int threads : {2, 8}) {
    vok_compressor* c = nullptr;
    ASSERT_EQ(vok_compressor_create(&c, 1 << 16), VOK_OK);
    ASSERT_EQ(vok_compressor_set_threads(c, threads), VOK_OK);
    vok_compressor_free(c);
    vok_decompressor* d = nullptr;
    ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
    ASSERT_EQ(vok_decompressor_set_threads(d, threads), VOK_OK);
    vok_decompressor_free(d);
  }
}

// Damaged streams: the threaded decoder returns the status one thread
// returns and delivers the same bytes before it (the blocks before the
// damage), for cuts, flipped bits and spliced streams.
TEST(Threads, DamagedStreamsAsOneThreadSeesThem) {
  const Bytes input = sample(200000, 0, 5);
  const Bytes packed = compress(input, 8192, 1, 5).out;
  const Bytes other = compress(sample(200000, 0, 6), 8192, 1, 6).out;
  std::mt19937 random(11);
  std::vector<Bytes> damaged;
  for (size_t cut : {size_t{3}, size_t{9}, packed.size() / 3, packed.size() - 3})
    damaged.emplace_back(packed.begin(), packed.begin() + static_cast<long>(cut));
  for (int i = 0; i < 12; ++i) {
    Bytes flipped = packed;
    flipped[4 + random() % (flipped.size() - 4)] ^= static_cast<uint8_t>(1 << (random() % 8));
    damaged.push_back(flipped);
  }
  for (size_t at : {packed.size() / 4, packed.size() / 2}) {
    Bytes spliced(packed.begin(), packed.begin() + static_cast<long>(at));
    spliced.insert(spliced.end(), other.begin() + static_cast<long>(std::min(at, other.size() / 2)),
                   other.end());
    damaged.push_back(spliced);
  }
  Bytes foreign = packed;
  foreign[1] = 'X';
  damaged.push_back(foreign);
  int sound = 0;
  for (size_t i = 0; i < damaged.size(); ++i) {
    const Result one = decompress(damaged[i], 1, static_cast<uint32_t>(i));
    sound += one.status == VOK_STREAM_END;
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE(testing::Message() << "case " << i << " threads " << threads);
      const Result many = decompress(damaged[i], threads, static_cast<uint32_t>(i + threads));
      ASSERT_EQ(many.status, one.status);
      ASSERT_TRUE(many.out == one.out);
    }
  }
  EXPECT_LT(sound, static_cast<int>(damaged.size()) / 2) << "most of the damage goes unseen";
}

// An error sticks: later calls and waits return it, and free still works.
TEST(Threads, AnErrorSticks) {
  Bytes packed = compress(sample(100000, 0, 9), 4096, 1, 9).out;
  packed.resize(packed.size() / 2);
  vok_decompressor* d = nullptr;
  ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
  ASSERT_EQ(vok_decompressor_set_threads(d, 4), VOK_OK);
  Bytes room(1 << 20);
  vok_in_buffer in{packed.data(), packed.size(), 0};
  vok_status status;
  do {
    vok_out_buffer out{room.data(), room.size(), 0};
    status = vok_decompress(d, &in, &out, 1);
    if (status == VOK_OK && out.pos == 0) vok_decompressor_wait(d);
  } while (status == VOK_OK);
  EXPECT_EQ(status, VOK_ERROR_CORRUPTED);
  vok_out_buffer out{room.data(), room.size(), 0};
  EXPECT_EQ(vok_decompress(d, &in, &out, 1), status);
  EXPECT_EQ(out.pos, 0u);
  EXPECT_EQ(vok_decompressor_wait(d), status);
  vok_decompressor_free(d);
}

TEST(Threads, CountsOutOfRangeOrTooLate) {
  vok_compressor* c = nullptr;
  ASSERT_EQ(vok_compressor_create(&c, 4096), VOK_OK);
  EXPECT_EQ(vok_compressor_set_threads(c, -1), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_compressor_set_threads(nullptr, 2), VOK_ERROR_PARAMETER);
  vok_decompressor* d = nullptr;
  ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
  EXPECT_EQ(vok_decompressor_set_threads(d, -1), VOK_ERROR_PARAMETER);
  vok_compressor_free(c);
  vok_decompressor_free(d);

  ASSERT_EQ(vok_compressor_create(&c, 4096), VOK_OK);
  const uint8_t byte = 'a';
  uint8_t room[64];
  vok_in_buffer in{&byte, 1, 0};
  vok_out_buffer out{room, sizeof room, 0};
  ASSERT_EQ(vok_compress(c, &in, &out, 0), VOK_OK);
  EXPECT_EQ(vok_compressor_set_threads(c, 2), VOK_ERROR_SEQUENCE);
  vok_compressor_free(c);
}

size_t mapped_bytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Too little address space for the workers' stacks: VOK_ERROR_THREAD,
// from the call that needed them or the wait after it.
TEST(Threads, ThreadsTheSystemCannotStart) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers reserve the address space the limit needs";
  const Bytes input = sample(64 * 1024, 0, 4);
  const Bytes packed = compress(input, 4096, 1, 4).out;
  for (bool compressing : {true, false}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Room for the blocks and tables, not for a few thread stacks.
      const rlim_t limit = mapped_bytes() + (size_t{6} << 20);
      const rlimit cap{limit, limit};
      if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
      const Result r = compressing ? compress(input, 4096, 64, 1) : decompress(packed, 64, 1);
      _exit(r.status == VOK_ERROR_THREAD ? 0 : 10 - r.status);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (compressing ? "compressing" : "decompressing");
  }
}

}  // namespace
