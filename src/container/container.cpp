#include "container/container.h"

#include <divsufsort.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/codec.h"
#include "common/failure.h"
#include "common/streams.h"

namespace {

// Owns a block buffer, so that it is released on every way out, a failure
// that a fuzz target turns into an exception included.
struct Free {
  void operator()(void* buffer) const { std::free(buffer); }
};
using Buffer = std::unique_ptr<void, Free>;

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
  const Buffer owner(buffer);
  auto* work = static_cast<saidx_t*>(buffer);
  auto* block = static_cast<unsigned char*>(buffer) + 4 * static_cast<size_t>(block_size);

  for (unsigned char byte : signature) putc_unlocked(byte, output_stream);

  for (size_t n = read_block(block, block_size); n > 0; n = read_block(block, block_size)) {
    const auto length = static_cast<int32_t>(n);
    const saidx_t primary_index = divbwt(block, block, work, length);
    if (primary_index < 0) fail_system("Divbwt failed");
    encode_int32(length);
    encode_int32(primary_index);
    for (int32_t i = 0; i < length; ++i) codec.encode_byte(block[i]);
    check_output_errors();
  }
  encode_int32(0);
  codec.flush();
}

void inverse_transform(const uint8_t* block, int32_t n, int32_t primary_index,
                       const int32_t count[257], int32_t* link) {
  // next[c] walks through the link slots of byte c in sorted order. The
  // sentinel that the transform dropped stood at primary_index, so
  // positions from there on are shifted up by one.
  int32_t next[256];
  std::memcpy(next, count, sizeof next);
  for (int32_t i = 0; i < n; ++i) link[next[block[i]]++] = i + (i >= primary_index);

  if (primary_index == 0) return;
  // Each step moves to the next suffix and writes the byte before it; the
  // map is one-to-one, so the walk reaches position 0 within n steps.
  int32_t p = primary_index;
  do {
    p = link[p - 1];
    putc_unlocked(block[p - (p >= primary_index)], output_stream);
  } while (p != 0);
}

void decompress() {
  for (unsigned char expected : signature) {
    if (getc_unlocked(input_stream) == expected) continue;
    check_input_errors();
    fail("Not in VOK format\n");
  }
  codec.start_decoding();

  int32_t capacity = 0;
  Buffer owner;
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
      owner.reset(buffer);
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
    int32_t count[257] = {};
    for (int32_t i = 0; i < n; ++i) {
      const int32_t c = codec.decode_byte();
      ++count[c + 1];
      block[i] = static_cast<unsigned char>(c);
      // Stop at once when the input has run out or failed rather than
      // decoding what may be billions of zeros (after a failed read each
      // byte would try the read again).
      if (feof_unlocked(input_stream) || ferror_unlocked(input_stream)) check_input_left();
    }
    check_input_left();
    for (int k = 1; k <= 256; ++k) count[k] += count[k - 1];
    inverse_transform(block, n, primary_index, count, link);
    check_output_errors();
  }
}
