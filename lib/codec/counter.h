// SPDX-License-Identifier: MIT
// An adaptive estimate of the probability that the next bit in one context
// is 1, in units of 1/65536.
#pragma once
#include <cstdint>

namespace vok {

struct Counter {
  // 16 bits are enough (see update) and halve the tables' cache footprint.
  uint16_t p = 32768;

  // Moves p toward the coded bit by 1/2^rate of the distance. From its
  // starting value p never leaves 2^rate - 1 .. 65536 - 2^rate, so the
  // probabilities built from counters never reach 0 or 1.
  //
  // Branch-free: for a 1 the distance to 65535 is p ^ 0xFFFF, so moving
  // toward 65535 is moving the mirrored value toward 0.
  void update(int bit, int rate) { p = moved(p, bit, rate); }

  // The value update gives p, for code that holds p already.
  static uint16_t moved(uint32_t p, int bit, int rate) {
    const uint32_t mirror = (0u - static_cast<uint32_t>(bit & 1)) & 0xFFFF;
    uint32_t x = p ^ mirror;
    x -= x >> rate;
    return static_cast<uint16_t>(x ^ mirror);
  }
};

}  // namespace vok
