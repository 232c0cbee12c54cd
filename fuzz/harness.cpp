// SPDX-License-Identifier: MIT
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Under AddressSanitizer, allocations over 256 MiB fail as they would on a
// small machine, so that a hostile first block length takes the library's
// out-of-memory path, in fuzzing and in replays alike, rather than mapping
// gigabytes. (The environment's ASAN_OPTIONS add to these.)
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

void require(bool condition, const char* what) {
  if (condition) return;
  // Standard output: fuzzing runs close standard error.
  std::printf("fuzz check failed: %s\n", what);
  std::fflush(stdout);
  std::abort();
}

namespace {

// Piece sizes from 1 byte to 64 KiB, mostly small.
struct Pieces {
  uint32_t state;
  size_t next() {
    state = state * 1103515245 + 12345;
    const uint32_t r = state >> 8;
    return 1 + (r % 4 == 0 ? r % 65536 : r % 300);
  }
};

// Runs `step` over all of [data, data + size) until it stops: the stream's
// end or an error.
template <class Context, class Step>
vok_status run(Context* context, Step step, const uint8_t* data, size_t size, uint32_t seed,
               Bytes* out_bytes, uint64_t* count) {
  Pieces pieces{seed};
  Bytes room(65536);
  vok_in_buffer in = {data, 0, 0};
  vok_status status;
  // Pieces of the input are windows into `data`: each ends where the next
  // begins.
  size_t begin = 0, end = 0;
  do {
    if (in.pos == in.size && end < size) {
      begin = end;
      end = std::min(size, begin + pieces.next());
      in = {data + begin, end - begin, 0};
    }
    vok_out_buffer out = {room.data(), std::min(room.size(), pieces.next()), 0};
    status = step(context, &in, &out, end == size);
    if (out_bytes != nullptr) out_bytes->insert(out_bytes->end(), room.data(), room.data() + out.pos);
    if (count != nullptr) *count += out.pos;
  } while (status == VOK_OK);
  return status;
}

}  // namespace

vok_status compress_all(const Bytes& data, int32_t block_size, uint32_t seed, Bytes* packed) {
  vok_compressor* compressor = nullptr;
  vok_status status = vok_compressor_create(&compressor, block_size);
  if (status == VOK_OK)
    status = run(compressor, vok_compress, data.data(), data.size(), seed, packed, nullptr);
  vok_compressor_free(compressor);
  return status;
}

vok_status decompress_all(const uint8_t* data, size_t size, uint32_t seed, Bytes* restored,
                          uint64_t* count) {
  vok_decompressor* decompressor = nullptr;
  vok_status status = vok_decompressor_create(&decompressor);
  if (status == VOK_OK)
    status = run(decompressor, vok_decompress, data, size, seed, restored, count);
  vok_decompressor_free(decompressor);
  return status;
}
