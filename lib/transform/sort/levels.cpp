// SPDX-License-Identifier: MIT
// A reduced level: its LMS substrings sorted and named, the string of
// names sorted (recursing, by prefix doubling, or from its tail when it is
// periodic), and every suffix induced from the LMS ones.
#include "transform/sort/levels.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "transform/prefetch.h"
#include "transform/sort/doubling.h"
#include "transform/sort/induce.h"
#include "transform/sort/naming.h"
#include "transform/sort/types.h"

namespace vok {

namespace suffix_sort {
namespace {

// Whether the reduced string of n names below k is sorted by prefix
// doubling instead of induced sorting: when more than a sixth of the names
// are unique (one grouping by name, then a few rounds finish what induced
// sorting would take several levels for, unless long repeats keep the
// groups large: see sort_by_doubling; below a sixth, doubling is slower on
// text), or when no bucket table fits. Or when most of the string is one
// name (mostly a run, or a stretch of a short period, which doubling
// finishes in one round: tandem groups) and more than a sixth of the rest,
// if a 1024th of the string or more, are names of one member, which
// doubling's first grouping finishes, where induced sorting pays for each
// of their buckets, and the chain of the run's entries, at several levels.
// (Several such names, each of a sixteenth of the string or more, get a
// second look at the text level: see stretches_suit_doubling.)
// Whichever is chosen, the work stays bounded: see kDoublingBudget.
struct NameSizes {
  int32_t commonest = 0;  // the most members of a name
  int32_t in_large = 0;   // the members of names of n / 16 or more
  int32_t singles = 0;    // names of one member
  void add(int32_t size, int32_t n) {
    commonest = std::max(commonest, size);
    in_large += size >= n / 16 ? size : 0;
    singles += size == 1;
  }
};

bool sorts_by_doubling(int32_t n, int32_t k, NameSizes sizes, int32_t cap, size_t heap_limit) {
  const int32_t rest = n - sizes.commonest;
  return k > n / 6 || (rest > n / 1024 && sizes.singles > rest / 6) || !table_fits(n, k, cap, heap_limit);
}

// Whether the passes over the reduced string s (n names below k) go in
// that stream: with more names than kCachedBuckets, unless half of the
// string or more lies in stretches of a short period, or in names each of
// a 256th of the string or more (as periodic parts of a block leave it).
// Those names are few, their buckets stay cached, and in stretches their
// entries place one another nearly in order, so the stream's rings only
// add work there: scanned plainly, a block nine tenths in periodic parts
// between random bytes takes 5-8% less time in the whole transform at 20
// and 64 MiB, and one four fifths in a period of 54 to 500 bytes, in the
// middle, 10-12% less at 8 MiB. Judged from kStretchSamples positions
// spread over s: each in a stretch when a name kStretchPeriod or fewer on
// is the same, and of a common name when its name is that of 3 other
// samples or more. (Kept apart: inlined, it made the passes of
// sort_suffixes longer.)
inline constexpr int32_t kStretchSamples = 1024, kStretchPeriod = 8, kCommonSamples = 4;

// The m-th of kStretchSamples positions spread over a string of n, each
// with `after` names after it.
inline int32_t sample_position(int32_t n, int32_t after, int32_t m) {
  return static_cast<int32_t>(int64_t{n - after - 1} * m / kStretchSamples);
}

// Whether s[i] comes again within the next `period` names (which must be
// there): position i lies in a stretch of that period or a shorter one.
inline bool in_stretch(const int32_t* s, int32_t i, int32_t period) {
  bool again = false;
  for (int32_t q = 1; q <= period; ++q) again |= s[i] == s[i + q];
  return again;
}

[[gnu::noinline]] bool streams_passes(const int32_t* s, int32_t n, int32_t k) {
  if (k <= kCachedBuckets) return false;  // then n > 2^19
  int32_t in_stretches = 0, sample[kStretchSamples];
  for (int32_t m = 0; m < kStretchSamples; ++m) {
    const int32_t i = sample_position(n, kStretchPeriod, m);
    in_stretches += in_stretch(s, i, kStretchPeriod);
    sample[m] = s[i];
  }
  std::sort(sample, sample + kStretchSamples);
  int32_t of_common = 0;
  for (int32_t m = 0, end = 0; m < kStretchSamples; m = end) {
    while (end < kStretchSamples && sample[end] == sample[m]) ++end;
    of_common += end - m >= kCommonSamples ? end - m : 0;
  }
  return 2 * in_stretches < kStretchSamples && 2 * of_common < kStretchSamples;
}

// Whether the passes over the string s of n names take runs of one name in
// rounds (see kRunWidth in induce.h): when a sixteenth or more of
// kStretchSamples positions spread over s begin a run of kRunSample names.
// Elsewhere, looking for rounds would cost every placing entry a test.
inline constexpr int32_t kRunSample = 16;

[[gnu::noinline]] bool takes_rounds(const int32_t* s, int32_t n) {
  if (n <= 2 * kRunSample) return false;
  int32_t in_runs = 0;
  for (int32_t m = 0; m < kStretchSamples; ++m) {
    const int32_t i = sample_position(n, kRunSample, m);
    bool run = true;
    for (int32_t q = 1; q <= kRunSample; ++q) run &= s[i] == s[i + q];
    in_runs += run;
  }
  return 16 * in_runs >= kStretchSamples;
}

// Whether the sizes of k names of a string of n may choose doubling: only
// when the other rules do not, and there can be n / 6144 single names.
bool names_may_be_single(int32_t n, int32_t k) { return k <= n / 6 && k >= n / 6144; }

// The sign bits of x[0, 64), bit i for x[i]: four at a time where SSE2 is
// (always, on x86-64).
inline uint64_t sign_bits(const int32_t* x) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  for (int32_t i = 0; i < 64; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
    bits |= static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(four))) << i;
  }
#else
  for (int32_t i = 0; i < 64; ++i) bits |= uint64_t{static_cast<uint32_t>(x[i]) >> 31} << i;
#endif
  return bits;
}

// The sizes of the names, from the n1 flagged LMS suffixes in order at
// `sorted`, the last of each name flagged: a text level's scan, so it
// takes the flags a word at a time.
NameSizes sizes_of_flagged(const int32_t* sorted, int32_t n1) {
  NameSizes sizes;
  int32_t first = 0, k = 0;
  const auto name_ends = [&](int32_t last) {
    sizes.add(last + 1 - first, n1);
    first = last + 1;
  };
  for (; k + 64 <= n1; k += 64)
    for (uint64_t flags = sign_bits(sorted + k); flags != 0; flags &= flags - 1)
      name_ends(k + std::countr_zero(flags));
  for (; k < n1; ++k)
    if (sorted[k] < 0) name_ends(k);
  return sizes;
}

// Whether the sizes of the names of the n1 flagged LMS suffixes at
// `sorted` may choose doubling: with at most 5/32 n1 names, only if one
// name has n1 / 16 members or more, else too few can be single for the
// rules. Such a name leaves one of the stretches of n1 / 32 entries from
// 0 with no flag, which is found from each stretch's first flag: cheap
// where names are many.
bool may_hold_a_large_name(const int32_t* sorted, int32_t n1, int32_t names) {
  const int32_t width = n1 / 32;
  if (width == 0 || int64_t{names} * 32 > int64_t{n1} * 5) return true;
  for (int32_t start = 0; start + width <= n1; start += width) {
    int32_t k = start;
    while (k < start + width && sorted[k] >= 0) ++k;
    if (k == start + width) return true;
  }
  return false;
}

// With the string of the names of the n1 LMS substrings (`names` different
// ones) in the last n1 entries of the room, in the form prefix doubling
// takes if `doubling`: leaves the LMS positions in the order of their
// suffixes in sa[0, n1). If `counted`, the names' counts are in the
// `names` entries below the string.
template <class Char>
bool sort_reduced_string(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t names,
                         bool doubling, int32_t cap, size_t heap_limit, bool counted = false) {
  int32_t* reduced = sa + cap - n1;
  if (names == n1) {
    for (int32_t k = 0; k < n1; ++k) sa[reduced[k]] = k;
  } else if (doubling) {
    if (!sort_by_doubling(reduced, sa, n1, names, cap - n1, heap_limit)) return false;
  } else if (!sort_suffixes(reduced, sa, n1, names, cap - n1, heap_limit, counted)) {
    return false;
  }
  store_lms_from_right(s, n, sa + n1, reduced + n1);
  for (int32_t i = 0; i < n1; ++i) {
    if (i + kAhead < n1) prefetch(reduced + sa[i + kAhead]);
    sa[i] = reduced[sa[i]];
  }
  return true;
}

// From sa[0, n1) holding the LMS positions in the order of their
// substrings, leaves them in the order of their suffixes: names the
// substrings, sorts the suffixes of the string of names (recursing when
// names repeat), and maps the result back to positions.
template <class Char>
bool sort_lms_suffixes(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t cap,
                       size_t heap_limit) {
  const int32_t names = name_lms_substrings(s, sa, n, n1);
  // Each name's last index in sorted order is in sa[0, names).
  NameSizes sizes;
  for (int32_t r = 0; r < names && names < n1 && names_may_be_single(n1, names); ++r) {
    sizes.add(r > 0 ? sa[r] - sa[r - 1] : sa[0] + 1, n1);
  }
  const bool doubling = names < n1 && sorts_by_doubling(n1, names, sizes, cap - n1, heap_limit);
  // The names, in text order, to the end of the room; for prefix doubling
  // each as its last index in sorted order (from sa[0, names)).
  if (doubling) {
    for (int32_t i = n - 1, d = cap; i >= n1; --i) {
      if (i >= n1 + kAhead && sa[i - kAhead] > 0) prefetch(sa + sa[i - kAhead] - 1);
      if (sa[i] > 0) sa[--d] = sa[sa[i] - 1];
    }
  } else {
    for (int32_t i = n - 1, d = cap; i >= n1; --i)
      if (sa[i] > 0) sa[--d] = sa[i] - 1;
  }
  return sort_reduced_string(s, sa, n, n1, names, doubling, cap, heap_limit);
}

// Puts the sorted LMS suffixes of sa[0, n1) at the ends of their buckets,
// in order, for the final passes.
template <class Char>
void place_sorted_lms(const Char* s, int32_t* sa, int32_t n, int32_t n1, const Buckets& b) {
  std::fill(sa + n1, sa + n, kEmpty);
  bucket_ends(s, n, b);
  for (int32_t i = n1 - 1; i >= 0; --i) {
    if (i >= kAhead) prefetch(s + sa[i - kAhead]);
    const int32_t p = sa[i];
    sa[i] = kEmpty;
    sa[--b.bucket[s[p]]] = p;
  }
}
// A prefix of the string with period p: s[x] == s[x + p] for x < end.
struct Periodic {
  int32_t p = 0, end = 0;
};

// The smallest p <= n/4 whose periodic prefix reaches end >= 5n/8, or
// p = 0 when there is none (or finding it would cost more than about n
// comparisons). A repeated block of text gives reduced strings like this
// at every level, each shorter by a third, down to a period of one.
Periodic find_period(const int32_t* s, int32_t n) {
  int64_t budget = n;
  for (int32_t p = 1; p <= n / 4 && budget > 0; ++p) {
    if (s[p] != s[0]) continue;
    int32_t end = 1;
    while (end < n - p && s[end] == s[end + p]) ++end;
    budget -= end;
    if (end >= n - 3 * (n / 8)) return {p, end};
  }
  return {};
}
// Whether the text level's reduced string of n1 names may be mostly in
// stretches of a short period, with more than a sixth of the rest names of
// one member, as the names of a sixteenth of it or more (in_large) would
// make it: then doubling may suit it after all (see
// stretches_suit_doubling).
bool may_be_stretches(int32_t n1, NameSizes sizes) {
  const int32_t rest = n1 - sizes.in_large;
  return rest > n1 / 1024 && sizes.singles > rest / 6;
}

// Whether the string of n1 ranks (or names) at `reduced` is so: a stretch
// of period q <= 4 takes doubling a round or three (tandem groups), where
// induced sorting pays for it at every level it reaches. A string with a
// long periodic prefix stays with induced sorting, which sorts it from its
// tail.
bool stretches_suit_doubling(const int32_t* reduced, int32_t n1, int32_t singles) {
  int32_t in_stretches = 0;
  for (int32_t i = 0; i + 4 < n1; ++i) in_stretches += in_stretch(reduced, i, 4);
  const int32_t rest = n1 - in_stretches;
  return rest > n1 / 1024 && singles > rest / 6 && find_period(reduced, n1).p == 0;
}

// Sorts the suffixes of s with a long periodic prefix from those of its
// tail t = s[2 end - n, n), which holds one position of each residue class
// mod p below end. For i < end, suffix i compares with suffix i + p as s[end]
// with s[end + p] (or is longer, when end + p = n): one way for all i. Each
// class below the tail thus sorts next to its position a in the tail, in
// the order a, a - p, a - 2p, ... or the reverse. Nothing else comes
// between: it would share the end - i > n - end >= p characters that suffixes
// i and i + p share, which no other class does (p is the smallest period,
// so its rotations differ) and no suffix at end or beyond is long enough for.
bool sort_periodic(int32_t* s, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                   size_t heap_limit, Periodic periodic) {
  const int32_t p = periodic.p, end = periodic.end, tail = 2 * end - n;
  const bool longer_first = end + p == n || s[end] > s[end + p];
  if (!sort_suffixes(s + tail, sa, n - tail, k, cap, heap_limit)) return false;
  for (int32_t i = n - tail - 1, w = n; i >= 0; --i) {
    const int32_t a = sa[i] + tail;
    if (sa[i] >= p) {
      sa[--w] = a;
    } else if (longer_first) {  // a, a - p, ..., a % p: from the right, a % p first
      for (int32_t x = a % p; x <= a; x += p) sa[--w] = x;
    } else {
      for (int32_t x = a; x >= 0; x -= p) sa[--w] = x;
    }
  }
  return true;
}
// From the n1 flagged LMS suffixes in order in sa[n - n1, n), as
// gather_names takes them, sorts the LMS suffixes by prefix doubling into
// sa[0, n1), starting from that order: it already groups them by name, so
// they need no grouping by rank. Each LMS position p first leaves its index
// in text order in sa[p / 2]; the sorted entries take those indices, marked
// kLast at the end of each name, and leave in the slot the rank, their
// name's last index. The ranks then pack in text order into the n1 slots
// ending at n / 2 (the other slots emptied first): the i-th LMS position
// from the left is at most n - 2 (n1 - i), so its slot is never left of
// where its rank goes, and the packing, from the right, reads each slot
// before writing over it.
//
// The positions, found from a classification of the string, also go in
// text order where there is room for them, past n (or between n / 2 and
// the sorted entries), for the end; else it is done again there.
//
// With `stretches`, the string was chosen for doubling only if it is
// mostly in stretches (may_be_stretches); if it is not, it goes to induced
// sorting, as when it shows long repeats.
template <class Char>
bool sort_named_by_doubling(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t names,
                            int32_t cap, size_t heap_limit, const NameSizes* stretches) {
  int32_t* order = sa + n - n1;
  int32_t* rank = sa + n / 2 - n1;
  int32_t* position = cap - n >= n1 ? sa + n : n / 2 - n1 >= n1 ? sa + n / 2 : nullptr;
  std::fill(sa, sa + n / 2, kEmpty);
  int32_t index = n1;
  for_each_lms_from_right(s, n, [&](int32_t p) {
    sa[p >> 1] = --index;
    if (position != nullptr) position[index] = p;
  });
  // Names of one member are finished: the others' entries pack at the end
  // of order, the list the rounds refine.
  int32_t listed = n1;
  for (int32_t k = n1 - 1, last_index = n1; k >= 0; --k) {
    if (k >= kAhead) prefetch(sa + (unflagged(order[k - kAhead]) >> 1));
    const int32_t v = order[k];
    if (v < 0) last_index = k;
    int32_t& slot = sa[unflagged(v) >> 1];
    if (v >= 0 || (k > 0 && order[k - 1] >= 0)) order[--listed] = v < 0 ? slot | kLast : slot;
    slot = last_index;
  }
  for (int32_t t = n / 2 - 1, w = n / 2; w > n / 2 - n1; --t) {
    const int32_t x = sa[t];
    sa[w - 1] = x;  // at t or above it: read already
    w -= x != kEmpty;
  }
  // The names for induced sorting, 0 when the rounds finish.
  const bool defers = (stretches != nullptr && !stretches_suit_doubling(rank, n1, stretches->singles)) ||
                      defers_to_induced_sorting(rank, n1, names, cap - n1, heap_limit);
  const int32_t induced = defers ? names
                              : refine_within_budget(rank, order + listed, n1 - listed, n1,
                                                     cap - n1, heap_limit);
  if (induced > 0) {
    int32_t* reduced = sa + cap - n1;
    std::copy(rank, rank + n1, reduced);
    rename_ranks(reduced, sa, n1);
    return sort_reduced_string(s, sa, n, n1, induced, false, cap, heap_limit);
  }
  // Each LMS position straight to its place, over the finished groups.
  const auto place = [&](int32_t index, int32_t p) {
    if (index >= kAhead) prefetch(order + rank[index - kAhead]);
    order[rank[index]] = p;
  };
  if (position != nullptr) {
    for (index = n1 - 1; index >= 0; --index) place(index, position[index]);
  } else {
    index = n1;
    for_each_lms_from_right(s, n, [&](int32_t p) { place(--index, p); });
  }
  std::copy(order, order + n1, sa);
  return true;
}

}  // namespace

// Sorts the suffixes of the reduced string s (n names below k) into
// sa[0, n) by induced sorting, with sa[n, cap) as scratch; s may be
// overwritten. The bucket pointers, and the counts they start from when
// there is room for both, live in the free room when they fit, else on
// the heap within the limit (sorts_by_doubling has made sure one table
// fits), released while the next level runs. With room for two tables the
// LMS substrings are named in the passes that sort them. If `counted`, the
// counts of the names are in sa[cap - k, cap), used when the room holds
// them above two tables.
bool sort_suffixes(int32_t* s, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                   size_t heap_limit, bool counted_at_top) {
  if (const Periodic periodic = find_period(s, n); periodic.p > 0)
    return sort_periodic(s, sa, n, k, cap, heap_limit, periodic);
  const size_t room = static_cast<size_t>(cap - n), table = static_cast<size_t>(k);
  const auto fit = [&](size_t tables) {
    return room >= tables * table || heap_limit / sizeof(int32_t) >= tables * table;
  };
  std::unique_ptr<int32_t[]> owned;
  // Room for `tables` tables, the last holding the counts if `counted`.
  const auto acquire = [&](size_t tables, bool counted) -> int32_t* {
    int32_t* bucket = sa + n;
    if (room < tables * table) {
      owned.reset(new (std::nothrow) int32_t[tables * table]);
      bucket = owned.get();
      if (bucket == nullptr) return nullptr;
    }
    if (counted) {
      int32_t* count = bucket + (tables - 1) * table;
      std::fill(count, count + k, 0);
      for (int32_t i = 0; i < n; ++i) ++count[s[i]];
    }
    return bucket;
  };
  const size_t tables = fit(2) ? 2 : 1;
  const bool streamed = streams_passes(s, n, k), rounds = takes_rounds(s, n);
  int32_t* const given = counted_at_top && room >= 3 * table ? sa + cap - k : nullptr;
  const auto acquire_buckets = [&]() -> Buckets {
    int32_t* bucket = acquire(tables, tables == 2);
    return {bucket, tables == 2 && bucket != nullptr ? bucket + k : nullptr, k, streamed, rounds};
  };
  int32_t n1 = 0;
  const int32_t* kept_count = nullptr;
  if (tables == 2) {
    const bool counted = fit(3);
    int32_t* pair = given != nullptr ? acquire(2, false) : acquire(counted ? 3 : 2, counted);
    if (pair == nullptr) return false;
    const int32_t* count = given != nullptr ? given : counted ? pair + 2 * k : nullptr;
    int32_t names = 0;
    n1 = sort_and_name_lms_substrings(s, sa, n, pair, count, k, streamed, rounds, names);
    owned.reset();
    // Counts made in the room move to its top for the final passes, the
    // next level taking the room below, when that leaves the next level
    // room for its string and three tables: no counting the string again.
    const auto next_needs = static_cast<size_t>(n1) + 3 * static_cast<size_t>(names);
    if (n1 > 0 && counted && room >= 3 * table && room - table >= next_needs) {
      kept_count = sa + cap - k;
      if (given == nullptr) std::copy_backward(pair + 2 * k, pair + 3 * k, sa + cap);
    }
    if (n1 > 0 && !sort_named_lms_suffixes(s, sa, n, n1, names,
                                           kept_count != nullptr ? cap - k : cap, heap_limit))
      return false;
  } else {
    const Buckets b = acquire_buckets();
    if (b.bucket == nullptr) return false;
    n1 = sort_lms_substrings(s, sa, n, b);
    owned.reset();
    if (n1 > 0 && !sort_lms_suffixes(s, sa, n, n1, cap, heap_limit)) return false;
  }
  const Buckets b =
      kept_count != nullptr ? Buckets{sa + n, kept_count, k, streamed, rounds} : acquire_buckets();
  if (b.bucket == nullptr) return false;
  if (n1 > 0) place_sorted_lms(s, sa, n, n1, b);
  bucket_starts(s, n, b);
  induce_l(s, sa, n, b);
  bucket_ends(s, n, b);
  induce_s(s, sa, n, b);
  return true;
}

template <class Char>
bool sort_named_lms_suffixes(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t names,
                             int32_t cap, size_t heap_limit) {
  const int32_t* sorted = sa + n - n1;
  const NameSizes sizes = names < n1 && names_may_be_single(n1, names) &&
                                  may_hold_a_large_name(sorted, n1, names)
                              ? sizes_of_flagged(sorted, n1)
                              : NameSizes{};
  if (names < n1 && sorts_by_doubling(n1, names, sizes, cap - n1, heap_limit))
    return sort_named_by_doubling(s, sa, n, n1, names, cap, heap_limit, nullptr);
  if (names < n1 && may_be_stretches(n1, sizes))
    return sort_named_by_doubling(s, sa, n, n1, names, cap, heap_limit, &sizes);
  // The counts of the names fit between the slots gather_names names in and
  // the names when names <= n - n1 - n / 2.
  const bool counted = names < n1 && names <= n - n1 - n / 2;
  int32_t* count = sa + n - n1 - names;
  gather_names(sa, n, n1, names, counted ? count : nullptr);
  // The names to the end of the room, where sort_reduced_string takes them,
  // and their counts below them.
  if (cap > n) {
    std::copy_backward(sa + n - n1, sa + n, sa + cap);
    if (counted) std::copy_backward(count, count + names, sa + cap - n1);
  }
  return sort_reduced_string(s, sa, n, n1, names, false, cap, heap_limit, counted);
}

template bool sort_named_lms_suffixes<uint8_t>(const uint8_t*, int32_t*, int32_t, int32_t,
                                               int32_t, int32_t, size_t);
template bool sort_named_lms_suffixes<int32_t>(const int32_t*, int32_t*, int32_t, int32_t,
                                               int32_t, int32_t, size_t);

}  // namespace suffix_sort

}  // namespace vok
