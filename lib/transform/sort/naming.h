// SPDX-License-Identifier: MIT
// Naming the LMS substrings: after sorting them (name_lms_substrings), or
// in the two passes that sort them (the reduced levels' here, the text
// level's in suffix_sort.cpp), flagging each entry whose key differs from
// its neighbour's.
#pragma once
#include <algorithm>
#include <cstdint>

#include "transform/sort/types.h"

namespace vok {

namespace suffix_sort {

// Gives equal LMS substrings equal names, in sorted order, and returns the
// number of names. Positions are at least 2 apart, so sa[n1 + p/2] is a
// slot of its own for each LMS position p: first its substring's length
// (to the next LMS position, ends included), then its name plus one. Each
// name's last index in sorted order goes to sa[name], a slot already read,
// for prefix doubling, whose ranks these are.
template <class Char>
int32_t name_lms_substrings(const Char* s, int32_t* sa, int32_t n, int32_t n1) {
  std::fill(sa + n1, sa + n, 0);
  int32_t next = n;  // the last substring ends at the sentinel
  for_each_lms_from_right(s, n, [&](int32_t p) {
    sa[n1 + (p >> 1)] = next - p + 1;
    next = p;
  });
  int32_t names = 0, previous = 0, previous_length = 0;
  for (int32_t k = 0; k < n1; ++k) {
    if (k + kAhead < n1) {
      const int32_t ahead = sa[k + kAhead];
      prefetch(s + ahead);
      prefetch(sa + n1 + (ahead >> 1));
    }
    const int32_t p = sa[k];
    const int32_t length = sa[n1 + (p >> 1)];
    // The substring with the sentinel has no equal.
    bool same = k > 0 && length == previous_length && p + length <= n && previous + length <= n;
    for (int32_t t = 0; same && t < length; ++t) same = s[p + t] == s[previous + t];
    if (!same) {
      if (names > 0) sa[names - 1] = k - 1;
      ++names;
    }
    sa[n1 + (p >> 1)] = names;
    previous = p;
    previous_length = length;
  }
  if (names > 0) sa[names - 1] = n1 - 1;
  return names;
}

// In the naming passes, a flagged entry j is ~j; an entry the left-to-right
// pass is done with becomes kEmpty, or kDoneFlagged to keep its flag.
inline constexpr int32_t kDoneFlagged = INT32_MAX;

inline int32_t unflagged(int32_t v) { return v < 0 ? ~v : v; }

// From the n1 flagged LMS suffixes in order in sa[n - n1, n), writes the
// string of their names, in text order, over them, as sort_reduced_string
// takes it. Each LMS position p names itself in sa[p / 2] (they are at
// least 2 apart, and below n - n1), in slots emptied first; the names then
// pack from the right, in text order, over the sorted entries, all read
// by then. (Emptying and scanning the n / 2 slots costs less than finding
// the LMS positions again from the text: a fifth to a quarter less time.)
// If count is not null, each name's count goes to count[name], between the
// slots and the sorted entries: the next level need not count its string.
void gather_names(int32_t* sa, int32_t n, int32_t n1, int32_t names, int32_t* count);

// Sorts the LMS substrings of the reduced string s (names below k) and
// names them in the same passes, with the table of 2k entries `pair` and
// the counts, if not null, in passes streamed or not (streams_passes),
// taking runs of one name in rounds or not (takes_rounds); leaves the LMS
// suffixes as sort_named_lms_suffixes takes them, sets `names` and
// returns n1.
int32_t sort_and_name_lms_substrings(const int32_t* s, int32_t* sa, int32_t n, int32_t* pair,
                                     const int32_t* count, int32_t k, bool streamed, bool rounds,
                                     int32_t& names);

}  // namespace suffix_sort

}  // namespace vok
