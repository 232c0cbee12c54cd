// SPDX-License-Identifier: MIT
// The reduced levels of the suffix sort: a level sorts the suffixes of its
// string of names into sa[0, n) and may use sa[n, cap) as scratch.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

namespace suffix_sort {

// Whether a bucket table of k entries fits in the free room or the heap
// allowance of a string of n.
inline bool table_fits(int32_t n, int32_t k, int32_t cap, size_t heap_limit) {
  const auto table = static_cast<size_t>(k);
  return static_cast<size_t>(cap - n) >= table || heap_limit / sizeof(int32_t) >= table;
}

// Sorts the suffixes of the reduced string s (n names below k) into
// sa[0, n) by induced sorting, with sa[n, cap) as scratch; s may be
// overwritten. If `counted`, the counts of the names are in
// sa[cap - k, cap). False when an allocation fails.
bool sort_suffixes(int32_t* s, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                   size_t heap_limit, bool counted = false);

// From the n1 flagged LMS suffixes in order in sa[n - n1, n), with `names`
// different keys, as the passes that sort and name them leave them: leaves
// the LMS positions in the order of their suffixes in sa[0, n1), with
// sa[n, cap) as further room. For the text (uint8_t) and reduced strings.
template <class Char>
bool sort_named_lms_suffixes(const Char* s, int32_t* sa, int32_t n, int32_t n1, int32_t names,
                             int32_t cap, size_t heap_limit);

}  // namespace suffix_sort

}  // namespace vok
