// SPDX-License-Identifier: MIT
// The induced passes of the reduced levels: from sorted LMS entries, the
// L-type suffixes left to right, then the S-type ones right to left; with
// many names, in a stream that fetches what each entry needs ahead of it.
#pragma once
#include <algorithm>
#include <cstdint>

#include "transform/sort/types.h"

namespace vok {

namespace suffix_sort {

// The passes need, for each entry j in the order of the suffix array, the
// character before its suffix, which no cache predicts. While the buckets
// mostly stay cached (the text's 256, or up to 2^19 names: faster than
// blocks on 2^18 to 2^19 names, and than blocks or the stream below on
// text's 2^17), asking for it a fixed distance ahead suffices. Reduced
// levels with more names than that (and not mostly in short stretches:
// streams_passes in levels.cpp) go in one stream of three steps:
// kGathered entries ahead of the one placed, an entry gathers that
// character, a load that waits for no other, and fetches its bucket
// pointer; half as far ahead, an entry fetches the slot it will place
// into; then the entry is placed (a steadier mix of loads than blocks of
// gathering, then placing: 2-5% faster on 10^6 names). An entry that a
// placement writes after its gathering is read again.
inline constexpr int32_t kGathered = 96, kRing = 128;  // kRing: a power of two above kGathered
inline constexpr int32_t kCachedBuckets = 1 << 19;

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
  if (sizeof(Char) == 1 || !b.streamed) {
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

// Runs of one name in a left-to-right pass. When the entry at t has just
// placed its predecessor at the head of its own bucket c, the d entries
// from t + 1 up to the head are all of bucket c, placed in this order by
// the d entries up to t; each one preceded by c places its predecessor at
// the head again, d slots on, when it is scanned. So while all d are in
// runs of c, the pass goes in rounds of d entries that need not read the
// array: in round g, each w of the d scans w - g and places w - g - 1
// (a long run would otherwise take each entry's wait for the one it
// placed, its bucket pointer and its text: a mostly L-type run of one name
// takes a third of the transform of some blocks). kRunWidth bounds d;
// rounds are taken kRunRounds at a time, and only kMinRounds or more.
// Only the levels that takes_rounds (levels.cpp) finds in runs look for
// them: elsewhere the test would cost every placing entry.
inline constexpr int32_t kRunWidth = 8, kRunRounds = 32, kMinRounds = 16;

// The rounds that all d entries w[k] go on in runs of c: the largest g such
// that s[w[k] - 1 - x] == c for every x < g (and every k). The first
// kMinRounds one at a time, then kRunRounds at a time.
template <class Char>
int32_t rounds_in_runs(const Char* s, const int32_t* w, int32_t d, int32_t c) {
  int32_t most = w[0];
  for (int32_t k = 1; k < d; ++k) most = std::min(most, w[k]);
  // The first g from `from` below `to` at which a run ends, else `to`.
  const auto exact = [&](int32_t from, int32_t to) {
    for (int32_t g = from; g < to; ++g)
      for (int32_t k = 0; k < d; ++k)
        if (s[w[k] - 1 - g] != c) return g;
    return to;
  };
  int32_t rounds = exact(0, std::min(kMinRounds, most));
  if (rounds < kMinRounds) return rounds;
  for (;; rounds += kRunRounds) {
    bool whole = rounds + kRunRounds <= most;
    for (int32_t k = 0; k < d && whole; ++k) {
      const Char* from = s + w[k] - rounds - kRunRounds;
      int32_t same = 0;
      for (int32_t x = 0; x < kRunRounds; ++x) same += from[x] == c;
      whole = same == kRunRounds;
    }
    if (!whole) return exact(rounds, most);
  }
}

// Takes the rounds of a run of c in induce_l (see kRunWidth) after the
// entry at t placed its predecessor at q, d = q - t slots on; the entries
// scanned in them become ~j. Returns the entries taken past t, or 0 when
// there are too few rounds, which leaves in `quiet` where to look again.
// (Kept apart, so that the pass keeps its registers.)
template <class Char>
[[gnu::noinline]] int32_t take_rounds(const Char* s, int32_t* sa, int32_t* head, int32_t t,
                                      int32_t d, int32_t c, int32_t& quiet) {
  int32_t w[kRunWidth] = {};
  std::copy(sa + t + 1, sa + t + 1 + d, w);
  const int32_t rounds = rounds_in_runs(s, w, d, c);
  if (rounds < kMinRounds) {
    quiet = t + 1 + rounds * d;
    return 0;
  }
  for (int32_t g = 0, at = t + 1; g < rounds; ++g)
    for (int32_t k = 0; k < d; ++k) sa[at++] = ~(w[k] - g);
  for (int32_t k = 0; k < d; ++k) sa[t + 1 + rounds * d + k] = w[k] - rounds;
  head[c] += rounds * d;
  return rounds * d;
}

// Left-to-right pass: from the sorted entries, L-type suffixes go to the
// fronts of their buckets in order. An entry whose predecessor was placed
// becomes ~j, so that the right-to-left pass passes over it.
template <class Char>
void induce_l(const Char* s, int32_t* sa, int32_t n, const Buckets& b) {
  int32_t* head = b.bucket;
  sa[head[s[n - 1]]++] = n - 1;  // placed by the sentinel, which sorts first
  const auto gather = [&](int32_t j) {
    const int32_t p = j > 0 ? j : 1;
    const int32_t c = s[p - 1];
    return j > 0 && c >= s[p] ? c : -1;
  };
  // Without a branch, which would wait for the text: an entry that places
  // nothing writes itself back. Returns the slot it placed in (for one
  // that places nothing, bucket 0's pointer).
  const auto place = [&](int32_t t, int32_t j, int32_t c) {
    const bool placing = c >= 0;
    int32_t* h = head + (placing ? c : 0);
    const int32_t q = *h;
    *h = q + placing;
    sa[placing ? q : t] = placing ? j - 1 : j;
    sa[t] = placing ? ~j : j;
    return q;
  };
  if (!b.rounds || b.streamed) {
    induce_pass<1>(s, sa, n, b, gather, place);
    return;
  }
  int32_t quiet = 0;  // no rounds looked for before it
  for (int32_t t = 0; t < n; ++t) {
    prefetch_entry(s, sa, n, t, 1);
    const int32_t j = sa[t], c = gather(j);
    const int32_t q = place(t, j, c);
    if (static_cast<uint32_t>(q - t - 1) < kRunWidth && c >= 0 && c == s[j] && t >= quiet)
      t += take_rounds(s, sa, head, t, q - t, c, quiet);
  }
}

template <class Char>
int32_t before_s_type(const Char* s, int32_t j) {
  return j > 0 && s[j - 1] <= s[j] ? static_cast<int32_t>(s[j - 1]) : -1;
}

// The rounds of a run of c in induce_s, mirrored: after the entry at t
// placed its predecessor at q = t - d, the d entries from t - 1 down are
// of bucket c, and each in a run places its predecessor d slots below.
// Entries keep their values when scanned. Returns the entries taken below
// t, or 0 as take_rounds does.
template <class Char>
[[gnu::noinline]] int32_t take_rounds_down(const Char* s, int32_t* sa, int32_t* tail, int32_t t,
                                           int32_t d, int32_t c, int32_t& quiet) {
  int32_t w[kRunWidth] = {};
  for (int32_t k = 0; k < d; ++k) w[k] = sa[t - 1 - k];
  const int32_t rounds = rounds_in_runs(s, w, d, c);
  if (rounds < kMinRounds) {
    quiet = t - 1 - rounds * d;
    return 0;
  }
  for (int32_t g = 1, at = t - 1 - d; g <= rounds; ++g)
    for (int32_t k = 0; k < d; ++k) sa[at--] = w[k] - g;
  tail[c] -= rounds * d;
  return rounds * d;
}

// induce_s with the rounds of runs (kept apart, so that the plain pass
// stays small enough to go inline where it is called).
template <class Char>
[[gnu::noinline]] void induce_s_in_rounds(const Char* s, int32_t* sa, int32_t n, int32_t* tail) {
  int32_t quiet = n;  // no rounds looked for above it
  for (int32_t t = n - 1; t >= 0; --t) {
    prefetch_entry(s, sa, n, t, -1);
    const int32_t j = sa[t];
    if (j < 0) {
      sa[t] = ~j;
      continue;
    }
    const int32_t c = before_s_type(s, j);
    if (c < 0) continue;
    const int32_t q = --tail[c];
    sa[q] = j - 1;
    if (static_cast<uint32_t>(t - q - 1) < kRunWidth && c == s[j] && t <= quiet)
      t -= take_rounds_down(s, sa, tail, t, t - q, c, quiet);
  }
}

// Right-to-left pass that leaves the complete suffix array. (Inlined where
// it is called, its loop takes a sixth fewer instructions.)
template <class Char>
[[gnu::always_inline]] inline void induce_s(const Char* s, int32_t* sa, int32_t n,
                                            const Buckets& b) {
  int32_t* tail = b.bucket;
  if (b.rounds && !b.streamed) {
    induce_s_in_rounds(s, sa, n, tail);
    return;
  }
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

}  // namespace suffix_sort

}  // namespace vok
