// SPDX-License-Identifier: MIT
// The inverse transform. Its walk visits the block in the order of the
// restored text, one random memory access per byte, each waiting for the
// one before; that latency, not arithmetic, sets its speed. So a large
// block is walked as many chains at once: every slot whose number is a
// multiple of `stride` starts a chain that runs until it meets the next
// such slot. A first pass finds each chain's length and successor, which
// place its bytes in the text; a second pass writes them. Both passes keep
// one load per lane in flight.
#include <bit>
#include <cstdio>
#include <cstring>

#include "common/streams.h"
#include "transform/transform.h"

namespace {

// How the byte of a slot is packed with its link (see inverse_transform).
struct Packing {
  uint32_t mask;  // the position bits
  int shift;      // where the byte's stored bits start
  int hidden;     // low bits of the byte not stored, found from count
  const int32_t* count;

  // The byte of slot s, whose link is v: the byte whose sorted run holds s.
  int32_t byte(uint32_t v, uint32_t s) const {
    int32_t c = static_cast<int32_t>(v >> shift) << hidden;
    for (int b = hidden - 1; b >= 0; --b) {
      const int32_t wider = c | 1 << b;
      c = static_cast<int32_t>(s) >= count[wider] ? wider : c;
    }
    return c;
  }
};

constexpr int lanes = 32;           // chains walked side by side
constexpr int32_t max_chains = 4097;  // 4096 strided starts and the primary one
constexpr int32_t min_parallel = 1 << 16;

int32_t chain_start[max_chains];   // the position (slot + 1) a chain starts at
int32_t chain_length[max_chains];
int32_t chain_next[max_chains];    // -1: the chain ended the walk
int32_t chain_offset[max_chains];  // where its bytes go in the text; -1: unused

// The plain walk, straight to output_stream.
void walk(const uint32_t* links, int32_t primary_index, const Packing& k) {
  unsigned char out[1 << 16];
  size_t used = 0;
  uint32_t p = static_cast<uint32_t>(primary_index);
  do {
    const uint32_t s = p - 1;
    const uint32_t v = links[s];
    p = v & k.mask;
    out[used++] = static_cast<unsigned char>(k.byte(v, s));
    if (used == sizeof out) {
      std::fwrite(out, 1, used, output_stream);
      used = 0;
    }
  } while (p != 0);
  std::fwrite(out, 1, used, output_stream);
}

// Restores the text into `text` by chains; false when the links do not
// form one walk through the block (a damaged block), which the plain walk
// then handles.
bool walk_in_chains(const uint32_t* links, int32_t n, int32_t primary_index, const Packing& k,
                    uint8_t* text) {
  uint32_t stride = std::bit_ceil(static_cast<uint32_t>((int64_t{n} + 4095) / 4096));
  if (stride < 1024) stride = 1024;
  int32_t chains = 0;
  int32_t primary = -1;
  for (int64_t s = 0; s < n; s += stride) {
    if (s == primary_index - 1) primary = chains;
    chain_start[chains++] = static_cast<int32_t>(s + 1);
  }
  if (primary < 0) {
    primary = chains;
    chain_start[chains++] = primary_index;
  }

  // Pass 1: lengths and successors. No step count may pass n: chains off
  // the walk of a damaged block can circle forever.
  int64_t steps_left = n;
  {
    int32_t id[lanes];
    uint32_t p[lanes];
    int32_t length[lanes];
    int active = 0;
    int32_t started = 0;
    while (active < lanes && started < chains)
      id[active] = started, p[active] = static_cast<uint32_t>(chain_start[started]),
      length[active] = 0, ++active, ++started;
    while (active > 0) {
      steps_left -= active;
      if (steps_left < 0) return false;
      for (int l = 0; l < active; ++l) {
        const uint32_t next = links[p[l] - 1] & k.mask;
        p[l] = next;
        ++length[l];
        if (next != 0 && ((next - 1) & (stride - 1)) != 0) continue;
        // The chain ends at the walk's end or at the start of another.
        chain_length[id[l]] = length[l];
        chain_next[id[l]] = next == 0 ? -1 : static_cast<int32_t>((next - 1) / stride);
        if (started < chains) {
          id[l] = started, p[l] = static_cast<uint32_t>(chain_start[started]), length[l] = 0;
          ++started;
        } else {
          --active;
          id[l] = id[active], p[l] = p[active], length[l] = length[active];
          --l;  // the lane now holds another chain that has yet to step
        }
      }
    }
  }

  // Place the chains met from the primary one, in walk order.
  for (int32_t j = 0; j < chains; ++j) chain_offset[j] = -1;
  int64_t offset = 0;
  for (int32_t j = primary; j >= 0; j = chain_next[j]) {
    if (chain_offset[j] >= 0) return false;  // a loop
    chain_offset[j] = static_cast<int32_t>(offset);
    offset += chain_length[j];
  }
  if (offset > n) return false;

  // Pass 2: each chain writes its bytes at its place.
  {
    uint8_t* out[lanes];
    uint32_t p[lanes];
    int32_t left[lanes];
    int active = 0;
    int32_t started = 0;
    auto take = [&](int l) {
      while (started < chains && chain_offset[started] < 0) ++started;
      if (started == chains) return false;
      out[l] = text + chain_offset[started];
      p[l] = static_cast<uint32_t>(chain_start[started]);
      left[l] = chain_length[started];
      ++started;
      return true;
    };
    while (active < lanes && take(active)) ++active;
    while (active > 0) {
      for (int l = 0; l < active; ++l) {
        const uint32_t s = p[l] - 1;
        const uint32_t v = links[s];
        p[l] = v & k.mask;
        *out[l]++ = static_cast<unsigned char>(k.byte(v, s));
        if (--left[l] != 0) continue;
        if (!take(l)) {
          --active;
          out[l] = out[active], p[l] = p[active], left[l] = left[active];
          --l;
        }
      }
    }
  }
  std::fwrite(text, 1, static_cast<size_t>(offset), output_stream);
  return true;
}

}  // namespace

void count_bytes(const uint8_t* block, int32_t n, int32_t count[257]) {
  // count[c + 1] counts byte c; the prefix sums then give, at count[c],
  // the number of bytes smaller than c.
  std::memset(count, 0, 257 * sizeof count[0]);
  for (int32_t i = 0; i < n; ++i) ++count[block[i] + 1];
  for (int k = 1; k <= 256; ++k) count[k] += count[k - 1];
}

void inverse_transform(uint8_t* block, int32_t n, int32_t primary_index,
                       const int32_t count[257], int32_t* link) {
  // The walk is one cache miss per byte, so each link carries the byte it
  // leads to in the bits the position leaves free: the byte of slot s is
  // the one whose sorted run holds s. Positions up to n take `width` bits;
  // when that leaves fewer than 8 bits free, the low `hidden` bits of the
  // byte are found again from s by a short search in count.
  const int width = std::bit_width(static_cast<uint32_t>(n));
  const int shift = width > 24 ? width : 24;
  const Packing k{(1u << shift) - 1, shift, shift - 24, count};

  // next[c] walks through the link slots of byte c in sorted order. The
  // sentinel that the transform dropped stood at primary_index, so
  // positions from there on are shifted up by one.
  int32_t next[256];
  std::memcpy(next, count, sizeof next);
  auto* links = reinterpret_cast<uint32_t*>(link);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = block[i];
    links[next[c]++] = static_cast<uint32_t>(i + (i >= primary_index)) | (c >> k.hidden) << shift;
  }

  if (primary_index == 0) return;
  // Each step moves to the next suffix and writes the byte before it; the
  // map is one-to-one, so the walk reaches position 0 within n steps.
  if (n >= min_parallel && walk_in_chains(links, n, primary_index, k, block)) return;
  walk(links, primary_index, k);
}
