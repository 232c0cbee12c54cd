// SPDX-License-Identifier: MIT
// Points the process-wide streams at memory for a test.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Collects everything written to output_stream while it lives.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  Bytes bytes();  // what has been written so far

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* previous_;
};

// Serves `bytes` as input_stream while it lives.
class ProvidedInput {
 public:
  explicit ProvidedInput(const Bytes& bytes);
  ~ProvidedInput();
  long consumed();  // bytes read so far
  bool at_end();    // a read has run into the end

 private:
  std::FILE* previous_;
};
