// SPDX-License-Identifier: MIT
// The text level's naming of its LMS substrings by hashing their keys,
// for texts with few different keys.
#pragma once
#include <cstdint>

namespace vok {

namespace suffix_sort {

// Blocks shorter than this are named by the passes.
inline constexpr int32_t kHashedNamingMin = 4096;

// Sorts and names the LMS substrings of the text as induce_s_naming leaves
// them, and counts them by character into lms_count; sets n1 and returns
// the number of names, or -1, having left the work array in any state,
// when the text has too many LMS positions or too many different keys.
int32_t name_lms_by_hashing(const uint8_t* s, int32_t* sa, int32_t n, int32_t* lms_count,
                            int32_t& n1);

}  // namespace suffix_sort

}  // namespace vok
