// SPDX-License-Identifier: MIT
// The model's AVX2 pieces that the encoder's vector model and the
// decoder's run loop share: a byte's path of eight nodes held in the eight
// lanes of a vector.
#pragma once
#include "codec/model.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace vok {
#define VOK_CODEC_AVX2 1
#define VOK_AVX2 __attribute__((target("avx2")))

namespace codec {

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

}  // namespace codec

#endif

}  // namespace vok
