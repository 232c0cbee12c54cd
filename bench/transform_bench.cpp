// SPDX-License-Identifier: MIT
// Times the forward transform alone, ours against libdivsufsort's divbwt,
// on each file named: rounds interleaved (the order swapping every round),
// the same buffer for both, allocated as the program allocates it, and a
// check that the outputs agree. Prints ns per byte as median [min-max] for
// each, and the ratio ours/divbwt.
// Usage: transform_bench ROUNDS FILE...
#include <divsufsort.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "common/work_space.h"
#include "transform/suffix_sort.h"

using namespace vok;

namespace {

struct Figures {
  double median, low, high;
};

Figures summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  const double median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  return {median, v.front(), v.back()};
}

// The program's memory for a block: its work array, then the block, on
// 2 MiB pages where the system allows, as the container allocates it.
struct WorkSpace {
  explicit WorkSpace(size_t n) : memory(allocate_work_space(5 * n)) {
    if (memory == nullptr) throw std::bad_alloc();
  }
  ~WorkSpace() { std::free(memory); }
  int32_t* work() const { return static_cast<int32_t*>(memory); }
  uint8_t* block(size_t n) const { return static_cast<uint8_t*>(memory) + 4 * n; }
  void* memory;
};

// ns per byte of one run; `out` receives the transformed bytes and index.
template <class Transform>
double time_one(const std::vector<uint8_t>& input, const WorkSpace& space, std::vector<uint8_t>& out,
                int32_t& index, Transform transform) {
  uint8_t* block = space.block(input.size());
  std::memcpy(block, input.data(), input.size());
  const auto n = static_cast<int32_t>(input.size());
  const auto start = std::chrono::steady_clock::now();
  index = transform(block, space.work(), n);
  const auto stop = std::chrono::steady_clock::now();
  out.assign(block, block + input.size());
  return std::chrono::duration<double, std::nano>(stop - start).count() / n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROUNDS FILE...\n", argv[0]);
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::printf("%-14s %10s %6s %6s  %10s %6s %6s  %6s %6s %6s\n", "input", "divbwt", "min",
              "max", "ours", "min", "max", "ratio", "min", "max");
  for (int f = 2; f < argc; ++f) {
    std::ifstream file(argv[f], std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    if (input.empty()) {
      std::fprintf(stderr, "%s: cannot read or empty\n", argv[f]);
      return 2;
    }
    std::vector<uint8_t> ours_block, library_block;
    const WorkSpace space(input.size());
    std::vector<double> library, ours, ratio;
    for (int r = 0; r < rounds; ++r) {
      int32_t ours_index = 0, library_index = 0;
      double t_library = 0, t_ours = 0;
      const auto run_library = [&] {
        t_library = time_one(input, space, library_block, library_index,
                             [](uint8_t* b, int32_t* w, int32_t n) { return divbwt(b, b, w, n); });
      };
      const auto run_ours = [&] {
        t_ours = time_one(input, space, ours_block, ours_index, [](uint8_t* b, int32_t* w, int32_t n) {
          return bwt_by_induced_sorting(b, w, n, kTransformHeapLimit);
        });
      };
      if (r % 2 == 0) {
        run_library();
        run_ours();
      } else {
        run_ours();
        run_library();
      }
      if (ours_index != library_index || ours_block != library_block) {
        std::fprintf(stderr, "%s: the outputs differ\n", argv[f]);
        return 1;
      }
      library.push_back(t_library);
      ours.push_back(t_ours);
      ratio.push_back(t_ours / t_library);
    }
    const Figures l = summary(library), o = summary(ours), q = summary(ratio);
    const char* name = std::strrchr(argv[f], '/');
    std::printf("%-14s %10.1f %6.1f %6.1f  %10.1f %6.1f %6.1f  %6.2f %6.2f %6.2f\n",
                name ? name + 1 : argv[f], l.median, l.low, l.high, o.median, o.low, o.high,
                q.median, q.low, q.high);
    std::fflush(stdout);
  }
  return 0;
}
