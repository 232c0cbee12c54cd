// SPDX-License-Identifier: MIT
// The inverse transform. Its walk visits the block in the order of the
// restored text, one random memory access per byte, each waiting for the
// one before; that latency, not arithmetic, sets its speed. So a large
// block is walked as many chains at once: every slot whose number is a
// multiple of `stride` starts a chain that runs until it meets the next
// such slot. Lanes walk the chains side by side, each asking for its next
// link as soon as it knows it, and each writes its chains' bytes one after
// another into pieces of memory; once every chain is walked, the chains'
// successors give their order in the text, and their bytes are handed out
// in that order, from where the lanes left them.
#include "transform/inverse.h"

#include <bit>
#include <cstring>
#include <new>

#include "transform/prefetch.h"

namespace vok {

namespace {

// How the byte of a slot is packed with its link (see Inverse::start).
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

constexpr int lanes = 32;             // chains walked side by side
constexpr int32_t max_chains = 4097;  // 4096 strided starts and the primary one
constexpr int32_t min_parallel = 1 << 16;
// Counting and building the links run over this many parts of the block
// at once, each with counters of its own: the transformed bytes come in
// runs, and one counter per byte value would make each step of a run wait
// for the one before.
constexpr int parts = 8;

// The memory the lanes write into: the block, whose bytes the links carry
// by then, cut into pieces, and a few spare pieces. A lane fills its pieces
// to the end, so all are full but each lane's last: lanes more than the
// block holds are enough.
constexpr int32_t piece_size = 1 << 13;

}  // namespace

// Left uninitialised: every entry is written before it is read.
struct Inverse::Tables {
  int32_t chain_start[max_chains];   // the position (slot + 1) a chain starts at
  int32_t chain_length[max_chains];
  int32_t chain_next[max_chains];    // -1: the chain ended the walk
  int32_t chain_piece[max_chains];   // the piece its first byte is in
  int32_t chain_at[max_chains];      // and where in that piece
  bool chain_placed[max_chains];
  uint8_t spare[lanes][piece_size];
  std::unique_ptr<int32_t[]> piece_next;  // the lane's piece after this one
};

namespace {

struct Pieces {
  uint8_t* block;
  uint8_t (*spare)[piece_size];
  int32_t in_block;  // pieces the block holds
  int32_t used;

  uint8_t* at(int32_t i) const {
    return i < in_block ? block + int64_t{i} * piece_size : spare[i - in_block];
  }
  // A fresh piece; -1 when none is left, which a damaged block could at
  // most cause (see above).
  int32_t take() { return used < in_block + lanes ? used++ : -1; }
};

// One lane of the walk: the chain it is on and where its bytes go.
struct Lane {
  uint32_t p;  // the position whose link is read next
  int32_t chain;
  int32_t length;  // of the chain so far
  int32_t piece;
  uint8_t* out;
  uint8_t* end;  // of the piece
};

// The lane's piece is full: it goes on in a fresh one.
[[gnu::noinline]] bool next_piece(Lane& lane, Pieces& pieces, int32_t* piece_next) {
  const int32_t i = pieces.take();
  if (i < 0) return false;
  piece_next[lane.piece] = i;
  lane.piece = i;
  lane.out = pieces.at(i);
  lane.end = lane.out + piece_size;
  return true;
}

// Restores the text by chains, into the pieces of `block`, and returns the
// first chain of the text; -1 when the links do not form one walk through
// the block (a damaged block), which the plain walk then handles.
int32_t walk_in_chains(const uint32_t* links, int32_t n, int32_t primary_index, const Packing& k,
                       uint8_t* block, Inverse::Tables& t) {
  int32_t* chain_start = t.chain_start;
  int32_t* chain_length = t.chain_length;
  int32_t* chain_next = t.chain_next;
  int32_t* chain_piece = t.chain_piece;
  int32_t* chain_at = t.chain_at;
  bool* chain_placed = t.chain_placed;
  int32_t* piece_next = t.piece_next.get();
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

  Pieces pieces{block, t.spare, n / piece_size, 0};
  Lane lane[lanes];
  int active = 0;
  int32_t started = 0;
  auto start_chain = [&](Lane& l) {
    l.p = static_cast<uint32_t>(chain_start[started]);
    l.chain = started;
    l.length = 0;
    chain_piece[started] = l.piece;
    chain_at[started] = static_cast<int32_t>(l.out - pieces.at(l.piece));
    ++started;
    prefetch(links + (l.p - 1));
  };
  while (active < lanes && started < chains) {
    Lane& l = lane[active++];
    l.piece = pieces.take();
    l.out = pieces.at(l.piece);
    l.end = l.out + piece_size;
    start_chain(l);
  }

  // No step count may pass n: chains off the walk of a damaged block can
  // circle forever.
  int64_t steps_left = n;
  while (active > 0) {
    steps_left -= active;
    if (steps_left < 0) return -1;
    for (int i = 0; i < active; ++i) {
      Lane& l = lane[i];
      const uint32_t s = l.p - 1;
      const uint32_t v = links[s];
      const uint32_t next = v & k.mask;
      // This lane's next load comes a round of the lanes later; starting
      // it now overlaps its miss with theirs. (0 ends the walk and reads
      // nothing: its slot 0 stands in.)
      prefetch(links + (next - (next != 0)));
      l.p = next;
      ++l.length;
      *l.out++ = static_cast<uint8_t>(k.byte(v, s));
      if (l.out == l.end && !next_piece(l, pieces, piece_next)) return -1;
      if (next != 0 && ((next - 1) & (stride - 1)) != 0) continue;
      // The chain ends at the walk's end or at the start of another.
      chain_length[l.chain] = l.length;
      chain_next[l.chain] = next == 0 ? -1 : static_cast<int32_t>((next - 1) / stride);
      if (started < chains) {
        start_chain(l);
      } else {
        l = lane[--active];
        --i;  // the lane now holds another chain that has yet to step
      }
    }
  }

  // The chains met from the primary one, in walk order, make the text (at
  // most n bytes: no more steps were taken).
  for (int32_t j = 0; j < chains; ++j) chain_placed[j] = false;
  for (int32_t j = primary; j >= 0; j = chain_next[j]) {
    if (chain_placed[j]) return -1;  // a loop
    chain_placed[j] = true;
  }
  return primary;
}

}  // namespace

Inverse::Inverse() = default;
Inverse::~Inverse() = default;

void Inverse::reserve(int32_t capacity) {
  if (capacity < min_parallel || capacity <= capacity_) return;
  auto tables = std::make_unique<Tables>();
  tables->piece_next.reset(new int32_t[static_cast<size_t>(capacity / piece_size) + 1 + lanes]);
  tables_ = std::move(tables);
  capacity_ = capacity;
}

void Inverse::start(uint8_t* block, int32_t n, int32_t primary_index, int32_t* link) {
  // Part k of the block is bytes [k * part, (k + 1) * part); the last also
  // takes the remainder.
  const int32_t part = n / parts;
  int32_t part_count[parts][256] = {};
  for (int32_t i = 0; i < part; ++i)
    for (int j = 0; j < parts; ++j) ++part_count[j][block[j * part + i]];
  for (int32_t i = parts * part; i < n; ++i) ++part_count[parts - 1][block[i]];

  // count[c] becomes the number of bytes smaller than c, and part_count[j][c]
  // the first link slot of byte c that part j fills: the slots of byte c
  // follow the order of the block.
  int32_t* count = count_;
  count[0] = 0;
  for (int c = 0; c < 256; ++c) {
    int32_t slot = count[c];
    for (auto& counts : part_count) {
      const int32_t here = counts[c];
      counts[c] = slot;
      slot += here;
    }
    count[c + 1] = slot;
  }

  // The walk is one cache miss per byte, so each link carries the byte it
  // leads to in the bits the position leaves free: the byte of slot s is
  // the one whose sorted run holds s. Positions up to n take `width` bits;
  // when that leaves fewer than 8 bits free, the low `hidden` bits of the
  // byte are found again from s by a short search in count.
  const auto width = static_cast<int>(std::bit_width(static_cast<uint32_t>(n)));
  const int shift = width > 24 ? width : 24;
  const Packing k{(1u << shift) - 1, shift, shift - 24, count};

  // The sentinel that the transform dropped stood at primary_index, so
  // positions from there on are shifted up by one.
  auto* links = reinterpret_cast<uint32_t*>(link);
  auto put = [&](int32_t* next, int32_t i) {
    const uint32_t c = block[i];
    links[next[c]++] = static_cast<uint32_t>(i + (i >= primary_index)) | (c >> k.hidden) << shift;
  };
  for (int32_t i = 0; i < part; ++i)
    for (int j = 0; j < parts; ++j) put(part_count[j], j * part + i);
  for (int32_t i = parts * part; i < n; ++i) put(part_count[parts - 1], i);

  links_ = links;
  mask_ = k.mask;
  shift_ = k.shift;
  hidden_ = k.hidden;
  block_ = block;
  in_block_ = n / piece_size;
  chained_ = false;
  walk_ = 0;
  if (primary_index == 0) return;
  // Each step moves to the next suffix and gives the byte before it; the
  // map is one-to-one, so the walk reaches position 0 within n steps.
  if (n >= min_parallel && n <= capacity_) {
    const int32_t first = walk_in_chains(links, n, primary_index, k, block, *tables_);
    if (first >= 0) {
      chained_ = true;
      enter_chain(first);
      return;
    }
  }
  walk_ = static_cast<uint32_t>(primary_index);
}

void Inverse::enter_chain(int32_t chain) {
  chain_ = chain;
  if (chain < 0) return;
  piece_ = tables_->chain_piece[chain];
  at_ = tables_->chain_at[chain];
  left_ = tables_->chain_length[chain];
}

bool Inverse::finished() const { return chained_ ? chain_ < 0 : walk_ == 0; }

size_t Inverse::take(uint8_t* out, size_t room) {
  size_t done = 0;
  if (!chained_) {
    // The plain walk, from where the last call left it.
    const Packing k{mask_, shift_, hidden_, count_};
    uint32_t p = walk_;
    while (p != 0 && done < room) {
      const uint32_t s = p - 1;
      const uint32_t v = links_[s];
      p = v & k.mask;
      out[done++] = static_cast<uint8_t>(k.byte(v, s));
    }
    walk_ = p;
    return done;
  }
  // The chains met from the primary one, in walk order, make the text.
  const Tables& t = *tables_;
  const Pieces pieces{block_, tables_->spare, in_block_, 0};
  while (chain_ >= 0 && done < room) {
    size_t size = static_cast<size_t>(left_ < piece_size - at_ ? left_ : piece_size - at_);
    if (size > room - done) size = room - done;
    std::memcpy(out + done, pieces.at(piece_) + at_, size);
    done += size;
    left_ -= static_cast<int32_t>(size);
    at_ += static_cast<int32_t>(size);
    if (left_ == 0) {
      enter_chain(t.chain_next[chain_]);
    } else if (at_ == piece_size) {
      piece_ = t.piece_next[piece_];
      at_ = 0;
    }
  }
  return done;
}

}  // namespace vok
