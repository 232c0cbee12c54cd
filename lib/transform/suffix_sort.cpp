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
#include "transform/suffix_sort.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "transform/prefetch.h"

namespace {

// A free slot; marks of entries are ~j, so never as small as this.
constexpr int32_t kEmpty = INT32_MIN;

// The passes read the text, the buckets and the names in the order of the
// suffix array, which no cache predicts: they ask for each entry's data
// this many entries ahead (for the text of the induced passes, three times
// as far).
constexpr int32_t kAhead = 32;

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
struct Buckets {
  int32_t* bucket;
  const int32_t* count;
  int32_t k;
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
void starts_from_counts(const int32_t* count, int32_t* bucket, int32_t k = 256) {
  int32_t sum = 0;
  for (int32_t c = 0; c < k; ++c) {
    const int32_t size = count[c];
    bucket[c] = sum;
    sum += size;
  }
}

void ends_from_counts(const int32_t* count, int32_t* bucket, int32_t k = 256) {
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

// Calls visit(p) for each LMS position p, from the right. The types go 64
// positions at a time, bit k of a word standing for position top - k:
// suffix i is S when s[i] < s[i+1], or when s[i] == s[i+1] and suffix i+1
// is S, which is how a carry runs through an addition, so one addition
// types the word; the LMS positions are then its bits whose position
// below is L (for the lowest bit, in the next word down).
// visit_word(top, bits) takes the LMS positions of a word at a time.
template <class Char, class VisitWord>
void for_each_lms_word_from_right(const Char* s, int32_t n, VisitWord visit_word) {
  uint64_t carry = 0;  // whether the suffix above the word is S (n-1 is L)
  uint64_t pending = 0, pending_low_s = 0;  // the word above, not yet visited
  int32_t pending_top = 0, pending_width = 0;
  const auto visit_pending = [&] { visit_word(pending_top, pending); };
  for (int32_t top = n - 2; top >= 0; top -= 64) {
    const int32_t width = std::min(top + 1, 64);
    uint64_t less = 0, equal = 0;
    compare_with_next(s, top, width, less, equal);
    // (less | equal) + less + carry: bit k's carry out is the type of top - k.
    const uint64_t either = less | equal, partial = either + less, sum = partial + carry;
    const uint64_t overflow = uint64_t{partial < either} | uint64_t{sum < partial};
    const uint64_t is_s = ((sum ^ equal) >> 1) | overflow << 63;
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

// The passes need, for each entry j in the order of the suffix array, the
// character before its suffix, which no cache predicts. While the buckets
// mostly stay cached (the text's 256, or up to 2^19 names: faster than
// blocks on 2^18 to 2^19 names, and than blocks or the stream below on
// text's 2^17), asking for it a fixed distance ahead suffices. Reduced
// levels with more names than that go in one stream of three steps:
// kGathered entries ahead of the one placed, an entry gathers that
// character, a load that waits for no other, and fetches its bucket
// pointer; half as far ahead, an entry fetches the slot it will place
// into; then the entry is placed (a steadier mix of loads than blocks of
// gathering, then placing: 2-5% faster on 10^6 names). An entry that a
// placement writes after its gathering is read again.
constexpr int32_t kGathered = 96, kRing = 128;  // kRing: a power of two above kGathered
constexpr int32_t kCachedBuckets = 1 << 19;

// The stream of a pass with many names, over sa[0, n) forwards (Step 1)
// or backwards (Step -1): ask_text(t) asks for the text of an entry ahead
// of t; pass.before(v) is what entry v places (-1: nothing), bucket(info)
// its bucket pointer; pass.place(t, v, info) handles the entry v at t.
// Returns the pass (taken and returned by value, so that the compiler may
// keep its fields in registers).
template <int Step, class AskText, class Bucket, class Pass>
Pass stream_pass(int32_t* sa, int32_t n, AskText ask_text, Bucket bucket, Pass pass) {
  int32_t seen[kRing], info[kRing];
  const auto at = [n](int32_t u) { return Step > 0 ? u : n - 1 - u; };
  const auto gather_at = [&](int32_t u) {
    const int32_t t = at(u), r = u & (kRing - 1);
    ask_text(t);
    seen[r] = sa[t];
    info[r] = pass.before(seen[r]);
    if (info[r] >= 0) prefetch(bucket(info[r]));
  };
  const auto place_at = [&](int32_t u) {
    const int32_t half = (u + kGathered / 2) & (kRing - 1);
    if (u + kGathered / 2 < n && info[half] >= 0) prefetch(sa + *bucket(info[half]) - (Step < 0));
    const int32_t t = at(u), v = sa[t], r = u & (kRing - 1);
    pass.place(t, v, v == seen[r] ? info[r] : pass.before(v));
  };
  for (int32_t u = 0; u < std::min(kGathered, n); ++u) gather_at(u);
  int32_t u = 0;
  for (; u + kGathered < n; ++u) {
    gather_at(u + kGathered);
    place_at(u);
  }
  for (; u < n; ++u) place_at(u);
  return pass;
}

// A pass of induce_pass as stream_pass takes it.
template <class Gather, class Place>
struct InducePass {
  Gather gather;
  Place put;
  int32_t before(int32_t j) const { return gather(j); }
  void place(int32_t t, int32_t j, int32_t c) { put(t, j, c); }
};

// Scans sa[0, n) forwards (Step 1) or backwards (Step -1): gather(j) is
// the character before suffix j when the pass places suffix j-1, else -1;
// place(t, j, c) handles the entry j at t.
template <int Step, class Char, class Gather, class Place>
void induce_pass(const Char* s, int32_t* sa, int32_t n, const Buckets& b, Gather gather,
                 Place place) {
  if (sizeof(Char) == 1 || b.k <= kCachedBuckets) {
    for (int32_t u = 0; u < n; ++u) {
      const int32_t t = Step > 0 ? u : n - 1 - u;
      prefetch_entry(s, sa, n, t, Step);
      place(t, sa[t], gather(sa[t]));
    }
    return;
  }
  stream_pass<Step>(
      sa, n, [&](int32_t t) { prefetch_entry(s, sa, n, t, Step); },
      [&](int32_t c) { return b.bucket + c; }, InducePass<Gather, Place>{gather, place});
}

// Left-to-right pass: from the sorted entries, L-type suffixes go to the
// fronts of their buckets in order. An entry whose predecessor was placed
// becomes ~j, so that the right-to-left pass passes over it.
template <class Char>
void induce_l(const Char* s, int32_t* sa, int32_t n, const Buckets& b) {
  int32_t* head = b.bucket;
  sa[head[s[n - 1]]++] = n - 1;  // placed by the sentinel, which sorts first
  induce_pass<1>(
      s, sa, n, b,
      [&](int32_t j) {
        const int32_t p = j > 0 ? j : 1;
        const int32_t c = s[p - 1];
        return j > 0 && c >= s[p] ? c : -1;
      },
      // Without a branch, which would wait for the text: an entry that
      // places nothing writes itself back.
      [&](int32_t t, int32_t j, int32_t c) {
        const bool placing = c >= 0;
        int32_t* h = head + (placing ? c : 0);
        const int32_t q = *h;
        *h = q + placing;
        sa[placing ? q : t] = placing ? j - 1 : j;
        sa[t] = placing ? ~j : j;
      });
}

template <class Char>
int32_t before_s_type(const Char* s, int32_t j) {
  return j > 0 && s[j - 1] <= s[j] ? static_cast<int32_t>(s[j - 1]) : -1;
}

// Right-to-left pass that leaves the complete suffix array.
template <class Char>
void induce_s(const Char* s, int32_t* sa, int32_t n, const Buckets& b) {
  int32_t* tail = b.bucket;
  induce_pass<-1>(
      s, sa, n, b, [&](int32_t j) { return before_s_type(s, j); },
      [&](int32_t t, int32_t j, int32_t c) {
        if (j < 0) {
          sa[t] = ~j;
        } else if (c >= 0) {
          sa[--tail[c]] = j - 1;
        }
      });
}

// Right-to-left pass after which the only positive entries are the LMS
// suffixes, in the order of their LMS substrings: every other entry places
// its predecessor in one of the two passes and is then cleared.
template <class Char>
void induce_s_keeping_lms(const Char* s, int32_t* sa, int32_t n, const Buckets& b) {
  int32_t* tail = b.bucket;
  induce_pass<-1>(
      s, sa, n, b, [&](int32_t j) { return before_s_type(s, j); },
      [&](int32_t t, int32_t j, int32_t c) {
        if (c >= 0) {
          sa[--tail[c]] = j - 1;
          sa[t] = kEmpty;
        }
      });
}

// Sorts the LMS substrings by induced sorting and leaves their positions
// in order in sa[0, n1); returns n1.
template <class Char>
int32_t sort_lms_substrings(const Char* s, int32_t* sa, int32_t n, const Buckets& b) {
  std::fill(sa, sa + n, kEmpty);
  bucket_ends(s, n, b);
  int32_t n1 = 0;
  for_each_lms_from_right(s, n, [&](int32_t p) {
    sa[--b.bucket[s[p]]] = p;
    ++n1;
  });
  if (n1 == 0) return 0;
  bucket_starts(s, n, b);
  induce_l(s, sa, n, b);
  bucket_ends(s, n, b);
  induce_s_keeping_lms(s, sa, n, b);
  int32_t kept = 0;
  for (int32_t i = 0; i < n; ++i)
    if (sa[i] > 0) sa[kept++] = sa[i];
  return kept;
}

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

bool sort_suffixes(int32_t* s, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                   size_t heap_limit, bool counted = false);

// Whether a bucket table of k entries fits in the free room or the heap
// allowance of a string of n.
bool table_fits(int32_t n, int32_t k, int32_t cap, size_t heap_limit) {
  const auto table = static_cast<size_t>(k);
  return static_cast<size_t>(cap - n) >= table || heap_limit / sizeof(int32_t) >= table;
}

// Whether the reduced string of n names below k is sorted by prefix
// doubling instead of induced sorting: when more than a sixth of the names
// are unique (one grouping by name, then a few rounds finish what induced
// sorting would take several levels for, unless long repeats keep the
// groups large: see sort_by_doubling; below a sixth, doubling is slower on
// text), or when no bucket table fits.
bool sorts_by_doubling(int32_t n, int32_t k, int32_t cap, size_t heap_limit) {
  return k > n / 6 || !table_fits(n, k, cap, heap_limit);
}

bool sort_by_doubling(int32_t* rank, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                      size_t heap_limit);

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
  const bool doubling = names < n1 && sorts_by_doubling(n1, names, cap - n1, heap_limit);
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

// Prefix doubling's entries of sa that are positions carry in bit 30
// (free: reduced strings are at most half of a block of below 2^31) whether
// they are the last of their group, so that the rounds find the groups and
// the groups of one without reading ranks.
constexpr int32_t kLast = 1 << 30;

// Puts each suffix i in the group of its rank (the last index of its
// group) without a table of group starts: the last slot of each group
// counts its members first. A group of one is finished and keeps -1, a run
// of one finished entry; a larger group fills from its first slot while
// its last slot counts down the members still to come, shifted by one so
// as not to read as finished, until its last member marked kLast.
void group_by_rank(const int32_t* rank, int32_t* sa, int32_t n) {
  std::fill(sa, sa + n, 0);
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch(sa + rank[i + kAhead]);
    --sa[rank[i]];
  }
  for (int32_t t = 0; t < n; ++t)
    if (sa[t] < -1) --sa[t];
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch(sa + rank[i + kAhead]);
    const int32_t end = rank[i], count = sa[end];
    if (count == -1) continue;
    const int32_t to_come = -count - 1;
    if (to_come > 1) sa[end] = count + 1;
    sa[end - to_come + 1] = to_come > 1 ? i : i | kLast;
  }
}

// As group_by_rank, with the heap for a bit per rank value: set for the
// ranks in use, the group ends, a table that stays in the cache where the
// counts in sa would not. Each group's last slot then holds where its next
// member goes (a group of one is -1, finished). Returns false when the
// bits do not fit.
bool group_by_rank_bits(const int32_t* rank, int32_t* sa, int32_t n, size_t heap_limit) {
  const size_t words = static_cast<size_t>(n) / 64 + 1;
  if (words * sizeof(uint64_t) > heap_limit) return false;
  const std::unique_ptr<uint64_t[]> owned(new (std::nothrow) uint64_t[words]());
  uint64_t* ends = owned.get();
  if (ends == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) ends[rank[i] >> 6] |= uint64_t{1} << (rank[i] & 63);
  int32_t start = 0;
  for (size_t w = 0; w < words; ++w)
    for (uint64_t bits = ends[w]; bits != 0; bits &= bits - 1) {
      const auto end = static_cast<int32_t>(w * 64) + std::countr_zero(bits);
      sa[end] = end == start ? -1 : start;
      start = end + 1;
    }
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch(sa + rank[i + kAhead]);
    const int32_t end = rank[i], next = sa[end];
    if (next < 0) continue;
    if (next == end) {
      sa[end] = i | kLast;
    } else {
      sa[next] = i;
      sa[end] = next + 1;
    }
  }
  return true;
}

// How many of the windows of kWindow characters at kSamples evenly spread
// positions of s occur again elsewhere: the share of s in long repeats.
// One pass of a rolling hash over s, looked up in a table of the samples'.
constexpr int32_t kWindow = 32, kSamples = 64;

int32_t repeated_samples(const int32_t* s, int32_t n) {
  if (n < 4 * kWindow) return 0;
  constexpr uint64_t base = 0x9E3779B97F4A7C15u;
  uint64_t top = 1;  // base^(kWindow - 1), to take the leaving character out
  for (int32_t w = 1; w < kWindow; ++w) top *= base;
  struct Sample {
    uint64_t hash;
    int32_t seen;
  };
  constexpr int32_t slots = 2 * kSamples;
  Sample table[slots] = {};
  const auto slot_of = [&](uint64_t hash) {
    int32_t at = static_cast<int32_t>(hash >> 57);
    while (table[at].seen != 0 && table[at].hash != hash) at = (at + 1) % slots;
    return at;
  };
  const auto window_hash = [&](int32_t i) {
    uint64_t hash = 0;
    for (int32_t w = 0; w < kWindow; ++w) hash = hash * base + static_cast<uint32_t>(s[i + w]);
    return hash;
  };
  const int32_t last = n - kWindow;
  for (int32_t k = 0; k < kSamples; ++k) {
    const uint64_t hash = window_hash(static_cast<int32_t>(int64_t{last} * k / kSamples));
    table[slot_of(hash)] = {hash, -1};  // -1: not yet found in the pass
  }
  // Most windows are no sample: a filter of 4096 bits, one per top 12
  // bits of the samples' hashes, turns them away without probing.
  uint64_t filter[64] = {};
  for (const Sample& sample : table)
    if (sample.seen != 0) filter[sample.hash >> 58] |= uint64_t{1} << (sample.hash >> 52 & 63);
  uint64_t hash = window_hash(0);
  for (int32_t i = 0;; ++i) {
    if ((filter[hash >> 58] >> (hash >> 52 & 63) & 1) != 0) {
      Sample& sample = table[slot_of(hash)];
      if (sample.seen != 0) sample.seen = sample.seen < 0 ? 1 : 2;
    }
    if (i == last) break;
    hash = (hash - top * static_cast<uint32_t>(s[i])) * base + static_cast<uint32_t>(s[i + kWindow]);
  }
  int32_t repeated = 0;
  for (const Sample& sample : table) repeated += sample.seen == 2;
  return repeated;
}

// Groups up to this size are sorted as (key, position) pairs.
constexpr int32_t kPairs = 2048;

// The rounds keep only the members of unfinished groups, packed at the
// start of a list, each group's last marked kLast: a finished suffix's rank
// is its place in the end, and the rest of the list is not needed again.
// Moves the members of groups of more than one in sa[0, n) (a finished
// entry being a run of -x or a position marked kLast alone) to its start;
// returns their number.
int32_t pack_unsorted(int32_t* sa, int32_t n) {
  int32_t w = 0;
  for (int32_t t = 0; t < n;) {
    const int32_t x = sa[t];
    if (x < 0) {
      t -= x;
    } else if ((x & kLast) != 0) {
      ++t;
    } else {
      do sa[w++] = sa[t];
      while ((sa[t++] & kLast) == 0);
    }
  }
  return w;
}

// Sorts distinct numbers: quicksort whose partition (Lomuto's) moves
// every element without a branch on it, which keys in random order would
// mispredict; the short parts by counting, and the library's sort should
// the pivots keep splitting badly.
void sort_distinct(uint64_t* a, int32_t size) {
  auto depth = 2 * static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(size)));
  for (; size > 16; --depth) {
    if (depth == 0) {
      std::sort(a, a + size);
      return;
    }
    const int32_t middle = size / 2, last = size - 1;
    if (a[middle] < a[0]) std::swap(a[middle], a[0]);
    if (a[last] < a[middle]) std::swap(a[last], a[middle]);
    if (a[middle] < a[0]) std::swap(a[middle], a[0]);
    std::swap(a[middle], a[last]);  // the median of three as pivot, at the end
    const uint64_t pivot = a[last];
    int32_t below = 0;
    for (int32_t j = 0; j < last; ++j) {
      const uint64_t x = a[j];
      a[j] = a[below];
      a[below] = x;
      below += x < pivot;
    }
    std::swap(a[below], a[last]);
    // The shorter part by recursion, the longer in the loop.
    if (below < last - below) {
      sort_distinct(a, below);
      a += below + 1;
      size = last - below;
    } else {
      sort_distinct(a + below + 1, last - below);
      size = below;
    }
  }
  if (size == 2) {  // the commonest
    const uint64_t x = a[0], y = a[1];
    a[0] = std::min(x, y);
    a[1] = std::max(x, y);
    return;
  }
  // Each goes to its place, the count of those below it: no branch on them.
  uint64_t copy[16];
  std::copy(a, a + size, copy);
  for (int32_t u = 0; u < size; ++u) {
    int32_t place = 0;
    for (int32_t v = 0; v < size; ++v) place += copy[v] < copy[u];
    a[place] = copy[u];
  }
}

// Each subgroup [first, u] of a sorted group whose members start at sorted
// place `start` takes start + u as rank (but the last, whose rank stays
// `end`), and goes back to the list at out if it has more than one member.
template <class Member>
int32_t* emit_subgroup(int32_t* rank, int32_t start, int32_t end, int32_t first, int32_t u,
                       int32_t* out, Member member) {
  if (start + u != end)
    for (int32_t x = first; x <= u; ++x) rank[member(x)] = start + u;
  if (u > first) {
    for (int32_t x = first; x < u; ++x) *out++ = member(x);
    *out++ = member(u) | kLast;
  }
  return out;
}

// Refines the group of the `size` members at `list`, each ranked `end`
// (the last sorted place of the group), by the rank h further on: the
// keys read once into `pairs` above the positions and sorted as numbers
// (unless in order already, as a group that did not split often is);
// with no room for pairs, in place by the key (as each subgroup's end is
// marked before any rank is written: the keys may be the ranks that
// change). The subgroups left go back to the list at `out`, at most
// `list`; returns where it goes on. Asks for the ranks of the list's
// entries kAhead on, up to `left` entries from `list`.
int32_t* refine_listed_group(int32_t* rank, int32_t n, int64_t h, int32_t* list, int32_t size,
                             int32_t end, int32_t left, int32_t* out, uint64_t* pairs) {
  const auto key = [&](int32_t p) { return p < n - h ? rank[p + h] : -1; };
  const int32_t start = end - size + 1;
  if (pairs == nullptr) {
    list[size - 1] &= ~kLast;
    std::sort(list, list + size, [&](int32_t p, int32_t q) { return key(p) < key(q); });
    for (int32_t u = 0; u + 1 < size; ++u)
      if (key(list[u]) != key(list[u + 1])) list[u] |= kLast;
    list[size - 1] |= kLast;
    const auto member = [&](int32_t x) { return list[x] & ~kLast; };
    for (int32_t u = 0, first = 0; u < size; ++u) {
      if ((list[u] & kLast) == 0) continue;
      out = emit_subgroup(rank, start, end, first, u, out, member);
      first = u + 1;
    }
    return out;
  }
  for (int32_t u = 0; u < size; ++u) {
    if (u + kAhead < left) {
      const int32_t q = list[u + kAhead] & ~kLast;
      prefetch(rank + q);
      if (q < n - h) prefetch(rank + q + h);
    }
    const int32_t p = list[u] & ~kLast;
    pairs[u] = uint64_t{static_cast<uint32_t>(key(p) + 1)} << 32 | static_cast<uint32_t>(p);
  }
  if (!std::is_sorted(pairs, pairs + size)) sort_distinct(pairs, size);
  const auto member = [&](int32_t x) { return static_cast<int32_t>(pairs[x] & 0xFFFFFFFFu); };
  for (int32_t u = 0, first = 0; u < size; ++u) {
    if (u + 1 < size && pairs[u] >> 32 == pairs[u + 1] >> 32) continue;
    out = emit_subgroup(rank, start, end, first, u, out, member);
    first = u + 1;
  }
  return out;
}

// Prefix doubling (Larsson and Sadakane) in sa and the string itself,
// whose characters are the ranks: each the last index of the group of
// suffixes sharing their first character. Groups of suffixes sharing their
// first h characters are refined by the rank h further on; only the
// unfinished groups take part, packed in a list, each ending at its entry
// marked kLast.
//
// Long repeats would keep groups large for as many rounds as the repeats
// take doublings, so a string of k names (up to seven eighths of n: more
// unique names leave less room for repeats) that shows them over most of
// it (over a third of it when at most a third of the names are unique:
// doubling has fewer of them to gain from there) goes to induced sorting
// instead, its ranks renamed 0, 1, ... in sa first, when the table fits.
// Returns false only when that fails.
bool defers_to_induced_sorting(const int32_t* rank, int32_t n, int32_t k, int32_t cap,
                               size_t heap_limit) {
  if (k > n - n / 8 || !table_fits(n, k, cap, heap_limit)) return false;
  return repeated_samples(rank, n) > (k > n / 3 ? kSamples / 2 : kSamples / 3);
}

// Renames the ranks of rank (below n) 0, 1, ... in their order, with
// sa[0, n) as scratch: the names induced sorting takes.
void rename_ranks(int32_t* rank, int32_t* sa, int32_t n) {
  std::fill(sa, sa + n, 0);
  for (int32_t i = 0; i < n; ++i) sa[rank[i]] = 1;
  for (int32_t r = 0, name = 0; r < n; ++r)
    if (sa[r] != 0) sa[r] = name++;
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch(sa + rank[i + kAhead]);
    rank[i] = sa[rank[i]];
  }
}

void refine_groups(int32_t* rank, int32_t* list, int32_t m, int32_t n, size_t heap_limit);

bool sort_by_doubling(int32_t* rank, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                      size_t heap_limit) {
  if (defers_to_induced_sorting(rank, n, k, cap, heap_limit)) {
    rename_ranks(rank, sa, n);
    return sort_suffixes(rank, sa, n, k, cap, heap_limit);
  }
  if (!group_by_rank_bits(rank, sa, n, heap_limit)) group_by_rank(rank, sa, n);
  refine_groups(rank, sa, pack_unsorted(sa, n), n, heap_limit);
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch(sa + rank[i + kAhead]);
    sa[rank[i]] = i;
  }
  return true;
}

// The rounds of prefix doubling of a string of n, from the m members of
// its unfinished groups in `list`; leaves rank the inverse of the suffix
// array. Groups too large for the pairs on the stack take them from the
// heap, within the limit, or are sorted in place.
void refine_groups(int32_t* rank, int32_t* list, int32_t m, int32_t n, size_t heap_limit) {
  uint64_t stack_pairs[kPairs];
  std::unique_ptr<uint64_t[]> heap_pairs;
  int32_t heap_size = 0;
  const auto pairs_for = [&](int32_t size) -> uint64_t* {
    if (size <= kPairs) return stack_pairs;
    if (size <= heap_size) return heap_pairs.get();
    if (static_cast<size_t>(size) > heap_limit / sizeof(uint64_t)) return nullptr;
    heap_pairs.reset(new (std::nothrow) uint64_t[static_cast<size_t>(size)]);
    heap_size = heap_pairs != nullptr ? size : 0;
    return heap_pairs.get();
  };
  for (int64_t h = 1; m > 0; h *= 2) {
    int32_t* out = list;
    for (int32_t t = 0; t < m;) {
      int32_t last = t;
      while ((list[last] & kLast) == 0) ++last;
      const int32_t size = last - t + 1;
      out = refine_listed_group(rank, n, h, list + t, size, rank[list[t] & ~kLast], m - t, out,
                                pairs_for(size));
      t = last + 1;
    }
    m = static_cast<int32_t>(out - list);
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

bool sort_suffixes(int32_t* s, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                   size_t heap_limit, bool counted);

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

int32_t sort_and_name_lms_substrings(const int32_t* s, int32_t* sa, int32_t n, int32_t* pair,
                                     const int32_t* count, int32_t k, int32_t& names);
template <class Char>
bool sort_named_lms_suffixes(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t names,
                             int32_t cap, size_t heap_limit);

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
  int32_t* const given = counted_at_top && room >= 3 * table ? sa + cap - k : nullptr;
  const auto acquire_buckets = [&]() -> Buckets {
    int32_t* bucket = acquire(tables, tables == 2);
    return {bucket, tables == 2 && bucket != nullptr ? bucket + k : nullptr, k};
  };
  int32_t n1 = 0;
  const int32_t* kept_count = nullptr;
  if (tables == 2) {
    const bool counted = fit(3);
    int32_t* pair = given != nullptr ? acquire(2, false) : acquire(counted ? 3 : 2, counted);
    if (pair == nullptr) return false;
    const int32_t* count = given != nullptr ? given : counted ? pair + 2 * k : nullptr;
    int32_t names = 0;
    n1 = sort_and_name_lms_substrings(s, sa, n, pair, count, k, names);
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
  const Buckets b = kept_count != nullptr ? Buckets{sa + n, kept_count, k} : acquire_buckets();
  if (b.bucket == nullptr) return false;
  if (n1 > 0) place_sorted_lms(s, sa, n, n1, b);
  bucket_starts(s, n, b);
  induce_l(s, sa, n, b);
  bucket_ends(s, n, b);
  induce_s(s, sa, n, b);
  return true;
}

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
constexpr int32_t kDoneFlagged = INT32_MAX;

inline int32_t unflagged(int32_t v) { return v < 0 ? ~v : v; }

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
// measured an eighth slower on text and binaries.)
void induce_l_naming(const uint8_t* s, int32_t* sa, int32_t n, const int32_t* count,
                     const int32_t* lms_count, int32_t* l_end) {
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
int32_t induce_s_naming(const uint8_t* s, int32_t* sa, int32_t n, const int32_t* count,
                        const int32_t* l_end) {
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

// From the n1 flagged LMS suffixes in order in sa[n - n1, n), writes the
// string of their names, in text order, over them, as sort_reduced_string
// takes it. Each LMS position p names itself in sa[p / 2] (they are at
// least 2 apart, and below n - n1), in slots emptied first; the names then
// pack from the right, in text order, over the sorted entries, all read
// by then. (Emptying and scanning the n / 2 slots costs less than finding
// the LMS positions again from the text: a fifth to a quarter less time.)
// If count is not null, each name's count goes to count[name], between the
// slots and the sorted entries: the next level need not count its string.
void gather_names(int32_t* sa, int32_t n, int32_t n1, int32_t names, int32_t* count) {
  const int32_t* sorted = sa + n - n1;
  std::fill(sa, sa + n / 2, kEmpty);
  int32_t name = names, last = n1;  // where the name on the right starts
  for (int32_t k = n1 - 1; k >= 0; --k) {
    if (k >= kAhead) prefetch(sa + (unflagged(sorted[k - kAhead]) >> 1));
    const int32_t v = sorted[k];
    if (v < 0) {  // the last of its name
      if (count != nullptr && name < names) count[name] = last - k;
      --name;
      last = k;
    }
    sa[unflagged(v) >> 1] = name;
  }
  if (count != nullptr) count[0] = last + 1;
  for (int32_t t = n / 2 - 1, w = n; w > n - n1; --t) {
    const int32_t x = sa[t];
    sa[w - 1] = x;  // above n / 2: no slot
    w -= x != kEmpty;
  }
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
template <class Char>
bool sort_named_by_doubling(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t names,
                            int32_t cap, size_t heap_limit) {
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
  if (defers_to_induced_sorting(rank, n1, names, cap - n1, heap_limit)) {
    int32_t* reduced = sa + cap - n1;
    std::copy(rank, rank + n1, reduced);
    rename_ranks(reduced, sa, n1);
    return sort_reduced_string(s, sa, n, n1, names, false, cap, heap_limit);
  }
  refine_groups(rank, order + listed, n1 - listed, n1, heap_limit);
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

// From the n1 flagged LMS suffixes in order in sa[n - n1, n), with `names`
// different keys, as the passes that sort and name them leave them: leaves
// the LMS positions in the order of their suffixes in sa[0, n1), with
// sa[n, cap) as further room.
template <class Char>
bool sort_named_lms_suffixes(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t names,
                             int32_t cap, size_t heap_limit) {
  if (names < n1 && sorts_by_doubling(n1, names, cap - n1, heap_limit))
    return sort_named_by_doubling(s, sa, n, n1, names, cap, heap_limit);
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

int32_t induce_transform(const uint8_t* s, int32_t* sa, int32_t n, const int32_t* count,
                         const int32_t* lms_count) {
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

// Reduced levels name their LMS substrings in the two passes that sort
// them, as the text level does (see there), with one table of pairs: for
// each name c, its bucket pointer at pair[2c] and at pair[2c + 1] the group
// that last placed a suffix in its bucket, both in one cache line. The
// counts come from `count`, or from the string again when it is null.
struct NamingBuckets {
  int32_t* pair;
  const int32_t* count;
  int32_t k;
};

// Sets the pointers to the buckets' starts (or ends) and no group.
void pair_pointers(const int32_t* s, int32_t n, const NamingBuckets& b, bool ends) {
  int32_t* pair = b.pair;
  if (b.count == nullptr) {
    for (int32_t c = 0; c < b.k; ++c) pair[2 * c] = 0;
    for (int32_t i = 0; i < n; ++i) ++pair[2 * s[i]];
  }
  for (int32_t c = 0, sum = 0; c < b.k; ++c) {
    const int32_t size = b.count != nullptr ? b.count[c] : pair[2 * c];
    pair[2 * c] = ends ? sum + size : sum;
    pair[2 * c + 1] = -1;
    sum += size;
  }
}

// Bit 30 (free: a reduced string is shorter than 2^30) marks an entry
// that the right-to-left naming pass placed, S-type.
constexpr int32_t kSType = 1 << 30;

// The position of an entry of the naming passes, flagged, S-type or both;
// out of range for a marker.
inline int32_t named_position(int32_t v) { return unflagged(v) & ~kSType; }

// Puts the LMS suffixes at the ends of their buckets, the leftmost of each
// bucket flagged, and empties every other entry; returns their number.
// Each LMS position waits in a ring while its bucket pointer, then its
// slot, is fetched: kSeedRing of them, in the order they come.
constexpr int32_t kSeedRing = 64;

int32_t place_named_seeds(const int32_t* s, int32_t* sa, int32_t n, const NamingBuckets& b) {
  int32_t* pair = b.pair;
  std::fill(sa, sa + n, kEmpty);
  pair_pointers(s, n, b, true);
  for (int32_t c = 0; c < b.k; ++c) pair[2 * c + 1] = pair[2 * c];
  int32_t ring[kSeedRing];
  int32_t n1 = 0;
  const auto place = [&](int32_t p) { sa[--pair[2 * s[p]]] = p; };
  for_each_lms_from_right(s, n, [&](int32_t p) {
    prefetch(pair + 2 * s[p]);
    int32_t& oldest = ring[n1 % kSeedRing];
    if (n1 >= kSeedRing / 2) {
      const int32_t half = ring[(n1 - kSeedRing / 2) % kSeedRing];
      prefetch(sa + pair[2 * s[half]] - 1);
    }
    if (n1 >= kSeedRing) place(oldest);
    oldest = p;
    ++n1;
  });
  for (int32_t i = std::max(n1 - kSeedRing, 0); i < n1; ++i) place(ring[i % kSeedRing]);
  for (int32_t c = 0; c < b.k; ++c)
    if (pair[2 * c] < pair[2 * c + 1]) sa[pair[2 * c]] = ~sa[pair[2 * c]];
  return n1;
}

// Asks for the text before the suffix of entry sa[at] of a naming pass.
// Always inlined: a call to it, which has no effect the compiler counts,
// may be dropped.
[[gnu::always_inline]] inline void prefetch_named(const int32_t* s, const int32_t* sa, int32_t n,
                                                  int32_t at) {
  if (static_cast<uint32_t>(at) >= static_cast<uint32_t>(n)) return;
  const uint32_t p = static_cast<uint32_t>(named_position(sa[at])) - 1;
  if (p < static_cast<uint32_t>(n)) prefetch(s + p);
}

// Scans sa[0, n) forwards (Step 1) or backwards (Step -1) as induce_pass
// does, for a naming pass: pass.before(v) is -1 when entry v places
// nothing, else twice the name before its suffix, plus a bit;
// pass.place(t, v, info) handles the entry v at t. With many names, in
// the stream of induce_pass. Returns the pass, with what it counted (taken
// and returned by value, and the function kept apart, so that the compiler
// may keep its fields in registers).
template <int Step, class Pass>
[[gnu::noinline]] Pass named_pass(const int32_t* s, int32_t* sa, int32_t n, const NamingBuckets& b, Pass pass) {
  if (b.k <= kCachedBuckets) {
    for (int32_t u = 0; u < n; ++u) {
      const int32_t t = Step > 0 ? u : n - 1 - u;
      prefetch_named(s, sa, n, t + Step * 3 * kAhead);
      const int32_t v = sa[t];
      pass.place(t, v, pass.before(v));
    }
    return pass;
  }
  return stream_pass<Step>(
      sa, n, [&](int32_t t) { prefetch_named(s, sa, n, t + Step * 3 * kAhead); },
      [&](int32_t info) { return b.pair + (info & ~1); }, pass);
}

// As induce_l_naming, over the whole array (its empty entries passed over).
struct NamingL {
  const int32_t* s;
  int32_t* sa;
  int32_t* pair;
  int32_t group;

  int32_t before(int32_t v) const {
    const int32_t j = unflagged(v);
    return v != kEmpty && j > 0 && s[j - 1] >= s[j] ? 2 * s[j - 1] : -1;
  }
  void place(int32_t t, int32_t v, int32_t info) {
    if (v == kEmpty) return;
    group += v < 0;
    if (info < 0) return;
    const int32_t j = unflagged(v);
    int32_t* bucket = pair + info;
    const bool differs = bucket[1] != group;
    bucket[1] = group;
    sa[bucket[0]++] = differs ? ~(j - 1) : j - 1;
    sa[t] = v < 0 ? kDoneFlagged : kEmpty;
  }
};

void induce_l_named(const int32_t* s, int32_t* sa, int32_t n, const NamingBuckets& b) {
  int32_t* pair = b.pair;
  pair_pointers(s, n, b, false);
  pair[2 * s[n - 1] + 1] = 0;
  sa[pair[2 * s[n - 1]]++] = ~(n - 1);
  named_pass<1>(s, sa, n, b, NamingL{s, sa, pair, 0});
}

// As induce_s_naming, but an S-type entry is flagged when its key differs
// from that of the entry on its right, the one placed before it in its
// bucket, which is known when it is placed. Between an L-type entry and
// the entry on its right, keys differ when the right one is flagged or
// S-type (then their types differ). Moves the LMS suffixes in order to
// sa[n - n1, n), each flagged when its key differs from that of the next,
// and counts the names.
struct NamingS {
  const int32_t* s;
  int32_t* sa;
  int32_t* pair;
  int32_t group, last_lms, top, names;
  // Whether keys differ between an L-type entry here and the entry scanned.
  bool boundary_if_l;

  int32_t before(int32_t v) const {
    const int32_t j = named_position(v);
    if (v == kEmpty || v == kDoneFlagged || j == 0) return -1;
    return 2 * s[j - 1] + (s[j - 1] > s[j]);  // plus one for an LMS suffix
  }
  void place(int32_t, int32_t v, int32_t info) {
    if (v == kEmpty || v == kDoneFlagged) {
      group += boundary_if_l;
      boundary_if_l = v == kDoneFlagged;
      return;
    }
    const bool flagged = v < 0, s_type = (unflagged(v) & kSType) != 0;
    group += s_type ? flagged : boundary_if_l;
    boundary_if_l = s_type || flagged;
    if (info < 0) return;
    const int32_t j = named_position(v);
    if ((info & 1) != 0) {  // LMS; the slots from t up are all scanned
      const bool differs = group != last_lms;
      sa[--top] = differs ? ~j : j;
      names += differs;
      last_lms = group;
      return;
    }
    int32_t* bucket = pair + info;
    const bool differs = bucket[1] != group;
    bucket[1] = group;
    const int32_t entry = (j - 1) | kSType;
    sa[--bucket[0]] = differs ? ~entry : entry;
  }
};

// Returns the number of names.
int32_t induce_s_named(const int32_t* s, int32_t* sa, int32_t n, const NamingBuckets& b) {
  pair_pointers(s, n, b, true);
  return named_pass<-1>(s, sa, n, b, NamingS{s, sa, b.pair, 0, -1, n, 0, true}).names;
}

// Sorts the LMS substrings of the reduced string s (names below k) and
// names them in the same passes, with the table of 2k entries `pair` and
// the counts, if not null; leaves the LMS suffixes as sort_named_lms_suffixes
// takes them, sets `names` and returns n1.
int32_t sort_and_name_lms_substrings(const int32_t* s, int32_t* sa, int32_t n, int32_t* pair,
                                     const int32_t* count, int32_t k, int32_t& names) {
  const NamingBuckets b{pair, count, k};
  const int32_t n1 = place_named_seeds(s, sa, n, b);
  if (n1 == 0) return 0;
  induce_l_named(s, sa, n, b);
  names = induce_s_named(s, sa, n, b);
  return n1;
}

// Naming the text level's LMS substrings by hashing their keys. A key
// packs the first 7 (character, type) pairs of a substring, up to and
// including the next LMS position, 9 bits each, (c, L) below (c, S), zero
// past its end, above a last bit set when the substring goes on: keys
// order the substrings as induced sorting does, and two substrings that
// agree up to the end of the shorter end there both. Text and many of its
// kind have few different keys, so a table of those, sorted, names them,
// and one scatter puts the LMS positions in order: no pass over the whole
// suffix array. Keys that go on are told apart 7 pairs at a time.
//
// Room in the work array, in int32 slots: the key's table index of each
// LMS position in [0, n1), up to 3n/8 of them; the types in [n/2 - 2w,
// n/2); the table, 3 slots an entry (key, count), in [n/2, n/2 + n/8); the
// sorted positions in [n - n1, n), where the passes leave them.
constexpr int32_t kHashedNamingMin = 4096;

inline uint64_t load_u64(const int32_t* a, int64_t i) {
  uint64_t v;
  std::memcpy(&v, a + 2 * i, 8);
  return v;
}

inline void store_u64(int32_t* a, int64_t i, uint64_t v) { std::memcpy(a + 2 * i, &v, 8); }

// Types as for_each_lms_from_right finds them, kept: word j + 1 of `types`
// (64-bit words in pairs of slots) has bit k for position n - 2 - 64j - k,
// 1 for S; word 0, for n - 1 (L) and past it, is zero, and the bits below
// position 0 are ones, so that it is not LMS.
struct TypeWords {
  int32_t* words;
  int32_t n;
  uint64_t word(int64_t j) const { return load_u64(words, j); }
  // The type of position i, 0 <= i < n.
  bool is_s(int64_t i) const {
    const int64_t r = int64_t{n} - 2 - i + 64;
    return (word(r >> 6) >> (r & 63)) & 1;
  }
  // Bits 6 .. 0: the types of p .. p + 6.
  uint64_t seven_from(int32_t p) const {
    const int64_t q = int64_t{n} - 8 - p + 64;
    const int64_t b = q & 63;
    uint64_t t = word(q >> 6) >> b;
    if (b != 0) t |= word((q >> 6) + 1) << (64 - b);
    return t & 0x7F;
  }
  // The LMS positions of word j (j >= 1), bit k for n - 2 - 64(j-1) - k.
  uint64_t lms_bits(int64_t j) const {
    const uint64_t w = word(j);
    return w & ~(w >> 1 | word(j + 1) << 63);
  }
};

// Computes words [from, to) of the types, carry the type of the position
// above word `from` (1 for S).
void compute_types(const uint8_t* s, int32_t n, int32_t* words, int64_t from, int64_t to,
                   uint64_t& carry) {
  for (int64_t j = from; j < to; ++j) {
    const int32_t top = static_cast<int32_t>(int64_t{n} - 2 - 64 * (j - 1));
    const int32_t width = std::min(top + 1, 64);
    uint64_t less = 0, equal = 0;
    compare_with_next(s, top, width, less, equal);
    const uint64_t either = less | equal, partial = either + less, sum = partial + carry;
    const uint64_t overflow = uint64_t{partial < either} | uint64_t{sum < partial};
    uint64_t is_s = ((sum ^ equal) >> 1) | overflow << 63;
    if (width < 64) is_s |= ~uint64_t{0} << width;
    store_u64(words, j, is_s);
    carry = is_s >> 63;
  }
}

// The key of the substring at p from its pairs p .. p + 6, `length` pairs
// long (to the next LMS position, or the sentinel, inclusive).
inline uint64_t first_key(const uint8_t* s, int32_t n, const TypeWords& types, int32_t p,
                          int32_t length) {
  uint64_t x = 0;
  if (p <= n - 8) {
    std::memcpy(&x, s + p, 8);
  } else {
    std::memcpy(&x, s + p, static_cast<size_t>(n - p));
  }
  if constexpr (std::endian::native == std::endian::little) {  // s[p] to the top byte
    x = (x & 0x00FF00FF00FF00FFu) << 8 | ((x >> 8) & 0x00FF00FF00FF00FFu);
    x = (x & 0x0000FFFF0000FFFFu) << 16 | ((x >> 16) & 0x0000FFFF0000FFFFu);
    x = x << 32 | x >> 32;
  }
  // Character k (byte 7 - k of x) to bits 56 - 9k .. 63 - 9k: each moved
  // right by k, by 4, 2 and 1 (the fields never overlap).
  uint64_t y = x & ~uint64_t{255};
  y = (y & 0xFFFFFFFF00000000u) | ((y & 0x00000000FFFFFF00u) >> 4);
  y = (y & 0xFFFF00000FFFF000u) | ((y & 0x0000FFFF00000FF0u) >> 2);
  y = (y & 0xFF003FC00FF003FCu) | ((y & 0x00FF003FC00FF000u) >> 1);
  // The type of p + k (bit 6 - k) to bit 55 - 9k, by one multiplication
  // (the products of different bits never meet).
  const uint64_t t = (types.seven_from(p) * 0x0002020202020202u) & 0x0080402010080402u;
  const int32_t kept = std::min(length, 7);
  return ((y | t) & ~uint64_t{0} << (1 + 9 * (7 - kept))) | uint64_t{length > 7};
}

// The key of pairs p + o .. p + o + 6 of the substring at p, which goes on
// past p + o - 1.
uint64_t key_from(const uint8_t* s, int32_t n, const TypeWords& types, int32_t p, int64_t o) {
  uint64_t key = 0;
  for (int32_t k = 0; k < 7; ++k) {
    const int64_t i = p + o + k;
    if (i == n) return key;  // the sentinel, pair 0
    const bool is_s = types.is_s(i);
    key |= (uint64_t{s[i]} << 1 | uint64_t{is_s}) << (55 - 9 * k);
    if (is_s && !types.is_s(i - 1)) return key;
  }
  return key | 1;
}

// Sorts pos[0, m) by the keys in keys[0, m) (64-bit, in slot pairs), most
// significant differing byte first (American flag sort).
void sort_by_keys(int32_t* keys, int32_t* pos, int32_t m) {
  if (m < 24) {
    for (int32_t i = 1; i < m; ++i) {
      const uint64_t k = load_u64(keys, i);
      const int32_t p = pos[i];
      int32_t j = i;
      for (; j > 0 && load_u64(keys, j - 1) > k; --j) {
        store_u64(keys, j, load_u64(keys, j - 1));
        pos[j] = pos[j - 1];
      }
      store_u64(keys, j, k);
      pos[j] = p;
    }
    return;
  }
  const uint64_t first = load_u64(keys, 0);
  uint64_t differ = 0;
  for (int32_t i = 1; i < m; ++i) differ |= load_u64(keys, i) ^ first;
  if (differ == 0) return;
  const int shift = std::max(0, 63 - std::countl_zero(differ) - 7);
  const auto digit = [shift](uint64_t k) { return static_cast<int32_t>((k >> shift) & 255); };
  int32_t next[256] = {}, end[256];
  for (int32_t i = 0; i < m; ++i) ++next[digit(load_u64(keys, i))];
  for (int32_t d = 0, sum = 0; d < 256; ++d) {
    sum += next[d];
    end[d] = sum;
    next[d] = sum - next[d];
  }
  for (int32_t d = 0; d < 256; ++d) {
    while (next[d] < end[d]) {
      uint64_t k = load_u64(keys, next[d]);
      int32_t p = pos[next[d]];
      for (int32_t e = digit(k); e != d; e = digit(k)) {
        const uint64_t k2 = load_u64(keys, next[e]);
        store_u64(keys, next[e], k);
        k = k2;
        std::swap(p, pos[next[e]]);
        ++next[e];
      }
      store_u64(keys, next[d], k);
      pos[next[d]++] = p;
    }
  }
  if (shift == 0) return;
  for (int32_t d = 0, start = 0; d < 256; start = end[d++])
    if (end[d] - start > 1) sort_by_keys(keys + 2 * start, pos + start, end[d] - start);
}

// Orders sa[g, h), LMS substrings whose keys agree and go on, flagging the
// last of each run of equal substrings, with keys[0, 2(h - g)) as room.
// Rounds go 7 pairs further each time over the runs still tied: a run's
// first key 0 marks it done. Returns the number of runs less one.
int32_t split_long_keys(const uint8_t* s, int32_t n, const TypeWords& types, int32_t* sa,
                        int32_t g, int32_t h, int32_t* keys) {
  int32_t more = 0;
  store_u64(keys, 0, 1);
  for (int64_t o = 7;; o += 7) {
    bool tied = false;
    for (int32_t a = g; a < h;) {
      int32_t b = a;
      while (sa[b] >= 0) ++b;
      ++b;  // [a, b) a run, its last flagged
      if (load_u64(keys, a - g) != 0) {
        sa[b - 1] = ~sa[b - 1];
        for (int32_t t = a; t < b; ++t) store_u64(keys, t - g, key_from(s, n, types, sa[t], o));
        sort_by_keys(keys + 2 * (a - g), sa + a, b - a);
        for (int32_t x = a; x < b;) {
          const uint64_t key = load_u64(keys, x - g);
          int32_t y = x + 1;
          while (y < b && load_u64(keys, y - g) == key) ++y;
          sa[y - 1] = ~sa[y - 1];
          const bool again = y - x > 1 && (key & 1) != 0;
          store_u64(keys, x - g, again ? 1 : 0);
          tied |= again;
          more += y < b;
          x = y;
        }
      }
      a = b;
    }
    if (!tied) return more;
  }
}

// Sorts and names the LMS substrings of the text as induce_s_naming leaves
// them, and counts them by character into lms_count; sets n1 and returns
// the number of names, or -1, having left the work array in any state,
// when the text has too many LMS positions or too many different keys.
int32_t name_lms_by_hashing(const uint8_t* s, int32_t* sa, int32_t n, int32_t* lms_count,
                            int32_t& n1) {
  const int64_t last_word = (int64_t{n} - 2) / 64 + 1;
  int32_t* words = sa + n / 2 - 2 * (last_word + 2);
  const TypeWords types{words, n};
  store_u64(words, 0, 0);
  store_u64(words, last_word + 1, ~uint64_t{0});
  // The table: open addressing, at most 7/10 full; its load bounds the
  // distinct keys to 0.03 n, whose sorted copy then fits in [n1, n/2 - 2w).
  int64_t cap = 0, max_keys = 0;
  const int32_t max_lms = static_cast<int32_t>(int64_t{n} * 3 / 8);
  int32_t* table = sa + n / 2;
  int32_t keys = 0, next_lms = n;
  const auto clear = [&](int64_t entries) {
    cap = entries;
    max_keys = cap * 7 / 10;
    std::fill(table, table + 3 * cap, 0);
    std::fill(lms_count, lms_count + 256, 0);
    keys = 0;
    next_lms = n;
    n1 = 0;
  };
  const auto insert = [&](int32_t p) {
    const uint64_t key = first_key(s, n, types, p, next_lms - p + 1);
    next_lms = p;
    ++lms_count[s[p]];
    const uint64_t hash = key * 0x9E3779B97F4A7C15u;
    int64_t e = static_cast<int64_t>(((hash >> 32) * static_cast<uint64_t>(cap)) >> 32);
    for (;; e = e + 1 == cap ? 0 : e + 1) {
      int32_t* entry = table + 3 * e;
      const uint64_t held = load_u64(entry, 0);
      if (held == key) break;
      if (held == 0) {  // no key is 0: its first pair is S-type
        store_u64(entry, 0, key);
        ++keys;
        break;
      }
    }
    ++table[3 * e + 2];
    sa[n1++] = static_cast<int32_t>(e);
  };
  // The LMS positions of words [from, to), from the right.
  const auto insert_words = [&](int64_t from, int64_t to) {
    for (int64_t j = from; j < to; ++j)
      for (uint64_t bits = types.lms_bits(j); bits != 0; bits &= bits - 1) {
        if (keys > max_keys) return false;
        insert(static_cast<int32_t>(int64_t{n} - 2 - 64 * (j - 1) - std::countr_zero(bits)));
      }
    return true;
  };
  // A sample from the right end first (about n/64 positions, at most n/128
  // LMS), in a table of its own that stays in cache: a text with more than
  // an eighth of its keys different there goes to the passes, having cost
  // little (text has about 1/12 there; mixed files 1/6 and binaries 1/2,
  // which the passes name as fast or faster); so does one with more than
  // 3/8 of the sample's positions LMS, before the types of the rest.
  const int64_t sample = std::max<int64_t>(1, last_word / 64);
  uint64_t carry = 0;
  compute_types(s, n, words, 1, sample + 1, carry);
  clear(std::max<int64_t>(64, n / 256));
  if (!insert_words(1, sample) || 8 * keys > n1 || 8 * n1 > 3 * 64 * (sample - 1)) return -1;
  compute_types(s, n, words, sample + 1, last_word + 1, carry);
  int64_t lms = 0;
  for (int64_t j = 1; j <= last_word; ++j) lms += std::popcount(types.lms_bits(j));
  if (lms > max_lms) return -1;
  clear(n / 24);
  if (!insert_words(1, last_word + 1) || keys > max_keys) return -1;
  if (n1 == 0) return 0;
  // The keys, sorted, with their entries; each entry then holds where its
  // positions go.
  int32_t* sorted = sa + n1;
  int32_t* entry_of = sorted + 2 * keys;
  int32_t m = 0;
  for (int64_t e = 0; e < cap; ++e) {
    uint64_t key;
    std::memcpy(&key, table + 3 * e, 8);
    if (key == 0) continue;
    store_u64(sorted, m, key);
    entry_of[m++] = static_cast<int32_t>(e);
  }
  sort_by_keys(sorted, entry_of, m);
  for (int32_t r = 0, start = n - n1; r < m; ++r) {
    int32_t* entry = table + 3 * static_cast<int64_t>(entry_of[r]);
    const int32_t count = entry[2];
    // Entries keep: the count, whether the key goes on (2) or not (1), and
    // the next slot of their positions.
    entry[0] = count;
    entry[1] = 1 + static_cast<int32_t>(load_u64(sorted, r) & 1);
    entry[2] = start;
    start += count;
  }
  int32_t i = 0;
  for (int64_t j = 1; j <= last_word; ++j)
    for (uint64_t bits = types.lms_bits(j); bits != 0; bits &= bits - 1)
      sa[table[3 * static_cast<int64_t>(sa[i++]) + 2]++] =
          static_cast<int32_t>(int64_t{n} - 2 - 64 * (j - 1) - std::countr_zero(bits));
  int32_t names = m;
  for (int64_t e = 0; e < cap; ++e) {
    const int32_t* entry = table + 3 * e;
    if (entry[1] == 0) continue;
    const int32_t end = entry[2], start = end - entry[0];
    sa[end - 1] = ~sa[end - 1];
    if (entry[1] == 2 && end - start > 1)
      names += split_long_keys(s, n, types, sa, start, end, sa);
  }
  return names;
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
