// SPDX-License-Identifier: MIT
// The context model that the encoder and the decoder share: an
// order-0/order-1 mix refined by a secondary estimation (SSE) table, and
// the 32-bit binary arithmetic coder's interval arithmetic. Both sides run
// the same model over the same bytes, so that they give every bit the same
// probability.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "codec/counter.h"

namespace vok {

// The tables and byte history of one coded stream; its state runs on
// across every value of the stream.
struct Model {
  Model();

  // Runs the once-per-byte run check and returns the run flag.
  int run_flag();
  // The probability of a 1 at `node`, and the SSE point it interpolated at.
  uint32_t predict(int f, int node, int& j);

  Counter order0[256];
  Counter order1[256][256];
  Counter sse[2][256][17];
  int32_t c1 = 0;
  int32_t c2 = 0;
  int32_t run = 0;

  // Whether the byte loops may use AVX2: set from the CPU's features;
  // tests clear it to check the scalar paths against it.
  static bool vector_code;
};

namespace codec {

// The coder registers and byte history, copied out of the objects for a
// run of values so that the compiler can keep them in registers: the coded
// bytes go through char pointers, which may alias any object in memory.
struct CoderState {
  uint32_t code, low, high;
  int32_t c1, c2, run;

  static CoderState of(const Model& m, uint32_t code, uint32_t low, uint32_t high) {
    return {code, low, high, m.c1, m.c2, m.run};
  }
  void store_history(Model& m) const {
    m.c1 = c1;
    m.c2 = c2;
    m.run = run;
  }

  // Counts equal neighbours (wrapping like a two's-complement counter after
  // 2^31 of them) and returns the run flag. Without a branch: the encoder's
  // model, running ahead of the coder, would lose its lead on every
  // mispredicted check.
  int run_flag() {
    const uint32_t same = 0u - static_cast<uint32_t>(c1 == c2);
    run = static_cast<int32_t>((static_cast<uint32_t>(run) + 1) & same);
    return run > 2;
  }

  // Moves to the next byte once `node` has reached a leaf (256..511).
  void shift_history(uint32_t node) {
    c2 = c1;
    c1 = static_cast<int32_t>(node - 256);
  }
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

// Both SSE cells of a pair moved toward `bit` at once, as two 16-bit lanes
// of one word (see Counter::update); a lane never borrows from the other.
inline uint32_t updated_pair(uint32_t pair, uint32_t bit) {
  const uint32_t mirror = 0u - bit;
  uint32_t x = pair ^ mirror;
  x -= (x >> 6) & 0x03FF03FF;
  return x ^ mirror;
}

// The table rows one byte is coded with, found once per byte.
struct ByteModel {
  const Counter* o1_last;  // order1[c1]
  const Counter* o1_prev;  // order1[c2]
  Counter* o0;
  Counter* sse;  // sse[f], 17 cells per node

  ByteModel(Model& c, int f, int32_t c1, int32_t c2)
      : o1_last(c.order1[c1]), o1_prev(c.order1[c2]), o0(c.order0), sse(c.sse[f][0]) {}

  // The probability of a 1 at `node` in units of 2^-18; `cell` gets the
  // lower SSE point it interpolated between.
  uint32_t predict(uint32_t node, Counter*& cell) const {
    const int32_t e = (3 * o1_last[node].p + o1_prev[node].p + 4 * o0[node].p) >> 3;
    cell = sse + 17 * node + static_cast<uint32_t>(e >> 12);
    const int32_t q = e & 0xFFF;
    const uint32_t pair = load_pair(cell);
    const int32_t a = static_cast<int32_t>(pair & 0xFFFF);
    const int32_t b = static_cast<int32_t>(pair >> 16);
    const int32_t s = a + (((b - a) * q) >> 12);  // arithmetic shift floors
    return static_cast<uint32_t>(e + 3 * s);
  }

  void update(uint32_t node, Counter* cell, uint32_t bit) {
    o0[node].update(static_cast<int>(bit), 2);
    const_cast<Counter*>(o1_last)[node].update(static_cast<int>(bit), 4);
    store_pair(cell, updated_pair(load_pair(cell), bit));
  }
};

inline uint32_t split(const CoderState& s, uint32_t P) {
  return s.low + static_cast<uint32_t>((static_cast<uint64_t>(s.high - s.low) * P) >> 18);
}

// The interval kept as low and its width, high - low, takes each decision
// as one 64-bit factor D whose product with the width has the next width as
// its high half, so that the chain from one width to the next is one
// multiply, with no branch on the bit. For a 1 the next width is
// floor(width * P / 2^18): D = P << 46. For a 0 it is
// width - floor(width * P / 2^18) - 1 = floor((width * (2^18 - P) - 1) / 2^18):
// D = ((2^18 - P) << 46) - 1, as taking width / 2^46 (less than 1, more
// than 0) off the exact product floors the same way as taking 1.
inline uint64_t decision(uint32_t P, uint32_t bit) {
  return bit ? uint64_t{P} << 46 : (uint64_t{(1u << 18) - P} << 46) - 1;
}

inline uint32_t high_half(uint32_t width, uint64_t d) {
#ifdef __SIZEOF_INT128__
  return static_cast<uint32_t>((static_cast<unsigned __int128>(width) * d) >> 64);
#else
  const uint64_t low_part = (uint64_t{width} * static_cast<uint32_t>(d)) >> 32;
  return static_cast<uint32_t>((uint64_t{width} * (d >> 32) + low_part) >> 32);
#endif
}

// How a decision narrows the interval: the next width, and how far low
// moves up. A 0 takes the upper part: low moves up by what the width lost;
// the low half of D is all ones for a 0 and zero for a 1.
struct Narrowing {
  uint32_t width, up;
};

inline Narrowing narrowing(uint32_t width, uint64_t d) {
  const uint32_t next = high_half(width, d);
  return {next, (width - next) & static_cast<uint32_t>(d)};
}

// Where a byte's eight decisions are in its slot of the ring: the order in
// which the vector model's unpacking leaves them.
constexpr int kSlot[8] = {0, 1, 4, 5, 2, 3, 6, 7};

}  // namespace codec

}  // namespace vok
