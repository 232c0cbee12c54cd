// SPDX-License-Identifier: MIT
// Small inputs of the kinds a compressor meets, made from a seed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "api/streams.h"

namespace apitest {

inline Bytes random_bytes(size_t n, uint64_t seed) {
  Rng rng(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<uint8_t>(rng.next() >> 32);
  return b;
}

// Words drawn with a skewed distribution, spaces and line ends: text as
// far as the model is concerned.
inline Bytes text_bytes(size_t n, uint64_t seed) {
  static const char* const words[] = {
      "the", "of",   "and", "to",  "a",  "in", "that", "is", "was",      "he",    "for",
      "it",  "with", "as",  "his", "on", "be", "at",   "by", "compress", "block", "sorted"};
  Rng rng(seed);
  std::string s;
  while (s.size() < n) {
    const size_t w = rng.below(4) == 0 ? rng.below(22) : rng.below(6);
    s += words[w];
    s += rng.below(12) == 0 ? ".\n" : " ";
  }
  return Bytes(s.begin(), s.begin() + static_cast<ptrdiff_t>(n));
}

// A random pattern of `period` bytes repeated.
inline Bytes periodic_bytes(size_t n, size_t period, uint64_t seed) {
  const Bytes pattern = random_bytes(period, seed);
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = pattern[i % period];
  return b;
}

// Records of little-endian counters, small fields and zero padding, as in
// tables and executables.
inline Bytes binary_bytes(size_t n, uint64_t seed) {
  Rng rng(seed);
  Bytes b;
  for (uint32_t record = 0; b.size() < n; ++record) {
    const uint32_t fields[] = {record, record * 40 + 0x1000, static_cast<uint32_t>(rng.below(16)),
                               0};
    for (uint32_t f : fields)
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(f >> (8 * i)));
  }
  b.resize(n);
  return b;
}

}  // namespace apitest
