// SPDX-License-Identifier: MIT
// Every allocation the library makes, failed in turn: each run ends with
// VOK_ERROR_MEMORY (or gets by without the memory and gives the right
// bytes), and once the context is freed nothing it allocated is left.
#include <gtest/gtest.h>

#include <climits>

#include "api/counted_allocation.h"
#include "api/samples.h"
#include "api/streams.h"

namespace {

using namespace apitest;

// A run that allocates nothing of its own while the counts are armed: the
// input is given in pieces of 700 bytes, the output taken in rooms of 300,
// both in buffers made beforehand.
struct Outcome {
  vok_status status;
  size_t produced;
};
// A context left behind by a failed create, an error that did not stay, or
// calls without progress.
constexpr auto kBroken = static_cast<vok_status>(99);

// Stops after `calls` calls, leaving the freeing to the caller.
Outcome run_once(vok_status created, Coder& coder, int threads, const Bytes& input, Bytes& output,
                 int calls) {
  if (created != VOK_OK) return {created, 0};
  vok_status s = threads == 1 ? VOK_OK : coder.set_threads(threads);
  size_t given = 0, produced = 0;
  vok_in_buffer in{input.data(), 0, 0};
  for (int idle = 0; s == VOK_OK && calls-- > 0;) {
    if (in.pos == in.size) in.size = given = std::min(input.size(), given + 700);
    const int finish = given == input.size();
    vok_out_buffer out{output.data() + produced, std::min<size_t>(300, output.size() - produced),
                       0};
    const size_t in_before = in.pos;
    s = coder.step(&in, &out, finish);
    produced += out.pos;
    if (s == VOK_OK && out.pos == 0 && in.pos == in_before) {
      if (++idle > 1000) return {kBroken, produced};  // no progress
      coder.wait();
    } else {
      idle = 0;
    }
  }
  if (s < 0) {
    vok_out_buffer out{output.data(), output.size(), 0};
    if (coder.step(&in, &out, 1) != s) s = kBroken;
  }
  return {s, produced};
}

Outcome compress_once(const Bytes& input, int threads, Bytes& output, int calls) {
  Compressor coder;
  const vok_status created = coder.create(1024);
  if (created != VOK_OK && coder.c != nullptr) return {kBroken, 0};
  return run_once(created, coder, threads, input, output, calls);
}

template <bool kConcatenated>
Outcome decompress_once(const Bytes& input, int threads, Bytes& output, int calls) {
  Decompressor coder;
  vok_status created = coder.create();
  if (created != VOK_OK && coder.d != nullptr) return {kBroken, 0};
  if (created == VOK_OK && kConcatenated) created = vok_decompressor_set_concatenated(coder.d, 1);
  return run_once(created, coder, threads, input, output, calls);
}

struct Direction {
  const char* name;
  Outcome (*once)(const Bytes&, int, Bytes&, int);
  Bytes input, expected;
};

// Decompressing two streams, the second's blocks longer than the first's:
// its memory is made anew.
const std::vector<Direction>& directions() {
  static const Bytes data = text_bytes(3000, 41);
  static const Bytes packed = compress_in_pieces(data, 1024, kOneShot, kOneShot).bytes;
  static const Bytes more = text_bytes(5000, 42);
  static const Bytes streams = [] {
    Bytes both = packed;
    const Bytes second = compress_in_pieces(more, 4096, kOneShot, kOneShot).bytes;
    both.insert(both.end(), second.begin(), second.end());
    return both;
  }();
  static const Bytes restored = [] {
    Bytes both = data;
    both.insert(both.end(), more.begin(), more.end());
    return both;
  }();
  static const std::vector<Direction> all = {
      {"compress", compress_once, data, packed},
      {"decompress", decompress_once<false>, packed, data},
      {"decompress two streams", decompress_once<true>, streams, restored}};
  return all;
}

constexpr int kAll = INT_MAX;

TEST(ApiAllocation, EveryAllocationFailedInTurn) {
  for (const Direction& direction : directions()) {
    for (int threads : {1, 2}) {
      const std::string what =
          std::string(direction.name) + ", " + std::to_string(threads) + " threads";
      Bytes output(direction.expected.size() + 1024);
      direction.once(direction.input, threads, output, kAll);  // what is made once per process
      arm_allocations(0);
      const Outcome clean = direction.once(direction.input, threads, output, kAll);
      const Tally all = disarm_allocations();
      ASSERT_EQ(clean.status, VOK_STREAM_END) << what;
      ASSERT_EQ(all.live, 0) << what << ": left allocated";
      ASSERT_GT(all.allocations, 0) << what;
      int failures = 0;
      // Worker threads may allocate in another order from run to run:
      // room for more allocations than the clean run made.
      for (long k = 1; k <= 2 * all.allocations + 4; ++k) {
        const std::string at = what + ", allocation " + std::to_string(k);
        arm_allocations(k);
        Outcome run{kBroken, 0};
        try {
          run = direction.once(direction.input, threads, output, kAll);
        } catch (...) {
          disarm_allocations();
          ADD_FAILURE() << at << ": an exception came out of the library";
          continue;
        }
        const Tally tally = disarm_allocations();
        EXPECT_EQ(tally.live, 0) << at << ": left allocated";
        if (!tally.failed) {
          EXPECT_EQ(run.status, VOK_STREAM_END) << at;
          continue;
        }
        if (run.status == VOK_STREAM_END) {
          // It managed without: the bytes must not change.
          EXPECT_TRUE(
              std::equal(direction.expected.begin(), direction.expected.end(), output.begin()) &&
              run.produced == direction.expected.size())
              << at;
        } else {
          ++failures;
          EXPECT_TRUE(run.status == VOK_ERROR_MEMORY ||
                      (threads > 1 && run.status == VOK_ERROR_THREAD))
              << at << ": " << vok_status_name(run.status);
        }
      }
      EXPECT_GT(failures, 0) << what;
    }
  }
}

// A context freed part way, workers busy or not, leaves nothing behind.
TEST(ApiAllocation, FreedPartWayLeavesNothing) {
  for (const Direction& direction : directions()) {
    for (int threads : {1, 3}) {
      for (int calls : {1, 2, 5, 12}) {
        Bytes output(direction.expected.size() + 1024);
        arm_allocations(0);
        const Outcome run = direction.once(direction.input, threads, output, calls);
        const Tally tally = disarm_allocations();
        EXPECT_EQ(tally.live, 0) << direction.name << ", " << threads << " threads, freed after "
                                 << calls << " calls (" << vok_status_name(run.status) << ")";
      }
    }
  }
}

// Memory follows the first block, not the block size: 5 bytes a byte of
// it, the input's length not known in advance, and 2 MiB for the rest (the
// model, buffers, the work space's rounding up to 2 MiB pages).
TEST(ApiAllocation, MemoryFollowsTheFirstBlock) {
  const struct {
    const char* name;
    size_t size;
    int32_t block_size;
  } cases[] = {
      {"short input, default blocks", 1 << 20, VOK_DEFAULT_BLOCK_SIZE},
      {"short input, the largest blocks", 1 << 20, INT32_MAX},
      {"long input", 3 << 20, 1 << 20},
  };
  for (const auto& c : cases) {
    const Bytes data = text_bytes(c.size, 51);
    const size_t first_block = std::min(c.size, static_cast<size_t>(c.block_size));
    const size_t most = 5 * first_block + (2 << 20);
    Bytes packed(c.size + 1024), restored(c.size + 1024);
    Compressor compressor;
    arm_allocations(0);
    const vok_status created = compressor.create(c.block_size);
    const Outcome compressed = run_once(created, compressor, 1, data, packed, kAll);
    const Tally compressing = disarm_allocations();
    ASSERT_EQ(compressed.status, VOK_STREAM_END) << c.name;
    packed.resize(compressed.produced);
    EXPECT_LE(compressing.peak_bytes, most) << c.name << ", compressing";
    Decompressor decompressor;
    arm_allocations(0);
    const Outcome decompressed =
        run_once(decompressor.create(), decompressor, 1, packed, restored, kAll);
    const Tally decompressing = disarm_allocations();
    ASSERT_EQ(decompressed.status, VOK_STREAM_END) << c.name;
    EXPECT_LE(decompressing.peak_bytes, most) << c.name << ", decompressing";
  }
}

}  // namespace
