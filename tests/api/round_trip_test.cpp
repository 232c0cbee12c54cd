// SPDX-License-Identifier: MIT
// Round trips through the API: every kind of input, cut into pieces of every
// size in both directions, gives the bytes the vok program writes and back.
#include <gtest/gtest.h>

#include "api/program.h"
#include "api/samples.h"
#include "api/streams.h"

namespace {

using namespace apitest;

// Crosses a table of inputs with a table of ways to cut them. Each input is first compressed with
// whole buffers, and that stream is the reference: the plans must reproduce it exactly and restore
// the input from it, and the vok program must write the same file. The stop at the end marker and
// the bytes of an empty stream have tests of their own.
constexpr int32_t kDefault = VOK_DEFAULT_BLOCK_SIZE;

struct Case {
  const char* name;
  Bytes data;
  int32_t block_size;
};

// Several sizes sit on block edges: with 1024-byte blocks, 1025 bytes leave one for a second
// block, and 5000 make four full blocks and one of 904.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"empty", {}, kDefault},
      {"one byte", {0x7a}, kDefault},
      {"exactly a block", text_bytes(1024, 1), 1024},
      {"a block and a byte", text_bytes(1025, 2), 1024},
      {"several 1 KiB blocks", text_bytes(5000, 3), 1024},
      {"equal bytes", Bytes(3000, 'a'), 1024},
      {"text in one default block", text_bytes(20000, 4), kDefault},
      {"random", random_bytes(4000, 5), 1024},
      {"periodic", periodic_bytes(6000, 7, 6), 2048},
      {"binary-like", binary_bytes(6000, 7), 1024},
      {"one-byte blocks", text_bytes(300, 8), 1},
  };
  return all;
}

const Plan plans[] = {
    {"byte at a time", kBytewise, kBytewise, {}},
    {"random pieces", {700, 1}, {300, 2}, {}},
    {"small random pieces", {16, 3}, {5, 4}, {}},
    {"end said in a call of its own", {500, 5}, {kWhole}, {.finish_apart = true}},
    {"three threads", {700, 6}, {300, 7}, {.threads = 3}},
    {"threads from the machine", kOneShot, {4000, 8}, {.threads = 0}},
};

Bytes one_shot(const Case& c) {
  const Result run = compress_in_pieces(c.data, c.block_size, kOneShot, kOneShot);
  EXPECT_EQ(run.status, VOK_STREAM_END) << c.name;
  EXPECT_EQ(run.fault, "") << c.name;
  return run.bytes;
}

TEST(ApiRoundTrip, SameBytesWhateverThePieces) {
  for (const Case& c : cases()) {
    const Bytes packed = one_shot(c);
    for (const Plan& plan : plans) {
      const std::string what = std::string(c.name) + ", " + plan.name;
      const Result compressed =
          compress_in_pieces(c.data, c.block_size, plan.in, plan.out, plan.options);
      EXPECT_EQ(compressed.status, VOK_STREAM_END) << what;
      EXPECT_EQ(compressed.fault, "") << what;
      EXPECT_TRUE(compressed.bytes == packed) << what;
      // Restores the reference, not this plan's own output, so a compression failure doesn't also
      // show up as a decompression one.
      const Result restored = decompress_in_pieces(packed, plan.in, plan.out, plan.options);
      EXPECT_EQ(restored.status, VOK_STREAM_END) << what;
      EXPECT_EQ(restored.fault, "") << what;
      EXPECT_TRUE(restored.bytes == c.data) << what;
    }
  }
}

// A stream followed by other bytes ends the decoder at its end marker,
// without the caller saying where its input ends.
TEST(ApiRoundTrip, DecoderEndsAtTheEndMarker) {
  for (const Case& c : cases()) {
    Bytes input = one_shot(c);
    const Bytes after = random_bytes(64, 8);
    input.insert(input.end(), after.begin(), after.end());
    // With finish off, no call says the input has ended, so VOK_STREAM_END has to come from the
    // stream itself; a decoder that missed the marker would leave the status at VOK_OK.
    const Result restored = decompress_in_pieces(input, {64, 9}, {64, 10}, {.finish = false});
    EXPECT_EQ(restored.status, VOK_STREAM_END) << c.name;
    EXPECT_TRUE(restored.bytes == c.data) << c.name;
  }
}

TEST(ApiRoundTrip, EmptyInputIsSignatureEndMarkerAndTail) {
  // With no data, the first call already says finish, and the output is collected through rooms of
  // at most one byte.
  const Bytes packed = compress_in_pieces({}, kDefault, kBytewise, kBytewise).bytes;
  EXPECT_EQ(packed, (Bytes{0x56, 0x4f, 0x4b, 0x62, 0xff, 0xff, 0xfe, 0xca, 0xfa, 0x7f}));
}

TEST(ApiRoundTrip, SameBytesAsTheProgram) {
  for (const Case& c : cases()) {
    if (c.block_size % 1024 != 0) continue;  // the program takes KiB or MiB
    // A block size of 2048 becomes "-b2k"; default cases pass no option and so run the program's
    // own default.
    const std::string option =
        c.block_size == kDefault ? "" : "-b" + std::to_string(c.block_size / 1024) + "k";
    Bytes file;
    EXPECT_EQ(run_vok(option, c.data, &file), 0) << c.name;
    EXPECT_TRUE(file == one_shot(c)) << c.name;
  }
}

}  // namespace
