// SPDX-License-Identifier: MIT
// Fuzz target: the program's forward transform against libdivsufsort's
// divbwt on arbitrary bytes, with the program's heap allowance and with
// none (every reduced level without room then sorts by prefix doubling);
// bytes and primary index must agree.
#include <divsufsort.h>

#include <cstdint>
#include <vector>

#include "harness.h"
#include "transform/suffix_sort.h"

using namespace vok;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const auto n = static_cast<int32_t>(size);
  Bytes expected(input, input + size);
  std::vector<int32_t> work(size);
  const int32_t expected_index = divbwt(expected.data(), expected.data(), work.data(), n);
  for (size_t limit : {kTransformHeapLimit, size_t{0}}) {
    Bytes actual(input, input + size);
    const int32_t index = bwt_by_induced_sorting(actual.data(), work.data(), n, limit);
    require(index == expected_index, "the primary index differs from divbwt's");
    require(actual == expected, "the transformed bytes differ from divbwt's");
  }
  return 0;
}
