// SPDX-License-Identifier: MIT
#include "support/memory_stream.h"

#include <cstdlib>

#include "common/streams.h"

CapturedOutput::CapturedOutput() : previous_(output_stream) {
  output_stream = open_memstream(&data_, &size_);
}

CapturedOutput::~CapturedOutput() {
  // Closing flushes into the buffer and may move it, so data_ is freed only afterwards.
  std::fclose(output_stream);
  std::free(data_);
  output_stream = previous_;
}

Bytes CapturedOutput::bytes() {
  // data_ and size_ are brought up to date only by a flush or close.
  std::fflush(output_stream);
  return Bytes(data_, data_ + size_);
}

ProvidedInput::ProvidedInput(const Bytes& bytes) : previous_(input_stream) {
  input_stream = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), input_stream);
  // Flushes the bytes just written and goes back to offset 0, where reading must start.
  std::rewind(input_stream);
}

ProvidedInput::~ProvidedInput() {
  std::fclose(input_stream);
  input_stream = previous_;
}

// Bytes that stdio has buffered ahead but not handed out are not counted.
long ProvidedInput::consumed() { return std::ftell(input_stream); }

bool ProvidedInput::at_end() { return std::feof(input_stream) != 0; }
