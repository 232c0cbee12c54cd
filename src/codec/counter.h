// An adaptive estimate of the probability that the next bit in one context
// is 1, in units of 1/65536.
#pragma once
#include <cstdint>

struct Counter {
  int32_t p = 32768;

  // Moves p toward the coded bit by 1/2^rate of the distance. From its
  // starting value p never leaves 2^rate - 1 .. 65536 - 2^rate, so the
  // probabilities built from counters never reach 0 or 1.
  void update(int bit, int rate) {
    if (bit)
      p += (65535 - p) >> rate;
    else
      p -= p >> rate;
  }
};
