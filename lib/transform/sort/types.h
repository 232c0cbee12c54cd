// SPDX-License-Identifier: MIT
// The pieces every level of the suffix sort shares: the marks of free
// slots, the bucket pointers, and the types of the positions, found 64 at a
// time, with the LMS positions they give.
#pragma once
#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "transform/prefetch.h"

namespace vok {

namespace suffix_sort {

// A free slot; marks of entries are ~j, so never as small as this.
inline constexpr int32_t kEmpty = INT32_MIN;

// The passes read the text, the buckets and the names in the order of the
// suffix array, which no cache predicts: they ask for each entry's data
// this many entries ahead (for the text of the induced passes, three times
// as far).
inline constexpr int32_t kAhead = 32;

// Asks for the text before the suffix of the entry 3 x kAhead ahead of
// entry i of a scan going step (+1 or -1).
template <class Char>
inline void prefetch_entry(const Char* s, const int32_t* sa, int32_t n, int32_t i, int32_t step) {
  const int32_t at = i + step * 3 * kAhead;
  if (static_cast<uint32_t>(at) < static_cast<uint32_t>(n) && sa[at] > 0) prefetch(s + sa[at] - 1);
}

// Bucket pointers: `bucket` has k entries; `count` holds the characters'
// counts, or is null when they are counted again from the string each
// time (the reduced levels, which have no room for a second table).
// `streamed`: a reduced level's passes go in the stream of induce.h;
// `rounds`: they take runs of one name in rounds (see kRunWidth there).
struct Buckets {
  int32_t* bucket;
  const int32_t* count;
  int32_t k;
  bool streamed = false, rounds = false;
};

template <class Char>
const int32_t* counts(const Char* s, int32_t n, const Buckets& b) {
  if (b.count != nullptr) return b.count;
  std::fill(b.bucket, b.bucket + b.k, 0);
  for (int32_t i = 0; i < n; ++i) ++b.bucket[s[i]];
  return b.bucket;
}

// Each bucket's start (or end) from the counts of the k characters; count
// and bucket may be the same table.
inline void starts_from_counts(const int32_t* count, int32_t* bucket, int32_t k = 256) {
  int32_t sum = 0;
  for (int32_t c = 0; c < k; ++c) {
    const int32_t size = count[c];
    bucket[c] = sum;
    sum += size;
  }
}

inline void ends_from_counts(const int32_t* count, int32_t* bucket, int32_t k = 256) {
  for (int32_t c = 0, sum = 0; c < k; ++c) bucket[c] = sum += count[c];
}

template <class Char>
void bucket_starts(const Char* s, int32_t n, const Buckets& b) {
  starts_from_counts(counts(s, n, b), b.bucket, b.k);
}

template <class Char>
void bucket_ends(const Char* s, int32_t n, const Buckets& b) {
  ends_from_counts(counts(s, n, b), b.bucket, b.k);
}

// Bit k of `less` and `equal`: how s[top - k] compares with the character
// after it, for k below width. The 64 comparisons of a full word go to
// bytes of 0 or 1 in a loop the compiler can vectorise (on little-endian
// machines), and one multiplication gathers each eight of those, last
// position first (for text, a tenth less time finding the LMS positions
// than comparing eight bytes at a time in a 64-bit word).
template <class Char>
void compare_with_next(const Char* s, int32_t top, int32_t width, uint64_t& less,
                       uint64_t& equal) {
  if constexpr (std::endian::native == std::endian::little) {
    if (width == 64) {
      const Char* low = s + top - 63;
      uint8_t lower[64], same[64];
      for (int32_t q = 0; q < 64; ++q) {
        lower[q] = low[q] < low[q + 1];
        same[q] = low[q] == low[q + 1];
      }
      constexpr uint64_t gather_reversed = 0x8040201008040201u;
      for (int32_t m = 0; m < 8; ++m) {
        uint64_t x, y;
        std::memcpy(&x, lower + 8 * m, 8);
        std::memcpy(&y, same + 8 * m, 8);
        const int shift = 56 - 8 * m;
        less |= (x * gather_reversed >> 56) << shift;
        equal |= (y * gather_reversed >> 56) << shift;
      }
      return;
    }
  }
  for (int32_t k = 0; k < width; ++k) {
    const int32_t i = top - k;
    less |= uint64_t{s[i] < s[i + 1]} << k;
    equal |= uint64_t{s[i] == s[i + 1]} << k;
  }
}

// The types of positions top, top - 1, ..., top - width + 1 as bits 0, 1,
// ... (1 for S), carry the type of top + 1: suffix i is S when s[i] <
// s[i+1], or when s[i] == s[i+1] and suffix i+1 is S, which is how a carry
// runs through an addition, so one addition types the word. Bits from
// width up are not types (but bit 63 of a full word is).
template <class Char>
inline uint64_t type_word(const Char* s, int32_t top, int32_t width, uint64_t carry) {
  uint64_t less = 0, equal = 0;
  compare_with_next(s, top, width, less, equal);
  // (less | equal) + less + carry: bit k's carry out is the type of top - k.
  const uint64_t either = less | equal, partial = either + less, sum = partial + carry;
  const uint64_t overflow = uint64_t{partial < either} | uint64_t{sum < partial};
  return ((sum ^ equal) >> 1) | overflow << 63;
}

// Calls visit(p) for each LMS position p, from the right. The types go 64
// positions at a time (type_word), bit k of a word standing for position
// top - k; the LMS positions are its bits whose position below is L (for
// the lowest bit, in the next word down).
// visit_word(top, bits) takes the LMS positions of a word at a time.
template <class Char, class VisitWord>
void for_each_lms_word_from_right(const Char* s, int32_t n, VisitWord visit_word) {
  uint64_t carry = 0;  // whether the suffix above the word is S (n-1 is L)
  uint64_t pending = 0, pending_low_s = 0;  // the word above, not yet visited
  int32_t pending_top = 0, pending_width = 0;
  const auto visit_pending = [&] { visit_word(pending_top, pending); };
  for (int32_t top = n - 2; top >= 0; top -= 64) {
    const int32_t width = std::min(top + 1, 64);
    const uint64_t is_s = type_word(s, top, width, carry);
    if ((pending_low_s & ~is_s & 1) != 0) pending |= uint64_t{1} << (pending_width - 1);
    visit_pending();
    const uint64_t below_in_word = width == 64 ? ~uint64_t{0} >> 1 : (uint64_t{1} << (width - 1)) - 1;
    pending = is_s & ~(is_s >> 1) & below_in_word;
    pending_low_s = is_s >> (width - 1);
    pending_top = top;
    pending_width = width;
    carry = is_s >> 63;
  }
  visit_pending();  // position 0, the lowest, is never LMS
}

template <class Char, class Visit>
void for_each_lms_from_right(const Char* s, int32_t n, Visit visit) {
  for_each_lms_word_from_right(s, n, [&](int32_t top, uint64_t bits) {
    for (; bits != 0; bits &= bits - 1) visit(top - std::countr_zero(bits));
  });
}

// Writes the LMS positions from the right to end[-1], end[-2], ...; returns
// where they start. A word's positions go eight at a time, without a test
// for each: that writes up to seven entries below them, which must be at
// or above `low`, else they go one at a time.
template <class Char>
int32_t* store_lms_from_right(const Char* s, int32_t n, int32_t* low, int32_t* end) {
  for_each_lms_word_from_right(s, n, [&](int32_t top, uint64_t bits) {
    int32_t* const start = end - std::popcount(bits);
    if (end - low < 64) {
      for (; bits != 0; bits &= bits - 1) *--end = top - std::countr_zero(bits);
      return;
    }
    // Past the last bit the lowest position, top - 63, fills the rest.
    for (; bits != 0; end -= 8)
      for (int32_t u = 1; u <= 8; ++u, bits &= bits - 1)
        end[-u] = top - std::countr_zero(bits | uint64_t{1} << 63);
    end = start;
  });
  return end;
}

}  // namespace suffix_sort

}  // namespace vok
