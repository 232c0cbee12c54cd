// SPDX-License-Identifier: MIT
// Prefix doubling: grouping by rank, the repeat samples that send a
// string to induced sorting instead, and the rounds that refine the groups.
#include "transform/sort/doubling.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <utility>

#include "transform/prefetch.h"
#include "transform/sort/levels.h"
#include "transform/sort/types.h"

namespace vok {

namespace suffix_sort {
namespace {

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
// positions of s occur again elsewhere, out of kSamples: the share of s in
// long repeats.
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
  // A window of a short period lies in a stretch of that period, which
  // tandem groups sort in a round however long it is: no sample. Counted,
  // the stretches' rotations (distinct windows, each seen again) would send
  // a string of a few periodic stretches between unique names to induced
  // sorting, which pays for every level the stretches reach.
  const auto periodic = [&](int32_t i) {
    for (int32_t q = 1; q <= kWindow / 4; ++q)
      if (std::equal(s + i, s + i + kWindow - q, s + i + q)) return true;
    return false;
  };
  for (int32_t k = 0; k < kSamples; ++k) {
    const auto at = static_cast<int32_t>(int64_t{last} * k / kSamples);
    if (periodic(at)) continue;
    const uint64_t hash = window_hash(at);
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
  // Samples with the same window (a run, a longer period) count once, as
  // one sample: tandem groups sort those stretches in a round, unless they
  // are copies, which the other samples then show. The count is scaled to
  // kSamples distinct windows.
  int32_t repeated = 0, distinct = 0;
  for (const Sample& sample : table) {
    repeated += sample.seen == 2;
    distinct += sample.seen != 0;
  }
  return distinct > 0 ? repeated * kSamples / distinct : 0;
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

// Sorts (key, position) pairs by key, the high half, equal keys together
// in any order: quicksort whose partition (Lomuto's) moves every element
// without a branch on it, which keys in random order would mispredict;
// when the median of three shares its key with a neighbour, a second pass
// gathers that key's pairs next to the pivot, where they stay (one pass
// for a key held by most of a group, as a long repeat makes it); the
// short parts by counting, and the library's sort should the pivots keep
// splitting badly.
void sort_by_key(uint64_t* a, int32_t size) {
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
    const uint64_t key = a[middle] >> 32;
    const bool tie = a[0] >> 32 == key || a[last] >> 32 == key;
    std::swap(a[middle], a[last]);  // the median of three as pivot, at the end
    int32_t below = 0;
    for (int32_t j = 0; j < last; ++j) {
      const uint64_t x = a[j];
      a[j] = a[below];
      a[below] = x;
      below += x >> 32 < key;
    }
    int32_t above = below;  // past the pairs of the pivot's key
    if (tie)
      for (int32_t j = below; j < last; ++j) {
        const uint64_t x = a[j];
        a[j] = a[above];
        a[above] = x;
        above += x >> 32 == key;
      }
    std::swap(a[above], a[last]);
    // The shorter part by recursion, the longer in the loop.
    if (below < last - above) {
      sort_by_key(a, below);
      a += above + 1;
      size = last - above;
    } else {
      sort_by_key(a + above + 1, last - above);
      size = below;
    }
  }
  if (size == 2) {  // the commonest
    const uint64_t x = a[0], y = a[1];
    a[0] = std::min(x, y);
    a[1] = std::max(x, y);
    return;
  }
  // Each goes to its place, the count of those below it: no branch on them
  // (the pairs are distinct, their positions are).
  uint64_t copy[16];
  std::copy(a, a + size, copy);
  for (int32_t u = 0; u < size; ++u) {
    int32_t place = 0;
    for (int32_t v = 0; v < size; ++v) place += copy[v] < copy[u];
    a[place] = copy[u];
  }
}

// Moves the positions a[0, size) with key(p) below `pivot` to the front
// and those above it to the back (Dijkstra's partition); returns where the
// pivot's key starts and where it ends.
template <class Key>
std::pair<int32_t, int32_t> split_three_ways(int32_t* a, int32_t size, Key key, int32_t pivot) {
  int32_t below = 0, at = 0, above = size;
  while (at < above) {
    const int32_t k = key(a[at]);
    if (k < pivot) {
      std::swap(a[below++], a[at++]);
    } else if (k > pivot) {
      std::swap(a[at], a[--above]);
    } else {
      ++at;
    }
  }
  return {below, above};
}

// Sorts the positions a[0, size) by key(p), equal keys together in any
// order, in place: quicksort splitting three ways (Dijkstra's), so that a
// key most of them share costs one pass; the library's sort should the
// pivots keep splitting badly.
template <class Key>
void sort_in_place_by_key(int32_t* a, int32_t size, Key key, int32_t depth) {
  for (; size > 16; --depth) {
    if (depth == 0) {
      std::sort(a, a + size, [&](int32_t p, int32_t q) { return key(p) < key(q); });
      return;
    }
    const int32_t x = key(a[0]), y = key(a[size / 2]), z = key(a[size - 1]);
    const int32_t pivot = std::max(std::min(x, y), std::min(std::max(x, y), z));
    const auto [below, above] = split_three_ways(a, size, key, pivot);
    if (below < size - above) {
      sort_in_place_by_key(a, below, key, depth);
      a += above;
      size -= above;
    } else {
      sort_in_place_by_key(a + above, size - above, key, depth);
      size = below;
    }
  }
  for (int32_t u = 1; u < size; ++u) {
    const int32_t p = a[u], k = key(p);
    int32_t v = u;
    for (; v > 0 && key(a[v - 1]) > k; --v) a[v] = a[v - 1];
    a[v] = p;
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

// A group whose members share a prefix u of h characters, in a stretch of
// period q <= h (a run, q = 1, or names repeating), would keep most of its
// members together for as many rounds as the stretch takes doublings: the
// suffixes p and p + q of the stretch share all but q of their prefix, so
// those whose p + q is in the group too (E) order as their p + q do. Keyed
// by the rank q further on (a valid key: q <= h), the others (L, keys below
// the group's, and G, above) sort by their keys; when those keys are all
// distinct, E follows by induction as in induced sorting: in the order of
// L, then of E as it fills from the left, each p + q in the group puts p
// next (its chain of p + kq ends in L), and from the right the same from
// G; every member is then finished, in one round. A period is looked for
// up to kTandemPeriod, in groups of at least kTandemMembers.
constexpr int32_t kTandemPeriod = 64, kTandemMembers = 256;

// The smallest q <= min(h, kTandemPeriod) at which the suffix p has a
// member of the group `end` again, or 0.
int32_t tandem_period(const int32_t* rank, int32_t n, int64_t h, int32_t p, int32_t end) {
  const int64_t most = std::min<int64_t>({h, kTandemPeriod, int64_t{n} - 1 - p});
  for (int32_t q = 1; q <= most; ++q)
    if (rank[p + q] == end) return q;
  return 0;
}

// Sorts the group of `size` members at `list` ranked `end` as above, with
// the period q, leaving its members in order in list; false, the list in
// another order, when the keys of L and G are not all distinct.
bool sort_tandem_group(int32_t* rank, int32_t n, int32_t q, int32_t* list, int32_t size,
                       int32_t end) {
  const auto key = [&](int32_t p) { return p < n - q ? rank[p + q] : -1; };
  const auto [below, above] = split_three_ways(list, size, key, end);  // L, then E, then G
  const int32_t depth_below = 2 * std::bit_width(static_cast<uint32_t>(below));
  const int32_t depth_above = 2 * std::bit_width(static_cast<uint32_t>(size - above));
  sort_in_place_by_key(list, below, key, depth_below);
  sort_in_place_by_key(list + above, size - above, key, depth_above);
  for (int32_t u = 0; u + 1 < below; ++u)
    if (key(list[u]) == key(list[u + 1])) return false;
  for (int32_t u = above; u + 1 < size; ++u)
    if (key(list[u]) == key(list[u + 1])) return false;
  const auto in_group = [&](int32_t p) { return p >= q && rank[p - q] == end; };
  for (int32_t r = 0, w = below; r < w; ++r)
    if (in_group(list[r])) list[w++] = list[r] - q;
  for (int32_t r = size - 1, w = above; r >= w; --r)
    if (in_group(list[r])) list[--w] = list[r] - q;
  return true;
}

// Refines the group of the `size` members at `list`, each ranked `end`
// (the last sorted place of the group), by the rank h further on: the
// keys read once into `pairs` above the positions and sorted (unless in
// order already, as a group that did not split often is);
// with no room for pairs, in place by the key (as each subgroup's end is
// marked before any rank is written: the keys may be the ranks that
// change). The subgroups left go back to the list at `out`, at most
// `list`; returns where it goes on. Asks for the ranks of the list's
// entries kAhead on, up to `left` entries from `list`.
int32_t* refine_listed_group(int32_t* rank, int32_t n, int64_t h, int32_t* list, int32_t size,
                             int32_t end, int32_t left, int32_t* out, uint64_t* pairs,
                             bool& tandem_failed) {
  const auto key = [&](int32_t p) { return p < n - h ? rank[p + h] : -1; };
  const int32_t start = end - size + 1;
  if (size >= kTandemMembers) {
    const int32_t q = tandem_period(rank, n, h, list[size / 2] & ~kLast, end);
    list[size - 1] &= ~kLast;
    if (q > 0 && sort_tandem_group(rank, n, q, list, size, end)) {
      for (int32_t x = 0; x < size; ++x) rank[list[x]] = start + x;
      return out;
    }
    tandem_failed |= q > 0;
    list[size - 1] |= kLast;  // as a list in any order: the last entry marked
  }
  if (pairs == nullptr) {
    list[size - 1] &= ~kLast;
    sort_in_place_by_key(list, size, key, 2 * std::bit_width(static_cast<uint32_t>(size)));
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
  if (!std::is_sorted(pairs, pairs + size)) sort_by_key(pairs, size);
  const auto member = [&](int32_t x) { return static_cast<int32_t>(pairs[x] & 0xFFFFFFFFu); };
  for (int32_t u = 0, first = 0; u < size; ++u) {
    if (u + 1 < size && pairs[u] >> 32 == pairs[u + 1] >> 32) continue;
    out = emit_subgroup(rank, start, end, first, u, out, member);
    first = u + 1;
  }
  return out;
}

// The rounds of prefix doubling of a string of n, from the m members of
// its unfinished groups in `list`, until every group is finished (true)
// or, at the end of a round, the rounds have taken more than `budget`
// members or stalled (false: rank, list, m and h are left for more rounds,
// or for handing the ranks to induced sorting). Groups too large for the pairs
// on the stack take them from the heap, within the limit, or are sorted
// in place.
bool refine_groups(int32_t* rank, int32_t* list, int32_t& m, int64_t& h, int32_t n,
                   size_t heap_limit, int64_t budget) {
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
  int64_t taken = 0;
  bool tandem_failed = false, failed_before = false;
  for (int32_t before = n; m > 0; h *= 2) {
    // Out of budget, or stalled: the last round finished under an eighth
    // of its members, and they are more than an eighth of the string, though
    // a tandem group could have finished them (it found their period but
    // their ends tie, as long copies make them, in two rounds running: ends
    // that tie only at first, as stretches of one period in several places
    // make them, are apart a round later) or had the rounds to (h past
    // kTandemPeriod). (No budget, INT64_MAX, has no stall either.)
    const bool stalled = taken > 0 && m > n / 8 && m > before - before / 8 &&
                         ((tandem_failed && failed_before) || h > 2 * kTandemPeriod);
    if (taken > budget || (stalled && budget < INT64_MAX)) return false;
    before = m;
    taken += m;
    failed_before = tandem_failed;
    tandem_failed = false;
    int32_t* out = list;
    for (int32_t t = 0; t < m;) {
      int32_t last = t;
      while ((list[last] & kLast) == 0) ++last;
      const int32_t size = last - t + 1;
      out = refine_listed_group(rank, n, h, list + t, size, rank[list[t] & ~kLast], m - t, out,
                                pairs_for(size), tandem_failed);
      t = last + 1;
    }
    m = static_cast<int32_t>(out - list);
  }
  return true;
}

}  // namespace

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
bool sort_by_doubling(int32_t* rank, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                      size_t heap_limit) {
  int32_t names = k;  // for induced sorting, 0 when the rounds finish
  if (!defers_to_induced_sorting(rank, n, k, cap, heap_limit)) {
    if (!group_by_rank_bits(rank, sa, n, heap_limit)) group_by_rank(rank, sa, n);
    names = refine_within_budget(rank, sa, pack_unsorted(sa, n), n, cap, heap_limit);
  }
  if (names > 0) {
    rename_ranks(rank, sa, n);
    return sort_suffixes(rank, sa, n, names, cap, heap_limit);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) prefetch(sa + rank[i + kAhead]);
    sa[rank[i]] = i;
  }
  return true;
}

int32_t refine_within_budget(int32_t* rank, int32_t* list, int32_t m, int32_t n, int32_t cap,
                             size_t heap_limit) {
  int64_t h = 1;
  if (refine_groups(rank, list, m, h, n, heap_limit, kDoublingBudget * int64_t{n})) return 0;
  // The groups left are the entries marked kLast; every other rank is one
  // finished suffix's.
  int32_t names = n - m;
  for (int32_t t = 0; t < m; ++t) names += (list[t] & kLast) != 0;
  if (table_fits(n, names, cap, heap_limit)) return names;
  refine_groups(rank, list, m, h, n, heap_limit, INT64_MAX);
  return 0;
}

}  // namespace suffix_sort

}  // namespace vok
