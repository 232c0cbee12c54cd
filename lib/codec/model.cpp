// SPDX-License-Identifier: MIT
#include "codec/model.h"

namespace vok {

namespace {

bool cpu_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();  // may run before the runtime's own constructors
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool Model::vector_code = cpu_has_avx2();

Model::Model() {
  // Each SSE row starts as the identity map, capped at 61440 at its top.
  for (auto& by_flag : sse)
    for (auto& row : by_flag) {
      for (int j = 0; j < 16; ++j) row[j].p = static_cast<uint16_t>(4096 * j);
      row[16].p = 61440;
    }
}

int Model::run_flag() {
  codec::CoderState s = codec::CoderState::of(*this, 0, 0, 0);
  const int f = s.run_flag();
  s.store_history(*this);
  return f;
}

uint32_t Model::predict(int f, int node, int& j) {
  Counter* cell;
  const uint32_t P = codec::ByteModel(*this, f, c1, c2).predict(static_cast<uint32_t>(node), cell);
  j = static_cast<int>(cell - sse[f][node]);
  return P;
}

}  // namespace vok
