// SPDX-License-Identifier: MIT
// Our forward transform against libdivsufsort's divbwt, which it must match
// byte for byte and index for index. Every case runs with the heap the
// program allows and with none at all: then every reduced level that finds
// no room for its bucket table sorts by prefix doubling instead, a path
// that a full allowance only reaches on blocks of many MiB.
#include <divsufsort.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "transform/families.h"
#include "transform/suffix_sort.h"
#include "transform/transform.h"

using namespace vok;

namespace {

using Text = std::vector<uint8_t>;

struct Transformed {
  Text bytes;
  int32_t primary_index;
  bool operator==(const Transformed&) const = default;
};

Transformed library(const Text& text) {
  Transformed t{text, 0};
  std::vector<int32_t> work(text.size());
  t.primary_index = divbwt(t.bytes.data(), t.bytes.data(), work.data(),
                           static_cast<int32_t>(text.size()));
  return t;
}

Transformed ours(const Text& text, size_t heap_limit) {
  Transformed t{text, 0};
  std::vector<int32_t> work(text.size());
  t.primary_index = bwt_by_induced_sorting(t.bytes.data(), work.data(),
                                           static_cast<int32_t>(text.size()), heap_limit);
  return t;
}

// Compares without printing megabytes on a failure.
void expect_same(const Text& text, const std::string& what) {
  const Transformed expected = library(text);
  for (size_t limit : {kTransformHeapLimit, size_t{1024}, size_t{0}}) {
    const Transformed actual = ours(text, limit);
    ASSERT_EQ(actual.primary_index, expected.primary_index) << what << ", heap " << limit;
    const auto diff = std::mismatch(actual.bytes.begin(), actual.bytes.end(), expected.bytes.begin());
    ASSERT_TRUE(diff.first == actual.bytes.end())
        << what << ", heap " << limit << ": first difference at byte "
        << diff.first - actual.bytes.begin() << " of " << text.size();
  }
}

Text random_text(std::mt19937& random, size_t n, uint32_t alphabet) {
  Text text(n);
  for (auto& c : text) c = static_cast<uint8_t>(random() % alphabet);
  return text;
}

Text repeated(const Text& piece, size_t n) {
  Text text(n);
  for (size_t i = 0; i < n; ++i) text[i] = piece[i % piece.size()];
  return text;
}

// Even positions below 85, odd ones 170 and up: every odd position is L
// and every even one but 0 starts an LMS substring, so the first reduced
// string takes all of the work array and leaves its level no free room.
Text half_lms(std::mt19937& random, size_t n) {
  Text text(n);
  for (size_t i = 0; i < n; ++i)
    text[i] = static_cast<uint8_t>(i % 2 ? 170 + random() % 86 : random() % 85);
  return text;
}

// Period three from low, mid and high bytes (low below mid below high):
// every low byte starts an LMS substring (low, high, mid, low), a third of
// the positions, which leaves the first reduced level room for two bucket
// tables; about low * high * mid * low names at most.
Text third_lms(std::mt19937& random, size_t n, uint32_t low, uint32_t mid, uint32_t high) {
  Text text(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t part = static_cast<uint32_t>(i % 3);
    text[i] = static_cast<uint8_t>(part == 0   ? random() % low
                                   : part == 1 ? low + mid + random() % high
                                               : low + random() % mid);
  }
  return text;
}

// Period five, low, high, low, high, mid (low below mid below high): two
// positions in five start an LMS substring, which leaves the text level
// n / 10 entries between the slots it names in and its names, and the
// first reduced level n / 5 of free room.
Text two_fifths_lms(std::mt19937& random, size_t n, uint32_t low, uint32_t mid, uint32_t high) {
  Text text(n);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t part = static_cast<uint32_t>(i % 5);
    text[i] = static_cast<uint8_t>(part == 4   ? low + random() % mid
                                   : part % 2  ? low + mid + random() % high
                                               : random() % low);
  }
  return text;
}

Text fibonacci_word(size_t n) {
  std::string a = "a", b = "ab";
  while (b.size() < n) a = std::exchange(b, b + a);
  return Text(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
}

Text thue_morse(size_t n) {
  Text text(n);
  for (size_t i = 0; i < n; ++i) text[i] = static_cast<uint8_t>('a' + __builtin_popcountll(i) % 2);
  return text;
}

TEST(ForwardTransform, EveryShortStringOverSmallAlphabets) {
  // All strings up to 10 letters over two, up to 7 over three: lengths 1,
  // 2, 3, no LMS position at all, all names unique or not.
  for (const auto& [alphabet, longest] : {std::pair{2, 10}, std::pair{3, 7}})
    for (int n = 1; n <= longest; ++n) {
      Text text(static_cast<size_t>(n), 0);
      for (;;) {
        expect_same(text, "short");
        if (HasFatalFailure()) return;
        int i = 0;
        while (i < n && ++text[static_cast<size_t>(i)] == alphabet) text[static_cast<size_t>(i++)] = 0;
        if (i == n) break;
      }
    }
}

TEST(ForwardTransform, AllByteValues) {
  Text up(256), down(256);
  for (size_t c = 0; c < 256; ++c) {
    up[c] = static_cast<uint8_t>(c);
    down[c] = static_cast<uint8_t>(255 - c);
  }
  std::mt19937 random(1);
  Text shuffled = up;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  expect_same(up, "ascending");
  expect_same(down, "descending");
  expect_same(repeated(shuffled, 256 * 40 + 17), "a permutation repeated");
  for (int c = 0; c < 256; ++c) {
    expect_same(Text(1, static_cast<uint8_t>(c)), "one byte");
    expect_same({static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c), 0}, "three bytes");
  }
}

TEST(ForwardTransform, Runs) {
  std::mt19937 random(2);
  for (size_t n : {1u, 2u, 3u, 4u, 5u, 63u, 64u, 65u, 1000u, 65537u}) {
    expect_same(Text(n, 0), "zeros");
    expect_same(Text(n, 255), "a run of 255");
  }
  // Runs of random lengths and bytes, and runs broken by one byte.
  for (int trial = 0; trial < 20; ++trial) {
    Text text;
    while (text.size() < 5000) text.insert(text.end(), 1 + random() % 300, static_cast<uint8_t>(random() % 3));
    expect_same(text, "runs");
    Text broken(4000 + random() % 100, 'a');
    broken[random() % broken.size()] = static_cast<uint8_t>('a' + random() % 3 - 1);
    expect_same(broken, "a run broken once");
  }
}

// Pieces of a period of two or three, each repeated from a few times to
// thousands, between short stretches over two or four letters, sometimes all
// copied once: a reduced string with runs of one name, of either type,
// several at a time, ending one after the other; the passes take such
// runs in rounds, over as many of them as have not ended. The copies give
// runs whose LMS substrings tie, the letters names that repeat.
TEST(ForwardTransform, RunsOfOneNameInRounds) {
  std::mt19937 random(23);
  const Text pieces[] = {{'b', 'c'}, {'c', 'b'}, {'b', 'd', 'c'}};
  for (int trial = 0; trial < 200; ++trial) {
    Text text;
    const uint32_t runs = 1 + random() % 12;
    for (uint32_t r = 0; r < runs; ++r) {
      const Text& piece = pieces[random() % 3];
      const size_t length = random() % 4 == 0 ? 1 + random() % 40 : 1 + random() % 5000;
      for (size_t i = 0; i < length; ++i) text.insert(text.end(), piece.begin(), piece.end());
      // Below or above the pieces: the run before them is L or S-type.
      const uint8_t base = random() % 2 ? 0 : 'x';
      const uint32_t letters = random() % 2 ? 2 : 4, count = random() % (letters == 2 ? 4 : 30);
      for (uint32_t i = 0; i < count; ++i)
        text.push_back(static_cast<uint8_t>(base + random() % letters));
    }
    if (trial % 2 == 0) {
      const Text once = text;
      text.insert(text.end(), once.begin(), once.end());
    }
    expect_same(text, "runs of one name, trial " + std::to_string(trial));
  }
}

TEST(ForwardTransform, PeriodicInputs) {
  std::mt19937 random(3);
  for (size_t period = 1; period <= 64; ++period)
    for (uint32_t alphabet : {2u, 256u}) {
      const Text piece = random_text(random, period, alphabet);
      for (size_t n : {period + 1, 10 * period + 3, size_t{5000}})
        expect_same(repeated(piece, n), "period " + std::to_string(period));
      Text half = half_lms(random, 2 * period);
      expect_same(repeated(half, 3000 + period), "half LMS, period " + std::to_string(period));
    }
}

// A piece repeated over part of the text, then something else: the reduced
// strings have a periodic prefix, sorted from their tail when it is long
// enough (about five eighths of the string). The ends take the share
// around that threshold, differ from the period's continuation upwards or
// downwards, and may hold a few copies of the piece again.
TEST(ForwardTransform, RepeatsWithADifferentEnd) {
  std::mt19937 random(8);
  for (size_t period : {1u, 2u, 3u, 7u, 30u, 300u})
    for (uint32_t alphabet : {2u, 256u}) {
      const Text piece = random_text(random, period, alphabet);
      for (size_t percent : {40u, 55u, 62u, 70u, 85u, 99u}) {
        const size_t n = std::max<size_t>(4000, 40 * period);
        Text text = repeated(piece, n * percent / 100);
        const Text other = random_text(random, n - text.size(), alphabet);
        Text with_copies = text;
        text.insert(text.end(), other.begin(), other.end());
        with_copies.insert(with_copies.end(), other.begin(), other.begin() + other.size() / 2);
        const Text copies = repeated(piece, 3 * period + 1);
        with_copies.insert(with_copies.end(), copies.begin(), copies.end());
        const std::string what = "period " + std::to_string(period) + ", " + std::to_string(percent) + "%";
        expect_same(text, what);
        expect_same(with_copies, what + " and copies at the end");
        expect_same(Text(text.rbegin(), text.rend()), what + ", reversed");
      }
    }
}

// Random bytes, then a copy of some of them: the reduced strings have
// mostly unique names but long repeats, which prefix doubling hands to
// induced sorting when its samples find them (more than half: from about
// 40% copied), and sorts itself when they do not. Lengths from where the reduced strings
// are too short to sample to where they repeat over many levels.
TEST(ForwardTransform, RandomBytesCopied) {
  std::mt19937 random(9);
  for (size_t n : {300u, 700u, 3000u, 60000u})
    for (uint32_t alphabet : {4u, 256u})
      for (size_t percent : {10u, 20u, 30u, 40u, 50u, 100u}) {
        Text text = random_text(random, n, alphabet);
        text.insert(text.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n * percent / 100));
        expect_same(text, "random " + std::to_string(n) + ", " + std::to_string(percent) + "% copied");
      }
}

// Random bytes with "5 1 5 1 5" between every few dozen: the reduced
// string has mostly unique names, sorted by prefix doubling, but "1 5 1"
// once per copy. Its group of suffixes is sorted as (key, position) pairs
// up to 2048 members and by comparisons beyond.
TEST(ForwardTransform, MostlyUniqueNamesAndOneFrequentOne) {
  std::mt19937 random(11);
  const Text motif = {5, 1, 5, 1, 5};
  for (size_t copies : {1000u, 2048u, 2049u, 6000u}) {
    Text text;
    for (size_t c = 0; c < copies; ++c) {
      for (size_t i = 0, length = 20 + random() % 20; i < length; ++i)
        text.push_back(static_cast<uint8_t>(10 + random() % 246));
      text.insert(text.end(), motif.begin(), motif.end());
    }
    expect_same(text, std::to_string(copies) + " copies");
  }
}

// As above, 6000 copies, with every heap allowance in steps of 64 pairs up
// to past the group of "1 5 1": groups beyond 2048 members take their
// pairs from the heap when they fit it, and are sorted by comparisons
// when they do not.
TEST(ForwardTransform, OneFrequentNameAndEveryHeapAllowanceForItsPairs) {
  std::mt19937 random(14);
  const Text motif = {5, 1, 5, 1, 5};
  Text text;
  for (size_t c = 0; c < 6000; ++c) {
    for (size_t i = 0, length = 20 + random() % 20; i < length; ++i)
      text.push_back(static_cast<uint8_t>(10 + random() % 246));
    text.insert(text.end(), motif.begin(), motif.end());
  }
  const Transformed expected = library(text);
  for (size_t limit = 2000 * 8; limit <= 6200 * 8; limit += 64 * 8)
    ASSERT_EQ(ours(text, limit), expected) << "heap " << limit;
}

// Periods of a low byte, then three bytes going down from a high one: the
// low bytes, a quarter of the text, start the LMS substrings, of which
// more than a third unique: the text level sorts them by prefix doubling. It keeps their
// positions between the middle of the work array and its sorted entries
// when they fit there, at most a quarter of the text: `extra` periods
// with a second LMS position (low, high, low, high) and lengths of every
// remainder take the count across that.
TEST(ForwardTransform, AQuarterOfThePositionsStartMostlyUniqueLmsSubstrings) {
  std::mt19937 random(15);
  for (size_t n : {4000u, 4001u, 4002u, 4003u, 40000u, 40001u, 40002u, 40003u})
    for (size_t extra : {0u, 1u, 2u, 3u, 8u}) {
      const uint32_t range = n < 10000 ? 4 : 8;  // names repeat, but fewer than two thirds
      Text text(n);
      for (size_t i = 0; i < n; ++i) {
        const size_t part = i % 4;
        const bool second = i / 4 >= 1 && i / 4 <= extra;
        const uint32_t r = static_cast<uint32_t>(random() % range);
        text[i] = static_cast<uint8_t>(part == 0   ? r
                                       : part == 1 ? 200 + r
                                       : part == 2 ? (second ? r : 140 + r)
                                       : (second ? 200 + r : 70 + r));
      }
      expect_same(text, "a quarter LMS, n " + std::to_string(n) + ", " + std::to_string(extra) +
                            " periods with two");
    }
}

TEST(ForwardTransform, FibonacciAndThueMorseWords) {
  for (size_t n : {1u, 2u, 3u, 5u, 8u, 13u, 100u, 1597u, 1598u, 28657u, 300000u}) {
    expect_same(fibonacci_word(n), "Fibonacci " + std::to_string(n));
    expect_same(thue_morse(n), "Thue-Morse " + std::to_string(n));
  }
  expect_same(thue_morse(1 << 16), "Thue-Morse 65536");
}

TEST(ForwardTransform, RandomInputs) {
  std::mt19937 random(4);
  for (uint32_t alphabet : {2u, 3u, 4u, 5u, 16u, 64u, 200u, 255u, 256u}) {
    for (size_t n = 1; n <= 130; ++n) expect_same(random_text(random, n, alphabet), "random");
    for (size_t n : {1000u, 4095u, 4096u, 4097u, 65536u, 300001u})
      expect_same(random_text(random, n, alphabet), "random " + std::to_string(n));
  }
}

TEST(ForwardTransform, HalfOfAllPositionsStartAnLmsSubstring) {
  std::mt19937 random(5);
  for (size_t n = 2; n <= 101; ++n) expect_same(half_lms(random, n), "half LMS");
  for (size_t n : {1000u, 4097u, 100001u}) expect_same(half_lms(random, n), "half LMS");
  // A piece repeated: the names repeat, so the reduced levels recurse.
  expect_same(repeated(half_lms(random, 20000), 200003), "half LMS, a piece repeated");
}

// Bytes of two classes taking turns at the even positions, below high
// bytes at the odd ones: the first reduced string, of a few thousand names,
// takes turns between the names of the two classes, so that half of its
// positions start an LMS substring, almost all of them unique. That level
// sorts them by prefix doubling from the order its naming passes leave,
// with no free room (odd lengths) or a slot of it.
TEST(ForwardTransform, HalfOfTheFirstReducedStringStartsAnLmsSubstring) {
  std::mt19937 random(13);
  for (size_t n : {600000u, 600001u, 600002u, 600003u}) {
    Text text(n);
    for (size_t i = 0; i < n; ++i)
      text[i] = static_cast<uint8_t>(i % 2 ? 170 + random() % 20 : i % 4 / 2 * 10 + random() % 10);
    expect_same(text, "two classes taking turns, " + std::to_string(n));
  }
}

// As half_lms, from `low` bytes at even positions and `high` at odd ones:
// about low * high * low names at most. Two or four MB of them give the
// first reduced string somewhat fewer or more than 2^18 names, the most for
// which two bucket tables fit the heap allowance (there is no free room):
// of four MB, fewer than a sixth of its length, so that its level names
// its LMS substrings while sorting them, or after, with one table; of two
// MB, more, so that it is sorted by prefix doubling.
TEST(ForwardTransform, NamesAroundTheBlockedPasses) {
  std::mt19937 random(10);
  for (size_t n : {2000000u, 4000000u})
    for (const auto& [low, high] : {std::pair{60u, 60u}, std::pair{70u, 60u}}) {
      Text text(n);
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>(i % 2 ? 170 + random() % high : random() % low);
      expect_same(text, "half LMS from " + std::to_string(low) + " and " + std::to_string(high) +
                            ", " + std::to_string(n));
    }
}

// As half_lms, from 22 low bytes and `high` high ones, 100,000 LMS
// substrings of three bytes each: somewhat fewer than a third of them
// unique (high = 60, 64) or more (high = 76, 82), where prefix doubling
// starts to need fewer long repeats to give the string to induced sorting.
TEST(ForwardTransform, NamesAroundAThirdUnique) {
  std::mt19937 random(12);
  for (uint32_t high : {60u, 64u, 76u, 82u}) {
    Text text(200000);
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<uint8_t>(i % 2 ? 170 + random() % high : random() % 22);
    expect_same(text, "half LMS from 22 and " + std::to_string(high));
  }
}

// As above, somewhat fewer than a sixth of the names unique (high = 32,
// 34), so that the first reduced level recurses, or more (high = 36, 40),
// so that it sorts by prefix doubling; and with a copy of part of the
// text after it, over a third of the samples of the names in repeats from
// about 20% copied, which prefix doubling then gives to induced sorting.
TEST(ForwardTransform, NamesAroundASixthUniqueAndCopies) {
  std::mt19937 random(16);
  for (uint32_t high : {32u, 34u, 36u, 40u, 60u})
    for (size_t percent : {0u, 10u, 15u, 20u, 25u, 40u}) {
      Text text(200000);
      for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<uint8_t>(i % 2 ? 170 + random() % high : random() % 22);
      const auto copied = static_cast<std::ptrdiff_t>(text.size() * percent / 100);
      text.insert(text.end(), text.begin() + 1000, text.begin() + 1000 + copied);
      expect_same(text, "half LMS from 22 and " + std::to_string(high) + ", " +
                            std::to_string(percent) + "% copied");
    }
}

// The families that were slow (tests/transform/families.h): periodic
// stretches beside bytes that do not repeat, first, last, in the middle or
// several, noisy periods, padded records and copied halves, over periods
// from a run to past the longest a tandem group looks for (64) and shares
// from a tenth to nearly all. Their reduced strings are mostly runs of one
// name or a few names taking turns, sorted by prefix doubling's tandem
// groups in one round; copies make the ends of two stretches tie, which
// leaves them to the ordinary rounds.
TEST(ForwardTransform, HardFamilies) {
  for (int kind = 0; kind < static_cast<int>(families::Kind::kCount); ++kind)
    for (uint32_t period : {1u, 2u, 3u, 5u, 16u, 65u})
      for (uint32_t percent : {10u, 40u, 60u, 95u})
        for (uint32_t alphabet : {3u, 256u}) {
          const families::Params p{static_cast<families::Kind>(kind), period, percent, alphabet, 7};
          expect_same(families::make(p, 30000), families::describe(p));
          if (HasFatalFailure()) return;
        }
  for (const families::Params& p : families::worst()) expect_same(families::make(p, 200000), families::describe(p));
}

// Four periodic parts between random bytes, large enough for the choices
// they meet: windows of a short period that are no sample of repeats
// (period 6 over 75%), a string mostly in stretches sent to doubling after
// all (period 2 over 90%), and stretches whose ends tie for one round only,
// which do not stall it (period 4 over 95% of four bytes).
TEST(ForwardTransform, SeveralPeriodsOnDoublingsPaths) {
  for (const families::Params& p : {families::Params{families::Kind::SeveralPeriods, 6, 75, 256, 1},
                                    families::Params{families::Kind::SeveralPeriods, 2, 90, 256, 1},
                                    families::Params{families::Kind::SeveralPeriods, 4, 95, 4, 1}})
    expect_same(families::make(p, size_t{1} << 20), families::describe(p));
}

// Where prefix doubling's rounds run out of budget (8 n members) before the
// groups finish: two copies of a period-7 stretch and random bytes, whose
// stretches end alike, so that no tandem group finishes them. The ranks
// reached then go to induced sorting; and with half of the positions LMS
// (no free room) and no heap, where no bucket table for them fits, the
// rounds go on to the end.
TEST(ForwardTransform, DoublingOutOfBudget) {
  const families::Params p{families::Kind::CopiedHalves, 7, 60, 256, 1};
  for (size_t n : {50000u, 200000u}) expect_same(families::make(p, n), families::describe(p));
  std::mt19937 random(17);
  for (size_t period : {2u, 4u, 8u})
    for (size_t percent : {20u, 60u}) {
      const Text piece = half_lms(random, period);
      Text half = repeated(piece, 25000 * percent / 100);
      const Text rest = half_lms(random, 25000 - half.size());
      half.insert(half.end(), rest.begin(), rest.end());
      Text text = half;
      text.insert(text.end(), half.begin(), half.end());
      expect_same(text, "half LMS copied, period " + std::to_string(period) + ", " +
                            std::to_string(percent) + "%");
    }
}

// The number of LMS positions of the text.
size_t lms_positions(const Text& text) {
  size_t count = 0;
  bool next_s = false;  // the last position is L-type
  for (size_t i = text.size() - 1; i-- > 0;) {
    const bool is_s = text[i] < text[i + 1] || (text[i] == text[i + 1] && next_s);
    count += next_s && !is_s;
    next_s = is_s;
  }
  return count;
}

// Pieces of a low byte then non-increasing high ones: each low byte starts
// an LMS substring one longer than the piece. The pieces take turns from a
// few that differ only in their last high byte, so that many substrings
// agree past the 7 pairs a key holds, and are told apart only at the end;
// runs of equal bytes among the high ones too.
TEST(ForwardTransform, LmsSubstringsLongerThanAKey) {
  std::mt19937 random(14);
  for (size_t piece : {5u, 6u, 7u, 8u, 9u, 13u, 14u, 15u, 16u, 21u, 22u, 29u, 70u, 300u})
    for (uint32_t variants : {1u, 3u}) {
      std::vector<Text> pieces(variants, Text{1});
      uint8_t high = 250;
      for (size_t i = 1; i + 1 < piece; ++i) {
        high = static_cast<uint8_t>(high - random() % 2);
        for (Text& p : pieces) p.push_back(high);
      }
      for (uint32_t v = 0; v < variants; ++v) pieces[v].push_back(static_cast<uint8_t>(high - 1 - v));
      Text text;
      while (text.size() < 60000) {
        const Text& p = pieces[random() % variants];
        text.insert(text.end(), p.begin(), p.end());
      }
      expect_same(text, "pieces of " + std::to_string(piece) + ", " + std::to_string(variants) +
                            " variants");
    }
}

// The text level names its LMS substrings from a table of their keys when
// the block has at least 4096 bytes, at most 3/8 of them LMS, not more
// than an eighth of its keys different in a sample from its right end
// (about 1/64 of it), and not more than about n / 34 different keys in
// all; by its induced passes otherwise. Cases on both sides of each.
TEST(ForwardTransform, NamingByKeysOrByThePasses) {
  std::mt19937 random(15);
  const auto low = [&] { return static_cast<uint8_t>(random() % 2); };
  const auto high = [&] { return static_cast<uint8_t>(200 + random() % 2); };
  // Pieces of eight with three LMS positions, with pairs of one each before
  // them (in all, somewhat fewer or more than 3/8 LMS) or after them, in
  // the sample; few kinds of keys.
  for (bool after : {false, true}) {
    size_t below = 0, above = 0;
    for (size_t pairs = 0; pairs <= 8; ++pairs) {
      Text text;
      for (size_t p = 0; p < pairs && !after; ++p) text.insert(text.end(), {low(), high()});
      while (text.size() < 40000) {
        const uint8_t piece[] = {low(), high(), low(), high(), low(), high(), 150, 100};
        text.insert(text.end(), piece, piece + 8);
      }
      for (size_t p = 0; p < 100 * pairs && after; ++p) text.insert(text.end(), {low(), high()});
      (8 * lms_positions(text) > 3 * text.size() ? above : below) += 1;
      expect_same(text, "3/8 LMS and " + std::to_string(pairs) + " pairs");
    }
    EXPECT_GT(below, 0u);
    EXPECT_GT(above, 0u);
  }
  const size_t n = size_t{1} << 17;
  const Text few = repeated(random_text(random, 37, 3), n);
  // The last n/32 bytes from pieces (0, h1, h2) of `pool` kinds, each its
  // own key: the sample at the end, about 680 LMS substrings, then has
  // somewhat fewer or more than an eighth of its keys different from 80
  // or 90 kinds on.
  for (size_t pool : {40u, 70u, 80u, 90u, 100u, 160u, 500u}) {
    std::vector<std::pair<uint8_t, uint8_t>> kinds;
    for (uint32_t h1 = 2; kinds.size() < pool; ++h1)
      for (uint32_t h2 = 1; h2 < h1 && kinds.size() < pool; ++h2)
        kinds.emplace_back(static_cast<uint8_t>(h1), static_cast<uint8_t>(h2));
    Text text(few.begin(), few.end() - n / 32);
    while (text.size() < n) {
      const auto& k = kinds[random() % pool];
      text.insert(text.end(), {0, k.first, k.second});
    }
    expect_same(text, "a sample from " + std::to_string(pool) + " kinds of pieces");
  }
  // Random bytes over a share of the text, nearly every key different, with
  // few kinds before and after: about 8.75% of it fills the table.
  for (size_t permille : {60u, 80u, 95u, 110u}) {
    Text text = few;
    const size_t length = n * permille / 1000, from = n / 2;
    for (size_t i = from; i < from + length; ++i) text[i] = static_cast<uint8_t>(random());
    expect_same(text, "random bytes over " + std::to_string(permille) + " permille");
  }
  for (size_t size : {4095u, 4096u, 4097u}) {
    expect_same(Text(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(size)), "few kinds");
    expect_same(half_lms(random, size), "half LMS");
    expect_same(third_lms(random, size, 3, 3, 3), "a third LMS");
  }
}

// The first reduced level names its LMS substrings in the passes that
// sort them when two bucket tables fit, with the counts when three do;
// else it sorts them with one table and names them after, or sorts by
// prefix doubling when not even one fits. Texts without free room at that
// level (half LMS) and from tens to a few hundred names, with every heap
// allowance from none to past three tables of the most names.
TEST(ForwardTransform, EveryHeapAllowanceUpToThreeTables) {
  std::mt19937 random(11);
  for (const auto& [low, high] : {std::pair{3u, 4u}, std::pair{4u, 4u}, std::pair{5u, 6u}})
    for (size_t n : {3001u, 20000u}) {
      Text text(n);
      for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<uint8_t>(i % 2 ? 170 + random() % high : random() % low);
      const Transformed expected = library(text);
      for (size_t limit = 0; limit <= 3 * 4 * low * high * low + 64; limit += 20) {
        const Transformed actual = ours(text, limit);
        ASSERT_EQ(actual, expected) << "half LMS from " << low << " and " << high << ", n " << n
                                    << ", heap " << limit;
      }
    }
}

// Reduced levels of more than 2^19 names go through their induced passes,
// the naming ones (with room for two tables) and the last ones, in blocks:
// about 475,000 and 555,000 names at the first reduced level, which has
// fewer than a sixth of its length unique (and so recurses) in 11 MB.
TEST(ForwardTransform, NamesAroundTheBlockedNamingPasses) {
  std::mt19937 random(12);
  for (size_t n : {4500000u, 11000000u})
    for (uint32_t low : {20u, 22u})
      expect_same(third_lms(random, n, low, 25, 50),
                  "a third LMS from " + std::to_string(low) + ", " + std::to_string(n));
}

// The first reduced level keeps the counts it named with for its last
// passes when the next level still has room for its string and three
// tables of its names, and counts its string again when not: a third LMS
// from two bytes of each kind leaves more room than the next level needs
// (by about 1,000 entries of 10,000), a third high byte or more less.
TEST(ForwardTransform, CountsKeptOrCountedAgain) {
  std::mt19937 random(13);
  for (const auto& [low, mid, high] : {std::tuple{2u, 2u, 2u}, std::tuple{2u, 2u, 3u},
                                       std::tuple{3u, 3u, 3u}})
    expect_same(third_lms(random, 30000, low, mid, high),
                "a third LMS from " + std::to_string(low) + ", " + std::to_string(mid) + " and " +
                    std::to_string(high));
}

// A level hands the next one the counts of its names when they fit
// between the slots it names in and the names (up to n / 10 names here),
// and the next level takes them when its room holds them above two tables
// (up to n / 15): of 30,000 positions, about 2,000, 2,300, 2,840 and 3,060
// names, on both sides of each; of 200,000 positions from two bytes of
// each kind, the first reduced level hands its counts on in turn.
TEST(ForwardTransform, CountsHandedToTheNextLevelOrNot) {
  std::mt19937 random(14);
  for (const auto& [n, low, mid, high] :
       {std::tuple{30000u, 7u, 6u, 6u}, std::tuple{30000u, 7u, 6u, 7u},
        std::tuple{30000u, 7u, 7u, 8u}, std::tuple{30000u, 7u, 8u, 8u},
        std::tuple{200000u, 2u, 2u, 2u}})
    expect_same(two_fifths_lms(random, n, low, mid, high),
                "two fifths LMS from " + std::to_string(low) + ", " + std::to_string(mid) +
                    " and " + std::to_string(high) + ", " + std::to_string(n));
}

// Big enough that the first reduced level has more names (about 600,000)
// than the heap allowance holds as a bucket table.
TEST(ForwardTransform, HalfLmsBeyondTheHeapAllowance) {
  std::mt19937 random(6);
  const Text text = half_lms(random, size_t{7} << 20);
  const Transformed expected = library(text);
  const Transformed actual = ours(text, kTransformHeapLimit);
  EXPECT_EQ(actual.primary_index, expected.primary_index);
  EXPECT_TRUE(actual.bytes == expected.bytes);
}

// Big enough that the first reduced level has more names (about 550,000)
// than its passes keep cached, nine tenths of its string in stretches of
// a few names: passes scanned plainly, not streamed, at that level.
TEST(ForwardTransform, ManyNamesMostlyInStretches) {
  const families::Params p{families::Kind::SeveralPeriods, 12, 90, 256, 1};
  const Text text = families::make(p, size_t{16} << 20);
  const Transformed expected = library(text);
  const Transformed actual = ours(text, kTransformHeapLimit);
  EXPECT_EQ(actual.primary_index, expected.primary_index);
  EXPECT_TRUE(actual.bytes == expected.bytes);
}

// The transform reads no entry of its work array before writing it: the
// same output whatever the array held, with every kind of value its passes
// use (positions, flagged positions, markers) left over.
TEST(ForwardTransform, WhateverTheWorkArrayHeld) {
  std::mt19937 random(8);
  const std::vector<Text> texts = {random_text(random, 5000, 4), random_text(random, 5000, 256),
                                   half_lms(random, 3001), repeated(random_text(random, 37, 3), 4000),
                                   fibonacci_word(4181)};
  for (const Text& text : texts) {
    const Transformed expected = library(text);
    const auto n = static_cast<int32_t>(text.size());
    for (int32_t left_over : {0, -1, 1, INT32_MIN, INT32_MAX, n - 1, ~(n - 1), n / 2}) {
      Transformed actual{text, 0};
      std::vector<int32_t> work(text.size(), left_over);
      actual.primary_index = bwt_by_induced_sorting(actual.bytes.data(), work.data(), n, kTransformHeapLimit);
      EXPECT_EQ(actual, expected) << "left over " << left_over << ", n " << n;
    }
    Transformed actual{text, 0};
    std::vector<int32_t> work(text.size());
    for (auto& w : work) w = static_cast<int32_t>(random());
    actual.primary_index = bwt_by_induced_sorting(actual.bytes.data(), work.data(), n, kTransformHeapLimit);
    EXPECT_EQ(actual, expected) << "random left over, n " << n;
  }
}

TEST(ForwardTransform, TheProgramsTransformMatchesTheLibrary) {
  std::mt19937 random(7);
  const Text text = random_text(random, 10000, 4);
  Transformed t{text, 0};
  std::vector<int32_t> work(text.size());
  t.primary_index = forward_transform(t.bytes.data(), work.data(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(t, library(text));
}

// A file of a folder of samples, shown by its name alone.
struct Sample {
  std::string folder, name;
};
void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name; }

// The files of a folder, but a README.md and SHA256SUMS.
std::vector<Sample> sample_files(const char* folder) {
  std::vector<Sample> samples;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name != "README.md" && name != "SHA256SUMS")
      samples.push_back({folder, name});
  }
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return samples;
}

class SampleFile : public testing::TestWithParam<Sample> {};

// The first and the last block of each file at three block sizes.
TEST_P(SampleFile, BlocksMatchTheLibrary) {
  std::ifstream file(GetParam().folder + "/" + GetParam().name, std::ios::binary);
  const Text data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(data.empty());
  for (size_t block_size : {size_t{1} << 20, size_t{65536}, size_t{4093}}) {
    const size_t last = (data.size() - 1) / block_size * block_size;
    for (size_t start : {size_t{0}, last}) {
      const size_t end = std::min(data.size(), start + block_size);
      expect_same(Text(data.begin() + static_cast<std::ptrdiff_t>(start),
                       data.begin() + static_cast<std::ptrdiff_t>(end)),
                  GetParam().name + " at " + std::to_string(start) + ", block size " +
                      std::to_string(block_size));
    }
  }
}

std::string file_name(const testing::TestParamInfo<Sample>& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// The texts kept with the tests, the files generated at build time, and a
// corpus only when the build is given one.
const std::vector<const char*> kSampleFolders = {VOK_SAMPLE_TEXTS, VOK_SAMPLES_GENERATED,
#ifdef VOK_CORPUS_DIR
                                                 VOK_CORPUS_DIR
#endif
};
INSTANTIATE_TEST_SUITE_P(Texts, SampleFile, testing::ValuesIn(sample_files(VOK_SAMPLE_TEXTS)),
                         file_name);
INSTANTIATE_TEST_SUITE_P(Generated, SampleFile,
                         testing::ValuesIn(sample_files(VOK_SAMPLES_GENERATED)), file_name);
#ifdef VOK_CORPUS_DIR
INSTANTIATE_TEST_SUITE_P(Corpus, SampleFile, testing::ValuesIn(sample_files(VOK_CORPUS_DIR)),
                         file_name);
#endif

// A wrong or empty folder would otherwise check nothing, silently.
TEST(ForwardTransform, SampleFoldersHoldFiles) {
  for (const char* folder : kSampleFolders) EXPECT_FALSE(sample_files(folder).empty()) << folder;
}

}  // namespace
