// SPDX-License-Identifier: MIT
#include "codec/codec.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "common/streams.h"

Codec codec;

Codec::Codec() : code(0), low(0), high(0xFFFFFFFF), c1(0), c2(0), run(0) {
  // Each SSE row starts as the identity map, capped at 61440 at its top.
  for (auto& by_flag : sse)
    for (auto& row : by_flag) {
      for (int j = 0; j < 16; ++j) row[j].p = static_cast<uint16_t>(4096 * j);
      row[16].p = 61440;
    }
}

// The coder registers and byte history, copied out of the object for a run
// of values so that the compiler can keep them in registers: the stream
// writes go through char pointers, which may alias any object in memory.
struct CoderState {
  uint32_t code, low, high;
  int32_t c1, c2, run;

  explicit CoderState(const Codec& c)
      : code(c.code), low(c.low), high(c.high), c1(c.c1), c2(c.c2), run(c.run) {}
  void store(Codec& c) const {
    c.code = code, c.low = low, c.high = high, c.c1 = c1, c.c2 = c2, c.run = run;
  }

  // Counts equal neighbours (wrapping like a two's-complement counter after
  // 2^31 of them) and returns the run flag.
  int run_flag() {
    run = c1 == c2 ? static_cast<int32_t>(static_cast<uint32_t>(run) + 1) : 0;
    return run > 2;
  }

  // Moves to the next byte once `node` has reached a leaf (256..511).
  void shift_history(int node) { c2 = c1, c1 = node - 256; }
};

// Two neighbouring cells as one word, the first in the low half.
inline uint32_t load_pair(const Counter* cell) {
  static_assert(sizeof(Counter) == 2 && std::endian::native == std::endian::little);
  uint32_t pair;
  std::memcpy(&pair, cell, sizeof pair);
  return pair;
}

inline void store_pair(Counter* cell, uint32_t pair) {
  std::memcpy(static_cast<void*>(cell), &pair, sizeof pair);
}

// The table rows one byte is coded with, found once per byte.
struct ByteModel {
  const Counter* o1_last;  // order1[c1]
  const Counter* o1_prev;  // order1[c2]
  Counter* o0;
  Counter* sse;  // sse[f], 17 cells per node

  ByteModel(Codec& c, int f, int32_t c1, int32_t c2)
      : o1_last(c.order1[c1]), o1_prev(c.order1[c2]), o0(c.order0), sse(c.sse[f][0]) {}

  // The probability of a 1 at `node` in units of 2^-18; `cell` gets the
  // lower SSE point it interpolated between.
  uint32_t predict(int node, Counter*& cell) const {
    const int32_t e = (3 * o1_last[node].p + o1_prev[node].p + 4 * o0[node].p) >> 3;
    cell = sse + 17 * node + (e >> 12);
    const int32_t q = e & 0xFFF;
    const uint32_t pair = load_pair(cell);
    const int32_t a = static_cast<int32_t>(pair & 0xFFFF);
    const int32_t b = static_cast<int32_t>(pair >> 16);
    const int32_t s = a + (((b - a) * q) >> 12);  // arithmetic shift floors
    return static_cast<uint32_t>(e + 3 * s);
  }

  void update(int node, Counter* cell, int bit) {
    o0[node].update(bit, 2);
    const_cast<Counter*>(o1_last)[node].update(bit, 4);
    // Both SSE cells at once, as two 16-bit lanes of one word (see
    // Counter::update); a lane never borrows from the other.
    const uint32_t mirror = 0u - static_cast<uint32_t>(bit);
    uint32_t x = load_pair(cell) ^ mirror;
    x -= (x >> 6) & 0x03FF03FF;
    store_pair(cell, x ^ mirror);
  }
};

namespace {

inline uint32_t split(const CoderState& s, uint32_t P) {
  return s.low + static_cast<uint32_t>((static_cast<uint64_t>(s.high - s.low) * P) >> 18);
}

inline void encode_step(CoderState& s, int bit, uint32_t P) {
  const uint32_t xmid = split(s, P);
  s.high = bit ? xmid : s.high;
  s.low = bit ? s.low : xmid + 1;
  while ((s.low ^ s.high) < (1u << 24)) {
    putc_unlocked(static_cast<int>(s.low >> 24), output_stream);
    s.low <<= 8;
    s.high = (s.high << 8) | 255;
  }
}

inline int decode_step(CoderState& s, uint32_t P) {
  const uint32_t xmid = split(s, P);
  const int bit = s.code <= xmid;
  s.high = bit ? xmid : s.high;
  s.low = bit ? s.low : xmid + 1;
  while ((s.low ^ s.high) < (1u << 24)) {
    // The end-of-input value -1 sets every bit of code, so that every later
    // bit decodes as 0.
    s.code = (s.code << 8) | static_cast<uint32_t>(getc_unlocked(input_stream));
    s.low <<= 8;
    s.high = (s.high << 8) | 255;
  }
  return bit;
}

inline void encode_one(Codec& c, CoderState& s, int32_t value) {
  ByteModel m(c, s.run_flag(), s.c1, s.c2);
  int node = 1;
#pragma GCC unroll 8
  for (int k = 7; k >= 0; --k) {
    const int bit = (value >> k) & 1;
    Counter* cell;
    encode_step(s, bit, m.predict(node, cell));
    m.update(node, cell, bit);
    node = 2 * node + bit;
  }
  s.shift_history(node);
}

// Each decoded bit waits for the one before. To keep the model's table
// reads off that chain, both children of the current node are predicted
// while the current bit is still being decoded (its update touches only
// the current node's cells), and the bit then just selects one.
inline int32_t decode_one(Codec& c, CoderState& s) {
  ByteModel m(c, s.run_flag(), s.c1, s.c2);
  Counter* cell;
  uint32_t P = m.predict(1, cell);
  int node = 1;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    Counter* cell0 = nullptr;
    Counter* cell1 = nullptr;
    uint32_t P0 = 0, P1 = 0;
    if (k < 7) {
      P0 = m.predict(2 * node, cell0);
      P1 = m.predict(2 * node + 1, cell1);
    }
    const int bit = decode_step(s, P);
    m.update(node, cell, bit);
    node = 2 * node + bit;
    P = bit ? P1 : P0;
    cell = bit ? cell1 : cell0;
  }
  s.shift_history(node);
  return s.c1;
}

}  // namespace

int Codec::run_flag() {
  CoderState s(*this);
  const int f = s.run_flag();
  s.store(*this);
  return f;
}

uint32_t Codec::predict(int f, int node, int& j) const {
  Counter* cell;
  const uint32_t P = ByteModel(const_cast<Codec&>(*this), f, c1, c2).predict(node, cell);
  j = static_cast<int>(cell - sse[f][node]);
  return P;
}

void Codec::encode_bit(int bit, uint32_t P) {
  CoderState s(*this);
  encode_step(s, bit, P);
  s.store(*this);
}

int Codec::decode_bit(uint32_t P) {
  CoderState s(*this);
  const int bit = decode_step(s, P);
  s.store(*this);
  return bit;
}

void Codec::encode_byte(int32_t value) {
  const auto byte = static_cast<uint8_t>(value);
  encode_bytes(&byte, 1);
}

int32_t Codec::decode_byte() {
  uint8_t byte;
  decode_bytes(&byte, 1);
  return byte;
}

void Codec::encode_bytes(const uint8_t* values, size_t n) {
  CoderState s(*this);
  for (size_t i = 0; i < n; ++i) encode_one(*this, s, values[i]);
  s.store(*this);
}

void Codec::decode_bytes(uint8_t* values, size_t n) {
  CoderState s(*this);
  for (size_t i = 0; i < n; ++i) values[i] = static_cast<uint8_t>(decode_one(*this, s));
  s.store(*this);
}

void Codec::flush() {
  for (int i = 0; i < 4; ++i) {
    putc_unlocked(static_cast<int>(low >> 24), output_stream);
    low <<= 8;
  }
}

void Codec::start_decoding() {
  for (int i = 0; i < 4; ++i)
    code = (code << 8) | static_cast<uint32_t>(getc_unlocked(input_stream));
}
