// SPDX-License-Identifier: MIT
// Streams written one after another, through a concatenated decompressor:
// every stream comes back in order whatever follows the last one and
// however the input is cut and the work threaded; damage in a later stream
// is reported as that stream alone reports it; off, the first stream alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "api/samples.h"
#include "api/streams.h"

namespace {

using namespace apitest;

constexpr int32_t kDefault = VOK_DEFAULT_BLOCK_SIZE;

struct Part {
  Bytes data;
  int32_t block_size;
};

struct Concatenation {
  const char* name;
  std::vector<Part> parts;
};

// Streams of one block and of several, the empty input's stream anywhere,
// and a later stream whose blocks are longer than the first's (its memory
// must grow) or shorter.
const std::vector<Concatenation>& concatenations() {
  static const std::vector<Concatenation> all = {
      {"two streams of one block", {{text_bytes(900, 1), 1024}, {random_bytes(700, 2), 1024}}},
      {"three of several blocks",
       {{text_bytes(3000, 3), 1024}, {periodic_bytes(2500, 7, 4), 512}, {text_bytes(777, 5), 100}}},
      {"empty streams around one", {{{}, kDefault}, {text_bytes(2000, 6), 256}, {{}, kDefault}}},
      {"an empty stream between two", {{binary_bytes(1500, 7), 1024}, {{}, 1024}, {{'x'}, 1}}},
      {"longer blocks later",
       {{text_bytes(600, 8), 64}, {binary_bytes(40000, 9), 16384}, {text_bytes(50000, 10), kDefault}}},
      {"shorter blocks later", {{text_bytes(30000, 11), kDefault}, {Bytes(300, 'a'), 1}}},
  };
  return all;
}

Bytes packed(const Part& part) {
  return compress_in_pieces(part.data, part.block_size, kOneShot, kOneShot).bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What may follow the last stream and is not one: ignored.
const std::map<std::string, Bytes>& tails() {
  static const std::map<std::string, Bytes> all = {
      {"nothing", {}},
      {"text", {'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'r', 'e', 'a', 'm', '\n'}},
      {"a zero byte", {0}},
      {"the signature's first byte", {'V'}},
      {"three bytes of the signature", {'V', 'O', 'K'}},
      {"a signature gone wrong in its last byte", {'V', 'O', 'K', 'c', 0xff, 0xff, 0xfe}},
  };
  return all;
}

// Every plan is concatenated; pieces are down to one byte in each.
const Plan plans[] = {
    {"whole", kOneShot, kOneShot, {}},
    {"byte at a time", kBytewise, kBytewise, {}},
    {"random pieces", {300, 1}, {200, 2}, {}},
    {"end said in a call of its own", {500, 3}, {kWhole}, {.finish_apart = true}},
    {"two threads, small pieces, end said apart", {5, 4}, {64, 5},
     {.threads = 2, .finish_apart = true}},
    {"three threads", {700, 6}, {300, 7}, {.threads = 3}},
    {"four threads, whole", kOneShot, {4000, 8}, {.threads = 4}},
};

TEST(ApiConcatenation, EveryStreamInOrderWhateverFollows) {
  for (const Concatenation& c : concatenations()) {
    Bytes streams, expected;
    for (const Part& part : c.parts) {
      streams = streams + packed(part);
      expected = expected + part.data;
    }
    // Off, as ever: the first stream and nothing after it.
    const Result first = decompress_in_pieces(streams, kOneShot, kOneShot);
    EXPECT_EQ(first.status, VOK_STREAM_END) << c.name;
    EXPECT_TRUE(first.bytes == c.parts[0].data) << c.name;
    for (const auto& [tail_name, tail] : tails())
      for (Plan plan : plans) {
        const std::string what = std::string(c.name) + ", then " + tail_name + ", " + plan.name;
        plan.options.concatenated = true;
        const Result run = decompress_in_pieces(streams + tail, plan.in, plan.out, plan.options);
        EXPECT_EQ(run.fault, "") << what;
        EXPECT_FALSE(run.hung) << what;
        EXPECT_EQ(run.status, VOK_STREAM_END) << what;
        EXPECT_TRUE(run.bytes == expected) << what << ": " << run.bytes.size() << " bytes";
      }
  }
}

// A later stream decodes as it would alone: for every cut of it, the same
// status, and the bytes of the streams before it followed by the bytes it
// gives alone. Cut inside its signature, it is not a stream, and ignored.
TEST(ApiConcatenation, DamageInALaterStreamIsItsOwn) {
  const Part first{text_bytes(2000, 12), 512};
  const Part second{text_bytes(3 * 100 + 17, 13), 100};
  const Bytes head = packed(first);
  const Bytes stream = packed(second);
  std::map<vok_status, int> seen;
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    const Bytes part(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(cut));
    const Result alone = decompress_in_pieces(part, kOneShot, kOneShot);
    const bool opens = cut >= 4;
    const vok_status status = opens ? alone.status : VOK_STREAM_END;
    const Bytes bytes = opens ? first.data + alone.bytes : first.data;
    ++seen[status];
    for (const Plan& plan : {Plan{"whole", kOneShot, kOneShot, {}},
                             Plan{"pieces", {9, 14}, {7, 15}, {}},
                             Plan{"two threads, pieces", {9, 16}, {7, 17}, {.threads = 2}}}) {
      const std::string what = "cut at " + std::to_string(cut) + ", " + plan.name;
      Options options = plan.options;
      options.concatenated = true;
      const Result run = decompress_in_pieces(head + part, plan.in, plan.out, options);
      EXPECT_EQ(run.fault, "") << what;
      EXPECT_EQ(run.status, status) << what << ": " << vok_status_name(run.status);
      EXPECT_TRUE(run.bytes == bytes) << what;
    }
  }
  // The cuts reach both outcomes: damage found, and the stream whole.
  EXPECT_GT(seen[VOK_ERROR_CORRUPTED], 0);
  EXPECT_GT(seen[VOK_STREAM_END], 0);
}

// The end of a stream is known only from what follows it. Not told that
// the input has ended, one thread ends on bytes that cannot begin a stream
// and waits after the last stream or in a signature.
TEST(ApiConcatenation, AStreamEndsWhenTheBytesAfterItSaySo) {
  const Part a{text_bytes(5000, 18), 1024};
  const Part b{random_bytes(300, 19), 1024};
  const Bytes streams = packed(a) + packed(b);
  const Bytes all = a.data + b.data;
  const Bytes junk = text_bytes(64, 20);
  struct Case {
    const char* name;
    Bytes after;
    vok_status status;
  };
  const Case cases[] = {
      {"bytes that begin no stream", junk, VOK_STREAM_END},
      {"a signature gone wrong", Bytes{'V', 'O', 'K', 'c'} + junk, VOK_STREAM_END},
      {"nothing", {}, VOK_OK},
      {"part of a signature", {'V', 'O'}, VOK_OK},
  };
  for (const Case& c : cases) {
    const Options options{.finish = false, .concatenated = true};
    const Result run = decompress_in_pieces(streams + c.after, {50, 21}, {80, 22}, options);
    EXPECT_EQ(run.fault, "") << c.name;
    EXPECT_EQ(run.status, c.status) << c.name;
    if (c.status == VOK_STREAM_END) {
      EXPECT_TRUE(run.bytes == all) << c.name;
    } else {
      // Waiting, it may hold back what it cannot yet decode for certain.
      EXPECT_TRUE(run.bytes.size() <= all.size() &&
                  std::equal(run.bytes.begin(), run.bytes.end(), all.begin()))
          << c.name;
    }
  }
}

// With threads, too, bytes that begin no stream end the run unasked: once
// there are enough of them for the decoder to read the streams to their
// end markers without reaching them (it keeps a block's worth ahead).
TEST(ApiConcatenation, ThreadsEndOnBytesThatBeginNoStream) {
  const Part a{text_bytes(5000, 23), 1024};
  const Part b{random_bytes(300, 24), 1024};
  const Bytes input = packed(a) + packed(b) + text_bytes(64 << 10, 25);
  vok_decompressor* d = nullptr;
  ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
  ASSERT_EQ(vok_decompressor_set_threads(d, 3), VOK_OK);
  ASSERT_EQ(vok_decompressor_set_concatenated(d, 1), VOK_OK);
  vok_in_buffer in{input.data(), input.size(), 0};
  Bytes room(1 << 16), got;
  vok_status status = VOK_OK;
  // A hang guard, not a measurement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (status == VOK_OK && std::chrono::steady_clock::now() < deadline) {
    vok_out_buffer out{room.data(), room.size(), 0};
    status = vok_decompress(d, &in, &out, 0);
    got.insert(got.end(), room.data(), room.data() + out.pos);
    std::this_thread::yield();
  }
  vok_decompressor_free(d);
  EXPECT_EQ(status, VOK_STREAM_END);
  EXPECT_TRUE(got == a.data + b.data);
}

}  // namespace
