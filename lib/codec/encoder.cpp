// SPDX-License-Identifier: MIT
// The encoder. The model of a byte depends only on the bytes before it,
// never on the coder, so it runs bytes ahead of the coder and leaves each
// byte's eight decisions in a ring. The coder's chain of dependent
// multiplies then overlaps with model work instead of waiting for it, also
// after a mispredicted renormalisation.
#include "codec/encoder.h"

#include "codec/vector.h"

namespace vok {

namespace codec {
namespace {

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

// Coded bytes go straight to the caller's buffer, which has room for them
// (see Encoder::kMaxBytesPerValue): a byte costs one store.
struct Output {
  uint8_t* next;
  void put(uint8_t byte) { *next++ = byte; }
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

inline void model_byte(Model& c, CoderState& s, uint32_t value, uint64_t* decisions) {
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

// ByteModel::predict's mix e, per 32-bit lane.
VOK_AVX2 inline __m256i mixed(__m128i o0, __m128i o1_last, __m128i o1_prev) {
  const __m256i last = _mm256_cvtepu16_epi32(o1_last);
  return _mm256_srli_epi32(
      _mm256_add_epi32(_mm256_add_epi32(last, _mm256_slli_epi32(last, 1)),
                       _mm256_add_epi32(_mm256_cvtepu16_epi32(o1_prev),
                                        _mm256_slli_epi32(_mm256_cvtepu16_epi32(o0), 2))),
      3);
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

  Model& c;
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

  Model& c;
  CoderState h;  // the byte history

  Pending start(uint32_t value) const { return {value}; }
  void finish(Pending b, uint64_t* decisions) { model_byte(c, h, b.value, decisions); }
};

// Codes n values with the model kAhead bytes ahead of the coder.
template <class ByteModeller, size_t kAhead>
inline uint8_t* encode_run(Model& c, CoderState& s, const uint8_t* values, size_t n,
                           uint8_t* coded) {
  EncodingInterval coder{s.low, s.high - s.low};
  Output out{coded};
  if (n > 0) {
    // The model works on its own copy of the byte history.
    ByteModeller model{c, s};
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
  s.low = coder.low;
  s.high = coder.low + coder.width;
  return out.next;
}

#ifdef VOK_CODEC_AVX2
// flatten: the model is inlined here, where AVX2 may be used.
__attribute__((target("avx2"), flatten)) uint8_t* encode_run_avx2(Model& c, CoderState& s,
                                                                   const uint8_t* values, size_t n,
                                                                   uint8_t* coded) {
  return encode_run<VectorModel, 8>(c, s, values, n, coded);
}
#endif

}  // namespace
}  // namespace codec

using codec::CoderState;

void Encoder::encode_bit(int bit, uint32_t P) {
  CoderState s = CoderState::of(model, 0, low, high);
  codec::encode_step(s, bit != 0, P, [this](uint8_t byte) { *output++ = byte; });
  low = s.low;
  high = s.high;
}

void Encoder::encode_byte(int32_t value) {
  const auto byte = static_cast<uint8_t>(value);
  encode_bytes(&byte, 1);
}

void Encoder::encode_bytes(const uint8_t* values, size_t n) {
  CoderState s = CoderState::of(model, 0, low, high);
#ifdef VOK_CODEC_AVX2
  if (Model::vector_code) {
    output = codec::encode_run_avx2(model, s, values, n, output);
  } else
#endif
  {
    // The scalar model's own work keeps the core busy: a lead of more than
    // one byte only adds traffic through the ring.
    output = codec::encode_run<codec::ScalarModel, 1>(model, s, values, n, output);
  }
  low = s.low;
  high = s.high;
  s.store_history(model);
}

void Encoder::flush() {
  for (int i = 0; i < 4; ++i) {
    *output++ = static_cast<uint8_t>(low >> 24);
    low <<= 8;
  }
}

}  // namespace vok
