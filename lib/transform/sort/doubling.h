// SPDX-License-Identifier: MIT
// Prefix doubling (Larsson and Sadakane) of a reduced string whose
// characters are ranks, for strings whose names are mostly unique.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

namespace suffix_sort {

// Prefix doubling's entries of sa that are positions carry in bit 30
// (free: reduced strings are at most half of a block of below 2^31) whether
// they are the last of their group, so that the rounds find the groups and
// the groups of one without reading ranks.
inline constexpr int32_t kLast = 1 << 30;

// The bound on the transform's work, whatever the choices below make of
// an input. Induced sorting is linear in its level's length, and each
// reduced string is at most half its level's: O(n) for all levels, the
// periodic shortcut included (at most n comparisons to find the period,
// then a tail at most 3/4 as long), and the rounds of runs of one name
// (induce.h: a look for rounds reads the string at most kRunWidth times
// for each entry that it takes or, finding too few, that are scanned
// before the next look). Prefix doubling is not linear: a round
// visits every member of the unfinished groups and sorts each group, and
// long repeats keep groups unfinished for as many rounds as they take
// doublings. So the rounds have a budget: none starts once the rounds
// have taken more than kDoublingBudget x n members, or once a round has
// finished under an eighth of its members while they are more than an
// eighth of the string (a stall, as long copies make), and the ranks
// reached then go to induced sorting, which they suit as
// they are: each rank is a group of suffixes sharing at least their first
// name, the groups in the order of the suffixes, so the string of ranks
// sorts as the string does. That caps doubling at about 9n member visits
// plus their sorting (three-way quicksort: one pass per key most members
// share, O(m log m) at worst for m members), O(n log n) with a constant of
// about 9 at worst and O(n) in practice, before a linear finish. Ordinary
// inputs stay far inside the budget (the most the benchmark's inputs take
// is 3.5n), so it changes nothing for them. The one way past it is a string
// whose ranks at that point need a bucket table that neither the free room
// nor the heap allowance holds (more than 2^19 different ranks, more than
// the room): then the rounds go on, at most log2 n of them, O(n log^2 n)
// comparisons at worst.
inline constexpr int64_t kDoublingBudget = 8;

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
// Windows in a stretch of a short period are not counted, and a longer
// period counts as one repeated window (its windows are the same): those
// stretches are left to doubling, which sorts each in one round (the
// tandem groups of doubling.cpp).
bool defers_to_induced_sorting(const int32_t* rank, int32_t n, int32_t k, int32_t cap,
                               size_t heap_limit);

// Renames the ranks of rank (below n) 0, 1, ... in their order, with
// sa[0, n) as scratch: the names induced sorting takes.
void rename_ranks(int32_t* rank, int32_t* sa, int32_t n);

// The rounds of prefix doubling of a string of n, from the m members of
// its unfinished groups in `list`: leaves rank the inverse of the suffix
// array and returns 0, or returns the number of different ranks when the
// rounds have taken more than kDoublingBudget x n members, or stalled
// (see there), and a bucket
// table of that many names fits (n, cap and heap_limit as in table_fits):
// rank then orders the suffixes as the string does, for induced sorting.
int32_t refine_within_budget(int32_t* rank, int32_t* list, int32_t m, int32_t n, int32_t cap,
                             size_t heap_limit);

// Sorts the suffixes of the string of ranks `rank` (n of them, k
// different) into sa[0, n), with sa[n, cap) as further room for induced
// sorting should the string go there; false when an allocation fails.
bool sort_by_doubling(int32_t* rank, int32_t* sa, int32_t n, int32_t k, int32_t cap,
                      size_t heap_limit);

}  // namespace suffix_sort

}  // namespace vok
