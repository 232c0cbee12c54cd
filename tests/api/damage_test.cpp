// SPDX-License-Identifier: MIT
// Damaged streams through the decoder: every cut, every flipped bit and a
// table of splices of a small stream. Each returns a status, neither hangs
// nor restores more than a bound, and gives the same status and bytes in
// one piece as in many.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/program.h"
#include "api/samples.h"
#include "api/streams.h"

namespace {

using namespace apitest;

constexpr int32_t kBlock = 100;
// Some 200 times the input: far more than a few hundred damaged bytes
// restore before they run out (none here restores more than the input),
// far less than a decoder that read zeros past the end of its input would
// write for a damaged block length.
constexpr size_t kMostRestored = 64 << 10;

const Bytes& original() {
  static const Bytes data = text_bytes(3 * kBlock + 17, 11);
  return data;
}

Bytes packed(const Bytes& data) {
  return compress_in_pieces(data, kBlock, kOneShot, kOneShot).bytes;
}

// Decodes `stream` in one piece and in random pieces; checks what holds
// for any input and returns the one-piece run.
Result decode_damaged(const Bytes& stream, const std::string& what, Options options = {}) {
  options.output_limit = kMostRestored;
  const Result whole = decompress_in_pieces(stream, kOneShot, kOneShot, options);
  const Result pieces = decompress_in_pieces(stream, {9, 1}, {7, 2}, options);
  for (const Result* run : {&whole, &pieces}) {
    EXPECT_EQ(run->fault, "") << what;
    EXPECT_FALSE(run->hung) << what;
    EXPECT_FALSE(run->overran) << what;
    EXPECT_TRUE(run->status == VOK_STREAM_END || run->status == VOK_ERROR_CORRUPTED ||
                run->status == VOK_ERROR_FORMAT || run->status == VOK_ERROR_MEMORY ||
                (run->status == VOK_OK && !options.finish))
        << what << ": " << vok_status_name(run->status);
  }
  EXPECT_EQ(pieces.status, whole.status) << what << ", in pieces";
  if (options.finish) {
    EXPECT_TRUE(pieces.bytes == whole.bytes) << what << ", in pieces";
  } else {
    // Waiting for more, a decoder may have got further with one piece
    // than with many, or not as far.
    const Bytes& shorter = pieces.bytes.size() < whole.bytes.size() ? pieces.bytes : whole.bytes;
    const Bytes& longer = &shorter == &pieces.bytes ? whole.bytes : pieces.bytes;
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()))
        << what << ", in pieces";
  }
  return whole;
}

// What a cut stream may restore: the whole input, or the blocks before
// the cut and none of the block it falls in.
void expect_whole_blocks(const Result& run, const std::string& what) {
  const Bytes& data = original();
  const size_t n = run.bytes.size();
  EXPECT_TRUE((n % kBlock == 0 || n == data.size()) && n <= data.size() &&
              std::equal(run.bytes.begin(), run.bytes.end(), data.begin()))
      << what << ": restored " << n << " bytes";
  if (run.status == VOK_STREAM_END) {
    EXPECT_EQ(n, data.size()) << what;
  }
}

TEST(ApiDamage, EveryCut) {
  const Bytes stream = packed(original());
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    const std::string what =
        "cut at " + std::to_string(cut) + " of " + std::to_string(stream.size());
    const Bytes head(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
    const Result run = decode_damaged(head, what);
    const vok_status failure = cut < 4 ? VOK_ERROR_FORMAT : VOK_ERROR_CORRUPTED;
    EXPECT_TRUE(run.status == failure || (cut >= 4 && run.status == VOK_STREAM_END))
        << what << ": " << vok_status_name(run.status);
    expect_whole_blocks(run, what);
    // Not told the input has ended, the decoder waits for more.
    const Result waiting = decode_damaged(head, what + ", no end said", {.finish = false});
    EXPECT_TRUE(waiting.status == VOK_OK || waiting.status == VOK_STREAM_END) << what;
    expect_whole_blocks(waiting, what + ", no end said");
    // The program fails where the API does and leaves the same blocks.
    Bytes by_program;
    EXPECT_EQ(run_vok("-d", head, &by_program), run.status == VOK_STREAM_END ? 0 : 1) << what;
    EXPECT_TRUE(by_program == run.bytes) << what;
  }
}

// bzip2's classic test.
TEST(ApiDamage, EveryFlippedBit) {
  const Bytes stream = packed(original());
  for (size_t bit = 0; bit < 8 * stream.size(); ++bit) {
    Bytes flipped = stream;
    flipped[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
    const std::string what = "bit " + std::to_string(bit) + " flipped";
    const Result run = decode_damaged(flipped, what);
    if (bit < 32) {
      EXPECT_EQ(run.status, VOK_ERROR_FORMAT) << what;
    }
  }
}

TEST(ApiDamage, Splices) {
  const Bytes a = packed(original());
  const Bytes b = packed(random_bytes(2 * kBlock + 5, 12));
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const auto part = [](const Bytes& s, size_t from, size_t to) {
    to = std::min(to, s.size());
    return Bytes(s.begin() + static_cast<ptrdiff_t>(std::min(from, to)),
                 s.begin() + static_cast<ptrdiff_t>(to));
  };
  // Bytes after the end of a stream are not read.
  for (const Bytes& after : {b, random_bytes(50, 13), Bytes(1, 0)}) {
    const Result run = decode_damaged(join({a, after}), "bytes after the end");
    EXPECT_EQ(run.status, VOK_STREAM_END);
    EXPECT_TRUE(run.bytes == original());
  }
  for (size_t at = 4; at < std::min(a.size(), b.size()); at += 3) {
    const std::string where = " at " + std::to_string(at);
    decode_damaged(join({part(a, 0, at), part(b, at, b.size())}), "the rest of another" + where);
    decode_damaged(join({part(a, 0, at), part(a, at + 9, a.size())}), "9 bytes left out" + where);
    decode_damaged(join({part(a, 0, at + 9), part(a, at, a.size())}), "9 bytes twice" + where);
    decode_damaged(join({part(a, 0, at), part(a, 4, a.size())}), "the stream again" + where);
  }
}

}  // namespace
