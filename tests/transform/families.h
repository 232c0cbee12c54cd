// SPDX-License-Identifier: MIT
// Families of inputs that have been hard for the suffix sort: periodic
// stretches beside bytes that do not repeat, in any order and share,
// patterned fill, samples with a fixed byte and noise, padded records.
// Used by the equality tests at small sizes and by the search for slow
// inputs (bench/transform_search.cpp) at large ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace families {

enum class Kind : uint8_t {
  PeriodicThenRandom,  // a periodic part, then random bytes
  RandomThenPeriodic,  // random bytes, then a periodic part
  PeriodicInMiddle,    // random bytes around a periodic part
  SeveralPeriods,      // periodic parts of periods p, p + 1, ... with random bytes between
  NoisyPeriod,         // period p, one byte of each period random (a sample with noise)
  PaddedRecords,       // random records of p bytes, each padded by a run of zeros
  CopiedHalves,        // a periodic part and random bytes, then the same again
  kCount
};

inline const char* name(Kind kind) {
  static const char* const names[] = {"periodic-random", "random-periodic", "periodic-middle",
                                      "several-periods", "noisy-period",    "padded-records",
                                      "copied-halves"};
  return names[static_cast<int>(kind)];
}

struct Params {
  Kind kind = Kind::PeriodicThenRandom;
  uint32_t period = 2;     // 1 and up
  uint32_t percent = 60;   // the share of the periodic part (or of the padding)
  uint32_t alphabet = 256; // of the periodic piece
  uint32_t seed = 1;
};

inline std::string describe(const Params& p) {
  return std::string(name(p.kind)) + " p" + std::to_string(p.period) + " " +
         std::to_string(p.percent) + "% a" + std::to_string(p.alphabet) + " s" +
         std::to_string(p.seed);
}

// n bytes of the family.
inline std::vector<uint8_t> make(const Params& p, size_t n) {
  std::mt19937_64 random(p.seed);
  std::vector<uint8_t> piece(p.period);
  for (auto& c : piece) c = static_cast<uint8_t>(random() % p.alphabet);
  const auto fill_random = [&](std::vector<uint8_t>& out, size_t count) {
    for (size_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(random()));
  };
  const auto fill_periodic = [&](std::vector<uint8_t>& out, size_t count,
                                 const std::vector<uint8_t>& with) {
    for (size_t i = 0; i < count; ++i) out.push_back(with[i % with.size()]);
  };
  const size_t periodic = n * p.percent / 100;
  std::vector<uint8_t> out;
  out.reserve(n);
  switch (p.kind) {
    case Kind::PeriodicThenRandom:
      fill_periodic(out, periodic, piece);
      fill_random(out, n - periodic);
      break;
    case Kind::RandomThenPeriodic:
      fill_random(out, n - periodic);
      fill_periodic(out, periodic, piece);
      break;
    case Kind::PeriodicInMiddle:
      fill_random(out, (n - periodic) / 2);
      fill_periodic(out, periodic, piece);
      fill_random(out, n - out.size());
      break;
    case Kind::SeveralPeriods: {
      // Four periodic parts sharing `periodic`, random bytes between them.
      const size_t part = periodic / 4, gap = (n - 4 * part) / 4;
      for (uint32_t k = 0; k < 4; ++k) {
        std::vector<uint8_t> other(p.period + k);
        for (auto& c : other) c = static_cast<uint8_t>(random() % p.alphabet);
        fill_periodic(out, part, other);
        fill_random(out, gap);
      }
      fill_random(out, n - out.size());
      break;
    }
    case Kind::NoisyPeriod:
      // The share is of the blocks with noise; the rest is the period alone.
      for (size_t i = 0; i < n; ++i) {
        const bool noisy = i % p.period == 0 && i < periodic;
        out.push_back(noisy ? static_cast<uint8_t>(random()) : piece[i % p.period]);
      }
      break;
    case Kind::PaddedRecords: {
      // Records of `period` random bytes; padding the given share of each.
      const size_t record = p.period, padding = record * p.percent / (100 - std::min(p.percent, 99u));
      while (out.size() < n) {
        fill_random(out, std::min(record, n - out.size()));
        for (size_t i = 0; i < padding && out.size() < n; ++i) out.push_back(0);
      }
      break;
    }
    case Kind::CopiedHalves: {
      fill_periodic(out, periodic / 2, piece);
      fill_random(out, n / 2 - periodic / 2);
      const std::vector<uint8_t> half = out;
      out.insert(out.end(), half.begin(), half.end());
      break;
    }
    case Kind::kCount:
      break;
  }
  out.resize(n);
  return out;
}

// The slowest families known: two of the first reports (a period of 2 or
// 3 over 60% of the block), the slowest the search found before prefix
// doubling had tandem groups (19.9x divbwt at 4 MiB), then after them (a
// run-heavy period of 6 over two bytes, 2.6x; copied halves with a period
// of 2, 4.0x, before doubling stopped at a stall; a period of 15 in the
// middle, 2.4x, before it counted stalls only where tandem groups could
// end them), copied halves of a period of 3, whose stretches' ends tie,
// of a run of one byte over 98% (2.3x before runs of one name were
// followed in registers) and of a period of 3 over 98%, and four periodic
// parts between random bytes (2.0x, sent to induced sorting by the
// rotations of their periods, and 2.1x, whose four runs of one name each
// were too small a share for doubling to be chosen), and four of periods
// 12 to 15 over 90% (1.7x, 1.26x in whole compression, when hashing named
// most of the block before it found too many keys), and a period of 4
// over 92% beside random letters of 4 (2.1x, 1.46x in whole compression
// at 20 MiB, when hashing probed 30 slots a key), and copied halves of a
// period of 2 over 98% (2.3x at 8 MiB, 1.4x in whole compression, when
// the passes placed the one run of one name that is most of its first
// reduced level one entry at a time, each waiting for the last). The
// slowest the search finds now: a period of 8 over 98% after random
// letters of 6 (2.0x in the transform alone, where divbwt takes 3 ns/B),
// and a period of 54 over 80% in the middle (1.7x, 1.24x in whole
// compression at 8 MiB, when a level of over 2^19 names went in the
// stream though most of it was 18 of them). Close to the limit still: a
// period of 6 or 7 over 98% after random letters of 2 (2.5x in the
// transform alone, 1.22x in whole compression at 20 MiB), whose text level
// places nearly every entry in one of two buckets, each placement waiting
// for the bucket pointer the last one wrote.
inline std::vector<Params> worst() {
  return {
      {Kind::PeriodicThenRandom, 2, 60, 256, 1},
      {Kind::RandomThenPeriodic, 3, 60, 256, 2},
      {Kind::RandomThenPeriodic, 12, 75, 16, 873149688},
      {Kind::RandomThenPeriodic, 6, 91, 2, 1669729191},
      {Kind::CopiedHalves, 2, 56, 8, 3554235816},
      {Kind::PeriodicInMiddle, 15, 89, 8, 4052019148},
      {Kind::CopiedHalves, 3, 90, 256, 1},
      {Kind::CopiedHalves, 1, 98, 12, 3779438851},
      {Kind::CopiedHalves, 3, 98, 6, 2},
      {Kind::SeveralPeriods, 6, 75, 256, 1},
      {Kind::SeveralPeriods, 2, 90, 256, 1},
      {Kind::SeveralPeriods, 12, 90, 256, 1},
      {Kind::PeriodicThenRandom, 4, 92, 4, 623722760},
      {Kind::CopiedHalves, 2, 98, 125, 1822723570},
      {Kind::RandomThenPeriodic, 8, 98, 6, 38020170},
      {Kind::PeriodicInMiddle, 54, 80, 64, 3771980461},
      {Kind::RandomThenPeriodic, 7, 98, 2, 3370407882},
  };
}

}  // namespace families
