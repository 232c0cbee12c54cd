// SPDX-License-Identifier: MIT
#include "codec/codec.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/memory_stream.h"

// Reaches into a codec's coder and model state.
struct CodecProbe {
  Codec& codec;
  uint32_t& low() { return codec.low; }
  uint32_t& high() { return codec.high; }
  int run_flag() { return codec.run_flag(); }
  void set_history(int32_t c1, int32_t c2) { codec.c1 = c1, codec.c2 = c2; }
  uint32_t probability(int f, int node) {
    int j;
    return codec.predict(f, node, j);
  }
};

namespace {

Bytes encode(const std::vector<int32_t>& values, Bytes* before_flush = nullptr) {
  auto codec = std::make_unique<Codec>();
  CapturedOutput output;
  for (int32_t value : values) codec->encode_byte(value);
  if (before_flush) *before_flush = output.bytes();
  codec->flush();
  return output.bytes();
}

struct Vector {
  const char* name;
  std::vector<int32_t> values;
  Bytes while_coding;
  Bytes tail;
};

const Vector vectors[] = {
    {"zero", {0}, {0xff}, {0, 0, 0, 0}},
    {"abc", {0x61, 0x62, 0x63}, {0x9e, 0x98}, {0x9f, 0x8e, 0x34, 0x69}},
    {"four zeros", {0, 0, 0, 0}, {0xff, 0xff}, {0xfe, 0xca, 0xfa, 0x7f}},
    {"eight ff", std::vector<int32_t>(8, 0xff), {0, 0, 0, 0}, {0, 0, 0, 0}},
};

TEST(Codec, EncodesTheKnownVectors) {
  for (const Vector& v : vectors) {
    Bytes while_coding;
    Bytes all = encode(v.values, &while_coding);
    EXPECT_EQ(while_coding, v.while_coding) << v.name;
    Bytes expected = v.while_coding;
    expected.insert(expected.end(), v.tail.begin(), v.tail.end());
    EXPECT_EQ(all, expected) << v.name;
  }
}

TEST(Codec, DecodesTheKnownVectorsReadingExactlyTheirBytes) {
  for (const Vector& v : vectors) {
    Bytes coded = v.while_coding;
    coded.insert(coded.end(), v.tail.begin(), v.tail.end());
    coded.push_back(0x55);  // a byte after the tail must stay unread
    ProvidedInput input(coded);
    auto codec = std::make_unique<Codec>();
    codec->start_decoding();
    for (int32_t value : v.values) EXPECT_EQ(codec->decode_byte(), value & 0xff) << v.name;
    EXPECT_EQ(input.consumed(), static_cast<long>(coded.size() - 1)) << v.name;
    EXPECT_FALSE(input.at_end()) << v.name;
  }
}

TEST(Codec, CodesOnlyTheLowEightBits) {
  EXPECT_EQ(encode({0x1ff}), encode({0xff}));
  EXPECT_EQ(encode({-5}), encode({0xfb}));
  EXPECT_EQ(encode({0x1ff, 7}), encode({0xff, 7}));  // c1 is the coded byte
}

TEST(Codec, DecodesZerosOnceTheInputHasRunOut) {
  ProvidedInput input({0x12, 0x34});
  auto codec = std::make_unique<Codec>();
  codec->start_decoding();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(codec->decode_byte(), 0);
  EXPECT_TRUE(input.at_end());
}

TEST(Codec, FirstBitIsCodedAtOneHalf) {
  auto codec = std::make_unique<Codec>();
  CodecProbe probe{*codec};
  EXPECT_EQ(probe.probability(0, 1), 131072u);
  CapturedOutput output;
  codec->encode_bit(1, 131072);
  EXPECT_EQ(probe.high(), 0x7FFFFFFFu);
  EXPECT_EQ(probe.low(), 0u);
}

TEST(Codec, IntervalOfWidthOneIsRenormalised) {
  const struct {
    int bit;
    Bytes put;
  } cases[] = {{1, {0x00, 0xff, 0xff, 0xff}}, {0, {0x01, 0x00, 0x00, 0x00}}};
  for (const auto& c : cases) {
    for (uint32_t P : {9u, 131072u, 261942u}) {
      auto codec = std::make_unique<Codec>();
      CodecProbe probe{*codec};
      probe.low() = 0x00FFFFFF;
      probe.high() = 0x01000000;
      CapturedOutput output;
      codec->encode_bit(c.bit, P);
      EXPECT_EQ(output.bytes(), c.put) << c.bit << " " << P;
      EXPECT_EQ(probe.low(), 0u);
      EXPECT_EQ(probe.high(), 0xFFFFFFFFu);
    }
  }
}

TEST(Codec, RunFlagIsSetWhenTheFourPreviousBytesAreEqual) {
  const int32_t bytes[] = {1, 2, 3, 7, 7, 7, 7, 7, 7, 9, 5};
  const int flags[] = {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0};
  auto codec = std::make_unique<Codec>();
  CodecProbe probe{*codec};
  int32_t c1 = 0, c2 = 0;
  for (size_t i = 0; i < std::size(bytes); ++i) {
    probe.set_history(c1, c2);
    EXPECT_EQ(probe.run_flag(), flags[i]) << "byte " << i;
    c2 = c1;
    c1 = bytes[i];
  }
}

TEST(Codec, ThirdOfLeadingZerosIsCodedWithRunFlag) {
  auto codec = std::make_unique<Codec>();
  CodecProbe probe{*codec};
  EXPECT_EQ(probe.run_flag(), 0);  // c1 = c2 = 0 at the start
  EXPECT_EQ(probe.run_flag(), 0);
  EXPECT_EQ(probe.run_flag(), 1);
}

TEST(Codec, ProbabilityReachesItsBoundsButNeverZeroOrOne) {
  for (int32_t byte : {0x00, 0xff}) {
    auto codec = std::make_unique<Codec>();
    CodecProbe probe{*codec};
    CapturedOutput output;
    for (int i = 0; i < 2000; ++i) codec->encode_byte(byte);
    EXPECT_EQ(probe.probability(1, 1), byte ? 261942u : 9u);
  }
}

TEST(Counter, MovesTowardTheBitAtItsRate) {
  const struct {
    int rate;
    int32_t after_one, after_zero, ceiling, floor;
  } rates[] = {{2, 40959, 24576, 65532, 3}, {4, 34815, 30720, 65520, 15},
               {6, 33279, 32256, 65472, 63}};
  for (const auto& r : rates) {
    Counter one, zero, high, low, empty;
    one.update(1, r.rate);
    zero.update(0, r.rate);
    for (int i = 0; i < 5000; ++i) high.update(1, r.rate), low.update(0, r.rate);
    empty.p = 0;
    empty.update(0, r.rate);
    EXPECT_EQ(one.p, r.after_one) << r.rate;
    EXPECT_EQ(zero.p, r.after_zero) << r.rate;
    EXPECT_EQ(high.p, r.ceiling) << r.rate;
    EXPECT_EQ(low.p, r.floor) << r.rate;
    EXPECT_EQ(empty.p, 0) << r.rate;
  }
}

}  // namespace

namespace {

TEST(Codec, RoundTripsMixedDataReadingExactlyWhatWasWritten) {
  std::vector<int32_t> values;
  uint32_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    state = state * 1103515245 + 12345;
    // Stretches of text-like bytes, runs and noise, to visit every path.
    values.push_back(i % 3000 < 1000 ? "the quick brown fox "[i % 20]
                     : i % 3000 < 2000 ? 0x41
                                       : static_cast<int32_t>(state >> 24));
  }
  Bytes coded = encode(values);
  ProvidedInput input(coded);
  auto codec = std::make_unique<Codec>();
  codec->start_decoding();
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(codec->decode_byte(), values[i]) << i;
  EXPECT_EQ(input.consumed(), static_cast<long>(coded.size()));
  EXPECT_FALSE(input.at_end());
}

}  // namespace
