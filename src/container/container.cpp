#include "container/container.h"

#include <divsufsort.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codec/codec.h"
#include "common/failure.h"
#include "common/streams.h"

namespace {

const unsigned char signature[4] = {0x56, 0x4F, 0x4B, 0x62};

void encode_int32(int32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) codec.encode_byte(value >> shift);
}

int32_t decode_int32() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint32_t>(codec.decode_byte());
  return static_cast<int32_t>(value);
}

// A complete coded stream never makes the decoder read past its end, so an
// input that has run out (or failed) means the file is damaged.
void check_input_left() {
  check_input_errors();
  if (feof_unlocked(input_stream)) fail("File corrupted\n");
}

size_t read_block(unsigned char* block, int32_t block_size) {
  const size_t n = std::fread(block, 1, static_cast<size_t>(block_size), input_stream);
  check_input_errors();
  return n;
}

}  // namespace

void compress(int32_t block_size) {
  if (fseeko(input_stream, 0, SEEK_END) != 0) fail_system("Fseek failed");
  const int64_t file_size = ftello(input_stream);
  if (file_size < 0) fail_system("Ftell failed");
  if (file_size < block_size) block_size = static_cast<int32_t>(file_size);
  std::rewind(input_stream);

  // One allocation: the suffix-array work space of divbwt, then the block,
  // which is transformed in place.
  // The zero-size request of an empty input must succeed too.
  void* buffer = std::calloc(5, block_size > 0 ? static_cast<size_t>(block_size) : 1);
  if (buffer == nullptr) fail("Out of memory\n");
  auto* work = static_cast<saidx_t*>(buffer);
  auto* block = static_cast<unsigned char*>(buffer) + 4 * static_cast<size_t>(block_size);

  for (unsigned char byte : signature) putc_unlocked(byte, output_stream);

  for (size_t n = read_block(block, block_size); n > 0; n = read_block(block, block_size)) {
    const auto length = static_cast<int32_t>(n);
    const saidx_t primary_index = divbwt(block, block, work, length);
    if (primary_index < 0) fail_system("Divbwt failed");
    encode_int32(length);
    encode_int32(primary_index);
    codec.encode_bytes(block, n);
    check_output_errors();
  }
  encode_int32(0);
  codec.flush();
}

void inverse_transform(const uint8_t* block, int32_t n, int32_t primary_index,
                       const int32_t count[257], int32_t* link) {
  // The walk below is one cache miss per byte, so each link carries the
  // byte it leads to in the bits the position leaves free: the byte of slot
  // s is the one whose sorted run holds s. Positions up to n take `width`
  // bits; when that leaves fewer than 8 bits free, the low `hidden` bits of
  // the byte are found again from s by a short search in count.
  const int width = std::bit_width(static_cast<uint32_t>(n));
  const int shift = width > 24 ? width : 24;
  const int hidden = shift - 24;
  const uint32_t mask = (1u << shift) - 1;

  // next[c] walks through the link slots of byte c in sorted order. The
  // sentinel that the transform dropped stood at primary_index, so
  // positions from there on are shifted up by one.
  int32_t next[256];
  std::memcpy(next, count, sizeof next);
  auto* links = reinterpret_cast<uint32_t*>(link);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t c = block[i];
    links[next[c]++] = static_cast<uint32_t>(i + (i >= primary_index)) | (c >> hidden) << shift;
  }

  if (primary_index == 0) return;
  // Each step moves to the next suffix and writes the byte before it; the
  // map is one-to-one, so the walk reaches position 0 within n steps.
  unsigned char out[1 << 16];
  size_t used = 0;
  uint32_t p = static_cast<uint32_t>(primary_index);
  do {
    const uint32_t s = p - 1;
    const uint32_t v = links[s];
    p = v & mask;
    int32_t c = static_cast<int32_t>(v >> shift) << hidden;
    for (int b = hidden - 1; b >= 0; --b) {
      const int32_t wider = c | 1 << b;
      c = static_cast<int32_t>(s) >= count[wider] ? wider : c;
    }
    out[used++] = static_cast<unsigned char>(c);
    if (used == sizeof out) {
      std::fwrite(out, 1, used, output_stream);
      used = 0;
    }
  } while (p != 0);
  std::fwrite(out, 1, used, output_stream);
}

void decompress() {
  for (unsigned char expected : signature)
    if (getc_unlocked(input_stream) != expected) fail("Not in VOK format\n");
  codec.start_decoding();

  int32_t capacity = 0;
  unsigned char* block = nullptr;
  int32_t* link = nullptr;
  for (;;) {
    const int32_t n = decode_int32();
    // A length read past the end of the input is no length at all, not
    // even the end marker.
    check_input_left();
    if (n == 0) return;
    if (capacity == 0) {
      if (n < 0) fail("Out of memory\n");
      void* buffer = std::calloc(5, static_cast<size_t>(n));
      if (buffer == nullptr) fail("Out of memory\n");
      link = static_cast<int32_t*>(buffer);
      block = static_cast<unsigned char*>(buffer) + 4 * static_cast<size_t>(n);
      capacity = n;
    }
    const int32_t primary_index = decode_int32();
    if (n < 1 || n > capacity || primary_index < 0 || primary_index > n)
      fail("File corrupted\n");
    check_input_left();

    // count[c + 1] counts byte c; the prefix sums then give, at count[c],
    // the number of bytes smaller than c.
    // Decoded in chunks, to stop soon after the input has run out rather
    // than decoding what may be billions of zeros.
    const int32_t chunk = 1 << 16;
    for (int32_t i = 0; i < n; i += chunk) {
      codec.decode_bytes(block + i, static_cast<size_t>(n - i < chunk ? n - i : chunk));
      check_input_left();
    }
    int32_t count[257] = {};
    for (int32_t i = 0; i < n; ++i) ++count[block[i] + 1];
    for (int k = 1; k <= 256; ++k) count[k] += count[k - 1];
    inverse_transform(block, n, primary_index, count, link);
    check_output_errors();
  }
}
