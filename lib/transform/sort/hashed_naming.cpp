// SPDX-License-Identifier: MIT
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
#include "transform/sort/hashed_naming.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "transform/sort/types.h"

namespace vok {

namespace suffix_sort {
namespace {

inline uint64_t load_u64(const int32_t* a, int64_t i) {
  uint64_t v;
  std::memcpy(&v, a + 2 * i, 8);
  return v;
}

inline void store_u64(int32_t* a, int64_t i, uint64_t v) { std::memcpy(a + 2 * i, &v, 8); }

// One type word in kThinned gives the keys that estimate the block's when
// its ends differ (see few_keys_between).
constexpr int64_t kThinned = 32;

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
    uint64_t is_s = type_word(s, top, width, carry);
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

}  // namespace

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
    // Mixed twice: keys of a small alphabet differ in a few bits each, and
    // one product left many in runs of the table that probing walked (30
    // probes a key on a block of period 4 beside 4 letters at random).
    uint64_t hash = key * 0x9E3779B97F4A7C15u;
    hash = (hash ^ hash >> 32) * 0x9E3779B97F4A7C15u;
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
  const bool right_varied = !insert_words(1, sample) || 8 * keys > n1;
  if (!right_varied && 8 * n1 > 3 * 64 * (sample - 1)) return -1;
  // The same from the left end, typed as if the position above it were L
  // (a guess that can change only the types of its top run; the types are
  // made again below), so that a block whose right end alone has few keys
  // goes to the passes before the rest is typed and hashed.
  // A quarter of the size suffices for that, with a quarter of its keys
  // different as the limit (a short sample has more: text about 1/6, as
  // many as a whole block that is random bytes there). A right end too
  // varied goes on only when the left one has at most a sixteenth of its
  // keys different: a block mostly a run or a short period whose end is
  // not (the passes pay for the run's chain of entries; hashing does not).
  if (const int64_t left = std::max<int64_t>(1, sample / 4); last_word > sample + left) {
    uint64_t guess = 0;
    compute_types(s, n, words, last_word - left + 1, last_word + 1, guess);
    clear(std::max<int64_t>(64, n / 1024));
    if (!insert_words(last_word - left + 1, last_word + 1) || 4 * keys > n1) return -1;
    if (right_varied && 16 * keys > n1) return -1;
  } else if (right_varied) {
    return -1;
  }
  // A block whose right end is varied and left end is not may be varied
  // between them too, with more keys than the table takes, which hashing
  // all of it would find only near its end: the keys of every kThinned-th
  // word, in a table of their own that stays in cache, tell it first. A key
  // seen once there stands for kThinned of the block (as in random bytes;
  // one that the block holds a few times is counted as many times over),
  // one seen more often for itself.
  const auto few_keys_between = [&] {
    clear(std::max<int64_t>(64, n / 256));
    for (int64_t j = 1; j <= last_word; j += kThinned) {
      // The substring at the word's lowest LMS position ends at the next
      // one on its right, if a word or two on, else it counts as long.
      next_lms = n;
      for (int64_t i = j - 1; i >= std::max<int64_t>(1, j - 2); --i)
        if (const uint64_t bits = types.lms_bits(i); bits != 0) {
          const int32_t highest = 63 - std::countl_zero(bits);
          next_lms = static_cast<int32_t>(int64_t{n} - 2 - 64 * (i - 1) - highest);
          break;
        }
      if (!insert_words(j, j + 1)) break;  // the table is full: judged on what it holds
    }
    int64_t once = 0;
    for (int64_t e = 0; e < cap; ++e) once += table[3 * e + 2] == 1;
    return keys + (kThinned - 1) * once <= n / 24 * 7 / 10;
  };
  compute_types(s, n, words, sample + 1, last_word + 1, carry);
  int64_t lms = 0;
  for (int64_t j = 1; j <= last_word; ++j) lms += std::popcount(types.lms_bits(j));
  if (lms > max_lms) return -1;
  if (right_varied && !few_keys_between()) return -1;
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

}  // namespace suffix_sort

}  // namespace vok
