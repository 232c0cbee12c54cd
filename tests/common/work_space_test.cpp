// SPDX-License-Identifier: MIT
#include "common/work_space.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

using namespace vok;

namespace {

// Asking for the pages at once must keep what is already written there,
// whatever the range's alignment, including the partial pages at its ends.
TEST(WorkSpace, PrefaultKeepsTheBytes) {
  const size_t size = 3 << 20;
  auto* memory = static_cast<uint8_t*>(allocate_work_space(size));
  ASSERT_NE(memory, nullptr);
  for (size_t i = 0; i < size; ++i) memory[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
  const struct {
    size_t offset, bytes;
  } ranges[] = {{0, size}, {1, size - 1}, {4095, 2}, {4096, 4096}, {100, 0}, {12345, 1 << 20}};
  for (const auto& range : ranges) {
    prefault_work_space(memory + range.offset, range.bytes);
    size_t wrong = 0;
    for (size_t i = 0; i < size; ++i) wrong += memory[i] != static_cast<uint8_t>(i * 131 + (i >> 12));
    EXPECT_EQ(wrong, 0u) << "after the range at " << range.offset << ", " << range.bytes << " bytes";
  }
  std::free(memory);
}

TEST(WorkSpace, EmptyIsStillMemory) {
  void* memory = allocate_work_space(0);
  EXPECT_NE(memory, nullptr);
  std::free(memory);
}

}  // namespace
