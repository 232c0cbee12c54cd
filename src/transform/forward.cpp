// SPDX-License-Identifier: MIT
// The forward transform, by libdivsufsort.
#include <divsufsort.h>

#include "transform/transform.h"

int32_t forward_transform(uint8_t* block, int32_t* work, int32_t n) {
  return divbwt(block, block, work, n);
}
