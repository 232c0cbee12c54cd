// SPDX-License-Identifier: MIT
// The encoder of the context-mixing byte coder (see model.h): encode_byte
// or encode_bytes for each value, then flush once. Its coded bytes go to a
// buffer the caller owns, at output(), which the caller sets and reads back
// between calls. One object codes one stream; its state runs on across
// every value of that stream.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/model.h"

namespace vok {

class Encoder {
 public:
  // The most coded bytes one value can settle (8 bits, at most 4 bytes a
  // bit), and the bytes flush writes: the room a call needs at output().
  static constexpr size_t kMaxBytesPerValue = 32;
  static constexpr size_t kTailBytes = 4;

  // Where the next coded byte goes; each call moves it on.
  uint8_t* output = nullptr;

  void encode_byte(int32_t value);  // codes bits 7..0 of value
  // The same as n calls of encode_byte, but faster: the coder state stays
  // in registers across the run.
  void encode_bytes(const uint8_t* values, size_t n);
  void flush();  // writes the coder's last four bytes

  // One binary decision; P is the probability of a 1 in units of 2^-18,
  // within 1..2^18-1.
  void encode_bit(int bit, uint32_t P);

 private:
  template <class>
  friend struct CodecProbe;  // tests look at the coder and model state

  Model model;
  uint32_t low = 0;
  uint32_t high = 0xFFFFFFFF;
};

}  // namespace vok
