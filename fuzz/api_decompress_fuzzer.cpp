// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes decompressed through the library's API in
// pieces whose sizes the input's first bytes choose: the most input per
// call (1 + byte 0), the most room per call (1 + 64 x byte 1), and a seed
// (bytes 2 and 3) for the sizes in between; the rest is the stream. Beyond
// the sanitizers, it checks that the API keeps its promises (a known
// status, buffers moved only forward, an error that stays, no call loop
// without progress) and that the pieces change nothing: the same status and
// the same bytes as the stream in one piece.
#include <cstdint>

#include "api/streams.h"
#include "harness.h"

namespace {

using namespace apitest;

// Output past this is not compared: long enough for many blocks, short
// enough to keep a run quick.
constexpr size_t kCompared = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const Cuts in{1 + size_t{data[0]}, uint32_t{data[2]} | uint32_t{data[3]} << 8};
  const Cuts out{1 + 64 * size_t{data[1]}, in.seed};
  const Bytes stream(data + 4, data + size);
  const Options options{.output_limit = kCompared};
  const Result whole = decompress_in_pieces(stream, kOneShot, kOneShot, options);
  const Result pieces = decompress_in_pieces(stream, in, out, options);
  for (const Result* run : {&whole, &pieces})
    require(run->fault.empty(), run->fault.c_str());  // a promise of the API broken
  require(!whole.hung && !pieces.hung, "calls without progress");
  require(whole.overran == pieces.overran, "one run restored far more than the other");
  if (whole.overran) return 0;
  require(whole.status == pieces.status, "a different status in pieces");
  require(whole.bytes == pieces.bytes, "different bytes in pieces");
  return 0;
}
