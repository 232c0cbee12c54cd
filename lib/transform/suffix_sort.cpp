// SPDX-License-Identifier: MIT
// Suffix sorting by induced sorting (SA-IS, Nong, Zhang and Chan), whose
// last pass at the top level writes the transformed bytes instead of the
// suffix array (Okanohara and Sadakane's transform by induced sorting).
//
// Suffix i is S-type when it is smaller than suffix i+1 and L-type when it
// is larger; the empty suffix at n is a virtual sentinel, S-type and the
// smallest, so suffix n-1 is always L. An S-type suffix preceded by an
// L-type one is LMS. No type array is kept: in the left-to-right pass every
// entry j seen is L or LMS, so j-1 is L exactly when s[j-1] >= s[j]; in the
// right-to-left pass every unmarked entry is S or an L whose predecessor is
// S, so j-1 is S exactly when s[j-1] <= s[j].
//
// Each level: classify (the types, 64 positions at a time, whenever the
// LMS positions are needed), sort the LMS substrings by induced sorting,
// name them, sort the string of names (recursing, or by prefix doubling
// when the names are almost all unique), and induce the order of every
// suffix from that of the LMS suffixes. A level sorts into sa[0, n) and may
// use sa[n, cap) as scratch; the reduced string of the next level goes to
// the end of that room and the next level works in what is left before it.
// The text level (bwt_by_induced_sorting, at the end) names its LMS
// substrings in the two passes that sort them and reads no entry of the
// work array before writing it.
//
// The parts: sort/types.h (classifying, the LMS positions), sort/induce.h
// (the induced passes), sort/naming (naming the LMS substrings),
// sort/doubling (prefix doubling), sort/levels (the reduced levels),
// sort/hashed_naming and this file (the text level).
#include "transform/suffix_sort.h"

#include <algorithm>
#include <cstring>

#include "transform/prefetch.h"
#include "transform/sort/hashed_naming.h"
#include "transform/sort/levels.h"
#include "transform/sort/naming.h"
#include "transform/sort/types.h"

namespace vok {

using namespace suffix_sort;

namespace {

// The text level sorts its LMS substrings and names them in the same two
// passes. After each pass, suffixes whose keys (their characters up to the
// next LMS position) are equal lie together, and two that a pass places one
// after the other in a bucket have equal keys exactly when the entries that
// placed them did; so each entry carries a flag, set when its key differs
// from that of the entry on its left, and a pass counts the groups of equal
// keys it has scanned. A flagged entry j is ~j; an entry the left-to-right
// pass is done with becomes kEmpty, or kDoneFlagged to keep its flag.
//
// The left-to-right passes of this level go bucket by bucket, through the
// L-type part as it fills and then the LMS suffixes at the end: the rest,
// the S-type part, fills only in the other pass, so the array need not be
// emptied first.

// Asks for the text before the suffix of entry v, flagged or not; for a
// marker, or suffix 0, a byte of the text that is harmless to ask for.
inline void prefetch_before(const uint8_t* s, int32_t n, int32_t v) {
  const uint32_t before = static_cast<uint32_t>(unflagged(v)) - 1;
  prefetch(s + std::min(before, static_cast<uint32_t>(n - 1)));
}

// Calls scan(t) for the entries of a left-to-right pass, bucket by bucket:
// from each bucket's start up to head[c], which moves as the scan fills it,
// then scan_lms(t) for its lms_count[c] LMS suffixes at its end, whose
// predecessors are all L-type.
template <class Scan, class ScanLms>
void scan_l_parts(const int32_t* head, const int32_t* end, const int32_t* lms_count, Scan scan,
                  ScanLms scan_lms) {
  for (int32_t cur = 0, start = 0; cur < 256; start = end[cur++]) {
    for (int32_t t = start; t < head[cur]; ++t) scan(t);
    for (int32_t t = end[cur] - lms_count[cur]; t < end[cur]; ++t) scan_lms(t);
  }
}

// Puts the LMS suffixes at the ends of their buckets and counts them by
// character into lms_count; all in a bucket have the same key, their
// character, so only the leftmost is flagged. Returns their number.
int32_t place_lms_seeds(const uint8_t* s, int32_t* sa, int32_t n, const int32_t* count,
                        int32_t* lms_count) {
  int32_t end[256], tail[256];
  ends_from_counts(count, end);
  std::copy(end, end + 256, tail);
  int32_t n1 = 0;
  for_each_lms_from_right(s, n, [&](int32_t p) {
    sa[--tail[s[p]]] = p;
    ++n1;
  });
  for (int32_t c = 0; c < 256; ++c) {
    lms_count[c] = end[c] - tail[c];
    if (lms_count[c] > 0) sa[tail[c]] = ~sa[tail[c]];
  }
  return n1;
}

// Left-to-right pass of the naming sort: L-type suffixes to the fronts of
// their buckets, each flagged when the group that placed it differs from
// the group that placed the entry before it in the bucket. Leaves in l_end
// where each bucket's L-type part ends. (Without the branch on the type,
// an entry that places nothing writing itself back as in induce_l, it
// measured an eighth slower on text and binaries.) Kept out of line, as
// are the other passes here: inlined into one function, their loops took
// 2% more instructions on text.
[[gnu::noinline]] void induce_l_naming(const uint8_t* s, int32_t* sa, int32_t n,
                                       const int32_t* count, const int32_t* lms_count,
                                       int32_t* l_end) {
  int32_t head[256], end[256], last[256];
  starts_from_counts(count, head);
  ends_from_counts(count, end);
  std::fill(last, last + 256, -1);
  // Placed by the sentinel, whose group 0 is below every other: the first
  // entry scanned is flagged.
  last[s[n - 1]] = 0;
  sa[head[s[n - 1]]++] = ~(n - 1);
  int32_t group = 0;
  const auto place = [&](int32_t t, int32_t v, int32_t j, uint8_t c) {
    const bool differs = last[c] != group;
    last[c] = group;
    sa[head[c]++] = differs ? ~(j - 1) : j - 1;
    sa[t] = v < 0 ? kDoneFlagged : kEmpty;
  };
  const auto scan = [&](int32_t t) {
    prefetch_before(s, n, sa[std::min(t + 3 * kAhead, n - 1)]);
    const int32_t v = sa[t];
    const int32_t j = unflagged(v);
    group += v < 0;
    if (j == 0 || s[j - 1] < s[j]) return;  // nothing, or an S-type for the other pass
    place(t, v, j, s[j - 1]);
  };
  const auto scan_lms = [&](int32_t t) {
    prefetch_before(s, n, sa[std::min(t + 3 * kAhead, n - 1)]);
    const int32_t v = sa[t];
    const int32_t j = unflagged(v);
    group += v < 0;
    place(t, v, j, s[j - 1]);
  };
  scan_l_parts(head, end, lms_count, scan, scan_lms);
  std::copy(head, head + 256, l_end);
}

// Right-to-left pass of the naming sort: S-type suffixes to the ends of
// their buckets. It goes bucket by bucket, through the S-type part (filled
// by this pass) and then the L-type part, ending at l_end, so the type of
// each entry is known without a test: an S-type entry is placed flagged
// when its key differs from that of the entry on its right, the one placed
// before it in its bucket, and the boundary between the parts is one (the
// types differ). A live L-type entry always places an S-type suffix, in a
// bucket below. Moves the LMS suffixes, in order, to sa[n - n1, n), each
// flagged when its key differs from that of the next; returns the number
// of names. (Moving the live L-type entries together in the first pass,
// so that this one skips the rest, and marking LMS entries when placed, so
// that scanning them reads no text, measured no faster on 20 MiB blocks.)
[[gnu::noinline]] int32_t induce_s_naming(const uint8_t* s, int32_t* sa, int32_t n,
                                          const int32_t* count, const int32_t* l_end) {
  int32_t tail[256], end[256], start[256], last[256];
  ends_from_counts(count, end);
  std::copy(end, end + 256, tail);
  starts_from_counts(count, start);
  // The group that placed the entry last placed in each bucket, -1 before
  // any: groups count from 1, so a bucket's first placement differs from
  // the entry on its right, the first of the next bucket.
  std::fill(last, last + 256, -1);
  int32_t group = 0, last_lms = -1, top = n, names = 0;
  const auto place = [&](int32_t j, uint8_t c) {
    const int32_t q = --tail[c];
    const bool differs = last[c] != group;
    last[c] = group;
    sa[q] = differs ? ~(j - 1) : j - 1;
  };
  // The prefetches are written in each loop: GCC drops a call to a lambda
  // whose only effect is a prefetch.
  for (int32_t c = 255; c >= 0; --c) {
    for (int32_t t = end[c] - 1; t >= l_end[c]; --t) {
      if (t >= 3 * kAhead) prefetch_before(s, n, sa[t - 3 * kAhead]);
      const int32_t v = sa[t];
      group += v < 0;
      const int32_t j = unflagged(v);
      if (j == 0) continue;
      const uint8_t before = s[j - 1];
      if (before > s[j]) {  // LMS; the slots from t up are all scanned
        const bool differs = group != last_lms;
        sa[--top] = differs ? ~j : j;
        names += differs;
        last_lms = group;
      } else {
        place(j, before);
      }
    }
    bool boundary = true;  // between the entry scanned and the one on its right
    for (int32_t t = l_end[c] - 1; t >= start[c]; --t) {
      if (t >= 3 * kAhead) prefetch_before(s, n, sa[t - 3 * kAhead]);
      const int32_t v = sa[t];
      group += boundary;
      if (v == kEmpty || v == kDoneFlagged) {
        boundary = v == kDoneFlagged;
        continue;
      }
      boundary = v < 0;
      const int32_t j = unflagged(v);
      if (j > 0) place(j, s[j - 1]);
    }
  }
  return names;
}
// Moves the n1 sorted LMS suffixes of sa[0, n1) to the ends of their
// buckets, for the final passes. Sorted, they come by first character,
// lms_count[c] of each, so the text is not read; each bucket's block
// moves up, never onto one still to move.
void move_sorted_lms(int32_t* sa, int32_t n1, const int32_t* count, const int32_t* lms_count) {
  int32_t end[256];
  ends_from_counts(count, end);
  for (int32_t c = 255, from = n1; c >= 0; --c) {
    from -= lms_count[c];
    std::copy_backward(sa + from, sa + from + lms_count[c], sa + end[c]);
  }
}

uint8_t* transform_row(int32_t* sa, int32_t n) {
  return reinterpret_cast<uint8_t*>(sa) + 3 * static_cast<size_t>(n);
}

// The final passes at the top level: as induce_l and induce_s, but what
// the transform keeps of each entry is the byte before its suffix: the
// first pass replaces an entry that has placed its predecessor by ~(that
// byte), and the second writes every entry's byte to transform_row. The
// first goes bucket by bucket as induce_l_naming. Returns the rank of
// suffix 0, which has no byte before it.
//
// Placing suffix j-1 reads s[j-1]; s[j-2] is next to it and tells what j-1
// will do, which saves reading the text at random for it again: an L-type
// j-1 preceded by an S-type places nothing in the first pass and is marked
// (bit 30, free when n <= 2^30), and an LMS j-1, which places nothing in
// the second pass, goes in done.
constexpr int32_t kDeferred = 1 << 30;

[[gnu::noinline]] int32_t induce_transform(const uint8_t* s, int32_t* sa, int32_t n,
                                           const int32_t* count, const int32_t* lms_count) {
  const int32_t deferred = n <= kDeferred ? kDeferred : 0;
  // For p = 0 the byte read is s[0] = c itself, which tells no S-type.
  const auto placed_l = [&](int32_t p, uint8_t c) {
    const int32_t before_s = s[std::max(p - 1, 0)] < c;
    return p | (deferred & -before_s);
  };
  int32_t rank_of_0 = -1, bucket[256], end[256];
  starts_from_counts(count, bucket);
  ends_from_counts(count, end);
  sa[bucket[s[n - 1]]++] = placed_l(n - 1, s[n - 1]);
  const auto scan_l = [&](int32_t i) {
    // A marked entry reads as past n, so asks for s[n - 1]: harmless.
    prefetch_before(s, n, sa[std::min(i + 3 * kAhead, n - 1)]);
    const int32_t j = sa[i];
    if (j > 0) {
      if ((j & deferred) != 0) return;
      const uint8_t c = s[j - 1];
      if (c >= s[j]) {
        // Not in runs of one byte, where the wait for the byte would
        // lengthen the chain from one entry to the next.
        sa[bucket[c]++] = c == s[j] ? j - 1 : placed_l(j - 1, c);
        sa[i] = ~int32_t{c};
      }
    } else {
      rank_of_0 = i;
      sa[i] = ~0;
    }
  };
  const auto scan_lms = [&](int32_t i) {
    prefetch_before(s, n, sa[std::min(i + 3 * kAhead, n - 1)]);
    const int32_t j = sa[i];
    const uint8_t c = s[j - 1];
    sa[bucket[c]++] = placed_l(j - 1, c);
    sa[i] = ~int32_t{c};
  };
  scan_l_parts(bucket, end, lms_count, scan_l, scan_lms);
  // The second pass leaves each entry's byte in row[i], the last n bytes of
  // the array: in entries from i up, which it has scanned. It goes bucket
  // by bucket as induce_s_naming: the L-type part ends where the first
  // pass left bucket[c], and its live entries all place an S-type suffix.
  uint8_t* row = transform_row(sa, n);
  int32_t l_end[256];
  std::copy(bucket, bucket + 256, l_end);
  std::copy(end, end + 256, bucket);
  // Places S-type j - 1, whose byte is c, or ~(the byte before it) when
  // it is LMS, which places nothing.
  const auto place_s = [&](int32_t j, uint8_t c) {
    const int32_t e = s[std::max(j - 2, 0)];  // c itself for j = 1: no LMS
    const int32_t lms = -static_cast<int32_t>(e > c);
    sa[--bucket[c]] = (j - 1) ^ ((~e ^ (j - 1)) & lms);
  };
  // Where to ask for the text 3 x kAhead entries on: done entries, ~(a
  // byte), ask for s[n - 1]. The loops prefetch it themselves (as in
  // induce_s_naming).
  const auto ask_ahead = [&](int32_t i) {
    const uint32_t before = static_cast<uint32_t>(sa[i - 3 * kAhead] & ~deferred) - 1;
    return s + std::min(before, static_cast<uint32_t>(n - 1));
  };
  for (int32_t c = 255; c >= 0; --c) {
    const int32_t start = c > 0 ? end[c - 1] : 0;
    for (int32_t i = end[c] - 1; i >= l_end[c]; --i) {
      if (i >= 3 * kAhead) prefetch(ask_ahead(i));
      const int32_t v = sa[i];
      if (v > 0) {
        const uint8_t b = s[v - 1];
        if (b == s[v]) {
          sa[--bucket[b]] = v - 1;  // as in the first pass
        } else if (b < s[v]) {
          place_s(v, b);
        }
        row[i] = b;
      } else if (v == 0) {
        rank_of_0 = i;
      } else {
        row[i] = static_cast<uint8_t>(~v);
      }
    }
    for (int32_t i = l_end[c] - 1; i >= start; --i) {
      if (i >= 3 * kAhead) prefetch(ask_ahead(i));
      const int32_t v = sa[i];
      if (v > 0) {
        const int32_t j = v & ~deferred;
        const uint8_t b = s[j - 1];
        place_s(j, b);
        row[i] = b;
      } else {
        row[i] = static_cast<uint8_t>(~v);
      }
    }
  }
  return rank_of_0;
}

// Counts the bytes of the block into count: four tables, so that a run of
// one byte does not make each count wait for the one before it.
void count_bytes(const uint8_t* s, int32_t n, int32_t* count) {
  int32_t table[4][256] = {};
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    ++table[0][s[i]];
    ++table[1][s[i + 1]];
    ++table[2][s[i + 2]];
    ++table[3][s[i + 3]];
  }
  for (; i < n; ++i) ++table[0][s[i]];
  for (int32_t c = 0; c < 256; ++c)
    count[c] = table[0][c] + table[1][c] + table[2][c] + table[3][c];
}
}  // namespace

int32_t bwt_by_induced_sorting(uint8_t* block, int32_t* work, int32_t n, size_t heap_limit) {
  if (n <= 1) return n;
  int32_t count[256], lms_count[256];
  count_bytes(block, n, count);
  int32_t n1 = 0, names = -1;
  if (n >= kHashedNamingMin) names = name_lms_by_hashing(block, work, n, lms_count, n1);
  if (names < 0) {
    n1 = place_lms_seeds(block, work, n, count, lms_count);
    if (n1 > 0) {
      int32_t l_end[256];
      induce_l_naming(block, work, n, count, lms_count, l_end);
      names = induce_s_naming(block, work, n, count, l_end);
    }
  }
  if (n1 > 0) {
    if (!sort_named_lms_suffixes(block, work, n, n1, names, n, heap_limit)) return -1;
    move_sorted_lms(work, n1, count, lms_count);
  }
  const int32_t rank_of_0 = induce_transform(block, work, n, count, lms_count);
  // The sentinel's row first, then every row but suffix 0's.
  const uint8_t last = block[n - 1];
  const uint8_t* row = transform_row(work, n);
  std::copy(row, row + rank_of_0, block + 1);
  std::copy(row + rank_of_0 + 1, row + n, block + rank_of_0 + 1);
  block[0] = last;
  return rank_of_0 + 1;
}

}  // namespace vok
