// SPDX-License-Identifier: MIT
// The decoder: the model of model.h run bit by bit after the coder, which
// reads the coded bytes from a range of memory.
#include "codec/decoder.h"

#include <climits>

#include "codec/vector.h"

namespace vok {

namespace codec {
namespace {

// The decoder's normalisation, out of line: it runs for few bits, and the
// stream call it may make would otherwise cost the hot loop its registers.
struct Interval {
  uint32_t code, low, high;
};

[[gnu::noinline]] Interval renormalise(Interval r, CodedInput& in) {
  do {
    r.code = (r.code << 8) | in.read();
    r.low <<= 8;
    r.high = (r.high << 8) | 255;
  } while ((r.low ^ r.high) < (1u << 24));
  return r;
}

inline void renormalise(CoderState& s, CodedInput& in) {
  if ((s.low ^ s.high) >= (1u << 24)) return;
  const Interval r = renormalise(Interval{s.code, s.low, s.high}, in);
  s.code = r.code;
  s.low = r.low;
  s.high = r.high;
}

inline int decode_step(CoderState& s, uint32_t P, CodedInput& in) {
  const uint32_t xmid = split(s, P);
  const int bit = s.code <= xmid;
  s.high = bit ? xmid : s.high;
  s.low = bit ? s.low : xmid + 1;
  renormalise(s, in);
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
inline size_t decode_node(const ByteModel& m, CoderState& s, CodedInput& in, size_t node,
                          size_t& row) {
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
  renormalise(s, in);
  return node;
}

inline int32_t decode_one(Model& c, CoderState& s, CodedInput& in) {
  const ByteModel m(c, s.run_flag(), s.c1, s.c2);
  size_t node = 1, row = 17;
  // Unrolled, so that each level has its own branch for the predictor.
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) node = decode_node(m, s, in, node, row);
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
[[gnu::noinline]] Span renormalise(Span r, CodedInput& in) {
  do {
    const uint32_t code = ((r.low + r.offset) << 8) | in.read();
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
[[gnu::noinline]] Checked check_guess(Span r, const uint64_t* decisions, CodedInput& in) {
  for (int k = 0; k < 8; ++k) {
    const Narrowing x = narrowing(r.width, decisions[kSlot[k]]);
    if (r.offset - x.up > x.width) return {r, k};
    r.narrow(x);
    if ((r.low ^ (r.low + r.width)) < (1u << 24)) r = renormalise(r, in);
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
inline int check_guess_quickly(Span& r, const uint64_t* decisions, CodedInput& in) {
  uint32_t width = r.width, up = 0;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    const Narrowing x = narrowing(width, decisions[kSlot[k]]);
    up += x.up;
    width = x.width;
  }
  const uint32_t low = r.low + up;
  if ((low ^ (low + width)) < (1u << 24) || r.offset - up > width) [[unlikely]] {
    const Checked c = check_guess(r, decisions, in);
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
[[gnu::noinline]] CoderState finish_after_guess(ByteModel m, CoderState s, size_t node,
                                                CodedInput& in) {
  size_t row = 17 * node;
  // Unrolled by the level the rest starts at (node's bit width less one),
  // so that each level has its own branch for the predictor, as in
  // decode_one.
  switch (std::bit_width(node)) {
    case 2: node = decode_node(m, s, in, node, row); [[fallthrough]];
    case 3: node = decode_node(m, s, in, node, row); [[fallthrough]];
    case 4: node = decode_node(m, s, in, node, row); [[fallthrough]];
    case 5: node = decode_node(m, s, in, node, row); [[fallthrough]];
    case 6: node = decode_node(m, s, in, node, row); [[fallthrough]];
    case 7: node = decode_node(m, s, in, node, row); [[fallthrough]];
    case 8: node = decode_node(m, s, in, node, row); [[fallthrough]];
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
[[gnu::noinline]] VOK_AVX2 size_t decode_run_of(Model& c, CoderState& state, uint8_t* values,
                                                size_t n, CodedInput& in) {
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
    const int k = check_guess_quickly(r, b.decisions, in);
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
      const auto bit = static_cast<uint32_t>(decode_step(s, P[k], in));
      s = finish_after_guess(m, s, 2 * path.node[k] + bit, in);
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

__attribute__((target("avx2"), flatten)) void decode_run_avx2(Model& c, CoderState& state,
                                                               uint8_t* values, size_t n,
                                                               CodedInput& in) {
  CoderState s = state;
  for (size_t i = 0; i < n;) {
    // Without short-circuiting: c1 == c2 alone is often true where no run
    // follows, and as a branch of its own often mispredicted; the counter
    // reaches kLongRun once a run.
    if (static_cast<int>(s.c1 == s.c2) & static_cast<int>(s.run >= kLongRun) &
        static_cast<int>(s.run < INT32_MAX)) {
      // Through a copy, so that s itself never has its address taken and
      // can stay in registers in the bit loop.
      CoderState t = s;
      i += decode_run_of(c, t, values + i, n - i, in);
      s = t;
      continue;
    }
    values[i++] = static_cast<uint8_t>(decode_one(c, s, in));
  }
  state = s;
}
#endif

}  // namespace
}  // namespace codec

using codec::CoderState;

void Decoder::set_input(const uint8_t* begin, const uint8_t* end) {
  input.next = begin;
  input.end = end;
}

int Decoder::decode_bit(uint32_t P) {
  CoderState s = CoderState::of(model, code, low, high);
  const int bit = codec::decode_step(s, P, input);
  code = s.code;
  low = s.low;
  high = s.high;
  return bit;
}

int32_t Decoder::decode_byte() {
  uint8_t byte;
  decode_bytes(&byte, 1);
  return byte;
}

void Decoder::decode_bytes(uint8_t* values, size_t n) {
  CoderState s = CoderState::of(model, code, low, high);
#ifdef VOK_CODEC_AVX2
  if (Model::vector_code) {
    codec::decode_run_avx2(model, s, values, n, input);
  } else
#endif
  {
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<uint8_t>(codec::decode_one(model, s, input));
  }
  code = s.code;
  low = s.low;
  high = s.high;
  s.store_history(model);
}

void Decoder::start_decoding() {
  for (int i = 0; i < 4; ++i) code = (code << 8) | input.read();
}

}  // namespace vok
