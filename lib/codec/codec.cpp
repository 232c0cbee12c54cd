// SPDX-License-Identifier: MIT
#include "codec/codec.h"

#include <bit>
#include <cstdio>
#include <climits>
#include <cstring>

#include "common/streams.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VOK_CODEC_AVX2 1
#endif

namespace {

bool cpu_has_avx2() {
#ifdef VOK_CODEC_AVX2
  __builtin_cpu_init();  // may run before the runtime's own constructors
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

// Defined before the codec, so that it is set before anything could code.
bool Codec::vector_code = cpu_has_avx2();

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
    c.code = code;
    c.low = low;
    c.high = high;
    c.c1 = c1;
    c.c2 = c2;
    c.run = run;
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

  ByteModel(Codec& c, int f, int32_t c1, int32_t c2)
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

namespace {

inline uint32_t split(const CoderState& s, uint32_t P) {
  return s.low + static_cast<uint32_t>((static_cast<uint64_t>(s.high - s.low) * P) >> 18);
}

// `put` takes each byte the coder settles.
template <class Put>
inline void encode_step(CoderState& s, uint32_t bit, uint32_t P, Put put) {
  const uint32_t xmid = split(s, P);
  s.high = bit ? xmid : s.high;
  s.low = bit ? s.low : xmid + 1;
  while ((s.low ^ s.high) < (1u << 24)) {
    put(static_cast<uint8_t>(s.low >> 24));
    s.low <<= 8;
    s.high = (s.high << 8) | 255;
  }
}

inline void put_to_stream(uint8_t byte) { putc_unlocked(byte, output_stream); }

// ---- Encoder -------------------------------------------------------------
//
// The model of a byte depends only on the bytes before it, never on the
// coder, so it runs bytes ahead of the coder and leaves each byte's
// eight decisions in a ring. The coder's chain of dependent multiplies then
// overlaps with model work instead of waiting for it, also after a
// mispredicted renormalisation.

// The coder keeps the interval as low and its width, high - low, and takes
// each decision as one 64-bit factor D whose product with the width has the
// next width as its high half, so that the chain from one width to the next
// is one multiply, with no branch on the bit. For a 1 the next width is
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

// Coded bytes collected on the stack and written to output_stream in one
// piece: a byte costs one store instead of a call's worth of stream work.
class Output {
 public:
  // A byte of 8 bits settles at most 4 bytes per bit.
  static constexpr size_t kPerByte = 32;

  void put(uint8_t byte) { *next_++ = byte; }
  void make_room() {
    if (next_ > bytes_ + sizeof bytes_ - kPerByte) drain();
  }
  [[gnu::noinline]] void drain() {
    std::fwrite(bytes_, 1, static_cast<size_t>(next_ - bytes_), output_stream);
    next_ = bytes_;
  }

 private:
  uint8_t bytes_[4096];
  uint8_t* next_ = bytes_;
};

struct EncodingInterval {
  uint32_t low, width;

  // Settles the top bytes that low and high share (encode_step's loop).
  void renormalise(Output& out) {
    do {
      out.put(static_cast<uint8_t>(low >> 24));
      low <<= 8;
      width = width << 8 | 255;
    } while ((low ^ (low + width)) < (1u << 24));
  }

  void code_byte(const uint64_t* decisions, Output& out) {
    out.make_room();
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
      const Narrowing x = narrowing(width, decisions[kSlot[k]]);
      low += x.up;
      width = x.width;
      if ((low ^ (low + width)) < (1u << 24)) [[unlikely]]
        renormalise(out);
    }
  }
};

inline void model_byte(Codec& c, CoderState& s, uint32_t value, uint64_t* decisions) {
  ByteModel m(c, s.run_flag(), s.c1, s.c2);
  uint32_t node = 1;
#pragma GCC unroll 8
  for (int k = 7; k >= 0; --k) {
    const uint32_t bit = (value >> k) & 1;
    Counter* cell;
    decisions[kSlot[7 - k]] = decision(m.predict(node, cell), bit);
    m.update(node, cell, bit);
    node = 2 * node + bit;
  }
  s.shift_history(node);
}

#ifdef VOK_CODEC_AVX2
#define VOK_AVX2 __attribute__((target("avx2")))

// The first four nodes of a path lie in a row's first 16 cells, which are
// read and written as one 32-byte block: shuffles take the four cells out
// of it and put them back (a blend keeps the other cells), so that a byte
// costs one load and one store there, not four of each. The tables are
// indexed by the top three bits of the byte.
struct BlockTables {
  alignas(32) uint8_t gather[8][32];  // pshufb controls, block to lanes 0-3
  alignas(32) uint8_t spread[8][32];  // lanes 0-3 to the block
  alignas(32) uint8_t keep[8][32];    // 0xFF on the bytes of the four cells
};

constexpr BlockTables block_tables() {
  BlockTables t{};
  for (int top = 0; top < 8; ++top) {
    for (int i = 0; i < 32; ++i) {
      t.gather[top][i] = 0x80;
      t.spread[top][i] = 0x80;
      t.keep[top][i] = 0;
    }
    const int cells[4] = {1, 2 + (top >> 2), 4 + (top >> 1), 8 + top};
    for (int lane = 0; lane < 4; ++lane)
      for (int byte = 0; byte < 2; ++byte) {
        // pshufb works within each 16-byte half: cells 0-7 in the lower,
        // 8-15 in the upper, whose lane 3 is or-ed into the lower's.
        const int at = 2 * cells[lane] + byte;
        t.gather[top][(at & 16) + 2 * lane + byte] = static_cast<uint8_t>(at & 15);
        t.spread[top][at] = static_cast<uint8_t>(2 * lane + byte);
        t.keep[top][at] = 0xFF;
      }
  }
  return t;
}

constexpr BlockTables kBlockTables = block_tables();

VOK_AVX2 inline __m256i table_row(const uint8_t (&table)[8][32], uint32_t top) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(table[top]));
}

// A row's path: lane k (of eight 16-bit lanes) holds the cell at the node
// before bit 7 - k, node[k]. `block` gets the row's first 16 cells. The
// last four are read one by one: a gather cannot take what the previous
// byte has just written from the store queue, and waits.
VOK_AVX2 inline __m128i load_path(const Counter* row, const uint32_t* node, uint32_t top,
                                  __m256i& block) {
  block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
  const __m256i head = _mm256_shuffle_epi8(block, table_row(kBlockTables.gather, top));
  __m128i v = _mm_or_si128(_mm256_castsi256_si128(head), _mm256_extracti128_si256(head, 1));
  v = _mm_insert_epi16(v, row[node[4]].p, 4);
  v = _mm_insert_epi16(v, row[node[5]].p, 5);
  v = _mm_insert_epi16(v, row[node[6]].p, 6);
  return _mm_insert_epi16(v, row[node[7]].p, 7);
}

// Writes a path back to a row whose first 16 cells were `block`.
VOK_AVX2 inline void store_path(Counter* row, const uint32_t* node, uint32_t top, __m256i block,
                                __m128i v) {
  const __m256i spread = _mm256_shuffle_epi8(
      _mm256_inserti128_si256(_mm256_castsi128_si256(v), v, 1), table_row(kBlockTables.spread, top));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(row),
                      _mm256_blendv_epi8(block, spread, table_row(kBlockTables.keep, top)));
  row[node[4]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 4));
  row[node[5]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 5));
  row[node[6]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 6));
  row[node[7]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 7));
}

// Counter::update in every 16-bit lane; mirror is 0xFFFF in the lanes of a 1.
VOK_AVX2 inline __m128i updated_path(__m128i p, __m128i mirror, int rate) {
  const __m128i x = _mm_xor_si128(p, mirror);
  return _mm_xor_si128(_mm_sub_epi16(x, _mm_srli_epi16(x, rate)), mirror);
}

// The nodes a byte's bits are coded at, lane k before bit 7 - k.
struct Path {
  uint32_t leaf, top;  // the byte | 256, its top three bits
  uint32_t node[8];
  __m128i ones16;  // all ones in lane k where bit 7 - k is a 1

  VOK_AVX2 explicit Path(uint32_t value)
      : leaf(value | 256),
        top(value >> 5),
        node{1, leaf >> 7, leaf >> 6, leaf >> 5, leaf >> 4, leaf >> 3, leaf >> 2, leaf >> 1},
        ones16(_mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(value)),
                                             _mm_setr_epi16(128, 64, 32, 16, 8, 4, 2, 1)),
                               _mm_setr_epi16(128, 64, 32, 16, 8, 4, 2, 1))) {}
};

// ByteModel::predict's mix e, per 32-bit lane.
VOK_AVX2 inline __m256i mixed(__m128i o0, __m128i o1_last, __m128i o1_prev) {
  const __m256i last = _mm256_cvtepu16_epi32(o1_last);
  return _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_add_epi32(last, _mm256_slli_epi32(last, 1)),
                       _mm256_add_epi32(_mm256_cvtepu16_epi32(o1_prev),
                                        _mm256_slli_epi32(_mm256_cvtepu16_epi32(o0), 2))),
      3);
}

// Where each lane's SSE row starts, as an index from the flag's first row:
// 17 cells per node.
VOK_AVX2 inline __m256i sse_rows(uint32_t leaf) {
  const __m256i nodes = _mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(leaf)),
                                          _mm256_setr_epi32(8, 7, 6, 5, 4, 3, 2, 1));
  return _mm256_add_epi32(_mm256_slli_epi32(nodes, 4), nodes);
}

// Each lane's lower SSE point, as an index from the flag's first row.
VOK_AVX2 inline __m256i sse_points(__m256i rows, __m256i e) {
  return _mm256_add_epi32(rows, _mm256_srli_epi32(e, 12));
}

// The SSE pairs at the points, one lane each.
VOK_AVX2 inline __m256i load_pairs(const Counter* sse, const uint32_t* points) {
  return _mm256_setr_epi32(
      static_cast<int>(load_pair(sse + points[0])), static_cast<int>(load_pair(sse + points[1])),
      static_cast<int>(load_pair(sse + points[2])), static_cast<int>(load_pair(sse + points[3])),
      static_cast<int>(load_pair(sse + points[4])), static_cast<int>(load_pair(sse + points[5])),
      static_cast<int>(load_pair(sse + points[6])), static_cast<int>(load_pair(sse + points[7])));
}

// The pairs written back one by one: there is no scatter.
VOK_AVX2 inline void store_pairs(Counter* sse, const uint32_t* points, __m256i pair) {
  alignas(32) uint32_t pairs[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(pairs), pair);
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) store_pair(sse + points[k], pairs[k]);
}

// ByteModel::predict's P per lane, from the pairs and the mix.
VOK_AVX2 inline __m256i refined(__m256i pair, __m256i e) {
  const __m256i a = _mm256_and_si256(pair, _mm256_set1_epi32(0xFFFF));
  const __m256i hi = _mm256_srli_epi32(pair, 16);
  const __m256i q = _mm256_and_si256(e, _mm256_set1_epi32(0xFFF));
  const __m256i s = _mm256_add_epi32(
      a, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(hi, a), q), 12));
  return _mm256_add_epi32(e, _mm256_add_epi32(s, _mm256_slli_epi32(s, 1)));
}

// The decisions' factors (see decision) of the lanes' P and bits, in the
// order of kSlot.
VOK_AVX2 inline void store_decisions(__m256i P, __m256i ones, uint64_t* decisions) {
  // As halves: for a 0 the high half is ((2^18 - P) << 14) - 1 and the low
  // half all ones.
  const __m256i zeros = _mm256_xor_si256(ones, _mm256_set1_epi32(-1));
  const __m256i Q = _mm256_blendv_epi8(_mm256_sub_epi32(_mm256_set1_epi32(1 << 18), P), P, ones);
  // Unpacking pairs the halves within each 16-byte half: lanes 0 1 4 5,
  // then 2 3 6 7 (kSlot).
  const __m256i high = _mm256_add_epi32(_mm256_slli_epi32(Q, 14), zeros);
  const __m256i low = zeros;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(decisions), _mm256_unpacklo_epi32(low, high));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(decisions + 4), _mm256_unpackhi_epi32(low, high));
}

// updated_pair in every lane; ones is all ones in the lanes of a 1.
VOK_AVX2 inline __m256i updated_pairs(__m256i pair, __m256i ones) {
  __m256i x = _mm256_xor_si256(pair, ones);
  x = _mm256_sub_epi32(x, _mm256_and_si256(_mm256_srli_epi32(x, 6), _mm256_set1_epi32(0x03FF03FF)));
  return _mm256_xor_si256(x, ones);
}

// The same model with the eight bits of a byte in the eight lanes of a
// vector: the byte is known, so its path through the nodes is too, and the
// eight nodes are distinct, so that reading all their cells before writing
// any gives what reading and writing bit by bit gives. The counters stay in
// 16-bit lanes, widened only to be mixed.
//
// A byte is modelled in two halves: start does the order-0 and order-1
// cells, whose updates need only the bits, and finds the SSE points; finish
// does the SSE cells and the decisions. The run calls start for a byte
// before finish for the byte before it, so that each half's chain of
// loads and arithmetic overlaps with the other's.
struct VectorModel {
  struct Pending {
    __m256i e;     // the mixed estimate, per lane
    __m256i ones;  // all ones in the lanes of a 1
    const uint32_t* points;  // the lower SSE point of each lane, from sse
    Counter* sse;
  };

  Codec& c;
  CoderState h;  // the byte history
  // The points of the byte started and of the byte to finish.
  alignas(32) uint32_t points[2][8] = {};
  int turn = 0;

  VOK_AVX2 Pending start(uint32_t value) {
    ByteModel m(c, h.run_flag(), h.c1, h.c2);
    const Path path(value);
    __m256i o0_block, o1_block, unused;
    const __m128i o0 = load_path(m.o0, path.node, path.top, o0_block);
    const __m128i o1_last = load_path(m.o1_last, path.node, path.top, o1_block);
    const __m128i o1_prev = load_path(m.o1_prev, path.node, path.top, unused);
    store_path(m.o0, path.node, path.top, o0_block, updated_path(o0, path.ones16, 2));
    store_path(const_cast<Counter*>(m.o1_last), path.node, path.top, o1_block,
               updated_path(o1_last, path.ones16, 4));
    h.shift_history(path.leaf);

    const __m256i e = mixed(o0, o1_last, o1_prev);
    // Read back from memory by finish, a byte later, with three loads a
    // cycle, rather than taken out of the lanes into registers, one a cycle.
    uint32_t(&at)[8] = points[turn];
    turn ^= 1;
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), sse_points(sse_rows(path.leaf), e));
    __asm__("" : "+m"(at));
    return {e, _mm256_cvtepi16_epi32(path.ones16), at, m.sse};
  }

  static VOK_AVX2 void finish(const Pending& b, uint64_t* decisions) {
    const uint32_t* points = b.points;
    Counter* sse = b.sse;
    const __m256i pair = load_pairs(sse, points);
    store_decisions(refined(pair, b.e), b.ones, decisions);

    // The SSE updates, computed in the lanes and written back one by one:
    // there is no scatter.
    store_pairs(sse, points, updated_pairs(pair, b.ones));
  }
};
#endif

// The scalar model in the same two halves: start only takes the byte.
struct ScalarModel {
  struct Pending {
    uint32_t value;
  };

  Codec& c;
  CoderState h;  // the byte history

  Pending start(uint32_t value) const { return {value}; }
  void finish(Pending b, uint64_t* decisions) { model_byte(c, h, b.value, decisions); }
};

// Codes n values with the model kAhead bytes ahead of the coder.
template <class Model, size_t kAhead>
inline void encode_run(Codec& c, const uint8_t* values, size_t n) {
  CoderState s(c);
  EncodingInterval coder{s.low, s.high - s.low};
  Output out;
  if (n > 0) {
    // The model works on its own copy of the byte history.
    Model model{c, s};
    uint64_t ring[kAhead][8];
    auto pending = model.start(values[0]);
    for (size_t j = 1; j < n; ++j) {
      // Byte j - 1's slot, which held byte j - 1 - kAhead's decisions.
      uint64_t* slot = ring[(j - 1) % kAhead];
      if (j > kAhead) coder.code_byte(slot, out);
      const auto next = model.start(values[j]);
      model.finish(pending, slot);
      pending = next;
    }
    uint64_t* slot = ring[(n - 1) % kAhead];
    if (n > kAhead) coder.code_byte(slot, out);
    model.finish(pending, slot);
    for (size_t i = n > kAhead ? n - kAhead : 0; i < n; ++i) coder.code_byte(ring[i % kAhead], out);
    s = model.h;
  }
  out.drain();
  s.low = coder.low;
  s.high = coder.low + coder.width;
  s.store(c);
}

#ifdef VOK_CODEC_AVX2
// flatten: the model is inlined here, where AVX2 may be used.
__attribute__((target("avx2"), flatten)) void encode_run_avx2(Codec& c, const uint8_t* values,
                                                               size_t n) {
  encode_run<VectorModel, 8>(c, values, n);
}
#endif

// ---- Decoder -------------------------------------------------------------

// The decoder's normalisation, out of line: it runs for few bits, and the
// stream call it may make would otherwise cost the hot loop its registers.
struct Interval {
  uint32_t code, low, high;
};

[[gnu::noinline]] Interval renormalise(Interval r) {
  do {
    // The end-of-input value -1 sets every bit of code, so that every later
    // bit decodes as 0.
    r.code = (r.code << 8) | static_cast<uint32_t>(getc_unlocked(input_stream));
    r.low <<= 8;
    r.high = (r.high << 8) | 255;
  } while ((r.low ^ r.high) < (1u << 24));
  return r;
}

inline void renormalise(CoderState& s) {
  if ((s.low ^ s.high) >= (1u << 24)) return;
  const Interval r = renormalise(Interval{s.code, s.low, s.high});
  s.code = r.code;
  s.low = r.low;
  s.high = r.high;
}

inline int decode_step(CoderState& s, uint32_t P) {
  const uint32_t xmid = split(s, P);
  const int bit = s.code <= xmid;
  s.high = bit ? xmid : s.high;
  s.low = bit ? s.low : xmid + 1;
  renormalise(s);
  return bit;
}

// Counter::moved for a known bit, in fewer steps: toward 65535 by 1/2^rate
// of the distance is up by (65535 - p) >> rate, and the same per lane for
// a pair (see updated_pair).
inline uint16_t raised(uint32_t p, int rate) {
  return static_cast<uint16_t>(p + ((p ^ 0xFFFF) >> rate));
}
inline uint16_t lowered(uint32_t p, int rate) { return static_cast<uint16_t>(p - (p >> rate)); }
inline uint32_t raised_pair(uint32_t pair) { return pair + ((~pair >> 6) & 0x03FF03FF); }
inline uint32_t lowered_pair(uint32_t pair) { return pair - ((pair >> 6) & 0x03FF03FF); }

// Decodes the bit at `node` and returns the child it leads to.
//
// Each decoded bit waits for the one before, so the loop branches on the
// bit: while the branch predictor guesses right, the next node's table
// reads start before the coder has settled the bit. Each side has its own
// update, with the bit a constant, from the values already loaded.
// Branching instead on whether the bit is the model's likelier one loses:
// that guess is wrong about once a byte outside runs (0.8 times on text,
// 1.1 on binaries), and the next node's reads then wait for this node's.
//
// `row` is node's SSE row, 17 node, kept beside it: the child's is twice
// it, plus 17 for a 1. The arithmetic is in 64 bits where it feeds an
// address or the split's multiply, so that nothing has to be widened.
inline size_t decode_node(const ByteModel& m, CoderState& s, size_t node, size_t& row) {
  Counter* o1_last = const_cast<Counter*>(m.o1_last);
  const size_t o0 = m.o0[node].p;
  const size_t o1 = o1_last[node].p;
  const size_t e = (3 * o1 + m.o1_prev[node].p + 4 * o0) >> 3;
  Counter* cell = m.sse + row + (e >> 12);
  const uint32_t pair = load_pair(cell);
  const auto a = static_cast<int64_t>(pair & 0xFFFF);
  const auto b = static_cast<int64_t>(pair >> 16);
  const int64_t refined = a + (((b - a) * static_cast<int64_t>(e & 0xFFF)) >> 12);
  const auto P = static_cast<uint64_t>(static_cast<int64_t>(e) + 3 * refined);
  const uint32_t xmid = s.low + static_cast<uint32_t>((uint64_t{s.high - s.low} * P) >> 18);
  if (s.code <= xmid) {
    s.high = xmid;
    m.o0[node].p = raised(static_cast<uint32_t>(o0), 2);
    o1_last[node].p = raised(static_cast<uint32_t>(o1), 4);
    store_pair(cell, raised_pair(pair));
    node = 2 * node + 1;
    row = 2 * row + 17;
  } else {
    s.low = xmid + 1;
    m.o0[node].p = lowered(static_cast<uint32_t>(o0), 2);
    o1_last[node].p = lowered(static_cast<uint32_t>(o1), 4);
    store_pair(cell, lowered_pair(pair));
    node = 2 * node;
    row = 2 * row;
  }
  renormalise(s);
  return node;
}

inline int32_t decode_one(Codec& c, CoderState& s) {
  const ByteModel m(c, s.run_flag(), s.c1, s.c2);
  size_t node = 1, row = 17;
  // Unrolled, so that each level has its own branch for the predictor.
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) node = decode_node(m, s, node, row);
  s.shift_history(static_cast<uint32_t>(node));
  return s.c1;
}

#ifdef VOK_CODEC_AVX2
// In a long run of one byte g the next byte is nearly always g again (see
// kLongRun; in text and in binaries alike), and every byte of the run is
// modelled in the same cells: the history is g, g, so that both order-1
// rows are order1[g] and the run flag is set. The decoder keeps the order-0
// and order-1 cells of g's path in vector lanes across the run, models
// each byte as g, eight bits at once, and the coder only checks each bit
// against g. At the first bit that differs the model of the bits so far
// holds (their nodes are on g's path): they are taken, their cells updated
// with the decoded bits, and the byte ends bit by bit.

// The interval as the encoder keeps it, low and width, with the code's
// offset above low: a bit of the guess narrows it with one multiply (see
// decision), and the code lies in the part of the guess while offset <=
// width: for a 1, offset <= floor(width P / 2^18), the new width; for a 0,
// the offset less what low moves up does not wrap below 0.
struct Span {
  uint32_t low, width, offset;

  void narrow(Narrowing x) {
    low += x.up;
    offset -= x.up;
    width = x.width;
  }
  // Back to the decoder's form.
  void store(CoderState& s) const {
    s.code = low + offset;
    s.low = low;
    s.high = low + width;
  }
};

// The decoder's normalisation for a Span (see renormalise).
[[gnu::noinline]] Span renormalise(Span r) {
  do {
    const uint32_t code =
        ((r.low + r.offset) << 8) | static_cast<uint32_t>(getc_unlocked(input_stream));
    r.low <<= 8;
    r.width = r.width << 8 | 255;
    r.offset = code - r.low;
  } while ((r.low ^ (r.low + r.width)) < (1u << 24));
  return r;
}

// Decodes the bits of g's path while they agree with g, each a decision of
// `decisions`; returns how many did (8: all), the interval left before the
// bit that did not.
struct Checked {
  Span r;
  int agreed;
};

// Out of line, so that the quick check below shares none of its values
// and keeps them all in registers.
[[gnu::noinline]] Checked check_guess(Span r, const uint64_t* decisions) {
  for (int k = 0; k < 8; ++k) {
    const Narrowing x = narrowing(r.width, decisions[kSlot[k]]);
    if (r.offset - x.up > x.width) return {r, k};
    r.narrow(x);
    if ((r.low ^ (r.low + r.width)) < (1u << 24)) r = renormalise(r);
  }
  return {r, 8};
}

// check_guess for a byte whose decisions leave low and high with different
// top bytes and the code between them, which is most bytes of a run: then
// none of its bits renormalises and each agrees with g, as every interval
// on the way holds the last one (a decision never widens the interval, and
// one that took the code out of it, offset > width, would have kept it
// out). That also holds while low and high straddle a carry, less than
// 2^24 apart with different top bytes, which lasts many bytes of a run.
// Otherwise check_guess goes through the byte from the start; nothing has
// been read meanwhile. Only the widths form a chain: what low moves up by
// is summed beside it.
inline int check_guess_quickly(Span& r, const uint64_t* decisions) {
  uint32_t width = r.width, up = 0;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const Narrowing x = narrowing(width, decisions[kSlot[k]]);
    up += x.up;
    width = x.width;
  }
  const uint32_t low = r.low + up;
  if ((low ^ (low + width)) < (1u << 24) || r.offset - up > width) [[unlikely]] {
    const Checked c = check_guess(r, decisions);
    r = c.r;
    return c.agreed;
  }
  r.low = low;
  r.offset -= up;
  r.width = width;
  return 8;
}

// The rest of the byte after a wrong guess, from `node` on, with the
// cells updated up to it. The coder comes and goes by value, so that the
// loops keep it in registers.
[[gnu::noinline]] CoderState finish_after_guess(ByteModel m, CoderState s, size_t node) {
  size_t row = 17 * node;
  // Unrolled by the level the rest starts at (node's bit width less one),
  // so that each level has its own branch for the predictor, as in
  // decode_one.
  switch (std::bit_width(node)) {
    case 2: node = decode_node(m, s, node, row); [[fallthrough]];
    case 3: node = decode_node(m, s, node, row); [[fallthrough]];
    case 4: node = decode_node(m, s, node, row); [[fallthrough]];
    case 5: node = decode_node(m, s, node, row); [[fallthrough]];
    case 6: node = decode_node(m, s, node, row); [[fallthrough]];
    case 7: node = decode_node(m, s, node, row); [[fallthrough]];
    case 8: node = decode_node(m, s, node, row); [[fallthrough]];
    default: break;
  }
  s.shift_history(static_cast<uint32_t>(node));
  return s;
}

// A row's path cell by cell, in 16-bit loads and stores: the scalar decoder
// before and after the run writes the cells one by one.
VOK_AVX2 inline __m128i load_cells(const Counter* row, const uint32_t* node) {
  __m128i v = _mm_cvtsi32_si128(row[node[0]].p);
  v = _mm_insert_epi16(v, row[node[1]].p, 1);
  v = _mm_insert_epi16(v, row[node[2]].p, 2);
  v = _mm_insert_epi16(v, row[node[3]].p, 3);
  v = _mm_insert_epi16(v, row[node[4]].p, 4);
  v = _mm_insert_epi16(v, row[node[5]].p, 5);
  v = _mm_insert_epi16(v, row[node[6]].p, 6);
  return _mm_insert_epi16(v, row[node[7]].p, 7);
}

VOK_AVX2 inline void store_cells(Counter* row, const uint32_t* node, __m128i v) {
  row[node[0]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 0));
  row[node[1]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 1));
  row[node[2]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 2));
  row[node[3]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 3));
  row[node[4]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 4));
  row[node[5]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 5));
  row[node[6]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 6));
  row[node[7]].p = static_cast<uint16_t>(_mm_extract_epi16(v, 7));
}

// The run counter from which the run loop takes over (the run flag is set
// from 3): after four equal neighbours the next byte is the same 8 times in
// 10, after eight 97 times in 100.
constexpr int32_t kLongRun = 3;

// A byte of the run modelled as g.
struct RunByte {
  alignas(32) uint32_t points[8];  // the lower SSE point of each lane
  __m256i pair;                    // the SSE pairs there
  __m256i P;
  uint64_t decisions[8];
};

// What modelling a byte of the run takes besides its cells.
//
// Through most of a run each lane's SSE point stays the same from byte to
// byte, and the pairs there stay in the lanes: the table holds every cell
// as it was before the byte last modelled, but for that byte's pairs,
// which are in its RunByte. They are written back only when a point moves,
// and when the run ends.
struct RunModel {
  Counter* sse;  // the rows of the run flag
  __m256i ones;  // all ones in the lanes of g's 1 bits
  __m256i rows;  // each lane's node times 17, its SSE row

  // The mix (3 o1 + o1 + 4 o0) >> 3 is (o1 + o0) >> 1, without overflow
  // in 16 bits.
  static VOK_AVX2 __m256i mixed(__m128i o0_cells, __m128i o1_cells) {
    return _mm256_cvtepu16_epi32(_mm_add_epi16(
        _mm_and_si128(o0_cells, o1_cells), _mm_srli_epi16(_mm_xor_si128(o0_cells, o1_cells), 1)));
  }

  VOK_AVX2 void finish(__m256i e, RunByte& b) const {
    b.P = refined(b.pair, e);
    store_decisions(b.P, ones, b.decisions);
  }

  // The run's first byte, from the table.
  VOK_AVX2 void model_first(__m128i o0_cells, __m128i o1_cells, RunByte& b) const {
    const __m256i e = mixed(o0_cells, o1_cells);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.points), sse_points(rows, e));
    b.pair = load_pairs(sse, b.points);
    finish(e, b);
  }

  // The byte after `last`, from its cells and last's pairs.
  VOK_AVX2 void model(__m128i o0_cells, __m128i o1_cells, const RunByte& last, RunByte& b) const {
    const __m256i e = mixed(o0_cells, o1_cells);
    const __m256i points = sse_points(rows, e);
    const __m256i last_points = _mm256_load_si256(reinterpret_cast<const __m256i*>(last.points));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.points), points);
    const __m256i pair = updated_pairs(last.pair, ones);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(points, last_points)) == -1) [[likely]] {
      b.pair = pair;
    } else {
      store_pairs(sse, last.points, pair);
      b.pair = load_pairs(sse, b.points);
    }
    finish(e, b);
  }

  // The table as it is after b, the last byte modelled.
  VOK_AVX2 void write_back(const RunByte& b) const {
    store_pairs(sse, b.points, updated_pairs(b.pair, ones));
  }
};

// Decodes up to n bytes of the run of c1 (c1 == c2, kLongRun <= run <
// INT32_MAX), the byte that ends it included; returns how many.
//
// Each byte is modelled before the coder checks the byte before it, from
// the cells as that byte's guess leaves them, so that the model's loads and
// the coder's multiplies overlap; if that byte's guess fails, the table is
// put back as that byte found it (see RunModel).
[[gnu::noinline]] VOK_AVX2 size_t decode_run_of(Codec& c, CoderState& state, uint8_t* values,
                                                size_t n) {
  CoderState s = state;  // a copy the compiler may keep in registers
  const auto g = static_cast<uint32_t>(s.c1);
  const Path path(g);
  ByteModel m(c, 1, s.c1, s.c2);
  Counter* o0 = m.o0;
  auto* o1 = const_cast<Counter*>(m.o1_last);
  const RunModel run{m.sse, _mm256_cvtepi16_epi32(path.ones16), sse_rows(path.leaf)};

  __m128i o0_cells = load_cells(o0, path.node);
  __m128i o1_cells = load_cells(o1, path.node);
  Span r{s.low, s.high - s.low, s.code - s.low};
  RunByte bytes[2];
  int turn = 0;
  ++s.run;  // the run check of the byte, c1 == c2
  run.model_first(o0_cells, o1_cells, bytes[0]);
  size_t i = 0;
  for (;;) {
    const RunByte& b = bytes[turn];
    const __m128i o0_next = updated_path(o0_cells, path.ones16, 2);
    const __m128i o1_next = updated_path(o1_cells, path.ones16, 4);
    // The run counter must not wrap, which would clear the flag.
    const bool more = i + 1 < n && s.run < INT32_MAX;
    if (more) run.model(o0_next, o1_next, b, bytes[turn ^ 1]);
    const int k = check_guess_quickly(r, b.decisions);
    if (k < 8) [[unlikely]] {
      // The bits before lane k were g's, and lane k's the other: the
      // cells of the lanes before are as modelled for g, lane k's moved
      // the other way, and those after as before the byte. In the table
      // only this byte's pairs differ from that (the later byte's, if
      // modelled, were read where this byte's were not).
      const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
      const __m128i at = _mm_set1_epi16(static_cast<int16_t>(k));
      const __m128i before = _mm_cmpgt_epi16(at, lane);
      const __m128i other = _mm_cmpeq_epi16(at, lane);
      const __m128i flipped = _mm_xor_si128(path.ones16, _mm_set1_epi16(-1));
      store_cells(o0, path.node,
                  _mm_blendv_epi8(_mm_blendv_epi8(o0_cells, updated_path(o0_cells, flipped, 2), other),
                                  o0_next, before));
      store_cells(o1, path.node,
                  _mm_blendv_epi8(_mm_blendv_epi8(o1_cells, updated_path(o1_cells, flipped, 4), other),
                                  o1_next, before));
      const __m256i before32 = _mm256_cvtepi16_epi32(before);
      const __m256i other32 = _mm256_cvtepi16_epi32(other);
      store_pairs(m.sse, b.points,
                  _mm256_blendv_epi8(
                      _mm256_blendv_epi8(b.pair, updated_pairs(b.pair, _mm256_cvtepi16_epi32(flipped)),
                                         other32),
                      updated_pairs(b.pair, run.ones), before32));
      r.store(s);
      alignas(32) uint32_t P[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(P), b.P);
      const auto bit = static_cast<uint32_t>(decode_step(s, P[k]));
      s = finish_after_guess(m, s, 2 * path.node[k] + bit);
      values[i] = static_cast<uint8_t>(s.c1);
      state = s;
      return i + 1;
    }
    values[i++] = static_cast<uint8_t>(g);
    o0_cells = o0_next;
    o1_cells = o1_next;
    if (!more) break;
    ++s.run;
    turn ^= 1;
  }
  run.write_back(bytes[turn]);
  store_cells(o0, path.node, o0_cells);
  store_cells(o1, path.node, o1_cells);
  r.store(s);
  state = s;
  return i;
}

__attribute__((target("avx2"), flatten)) void decode_run_avx2(Codec& c, uint8_t* values,
                                                               size_t n) {
  CoderState s(c);
  for (size_t i = 0; i < n;) {
    // Without short-circuiting: c1 == c2 alone is often true where no run
    // follows, and as a branch of its own often mispredicted; the counter
    // reaches kLongRun once a run.
    if (static_cast<int>(s.c1 == s.c2) & static_cast<int>(s.run >= kLongRun) &
        static_cast<int>(s.run < INT32_MAX)) {
      // Through a copy, so that s itself never has its address taken and
      // can stay in registers in the bit loop.
      CoderState t = s;
      i += decode_run_of(c, t, values + i, n - i);
      s = t;
      continue;
    }
    values[i++] = static_cast<uint8_t>(decode_one(c, s));
  }
  s.store(c);
}
#endif

}  // namespace

int Codec::run_flag() {
  CoderState s(*this);
  const int f = s.run_flag();
  s.store(*this);
  return f;
}

uint32_t Codec::predict(int f, int node, int& j) const {
  Counter* cell;
  const uint32_t P = ByteModel(const_cast<Codec&>(*this), f, c1, c2)
                         .predict(static_cast<uint32_t>(node), cell);
  j = static_cast<int>(cell - sse[f][node]);
  return P;
}

void Codec::encode_bit(int bit, uint32_t P) {
  CoderState s(*this);
  encode_step(s, bit != 0, P, put_to_stream);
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
#ifdef VOK_CODEC_AVX2
  if (vector_code) return encode_run_avx2(*this, values, n);
#endif
  // The scalar model's own work keeps the core busy: a lead of more than
  // one byte only adds traffic through the ring.
  encode_run<ScalarModel, 1>(*this, values, n);
}

void Codec::decode_bytes(uint8_t* values, size_t n) {
#ifdef VOK_CODEC_AVX2
  if (vector_code) return decode_run_avx2(*this, values, n);
#endif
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
