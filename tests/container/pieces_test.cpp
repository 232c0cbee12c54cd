// SPDX-License-Identifier: MIT
// The decompressor reads its input where it lies while a piece holds
// enough for a step, and keeps the last few bytes of a piece until the
// next one comes, giving back to that one what it did not need: a stream
// cut into two pieces at every place, or into pieces of one byte, must
// restore as the whole does, and be taken up to its end and not a byte
// after it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "vok.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes compress(const Bytes& data, int32_t block_size) {
  vok_compressor* c = nullptr;
  EXPECT_EQ(vok_compressor_create(&c, block_size), VOK_OK);
  Bytes packed(data.size() + 4096);
  vok_in_buffer in = {data.data(), data.size(), 0};
  vok_out_buffer out = {packed.data(), packed.size(), 0};
  EXPECT_EQ(vok_compress(c, &in, &out, 1), VOK_STREAM_END);
  vok_compressor_free(c);
  packed.resize(out.pos);
  return packed;
}

struct Result {
  vok_status status;
  Bytes restored;
  size_t taken;  // input bytes the decompressor took
};

// Decompresses `input` handed over in pieces that end at `cuts` (and at
// its end), with output room of `room` bytes a call.
Result decompress(const Bytes& input, const std::vector<size_t>& cuts, size_t room) {
  vok_decompressor* d = nullptr;
  EXPECT_EQ(vok_decompressor_create(&d), VOK_OK);
  Result r{VOK_OK, {}, 0};
  Bytes piece(room);
  size_t begin = 0, next_cut = 0;
  vok_in_buffer in = {input.data(), 0, 0};
  do {
    if (in.pos == in.size && begin < input.size()) {
      const size_t end = next_cut < cuts.size() ? cuts[next_cut++] : input.size();
      in = {input.data() + begin, end - begin, 0};
      begin = end;
    }
    vok_out_buffer out = {piece.data(), piece.size(), 0};
    r.status = vok_decompress(d, &in, &out, begin == input.size());
    r.restored.insert(r.restored.end(), piece.begin(), piece.begin() + static_cast<long>(out.pos));
  } while (r.status == VOK_OK);
  r.taken = begin - (in.size - in.pos);
  vok_decompressor_free(d);
  return r;
}

Bytes text(size_t n) {
  const std::string words = "the quick brown fox jumps over the lazy dog, ";
  Bytes data;
  for (size_t i = 0; data.size() < n; ++i) data.push_back(static_cast<uint8_t>(words[i * 7 % words.size()]));
  return data;
}

TEST(Pieces, StreamsCutAnywhereRestore) {
  const Bytes data = text(3000);
  const Bytes packed = compress(data, 700);  // headers in several places
  Bytes input = packed;
  input.insert(input.end(), {'j', 'u', 'n', 'k'});
  for (size_t cut = 1; cut < input.size(); ++cut) {
    const Result r = decompress(input, {cut}, 1 + cut % 5000);
    ASSERT_EQ(r.status, VOK_STREAM_END) << cut;
    ASSERT_EQ(r.restored, data) << cut;
    // What follows the stream is never read; when the stream's last bytes
    // come in the piece after the cut, not a byte of it is taken.
    ASSERT_GE(r.taken, packed.size()) << cut;
    if (cut + 64 <= packed.size()) {
      ASSERT_EQ(r.taken, packed.size()) << cut;
    }
  }
  std::vector<size_t> bytes;
  for (size_t i = 1; i < input.size(); ++i) bytes.push_back(i);
  const Result r = decompress(input, bytes, 1);
  EXPECT_EQ(r.status, VOK_STREAM_END);
  EXPECT_EQ(r.restored, data);
}

TEST(Pieces, AWholeStreamIsTakenUpToItsEnd) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{5000}, size_t{200000}}) {
    const Bytes data = text(n);
    const Bytes packed = compress(data, 65536);
    Bytes input = packed;
    input.insert(input.end(), 100, 0x55);
    const Result r = decompress(input, {}, 65536);
    EXPECT_EQ(r.status, VOK_STREAM_END) << n;
    EXPECT_EQ(r.restored, data) << n;
    EXPECT_EQ(r.taken, packed.size()) << n;
  }
}

// Cut short anywhere, a stream ends as damaged once its input has ended,
// with the whole blocks before the cut delivered and nothing of the block
// cut, however the pieces fall.
TEST(Pieces, AStreamCutShortKeepsItsWholeBlocks) {
  const Bytes data = text(3000);
  const Bytes packed = compress(data, 1000);
  for (size_t size = 4; size < packed.size(); size += 3) {
    const Bytes input(packed.begin(), packed.begin() + static_cast<long>(size));
    const Result r = decompress(input, {size / 2}, 333);
    ASSERT_EQ(r.status, VOK_ERROR_CORRUPTED) << size;
    ASSERT_EQ(r.restored.size() % 1000, 0u) << size;
    ASSERT_EQ(r.restored, Bytes(data.begin(), data.begin() + static_cast<long>(r.restored.size())))
        << size;
  }
}

}  // namespace
