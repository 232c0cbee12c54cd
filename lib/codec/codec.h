// SPDX-License-Identifier: MIT
// The context-mixing byte coder: an order-0/order-1 model refined by a
// secondary estimation table, driving a 32-bit binary arithmetic coder that
// writes to output_stream and reads from input_stream.
//
// Compression: encode_byte (or encode_bytes) for each value, then flush
// once. Decompression: start_decoding once, then decode_byte (or
// decode_bytes) for each value in the order they were encoded. One object
// codes one stream in one direction; its state runs on across every value
// of that stream.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/counter.h"

class Codec {
 public:
  Codec();

  void encode_byte(int32_t value);  // codes bits 7..0 of value
  int32_t decode_byte();            // 0..255
  void flush();                     // writes the coder's last four bytes
  void start_decoding();            // reads the first four coded bytes

  // The same as n calls of encode_byte / decode_byte, but faster: the coder
  // state stays in registers across the run.
  void encode_bytes(const uint8_t* values, size_t n);
  void decode_bytes(uint8_t* values, size_t n);

  // One binary decision; P is the probability of a 1 in units of 2^-18,
  // within 1..2^18-1.
  void encode_bit(int bit, uint32_t P);
  int decode_bit(uint32_t P);

 private:
  friend struct CodecProbe;  // tests look at the coder and model state
  friend struct CoderState;  // the fast paths in codec.cpp
  friend struct ByteModel;

  // Whether encode_bytes may use the AVX2 model: set from the CPU's
  // features; tests clear it to check the scalar path against it.
  static bool vector_code;

  // Runs the once-per-byte run check and returns the run flag.
  int run_flag();
  // The probability of a 1 at `node`, and the SSE point it interpolated at.
  uint32_t predict(int f, int node, int& j) const;

  uint32_t code;
  uint32_t low;
  uint32_t high;
  Counter order0[256];
  Counter order1[256][256];
  Counter sse[2][256][17];
  int32_t c1;
  int32_t c2;
  int32_t run;
};

// The one process-wide codec, constructed before main runs.
extern Codec codec;
