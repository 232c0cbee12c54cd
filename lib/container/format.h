// SPDX-License-Identifier: MIT
// The compressed stream: the signature "VOKb" written raw, then one coded
// stream of blocks (length, primary index, Burrows-Wheeler transformed
// bytes; the lengths and indexes as 4 bytes each, most significant first),
// ended by a length of 0 and the coder's four tail bytes. Every block but
// the last holds the block size; the decoder takes the first block's
// length as the most any later one may hold.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vok {

inline constexpr unsigned char kSignature[4] = {0x56, 0x4F, 0x4B, 0x62};

// Blocks are coded and decoded in chunks of at most this many bytes, so
// that the coded bytes of one chunk fit a small buffer.
inline constexpr size_t kChunk = size_t{1} << 12;

inline void put_int32(uint8_t* bytes, int32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

inline int32_t get_int32(const uint8_t* bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | bytes[i];
  return static_cast<int32_t>(value);
}

// Whether a block's length and primary index can be those of a block the
// compressor wrote, given the first block's length (`capacity`): the index
// is one more than a rank among the block's suffixes.
inline bool header_in_range(int32_t length, int32_t capacity, int32_t primary_index) {
  return length >= 1 && length <= capacity && primary_index >= 1 && primary_index <= length;
}

}  // namespace vok
