#include "codec/codec.h"

#include <cstdio>

#include "common/streams.h"

Codec codec;

Codec::Codec() : code(0), low(0), high(0xFFFFFFFF), c1(0), c2(0), run(0) {
  // Each SSE row starts as the identity map, capped at 61440 at its top.
  for (auto& by_flag : sse)
    for (auto& row : by_flag) {
      for (int j = 0; j < 16; ++j) row[j].p = 4096 * j;
      row[16].p = 61440;
    }
}

int Codec::run_flag() {
  if (c1 == c2) {
    // Wraps like a two's-complement counter after 2^31 equal bytes.
    run = static_cast<int32_t>(static_cast<uint32_t>(run) + 1);
    return run > 2;
  }
  run = 0;
  return 0;
}

uint32_t Codec::predict(int f, int node, int& j) const {
  const int32_t e =
      (3 * order1[c1][node].p + order1[c2][node].p + 4 * order0[node].p) >> 3;
  j = e >> 12;
  const int32_t q = e & 0xFFF;
  const int32_t a = sse[f][node][j].p;
  const int32_t b = sse[f][node][j + 1].p;
  const int32_t s = a + (((b - a) * q) >> 12);  // arithmetic shift floors
  return static_cast<uint32_t>(e + 3 * s);
}

void Codec::update(int f, int node, int j, int bit) {
  order0[node].update(bit, 2);
  order1[c1][node].update(bit, 4);
  sse[f][node][j].update(bit, 6);
  sse[f][node][j + 1].update(bit, 6);
}

void Codec::encode_bit(int bit, uint32_t P) {
  const uint32_t xmid =
      low + static_cast<uint32_t>((static_cast<uint64_t>(high - low) * P) >> 18);
  if (bit)
    high = xmid;
  else
    low = xmid + 1;
  while ((low ^ high) < (1u << 24)) {
    putc_unlocked(static_cast<int>(low >> 24), output_stream);
    low <<= 8;
    high = (high << 8) | 255;
  }
}

int Codec::decode_bit(uint32_t P) {
  const uint32_t xmid =
      low + static_cast<uint32_t>((static_cast<uint64_t>(high - low) * P) >> 18);
  const int bit = code <= xmid;
  if (bit)
    high = xmid;
  else
    low = xmid + 1;
  while ((low ^ high) < (1u << 24)) {
    // The end-of-input value -1 sets every bit of code, so that every later
    // bit decodes as 0.
    code = (code << 8) | static_cast<uint32_t>(getc_unlocked(input_stream));
    low <<= 8;
    high = (high << 8) | 255;
  }
  return bit;
}

void Codec::encode_byte(int32_t value) {
  const int f = run_flag();
  int node = 1;
  for (int k = 7; k >= 0; --k) {
    const int bit = (value >> k) & 1;
    int j;
    encode_bit(bit, predict(f, node, j));
    update(f, node, j, bit);
    node = 2 * node + bit;
  }
  c2 = c1;
  c1 = node - 256;
}

int32_t Codec::decode_byte() {
  const int f = run_flag();
  int node = 1;
  for (int k = 7; k >= 0; --k) {
    int j;
    const int bit = decode_bit(predict(f, node, j));
    update(f, node, j, bit);
    node = 2 * node + bit;
  }
  c2 = c1;
  c1 = node - 256;
  return c1;
}

void Codec::flush() {
  for (int i = 0; i < 4; ++i) {
    putc_unlocked(static_cast<int>(low >> 24), output_stream);
    low <<= 8;
  }
}

void Codec::start_decoding() {
  for (int i = 0; i < 4; ++i)
    code = (code << 8) | static_cast<uint32_t>(getc_unlocked(input_stream));
}
