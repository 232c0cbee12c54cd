// SPDX-License-Identifier: MIT
#include "vok/options.h"

#include <gtest/gtest.h>

namespace {

TEST(Options, BlockSizeValues) {
  const struct {
    const char* argument;
    int32_t bytes;  // below 1 means refused
  } cases[] = {
      {"-b1k", 1024},
      {"-b16K", 16777216},  // an upper-case K is no suffix
      {"-b5.5", 5242880},
      {"-b5xk", 5120},
      {"-b 	+3", 3145728},
      {"-b2047", 2146435072},
      {"-b2048", INT32_MIN},
      {"-b4096", 0},
      {"-b4097", 1048576},  // only the low 32 bits of the product remain
      {"-b2097151k", 2147482624},
      {"-b2097152k", INT32_MIN},
      {"-b99999999999", -1048576},
      {"-b99999999999k", -1024},
      {"-b0", 0},
      {"-b", 0},
      {"-bk", 0},
      {"-b0k", 0},
      {"-b-1", -1048576},
      {"-b-99999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_block_size(c.argument), c.bytes) << c.argument;
}

TEST(Options, DerivedOutputNames) {
  const struct {
    const char* input;
    bool decompress;
    const char* output;
  } cases[] = {
      {"a", false, "a.vok"},        {"a.vok", false, "a.vok.vok"}, {"a.vok", true, "a"},
      {"a.vok.vok", true, "a.vok"}, {".vok", true, ".vok.out"},    {"a.VOK", true, "a.VOK.out"},
      {"x", true, "x.out"},         {"avok", true, "avok.out"},    {"aavok", true, "aavok.out"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(derive_output_name(c.input, c.decompress), c.output) << c.input;
}

TEST(Options, LongNamesAreDerivedWhole) {
  const std::string name(10000, 'n');
  EXPECT_EQ(derive_output_name(name, false), name + ".vok");
  EXPECT_EQ(derive_output_name(name + ".vok", true), name);
}

}  // namespace
