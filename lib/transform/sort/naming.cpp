// SPDX-License-Identifier: MIT
// The naming passes of the reduced levels, and the string of names.
#include "transform/sort/naming.h"

#include <algorithm>

#include "transform/prefetch.h"
#include "transform/sort/induce.h"

namespace vok {

namespace suffix_sort {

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

namespace {

// Reduced levels name their LMS substrings in the two passes that sort
// them, as the text level does (see there), with one table of pairs: for
// each name c, its bucket pointer at pair[2c] and at pair[2c + 1] the group
// that last placed a suffix in its bucket, both in one cache line. The
// counts come from `count`, or from the string again when it is null.
struct NamingBuckets {
  int32_t* pair;
  const int32_t* count;
  int32_t k;
  bool streamed, rounds;  // as in Buckets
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
[[gnu::noinline]] Pass named_pass(int32_t n, const NamingBuckets& b, Pass pass) {
  const int32_t* s = pass.s;  // the pass's own: one register each
  int32_t* sa = pass.sa;
  if (!b.streamed) {
    for (int32_t t = Step > 0 ? 0 : n - 1; Step > 0 ? t < n : t >= 0; t += Step) {
      prefetch_named(s, sa, n, t + Step * 3 * kAhead);
      const int32_t v = sa[t];
      const int32_t info = pass.before(v);
      if constexpr (requires { pass.follow_run(t); }) {
        if (pass.place_before_run(t, v, info)) t += Step * pass.follow_run(t);
      } else {
        pass.place(t, v, info);
      }
    }
    return pass;
  }
  return stream_pass<Step>(
      sa, n, [&](int32_t t) { prefetch_named(s, sa, n, t + Step * 3 * kAhead); },
      [&](int32_t info) { return b.pair + (info & ~1); }, pass);
}

// The d entries of a run that a naming pass scans next from t on (Step 1
// or -1): their positions, their flags, and the rounds they go on for.
struct NamedRun {
  int32_t w[kRunWidth] = {};
  bool flagged[kRunWidth] = {};
  int32_t flags = 0, rounds = 0;
};

template <int Step>
NamedRun named_run(const int32_t* s, const int32_t* sa, int32_t t, int32_t d, int32_t c) {
  NamedRun run;
  for (int32_t k = 0; k < d; ++k) {
    const int32_t v = sa[t + Step * (1 + k)];
    run.w[k] = named_position(v);
    run.flagged[k] = v < 0;
    run.flags += v < 0;
  }
  run.rounds = rounds_in_runs(s, run.w, d, c);
  return run;
}

// The rounds of a run of name c in the left-to-right naming pass (as in
// induce_l: see kRunWidth), after the entry at t placed its predecessor
// d slots on, at the head of bucket c (at pair[0], its group at pair[1]).
// In the rounds each entry keeps its flag: the one placed before it in its
// bucket was placed by the entry just before the one that places it, so
// their keys differ exactly when the key of the latter differs from the
// one's before it. Returns the entries taken past t and the flags scanned
// in them, or none and where to look for rounds again. (Kept apart, so
// that the pass keeps its registers.)
struct NamedRounds {
  int32_t taken = 0, flags = 0, quiet = 0;
};

[[gnu::noinline]] NamedRounds take_named_rounds(const int32_t* s, int32_t* sa, int32_t* pair,
                                                int32_t t, int32_t d, int32_t c, int32_t group) {
  const NamedRun run = named_run<1>(s, sa, t, d, c);
  const int32_t rounds = run.rounds;
  if (rounds < kMinRounds) return {0, 0, t + 1 + rounds * d};
  for (int32_t g = 0, at = t + 1; g < rounds; ++g)
    for (int32_t k = 0; k < d; ++k) sa[at++] = run.flagged[k] ? kDoneFlagged : kEmpty;
  for (int32_t k = 0; k < d; ++k) {
    const int32_t entry = run.w[k] - rounds;
    sa[t + 1 + rounds * d + k] = run.flagged[k] ? ~entry : entry;
  }
  pair[0] += rounds * d;
  pair[1] = group + rounds * run.flags;
  return {rounds * d, rounds * run.flags, 0};
}

// The rounds of a run of name c in the right-to-left naming pass, mirrored:
// after the entry at t placed its predecessor at the tail of bucket c, d
// slots below, the d entries from t - 1 down are S-type entries of that
// bucket; each keeps its flag, as in take_named_rounds, and its value when
// scanned.
[[gnu::noinline]] NamedRounds take_named_rounds_down(const int32_t* s, int32_t* sa, int32_t* pair,
                                                     int32_t t, int32_t d, int32_t c,
                                                     int32_t group) {
  const NamedRun run = named_run<-1>(s, sa, t, d, c);
  const int32_t rounds = run.rounds;
  if (rounds < kMinRounds) return {0, 0, t - 1 - rounds * d};
  for (int32_t g = 1, at = t - 1 - d; g <= rounds; ++g) {
    for (int32_t k = 0; k < d; ++k) {
      const int32_t entry = (run.w[k] - g) | kSType;
      sa[at--] = run.flagged[k] ? ~entry : entry;
    }
  }
  pair[0] -= rounds * d;
  pair[1] = group + rounds * run.flags;
  return {rounds * d, rounds * run.flags, 0};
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
  // Handles entry v at t; returns the slot it placed in, or -1.
  int32_t place_entry(int32_t t, int32_t v, int32_t info) {
    if (v == kEmpty) return -1;
    group += v < 0;
    if (info < 0) return -1;
    const int32_t j = unflagged(v);
    int32_t* bucket = pair + info;
    const bool differs = bucket[1] != group;
    bucket[1] = group;
    const int32_t q = bucket[0]++;
    sa[q] = differs ? ~(j - 1) : j - 1;
    sa[t] = v < 0 ? kDoneFlagged : kEmpty;
    return q;
  }
  void place(int32_t t, int32_t v, int32_t info) { place_entry(t, v, info); }
};

// As NamingL, runs of one name in rounds.
struct NamingLInRounds : NamingL {
  int32_t quiet = 0;  // no rounds looked for before it

  // Handles entry v at t, and tells whether rounds may follow.
  bool place_before_run(int32_t t, int32_t v, int32_t info) {
    const int32_t q = place_entry(t, v, info);
    return q >= 0 && static_cast<uint32_t>(q - t - 1) < kRunWidth &&
           s[unflagged(v)] == info >> 1 && t >= quiet;
  }
  // Returns the entries scanned past t (and placed) in rounds. The entry
  // at t + 1 is of the run's bucket.
  int32_t follow_run(int32_t t) {
    const int32_t c = s[unflagged(sa[t + 1])];
    const NamedRounds r =
        take_named_rounds(s, sa, pair + 2 * c, t, pair[2 * c] - t - 1, c, group);
    group += r.flags;
    quiet = r.quiet;
    return r.taken;
  }
};

void induce_l_named(const int32_t* s, int32_t* sa, int32_t n, const NamingBuckets& b) {
  int32_t* pair = b.pair;
  pair_pointers(s, n, b, false);
  pair[2 * s[n - 1] + 1] = 0;
  sa[pair[2 * s[n - 1]]++] = ~(n - 1);
  if (b.rounds) {
    named_pass<1>(n, b, NamingLInRounds{{s, sa, pair, 0}});
  } else {
    named_pass<1>(n, b, NamingL{s, sa, pair, 0});
  }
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
  int32_t quiet;  // no rounds looked for above it (below 0: none at all)

  int32_t before(int32_t v) const {
    const int32_t j = named_position(v);
    if (v == kEmpty || v == kDoneFlagged || j == 0) return -1;
    return 2 * s[j - 1] + (s[j - 1] > s[j]);  // plus one for an LMS suffix
  }
  void place(int32_t t, int32_t v, int32_t info) { place_before_run(t, v, info); }
  // Runs of one name c: when entry v at t is of a run of three or more c
  // and the d entries from t down are the last before the tail of bucket
  // c, each places its predecessor d slots below, which is scanned d steps
  // later. Long runs go in rounds (take_named_rounds_down); others are
  // followed in registers while they are S-type and preceded by c.
  // place_before_run handles entry v and tells whether such a run follows;
  // follow_run(t) follows it and returns the entries scanned past v (and
  // placed).
  bool place_before_run(int32_t t, int32_t v, int32_t info) {
    if (v == kEmpty || v == kDoneFlagged) {
      group += boundary_if_l;
      boundary_if_l = v == kDoneFlagged;
      return false;
    }
    const bool flagged = v < 0, s_type = (unflagged(v) & kSType) != 0;
    group += s_type ? flagged : boundary_if_l;
    boundary_if_l = s_type || flagged;
    if (info < 0) return false;
    const int32_t j = named_position(v);
    if ((info & 1) != 0) {  // LMS; the slots from t up are all scanned
      const bool differs = group != last_lms;
      sa[--top] = differs ? ~j : j;
      names += differs;
      last_lms = group;
      return false;
    }
    int32_t* bucket = pair + info;
    const bool differs = bucket[1] != group;
    bucket[1] = group;
    const int32_t entry = (j - 1) | kSType;
    sa[--bucket[0]] = differs ? ~entry : entry;
    // v's predecessor went d = t - bucket[0] below. (An L-type entry left
    // from the other pass is preceded by a smaller name: never of a run.)
    const int32_t c = info >> 1;
    return static_cast<uint32_t>(t - bucket[0] - 1) < kRunWidth && s[j] == c && j >= 2 &&
           s[j - 2] == c;
  }
  int32_t follow_run(int32_t t) {
    const int32_t c = s[named_position(sa[t]) - 1];
    int32_t* bucket = pair + 2 * c;
    const int32_t d = t - bucket[0];
    if (t <= quiet) {
      const NamedRounds r = take_named_rounds_down(s, sa, bucket, t, d, c, group);
      if (r.taken > 0) {
        group += r.flags;
        boundary_if_l = true;
        return r.taken;
      }
      quiet = r.quiet;
    }
    int32_t ring[kRunWidth];
    ring[0] = sa[bucket[0]];
    for (int32_t k = 1; k < d; ++k) ring[k] = sa[t - k];
    int32_t u = 0;
    for (int32_t k = d == 1 ? 0 : 1;; ++u, k = k + 1 == d ? 0 : k + 1) {
      const int32_t w = ring[k], j = named_position(w);
      if (w == kEmpty || w == kDoneFlagged || (unflagged(w) & kSType) == 0 || j == 0 ||
          s[j - 1] != c)
        break;
      group += w < 0;
      boundary_if_l = true;
      const bool differs = bucket[1] != group;
      bucket[1] = group;
      const int32_t entry = (j - 1) | kSType;
      ring[k] = differs ? ~entry : entry;
      sa[--bucket[0]] = ring[k];
    }
    return u;
  }
};

// Returns the number of names.
int32_t induce_s_named(const int32_t* s, int32_t* sa, int32_t n, const NamingBuckets& b) {
  pair_pointers(s, n, b, true);
  return named_pass<-1>(n, b, NamingS{s, sa, b.pair, 0, -1, n, 0, true, b.rounds ? n : -1}).names;
}


}  // namespace

int32_t sort_and_name_lms_substrings(const int32_t* s, int32_t* sa, int32_t n, int32_t* pair,
                                     const int32_t* count, int32_t k, bool streamed, bool rounds,
                                     int32_t& names) {
  const NamingBuckets b{pair, count, k, streamed, rounds};
  const int32_t n1 = place_named_seeds(s, sa, n, b);
  if (n1 == 0) return 0;
  induce_l_named(s, sa, n, b);
  names = induce_s_named(s, sa, n, b);
  return n1;
}

}  // namespace suffix_sort

}  // namespace vok
