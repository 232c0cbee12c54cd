// SPDX-License-Identifier: MIT
#include "vok/run.h"

#include <cstdio>
#include <memory>

#include "vok.h"
#include "vok/failure.h"
#include "vok/streams.h"

namespace {

// The size of the pieces read and written: small beside a block, so that
// they add little to the library's memory.
constexpr size_t kPiece = size_t{1} << 16;

// The messages the program has always given; the statuses a correct
// caller never sees are named by the library's own messages.
[[noreturn]] void fail_status(vok_status status) {
  switch (status) {
    case VOK_ERROR_CORRUPTED:
      fail_corrupted();
    case VOK_ERROR_FORMAT:
      fail("Not in VOK format\n");
    case VOK_ERROR_MEMORY:
      fail("Out of memory\n");
    default:
      fail("%s\n", vok_status_message(status));
  }
}

struct Free {
  void operator()(vok_compressor* c) const { vok_compressor_free(c); }
  void operator()(vok_decompressor* d) const { vok_decompressor_free(d); }
};

// Feeds input_stream to `step` (vok_compress or vok_decompress) in pieces
// and writes what it gives to output_stream, until the stream ends. A
// short read ends the input: what a file that shrinks and grows again
// offers after it is not read. Returns the bytes of input taken.
template <class Context>
int64_t run(Context* context, vok_status (*step)(Context*, vok_in_buffer*, vok_out_buffer*, int)) {
  const auto in_piece = std::make_unique<unsigned char[]>(kPiece);
  const auto out_piece = std::make_unique<unsigned char[]>(kPiece);
  vok_in_buffer in = {in_piece.get(), 0, 0};
  vok_out_buffer out = {out_piece.get(), kPiece, 0};
  int64_t read = 0;
  bool ended = false;
  vok_status status;
  do {
    if (in.pos == in.size && !ended) {
      in.size = std::fread(in_piece.get(), 1, kPiece, input_stream);
      in.pos = 0;
      check_input_errors();
      read += static_cast<int64_t>(in.size);
      ended = in.size < kPiece;
    }
    status = step(context, &in, &out, ended);
    if (out.pos > 0) {
      std::fwrite(out_piece.get(), 1, out.pos, output_stream);
      check_output_errors();
      out.pos = 0;
    }
  } while (status == VOK_OK);
  if (status != VOK_STREAM_END) fail_status(status);
  return read - static_cast<int64_t>(in.size - in.pos);
}

bool input_is_empty() {
  const int c = getc_unlocked(input_stream);
  check_input_errors();
  if (c == EOF) return true;
  ungetc(c, input_stream);
  return false;
}

}  // namespace

int64_t compress_stream(int32_t block_size) {
  if (fseeko(input_stream, 0, SEEK_END) != 0) fail_system("Fseek failed");
  const int64_t file_size = ftello(input_stream);
  if (file_size < 0) fail_system("Ftell failed");
  std::rewind(input_stream);
  // Files that are made up as they are read (/proc) report a size of 0:
  // only an input that ends at once is empty. A file shorter than a block
  // is one block of its size, also if it grows meanwhile.
  if (file_size < block_size && (file_size > 0 || input_is_empty()))
    block_size = file_size > 0 ? static_cast<int32_t>(file_size) : 1;

  vok_compressor* compressor = nullptr;
  const vok_status created = vok_compressor_create(&compressor, block_size);
  if (created != VOK_OK) fail_status(created);
  const std::unique_ptr<vok_compressor, Free> owner(compressor);
  return run(compressor, vok_compress);
}

int64_t decompress_stream() {
  vok_decompressor* decompressor = nullptr;
  const vok_status created = vok_decompressor_create(&decompressor);
  if (created != VOK_OK) fail_status(created);
  const std::unique_ptr<vok_decompressor, Free> owner(decompressor);
  return run(decompressor, vok_decompress);
}
