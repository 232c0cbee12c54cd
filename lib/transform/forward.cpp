// SPDX-License-Identifier: MIT
// The forward transform: our own induced sorting, or libdivsufsort's divbwt
// when built with VOK_DIVBWT (the two give the same bytes and index).
#include "transform/transform.h"

#ifdef VOK_DIVBWT
#include <divsufsort.h>
#else
#include "transform/suffix_sort.h"
#endif

namespace vok {

int32_t forward_transform(uint8_t* block, int32_t* work, int32_t n) {
#ifdef VOK_DIVBWT
  return divbwt(block, block, work, n);
#else
  return bwt_by_induced_sorting(block, work, n, kTransformHeapLimit);
#endif
}

}  // namespace vok
