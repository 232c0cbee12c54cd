// SPDX-License-Identifier: MIT
// Prefix doubling (Larsson and Sadakane) of a reduced string whose
// characters are ranks, for strings whose names are mostly unique.
#pragma once
#include <cstddef>
#include <cstdint>

namespace suffix_sort {

// Prefix doubling's entries of sa that are positions carry in bit 30
// (free: reduced strings are at most half of a block of below 2^31) whether
// they are the last of their group, so that the rounds find the groups and
// the groups of one without reading ranks.
inline constexpr int32_t kLast = 1 << 30;

// Prefix doubling (Larsson and Sadakane) in sa and the string itself,
// whose characters are the ranks: each the last index of the group of
// suffixes sharing their first character. Groups of suffixes sharing their
// first h characters are refined by the rank h further on; only the
// unfinished groups take part, packed in a list, each ending at its entry
// marked kLast.
//
// Long repeats would keep groups large for as many rounds as the repeats
// take doublings, so a string of k names (up to seven eighths of n: more
// unique names leave less room for repeats) that shows them over most of
// it (over a third of it when at most a third of the names are unique:
// doubling has fewer of them to gain from there) goes to induced sorting
// instead, its ranks renamed 0, 1, ... in sa first, when the table fits.
// Returns false only when that fails.
bool defers_to_induced_sorting(const int32_t* rank, int32_t n, int32_t k, int32_t cap,
                               size_t heap_limit);

// Renames the ranks of rank (below n) 0, 1, ... in their order, with
// sa[0, n) as scratch: the names induced sorting takes.
void rename_ranks(int32_t* rank, int32_t* sa, int32_t n);

// The rounds of prefix doubling of a string of n, from the m members of
// its unfinished groups in `list`; leaves rank the inverse of the suffix
// array. Groups too large for the pairs on the stack take them from the
// heap, within the limit, or are sorted in place.
void refine_groups(int32_t* rank, int32_t* list, int32_t m, int32_t n, size_t heap_limit);

// Sorts the suffixes of the string of ranks `rank` (n of them, k
// different) into sa[0, n), with sa[n, cap) as further room for induced
// sorting should the string go there; false when an allocation fails.
bool sort_by_doubling(int32_t* rank, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                      size_t heap_limit);

}  // namespace suffix_sort
