// SPDX-License-Identifier: MIT
// The decoder of the context-mixing byte coder (see model.h): start_decoding
// once, then decode_byte or decode_bytes for each value in the order they
// were encoded. It reads the coded bytes from a range the caller sets with
// set_input and may move on between calls; it never reads outside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/model.h"

namespace vok {

// Coded bytes in memory. Past the end every read gives all ones, which
// makes every later bit decode as 0, and is recorded: a complete coded
// stream never makes its decoder read past its end.
struct CodedInput {
  const uint8_t* next = nullptr;
  const uint8_t* end = nullptr;
  bool past_end = false;

  uint32_t read() {
    if (next < end) return *next++;
    past_end = true;
    return 0xFFFFFFFF;
  }
};

class Decoder {
 public:
  // Each bit decoded reads at most 4 coded bytes: decoding n values reads
  // at most this many a value, and start_decoding reads 4.
  static constexpr size_t kMaxBytesPerValue = 32;

  // The coded bytes to read next; consumed up to position().
  void set_input(const uint8_t* begin, const uint8_t* end);
  const uint8_t* position() const { return input.next; }
  // Whether a read has gone past the end of an input.
  bool read_past_end() const { return input.past_end; }

  void start_decoding();  // reads the first four coded bytes
  int32_t decode_byte();  // 0..255
  // The same as n calls of decode_byte, but faster: the coder state stays
  // in registers across the run.
  void decode_bytes(uint8_t* values, size_t n);

  // One binary decision; P is the probability of a 1 in units of 2^-18,
  // within 1..2^18-1.
  int decode_bit(uint32_t P);

 private:
  template <class>
  friend struct CodecProbe;  // tests look at the coder and model state

  Model model;
  uint32_t code = 0;
  uint32_t low = 0;
  uint32_t high = 0xFFFFFFFF;
  CodedInput input;
};

}  // namespace vok
