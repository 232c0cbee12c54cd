// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "codec/decoder.h"
#include "codec/encoder.h"

using namespace vok;

using Bytes = std::vector<uint8_t>;

// Reaches into an encoder's or decoder's coder and model state.
namespace vok {  // where the coders name it their friend
template <class Coder>
struct CodecProbe {
  Coder& codec;
  uint32_t& low() { return codec.low; }
  uint32_t& high() { return codec.high; }
  int run_flag() { return codec.model.run_flag(); }
  void set_history(int32_t c1, int32_t c2) {
    codec.model.c1 = c1;
    codec.model.c2 = c2;
  }
  void set_run(int32_t run) { codec.model.run = run; }
  uint32_t probability(int f, int node) {
    int j;
    return codec.model.predict(f, node, j);
  }
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class Coder>
CodecProbe(Coder&) -> CodecProbe<Coder>;
}  // namespace vok

namespace {

// Whether the byte loops take the vector path; clear it to force the scalar.
bool& vector_code() { return Model::vector_code; }

// Room for the coded bytes of up to `values` values, and what the encoder
// has written there so far.
class CapturedOutput {
 public:
  CapturedOutput(Encoder& encoder, size_t values)
      : encoder_(encoder), bytes_(Encoder::kMaxBytesPerValue * values + Encoder::kTailBytes) {
    encoder.output = bytes_.data();
  }
  Bytes bytes() const { return Bytes(bytes_.begin(), bytes_.begin() + (encoder_.output - bytes_.data())); }

 private:
  Encoder& encoder_;
  Bytes bytes_;
};

// Serves `bytes` to a decoder, which reads them in place.
class ProvidedInput {
 public:
  ProvidedInput(Decoder& decoder, const Bytes& bytes) : decoder_(decoder), bytes_(bytes) {
    decoder.set_input(bytes_.data(), bytes_.data() + bytes_.size());
  }
  long consumed() const { return static_cast<long>(decoder_.position() - bytes_.data()); }
  bool at_end() const { return decoder_.read_past_end(); }

 private:
  Decoder& decoder_;
  Bytes bytes_;
};

Bytes encode(const std::vector<int32_t>& values, Bytes* before_flush = nullptr) {
  auto codec = std::make_unique<Encoder>();
  CapturedOutput output(*codec, values.size());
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
    auto codec = std::make_unique<Decoder>();
    ProvidedInput input(*codec, coded);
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
  auto codec = std::make_unique<Decoder>();
  ProvidedInput input(*codec, {0x12, 0x34});
  codec->start_decoding();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(codec->decode_byte(), 0);
  EXPECT_TRUE(input.at_end());
}

TEST(Codec, FirstBitIsCodedAtOneHalf) {
  auto codec = std::make_unique<Encoder>();
  CodecProbe probe{*codec};
  EXPECT_EQ(probe.probability(0, 1), 131072u);
  CapturedOutput output(*codec, 1);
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
      auto codec = std::make_unique<Encoder>();
      CodecProbe probe{*codec};
      probe.low() = 0x00FFFFFF;
      probe.high() = 0x01000000;
      CapturedOutput output(*codec, 1);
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
  auto codec = std::make_unique<Encoder>();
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
  auto codec = std::make_unique<Encoder>();
  CodecProbe probe{*codec};
  EXPECT_EQ(probe.run_flag(), 0);  // c1 = c2 = 0 at the start
  EXPECT_EQ(probe.run_flag(), 0);
  EXPECT_EQ(probe.run_flag(), 1);
}

TEST(Codec, ProbabilityReachesItsBoundsButNeverZeroOrOne) {
  for (int32_t byte : {0x00, 0xff}) {
    auto codec = std::make_unique<Encoder>();
    CodecProbe probe{*codec};
    CapturedOutput output(*codec, 2000);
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
    for (int i = 0; i < 5000; ++i) {
      high.update(1, r.rate);
      low.update(0, r.rate);
    }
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
  auto codec = std::make_unique<Decoder>();
  ProvidedInput input(*codec, coded);
  codec->start_decoding();
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(codec->decode_byte(), values[i]) << i;
  EXPECT_EQ(input.consumed(), static_cast<long>(coded.size()));
  EXPECT_FALSE(input.at_end());
}

}  // namespace

namespace {

// The model written out plainly, step by step as the algorithm reads, with
// its own tables: it gives the probability of each bit, and the codec's
// own encode_bit and decode_bit code it. The codec's byte loops (vector
// and scalar) must agree with it on every byte.
struct PlainModel {
  int32_t order0[256];
  int32_t order1[256][256];
  int32_t sse[2][256][17];
  int32_t c1 = 0, c2 = 0, run = 0;

  PlainModel() {
    std::fill(std::begin(order0), std::end(order0), 32768);
    for (auto& row : order1) std::fill(std::begin(row), std::end(row), 32768);
    for (auto& by_flag : sse)
      for (auto& row : by_flag)
        for (int j = 0; j <= 16; ++j) row[j] = 4096 * std::min(j, 15);
  }

  static void update(int32_t& p, int bit, int rate) {
    p = bit ? p + ((65535 - p) >> rate) : p - (p >> rate);
  }

  // Codes one byte; `code_bit` takes (bit or -1, P) and returns the bit.
  template <class CodeBit>
  int32_t byte(int32_t value, CodeBit code_bit) {
    run = c1 == c2 ? static_cast<int32_t>(static_cast<uint32_t>(run) + 1) : 0;
    const int f = run > 2;
    int node = 1;
    for (int k = 7; k >= 0; --k) {
      const int32_t e = (3 * order1[c1][node] + order1[c2][node] + 4 * order0[node]) >> 3;
      const int j = e >> 12;
      const int32_t a = sse[f][node][j], b = sse[f][node][j + 1];
      const int32_t s = a + (((b - a) * (e & 0xFFF)) >> 12);
      const int bit = code_bit(value < 0 ? -1 : (value >> k) & 1, static_cast<uint32_t>(e + 3 * s));
      update(order0[node], bit, 2);
      update(order1[c1][node], bit, 4);
      update(sse[f][node][j], bit, 6);
      update(sse[f][node][j + 1], bit, 6);
      node = 2 * node + bit;
    }
    c2 = c1;
    c1 = node - 256;
    return c1;
  }
};

// Inputs that drive the model everywhere: text, long runs (the run flag),
// noise (SSE points at both ends), a long stretch of one byte (the bounds of
// P), and a blend of all of them.
std::vector<Bytes> varied_inputs() {
  std::vector<Bytes> inputs;
  uint32_t state = 2024;
  auto random = [&] {
    state = state * 1103515245 + 12345;
    return state >> 24;
  };
  const char text[] = "It was the best of times, it was the worst of times; ";
  Bytes words, runs, noise, zeros(30000, 0), ones(30000, 0xff), blend;
  for (size_t i = 0; i < 20000; ++i) words.push_back(static_cast<uint8_t>(text[i % (sizeof text - 1)]));
  while (runs.size() < 20000) runs.insert(runs.end(), random() % 40 + 1, static_cast<uint8_t>(random() % 3));
  for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<uint8_t>(random()));
  for (size_t i = 0; i < 60000; ++i) {
    const size_t kind = i / 700 % 4;
    blend.push_back(kind == 0 ? words[i % words.size()]
                    : kind == 1 ? runs[i % runs.size()]
                    : kind == 2 ? noise[i % noise.size()]
                                : static_cast<uint8_t>(i % 7 == 0 ? random() : 0x20));
  }
  // Runs of every length up to 12, each ended by a byte that differs from
  // the run's in one bit, every bit in turn.
  Bytes breaks;
  for (int length = 1; length <= 12; ++length)
    for (int bit = 0; bit < 8; ++bit) {
      const auto byte = static_cast<uint8_t>(random());
      breaks.insert(breaks.end(), static_cast<size_t>(length), byte);
      breaks.push_back(static_cast<uint8_t>(byte ^ (1 << bit)));
    }
  for (Bytes* b : {&words, &runs, &noise, &zeros, &ones, &blend, &breaks}) inputs.push_back(*b);
  inputs.push_back({0x41});
  return inputs;
}

// encode_bytes in pieces of these sizes, over and over: the coder's ring and
// output buffer must carry over between calls of every size.
const size_t pieces[] = {1, 7, 8, 9, 1000, 3, 16, 4096, 17, 5000};

Bytes encode_in_pieces(const Bytes& input) {
  auto codec = std::make_unique<Encoder>();
  CapturedOutput output(*codec, input.size());
  size_t done = 0;
  for (size_t i = 0; done < input.size(); ++i) {
    const size_t n = std::min(pieces[i % std::size(pieces)], input.size() - done);
    codec->encode_bytes(input.data() + done, n);
    done += n;
  }
  codec->flush();
  return output.bytes();
}

// A coder whose history is `run` + 2 bytes of value c.
template <class Coder = Encoder>
std::unique_ptr<Coder> codec_after_run(int32_t c, int32_t run) {
  auto codec = std::make_unique<Coder>();
  CodecProbe{*codec}.set_history(c, c);
  CodecProbe{*codec}.set_run(run);
  return codec;
}

// The plain model's coding of input, from a history of `run` + 2 bytes of
// value c (by default, the start).
Bytes encode_plainly(const Bytes& input, int32_t c = 0, int32_t run = 0) {
  auto codec = codec_after_run(c, run);
  auto model = std::make_unique<PlainModel>();
  model->c1 = model->c2 = c;
  model->run = run;
  CapturedOutput output(*codec, input.size());
  for (uint8_t value : input)
    model->byte(value, [&](int bit, uint32_t P) {
      codec->encode_bit(bit, P);
      return bit;
    });
  codec->flush();
  return output.bytes();
}

TEST(Codec, ByteLoopsCodeWhatThePlainModelCodes) {
  const bool vector = vector_code();
  for (const Bytes& input : varied_inputs()) {
    const Bytes expected = encode_plainly(input);
    for (bool use_vector : {false, true}) {
      vector_code() = use_vector && vector;
      EXPECT_EQ(encode_in_pieces(input), expected) << input.size() << " vector " << use_vector;
    }
    vector_code() = vector;

    // Decoding, in the block decompressor's way, by the vector and the
    // scalar loop.
    for (bool use_vector : {false, true}) {
      vector_code() = use_vector && vector;
      auto fast = std::make_unique<Decoder>();
      ProvidedInput fast_input(*fast, expected);
      fast->start_decoding();
      Bytes decoded(input.size());
      for (size_t done = 0, i = 0; done < input.size(); ++i) {
        const size_t n = std::min(pieces[i % std::size(pieces)], input.size() - done);
        fast->decode_bytes(decoded.data() + done, n);
        done += n;
      }
      EXPECT_EQ(decoded, input) << input.size() << " vector " << use_vector;
      EXPECT_EQ(fast_input.consumed(), static_cast<long>(expected.size()));
    }
    vector_code() = vector;
  }
}

// A run whose counter reaches the top of its range: the counter wraps to
// negative and the run flag clears, for the byte loops as for the plain
// model.
TEST(Codec, ByteLoopsFollowTheRunCounterAcrossItsWrap) {
  const bool vector = vector_code();
  const Bytes input(40, 0x5a);
  for (int32_t start : {INT32_MAX - 20, INT32_MAX - 1, INT32_MAX}) {
    const Bytes expected = encode_plainly(input, 0x5a, start);
    for (bool use_vector : {false, true}) {
      vector_code() = use_vector && vector;
      auto coder = codec_after_run(0x5a, start);
      {
        CapturedOutput output(*coder, input.size());
        coder->encode_bytes(input.data(), input.size());
        coder->flush();
        EXPECT_EQ(output.bytes(), expected) << start << " vector " << use_vector;
      }
      auto decoder = codec_after_run<Decoder>(0x5a, start);
      ProvidedInput provided(*decoder, expected);
      decoder->start_decoding();
      Bytes decoded(input.size());
      decoder->decode_bytes(decoded.data(), decoded.size());
      EXPECT_EQ(decoded, input) << start << " vector " << use_vector;
    }
    vector_code() = vector;
  }
}

// Runs coded from intervals of every kind: wide, exactly 2^24, and low and
// high straddling a carry (top bytes differ, less than 2^24 apart), which
// the run loop must keep for many bytes without a renormalisation; and the
// same runs broken now and then, so that a guess fails there too.
TEST(Codec, ByteLoopsDecodeRunsFromEveryInterval) {
  const struct {
    uint32_t low, high;
  } intervals[] = {
      {0, 0xFFFFFFFF},          {0x12345678, 0x13345678}, {0x12800000, 0x137FFFFF},
      {0x12FF0000, 0x13000FFF}, {0x7FFFFF80, 0x80000080}, {0x12FFFFFF, 0x13000000},
  };
  Bytes run(3000, 0x5a), broken = run;
  for (size_t i = 40; i < broken.size(); i += 97) broken[i] = static_cast<uint8_t>(i);
  const bool vector = vector_code();
  for (const auto& at : intervals)
    for (const Bytes* input : {&run, &broken}) {
      auto coder = codec_after_run(0x5a, 5);
      auto model = std::make_unique<PlainModel>();
      model->c1 = model->c2 = 0x5a;
      model->run = 5;
      CodecProbe{*coder}.low() = at.low;
      CodecProbe{*coder}.high() = at.high;
      Bytes expected;
      {
        CapturedOutput output(*coder, input->size());
        for (uint8_t value : *input)
          model->byte(value, [&](int bit, uint32_t P) {
            coder->encode_bit(bit, P);
            return bit;
          });
        coder->flush();
        expected = output.bytes();
      }
      for (bool use_vector : {false, true}) {
        vector_code() = use_vector && vector;
        auto decoder = codec_after_run<Decoder>(0x5a, 5);
        ProvidedInput provided(*decoder, expected);
        CodecProbe{*decoder}.low() = at.low;
        CodecProbe{*decoder}.high() = at.high;
        decoder->start_decoding();
        Bytes decoded(input->size());
        decoder->decode_bytes(decoded.data(), decoded.size());
        EXPECT_EQ(decoded, *input) << std::hex << at.low << " vector " << use_vector;
        EXPECT_EQ(provided.consumed(), static_cast<long>(expected.size()));
      }
      vector_code() = vector;
    }
}

TEST(Codec, PlainModelDecodesWhatTheByteLoopsCode) {
  for (const Bytes& input : varied_inputs()) {
    const Bytes coded = encode_in_pieces(input);
    auto codec = std::make_unique<Decoder>();
    ProvidedInput provided(*codec, coded);
    auto model = std::make_unique<PlainModel>();
    codec->start_decoding();
    Bytes decoded;
    for (size_t i = 0; i < input.size(); ++i)
      decoded.push_back(static_cast<uint8_t>(
          model->byte(-1, [&](int, uint32_t P) { return codec->decode_bit(P); })));
    EXPECT_EQ(decoded, input);
    EXPECT_EQ(provided.consumed(), static_cast<long>(coded.size()));
  }
}

}  // namespace
