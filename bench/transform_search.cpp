// SPDX-License-Identifier: MIT
// Looks for inputs on which our forward transform is slow next to
// libdivsufsort's divbwt, and times the worst families known.
//
//   transform_search search MIB SECONDS [KEEP_DIR]
//     Random families and parameters (tests/transform/families.h) of MIB
//     MiB, half of them drawn afresh and half changed a little from the
//     slowest so far, each timed once both ways (the order alternating);
//     a candidate among the ten slowest is timed twice more and keeps the
//     median ratio. Prints every candidate, then the ten slowest; with
//     KEEP_DIR, writes those inputs there, named by their parameters.
//   transform_search grid MIB [ALPHABET...]
//     Every periodic part beside bytes that do not repeat: periods 1-16,
//     shares 10-95%, the part first, last, in the middle or as four parts
//     of periods p to p + 3, over each alphabet (default 256); each timed
//     once both ways. Prints every input, then the fifteen slowest.
//   transform_search table ROUNDS MIB...
//     The worst families at each size, ROUNDS interleaved rounds: ns/B of
//     both and the ratio ours/divbwt, median [min-max].
//   transform_search write MIB FILE FAMILY PERIOD PERCENT ALPHABET SEED
//     Writes one input of a family (named as printed, e.g. periodic-random)
//     to FILE, for timing whole programs on it.
// Every output is checked against divbwt's.
#include <divsufsort.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "transform/families.h"
#include "transform/suffix_sort.h"

using namespace vok;

namespace {

using families::Params;

struct Timing {
  double ours, library;  // ns per byte
};

// Both transforms once, ours first if `ours_first`; exits if they differ.
Timing time_both(const std::vector<uint8_t>& input, std::vector<int32_t>& work, bool ours_first,
                 const std::string& what) {
  const auto n = static_cast<int32_t>(input.size());
  std::vector<uint8_t> a = input, b = input;
  int32_t ia = 0, ib = 0;
  double ta = 0, tb = 0;
  const auto clock = [](auto&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  };
  const auto ours = [&] {
    ta = clock([&] { ia = bwt_by_induced_sorting(a.data(), work.data(), n, kTransformHeapLimit); });
  };
  const auto library = [&] { tb = clock([&] { ib = divbwt(b.data(), b.data(), work.data(), n); }); };
  if (ours_first) {
    ours();
    library();
  } else {
    library();
    ours();
  }
  if (ia != ib || a != b) {
    std::fprintf(stderr, "%s: the outputs differ\n", what.c_str());
    std::exit(1);
  }
  return {ta / n, tb / n};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

Params random_params(std::mt19937& random) {
  Params p;
  p.kind = static_cast<families::Kind>(random() % static_cast<uint32_t>(families::Kind::kCount));
  p.period = 1 + random() % (random() % 4 == 0 ? 64 : 16);
  p.percent = 10 + random() % 86;
  const uint32_t alphabets[] = {2, 3, 4, 16, 256};
  p.alphabet = alphabets[random() % 5];
  p.seed = static_cast<uint32_t>(random());
  return p;
}

Params changed(Params p, std::mt19937& random) {
  const auto step = [&](uint32_t value, int32_t most, int32_t low, int32_t high) {
    const int32_t by = static_cast<int32_t>(random() % (2 * most + 1)) - most;
    return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(value) + by, low, high));
  };
  switch (random() % 4) {
    case 0:
      p.period = step(p.period, 2, 1, 128);
      break;
    case 1:
      p.percent = step(p.percent, 5, 5, 98);
      break;
    case 2:
      p.alphabet = std::max<uint32_t>(2, (p.alphabet * (1 + random() % 4)) / 2 % 257);
      break;
    default:
      p.seed = static_cast<uint32_t>(random());
  }
  return p;
}

struct Found {
  Params params;
  double ratio, ours, library;
};

int search(size_t mib, double seconds, const char* keep) {
  const size_t n = mib << 20;
  std::vector<int32_t> work(n);
  std::mt19937 random(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::vector<Found> worst;  // the ten slowest, slowest first
  const auto start = std::chrono::steady_clock::now();
  int tried = 0;
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
    const Params p = worst.size() >= 3 && random() % 2 ? changed(worst[random() % 3].params, random)
                                                       : random_params(random);
    const std::vector<uint8_t> input = families::make(p, n);
    const std::string what = families::describe(p);
    Timing t = time_both(input, work, tried % 2 == 0, what);
    std::vector<double> ratios = {t.ours / t.library}, ours = {t.ours}, library = {t.library};
    if (worst.size() < 10 || ratios[0] > worst.back().ratio)
      for (int r = 0; r < 2; ++r) {
        t = time_both(input, work, r == 0, what);
        ratios.push_back(t.ours / t.library);
        ours.push_back(t.ours);
        library.push_back(t.library);
      }
    const Found found{p, median(ratios), median(ours), median(library)};
    std::printf("%-44s ours %7.1f divbwt %7.1f ns/B ratio %5.2f\n", what.c_str(), found.ours,
                found.library, found.ratio);
    std::fflush(stdout);
    ++tried;
    const auto same = [&](const Found& f) { return families::describe(f.params) == what; };
    if (std::none_of(worst.begin(), worst.end(), same)) worst.push_back(found);
    std::sort(worst.begin(), worst.end(), [](const Found& a, const Found& b) { return a.ratio > b.ratio; });
    if (worst.size() > 10) worst.pop_back();
  }
  std::printf("\n%d inputs of %zu MiB in %.0f s; the slowest:\n", tried, mib, seconds);
  for (const Found& f : worst) {
    std::printf("%-44s ours %7.1f divbwt %7.1f ns/B ratio %5.2f\n", families::describe(f.params).c_str(),
                f.ours, f.library, f.ratio);
    if (keep != nullptr) {
      std::string name = families::describe(f.params);
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '%', 'p');
      std::ofstream out(std::string(keep) + "/" + name, std::ios::binary);
      const std::vector<uint8_t> input = families::make(f.params, n);
      out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(n));
    }
  }
  return 0;
}

int grid(size_t mib, const std::vector<uint32_t>& alphabets) {
  const size_t n = mib << 20;
  std::vector<int32_t> work(n);
  const families::Kind kinds[] = {families::Kind::PeriodicThenRandom, families::Kind::RandomThenPeriodic,
                                  families::Kind::PeriodicInMiddle, families::Kind::SeveralPeriods};
  std::vector<Found> all;
  for (const uint32_t alphabet : alphabets)
    for (const families::Kind kind : kinds)
      for (uint32_t period = 1; period <= 16; ++period)
        for (const uint32_t percent : {10u, 25u, 50u, 75u, 90u, 95u}) {
          const Params p{kind, period, percent, alphabet, 1};
          const std::string what = families::describe(p);
          const Timing t = time_both(families::make(p, n), work, all.size() % 2 == 0, what);
          all.push_back({p, t.ours / t.library, t.ours, t.library});
          std::printf("%-44s ours %7.1f divbwt %7.1f ns/B ratio %5.2f\n", what.c_str(), t.ours,
                      t.library, t.ours / t.library);
          std::fflush(stdout);
        }
  std::sort(all.begin(), all.end(), [](const Found& a, const Found& b) { return a.ratio > b.ratio; });
  std::printf("\n%zu inputs of %zu MiB; the slowest:\n", all.size(), mib);
  for (size_t i = 0; i < std::min<size_t>(15, all.size()); ++i)
    std::printf("%-44s ours %7.1f divbwt %7.1f ns/B ratio %5.2f\n",
                families::describe(all[i].params).c_str(), all[i].ours, all[i].library, all[i].ratio);
  return 0;
}

int write(size_t mib, const char* file, char** fields) {
  Params p;
  int kind = 0;
  while (kind < static_cast<int>(families::Kind::kCount) &&
         std::string(families::name(static_cast<families::Kind>(kind))) != fields[0])
    ++kind;
  if (kind == static_cast<int>(families::Kind::kCount)) {
    std::fprintf(stderr, "no family %s\n", fields[0]);
    return 2;
  }
  p.kind = static_cast<families::Kind>(kind);
  p.period = std::strtoul(fields[1], nullptr, 10);
  p.percent = std::strtoul(fields[2], nullptr, 10);
  p.alphabet = std::strtoul(fields[3], nullptr, 10);
  p.seed = std::strtoul(fields[4], nullptr, 10);
  const std::vector<uint8_t> input = families::make(p, mib << 20);
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  return out ? 0 : 1;
}

int table(int rounds, const std::vector<size_t>& sizes) {
  std::printf("%-36s %5s %8s %8s  %6s %6s %6s\n", "family", "MiB", "divbwt", "ours", "ratio",
              "min", "max");
  for (const Params& p : families::worst())
    for (const size_t mib : sizes) {
      const size_t n = mib << 20;
      std::vector<int32_t> work(n);
      const std::vector<uint8_t> input = families::make(p, n);
      std::vector<double> ours, library, ratios;
      for (int r = 0; r < rounds; ++r) {
        const Timing t = time_both(input, work, r % 2 == 0, families::describe(p));
        ours.push_back(t.ours);
        library.push_back(t.library);
        ratios.push_back(t.ours / t.library);
      }
      const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
      std::printf("%-36s %5zu %8.1f %8.1f  %6.2f %6.2f %6.2f\n", families::describe(p).c_str(), mib,
                  median(library), median(ours), median(ratios), *low, *high);
      std::fflush(stdout);
    }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "search" && argc >= 4)
    return search(std::strtoul(argv[2], nullptr, 10), std::atof(argv[3]), argc > 4 ? argv[4] : nullptr);
  if (mode == "grid" && argc >= 3) {
    std::vector<uint32_t> alphabets;
    for (int a = 3; a < argc; ++a) alphabets.push_back(std::strtoul(argv[a], nullptr, 10));
    if (alphabets.empty()) alphabets.push_back(256);
    return grid(std::strtoul(argv[2], nullptr, 10), alphabets);
  }
  if (mode == "write" && argc == 9) return write(std::strtoul(argv[2], nullptr, 10), argv[3], argv + 4);
  if (mode == "table" && argc >= 4) {
    std::vector<size_t> sizes;
    for (int a = 3; a < argc; ++a) sizes.push_back(std::strtoul(argv[a], nullptr, 10));
    return table(std::atoi(argv[2]), sizes);
  }
  std::fprintf(stderr, "usage: %s search MIB SECONDS [KEEP_DIR] | grid MIB [ALPHABET...] | table ROUNDS MIB...\n"
               "       | write MIB FILE FAMILY PERIOD PERCENT ALPHABET SEED\n", argv[0]);
  return 2;
}
