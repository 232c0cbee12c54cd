// SPDX-License-Identifier: MIT
#include "container/container.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/codec.h"
#include "common/failure.h"
#include "common/streams.h"
#include "common/work_space.h"
#include "transform/transform.h"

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
  if (feof_unlocked(input_stream)) fail_corrupted();
}

size_t read_block(unsigned char* block, int32_t block_size) {
  const size_t n = std::fread(block, 1, static_cast<size_t>(block_size), input_stream);
  check_input_errors();
  return n;
}

bool input_is_empty() {
  const int c = getc_unlocked(input_stream);
  check_input_errors();
  if (c == EOF) return true;
  ungetc(c, input_stream);
  return false;
}

}  // namespace

void compress(int32_t block_size) {
  if (fseeko(input_stream, 0, SEEK_END) != 0) fail_system("Fseek failed");
  const int64_t file_size = ftello(input_stream);
  if (file_size < 0) fail_system("Ftell failed");
  std::rewind(input_stream);
  // Files that are made up as they are read (/proc) report a size of 0:
  // only an input that ends at once is empty.
  if (file_size < block_size && (file_size > 0 || input_is_empty()))
    block_size = static_cast<int32_t>(file_size);

  // One allocation: the suffix-array work space of the transform, then the block,
  // which is transformed in place.
  void* buffer = allocate_work_space(5 * static_cast<size_t>(block_size));
  if (buffer == nullptr) fail("Out of memory\n");
  const Buffer owner(buffer);
  // The first block fills all of it, when its size is known.
  if (file_size > 0) prefault_work_space(buffer, 5 * static_cast<size_t>(block_size));
  auto* work = static_cast<int32_t*>(buffer);
  auto* block = static_cast<unsigned char*>(buffer) + 4 * static_cast<size_t>(block_size);

  for (unsigned char byte : signature) putc_unlocked(byte, output_stream);

  size_t n = read_block(block, block_size);
  while (n > 0) {
    const auto length = static_cast<int32_t>(n);
    const int32_t primary_index = forward_transform(block, work, length);
    if (primary_index < 0) fail_system("Divbwt failed");
    encode_int32(length);
    encode_int32(primary_index);
    codec.encode_bytes(block, n);
    check_output_errors();
    // A short block is the last: the input has ended, and what a file that
    // shrinks and grows again would offer after it could make a block
    // longer than the first, which the decoder refuses.
    n = n == static_cast<size_t>(block_size) ? read_block(block, block_size) : 0;
  }
  encode_int32(0);
  codec.flush();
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
      void* buffer = allocate_work_space(5 * static_cast<size_t>(n));
      if (buffer == nullptr) fail("Out of memory\n");
      owner.reset(buffer);
      link = static_cast<int32_t*>(buffer);
      block = static_cast<unsigned char*>(buffer) + 4 * static_cast<size_t>(n);
      capacity = n;
    }
    const int32_t primary_index = decode_int32();
    if (n < 1 || n > capacity || primary_index < 1 || primary_index > n)
      fail_corrupted();
    check_input_left();

    // Decoded in chunks, to stop soon after the input has run out rather
    // than decoding what may be billions of zeros. (64-bit steps: a block
    // may be up to 2^31 - 1 bytes long.)
    const int64_t chunk = 1 << 12;
    for (int64_t i = 0; i < n; i += chunk) {
      codec.decode_bytes(block + i, static_cast<size_t>(n - i < chunk ? n - i : chunk));
      check_input_left();
    }
    inverse_transform(block, n, primary_index, link);
    check_output_errors();
  }
}
