// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes decompressed through the API by the
// threaded decoder (2 to 5 threads, pieces of random sizes both ways) and
// by the one-thread decoder fed whole: the two must end with the same
// status and the same restored bytes. Inputs of odd length go through
// both concatenated, so that what follows a stream's end is read too. The
// input is a plain compressed stream, so the decompress target's corpus
// seeds and replays this one.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "harness.h"
#include "vok.h"

namespace {

// A damaged stream may claim far more output than it holds: runs stop
// there, and such inputs are not compared.
constexpr size_t kOutputLimit = size_t{64} << 20;

struct Outcome {
  int status;
  Bytes out;
};

Outcome decompress(const uint8_t* data, size_t size, int threads, std::mt19937* pieces) {
  vok_decompressor* d = nullptr;
  require(vok_decompressor_create(&d) == VOK_OK, "create failed");
  require(vok_decompressor_set_threads(d, threads) == VOK_OK, "set_threads failed");
  require(vok_decompressor_set_concatenated(d, static_cast<int>(size % 2)) == VOK_OK,
          "set_concatenated failed");
  Outcome outcome{VOK_OK, {}};
  Bytes room(1 << 16);
  size_t offered = 0;
  vok_in_buffer in{data, 0, 0};
  for (;;) {
    if (in.pos == in.size && offered < size) {
      const size_t n = pieces ? std::min<size_t>(1 + (*pieces)() % 600, size - offered) : size;
      in = {data + offered, n, 0};
      offered += n;
    }
    const int at_end = offered == size;
    vok_out_buffer out{room.data(), pieces ? 1 + (*pieces)() % room.size() : room.size(), 0};
    outcome.status = vok_decompress(d, &in, &out, at_end);
    outcome.out.insert(outcome.out.end(), room.data(), room.data() + out.pos);
    if (outcome.status != VOK_OK || outcome.out.size() > kOutputLimit) break;
    if (out.pos == 0 && (at_end || in.pos < in.size)) vok_decompressor_wait(d);
  }
  vok_decompressor_free(d);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::mt19937 pieces(static_cast<uint32_t>(size));
  const Outcome one = decompress(data, size, 1, nullptr);
  const Outcome many = decompress(data, size, 2 + static_cast<int>(size % 4), &pieces);
  if (one.out.size() > kOutputLimit || many.out.size() > kOutputLimit) return 0;
  // The two split a hostile first length's memory differently, so one may
  // get it where the other does not.
  if (one.status == VOK_ERROR_MEMORY || many.status == VOK_ERROR_MEMORY) return 0;
  require(many.status == one.status, "threads changed the status");
  require(many.out == one.out, "threads changed the restored bytes");
  return 0;
}
