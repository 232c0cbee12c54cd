// SPDX-License-Identifier: MIT
// The inverse transform relies on divbwt's exact output convention, so the
// library is checked against it as well as the inverse itself.
#include <divsufsort.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "transform/inverse.h"

using namespace vok;

namespace {

struct Transformed {
  std::string bytes;
  int32_t primary_index;
  bool operator==(const Transformed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Transformed& t) {
  return out << '"' << t.bytes << "\" " << t.primary_index;
}

Transformed library_bwt(const std::string& text) {
  std::string bytes = text;
  std::vector<saidx_t> work(text.size());
  auto* data = reinterpret_cast<sauchar_t*>(bytes.data());
  const saidx_t index = divbwt(data, data, work.data(), static_cast<saidx_t>(text.size()));
  return {bytes, index};
}

// The convention written out directly: sort the suffixes, emit the last
// byte, then the byte before each suffix but the whole block; the index is
// one more than the whole block's rank.
Transformed reference_bwt(const std::string& text) {
  const size_t n = text.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::lexicographical_compare(text.begin() + static_cast<std::ptrdiff_t>(a), text.end(),
                                        text.begin() + static_cast<std::ptrdiff_t>(b), text.end(),
                                        [](char x, char y) {
                                          return static_cast<unsigned char>(x) <
                                                 static_cast<unsigned char>(y);
                                        });
  });
  Transformed result{std::string(1, text[n - 1]), 0};
  for (size_t rank = 0; rank < n; ++rank) {
    if (order[rank] == 0)
      result.primary_index = static_cast<int32_t>(rank + 1);
    else
      result.bytes += text[order[rank] - 1];
  }
  return result;
}

// The restored bytes, taken in pieces of every size: each take must go on
// where the last one stopped, inside a chain, a piece or the plain walk.
std::string restore(const std::string& transformed, int32_t primary_index,
                    std::vector<int32_t>* links = nullptr) {
  const auto n = static_cast<int32_t>(transformed.size());
  std::vector<int32_t> link(transformed.size());
  std::string scratch = transformed;
  Inverse inverse;
  inverse.reserve(n);
  inverse.start(reinterpret_cast<uint8_t*>(scratch.data()), n, primary_index, link.data());
  if (links) *links = link;
  const size_t pieces[] = {1, 7, 8192, 3, 100000, 8191};
  std::string out(transformed.size() + 1, '\0');
  size_t done = 0;
  for (size_t i = 0; !inverse.finished(); ++i) {
    const size_t room = std::min(pieces[i % std::size(pieces)], out.size() - done);
    const size_t got = inverse.take(reinterpret_cast<uint8_t*>(out.data()) + done, room);
    // Until it is finished, there are bytes to give (out has a byte to spare).
    EXPECT_GT(got, 0u);
    if (got == 0) break;
    done += got;
  }
  EXPECT_EQ(inverse.take(reinterpret_cast<uint8_t*>(out.data()), 1), 0u);
  out.resize(done);
  return out;
}

std::string random_text(std::mt19937& random, size_t n, int alphabet) {
  std::string text(n, 0);
  const auto size = static_cast<unsigned>(alphabet);
  for (char& c : text) c = static_cast<char>(random() % size + (alphabet < 256 ? 'a' : 0u));
  return text;
}

TEST(Transform, LibraryFollowsTheConventionOnTheExamples) {
  const struct {
    std::string text;
    Transformed expected;
  } examples[] = {
      {"banana", {"annbaa", 4}},           {"abracadabra", {"ardrcaaaabb", 3}},
      {"mississippi", {"ipssmpissii", 5}}, {"aaaa", {"aaaa", 4}},
      {"ab", {"ba", 1}},                   {"ba", {"ab", 2}},
      {"x", {"x", 1}},
  };
  for (const auto& e : examples) {
    EXPECT_EQ(library_bwt(e.text), e.expected) << e.text;
    EXPECT_EQ(reference_bwt(e.text), e.expected) << e.text;
  }
}

TEST(Transform, LibraryFollowsTheConventionOnRandomBlocks) {
  std::mt19937 random(7);
  for (int alphabet : {1, 2, 4, 256})
    for (size_t n : std::initializer_list<size_t>{2, 3, 17, 255, 1000}) {
      const std::string text = random_text(random, n, alphabet);
      ASSERT_EQ(library_bwt(text), reference_bwt(text)) << alphabet << " " << n;
    }
}

TEST(Transform, InverseOfTheWorkedExample) {
  std::vector<int32_t> link;
  EXPECT_EQ(restore("annbaa", 4, &link), "banana");
  // Each link holds the position it leads to, and above it the byte of its
  // slot, for the walk to read both with one load.
  std::vector<int32_t> positions, bytes;
  for (int32_t v : link) {
    positions.push_back(v & 0xFFFFFF);
    bytes.push_back(v >> 24);
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 5, 6, 3, 1, 2}));
  EXPECT_EQ(bytes, (std::vector<int32_t>{'a', 'a', 'a', 'b', 'n', 'n'}));
}

TEST(Transform, InverseRestoresWhatTheLibraryTransformed) {
  std::mt19937 random(11);
  for (int alphabet : {1, 3, 256})
    for (size_t n : std::initializer_list<size_t>{1, 2, 5, 64, 4097}) {
      const std::string text = random_text(random, n, alphabet);
      const Transformed t = library_bwt(text);
      ASSERT_EQ(restore(t.bytes, t.primary_index), text) << alphabet << " " << n;
    }
}

// The walk written out plainly, for any bytes and index.
std::string plain_walk(const std::string& bytes, int32_t primary_index) {
  const auto n = static_cast<int32_t>(bytes.size());
  std::vector<size_t> start(257, 0);
  std::vector<int32_t> link(bytes.size());
  for (char c : bytes) ++start[static_cast<unsigned char>(c) + 1u];
  for (size_t k = 1; k <= 256; ++k) start[k] += start[k - 1];
  for (int32_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    link[start[c]++] = i + (i >= primary_index);
  }
  std::string out;
  for (int32_t p = primary_index; p != 0;) {
    p = link[static_cast<size_t>(p - 1)];
    out += bytes[static_cast<size_t>(p - (p >= primary_index))];
  }
  return out;
}

// Large blocks are walked as many chains at once, which must give the
// same bytes as the one plain walk, damaged blocks included.
TEST(Transform, LargeBlocksRestoreLikeThePlainWalk) {
  std::mt19937 random(17);
  for (int alphabet : {2, 256}) {
    const std::string text = random_text(random, 300000, alphabet);
    const Transformed t = library_bwt(text);
    ASSERT_EQ(restore(t.bytes, t.primary_index), text) << alphabet;
    for (int trial = 0; trial < 3; ++trial) {
      std::string damaged = t.bytes;
      for (int k = 0; k < 5; ++k) damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
      const auto index = static_cast<int32_t>(random() % (damaged.size() + 1));
      ASSERT_EQ(restore(damaged, index), plain_walk(damaged, index)) << alphabet << " " << trial;
    }
  }
}

// From 2^16 bytes the block is walked in chains of 1024 slots or more,
// whose bytes go into pieces of 8 KiB; the links are built over 8 parts of
// the block at once. Sizes on each side of those lines:
const int32_t boundary_sizes[] = {65535, 65536, 65537, 65536 + 7, 3 * 8192 * 4 + 1, 100003};

TEST(Transform, BlocksAroundTheChainAndPieceSizesRestore) {
  std::mt19937 random(19);
  for (int alphabet : {1, 2, 256})
    for (int32_t n : boundary_sizes) {
      const std::string text = random_text(random, static_cast<size_t>(n), alphabet);
      const Transformed t = library_bwt(text);
      ASSERT_EQ(restore(t.bytes, t.primary_index), text) << alphabet << " " << n;
    }
}

// Above 2^24 bytes a link has fewer than 8 bits left for its byte, and the
// lowest bit is found again from the slot.
TEST(Transform, BlocksOverTwoToTheTwentyFourRestore) {
  std::mt19937 random(23);
  const std::string text = random_text(random, (size_t{1} << 24) + 3, 256);
  const Transformed t = library_bwt(text);
  ASSERT_TRUE(restore(t.bytes, t.primary_index) == text);
}

TEST(Transform, DamagedBlocksAroundTheChainSizesWriteThePlainWalk) {
  std::mt19937 random(29);
  for (int alphabet : {1, 2, 256})
    for (int32_t n : boundary_sizes) {
      const std::string bytes = random_text(random, static_cast<size_t>(n), alphabet);
      for (int32_t index : {0, 1, n / 2, n - 1, n}) {
        ASSERT_EQ(restore(bytes, index), plain_walk(bytes, index))
            << alphabet << " " << n << " " << index;
      }
    }
  // Equal bytes with index n - 1 make the walk n - 1 steps long and the
  // last slot a loop of its own; at 65537 bytes that slot, 65536, starts a
  // chain, so every chain ends and the short walk is restored by chains.
  const std::string equal(65537, 'e');
  EXPECT_EQ(restore(equal, 65536), std::string(65536, 'e'));
}

TEST(Transform, InverseOfAnyBytesAndIndexWritesAtMostTheBlock) {
  std::mt19937 random(13);
  for (int trial = 0; trial < 300; ++trial) {
    const size_t n = 1 + random() % 40;
    const std::string bytes = random_text(random, n, 1 + random() % 4);
    const auto primary_index = static_cast<int32_t>(random() % (n + 1));
    const std::string out = restore(bytes, primary_index);
    EXPECT_LE(out.size(), n);
    if (primary_index == 0) {
      EXPECT_TRUE(out.empty());
    }
  }
}

}  // namespace
