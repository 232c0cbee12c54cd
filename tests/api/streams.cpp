// SPDX-License-Identifier: MIT
#include "api/streams.h"

#include <algorithm>
#include <memory>

namespace apitest {

namespace {

// Calls in a row without progress after which a run counts as hung. A
// call may make none only when it waits for more input, for more room or
// for a worker (and then the loop waits).
constexpr int kIdleCalls = 1000;

size_t next_size(Rng& rng, const Cuts& cuts, size_t left) {
  if (cuts.most == kWhole) return left;
  const size_t n = rng.below(4) == 0 ? 1 : 1 + rng.below(cuts.most);
  return std::min(n, left);
}

bool known(vok_status s) { return s >= VOK_ERROR_THREAD && s <= VOK_STREAM_END; }

Result drive(Coder& coder, const Bytes& data, Cuts in_cuts, Cuts out_cuts, const Options& options) {
  Result run;
  Rng in_rng(in_cuts.seed), out_rng(out_cuts.seed + 7919);
  size_t fed = 0;
  std::unique_ptr<uint8_t[]> piece = std::make_unique<uint8_t[]>(0), room;
  vok_in_buffer in{piece.get(), 0, 0};
  vok_out_buffer out{nullptr, 0, 0};
  const auto new_room = [&] {
    // Now and then no room at all: a caller whose output is full.
    const size_t n = out_cuts.most == kWhole  ? std::max<size_t>(4 * data.size(), 1 << 20)
                     : out_rng.below(16) == 0 ? 0
                                              : next_size(out_rng, out_cuts, kWhole);
    room = std::make_unique_for_overwrite<uint8_t[]>(n);
    out = {room.get(), n, 0};
  };
  new_room();
  int idle = 0;
  for (;;) {
    if (in.pos == in.size && fed < data.size()) {
      // Now and then an empty piece: a caller with nothing new to give.
      const size_t n = in_cuts.most != kWhole && in_rng.below(16) == 0
                           ? 0
                           : next_size(in_rng, in_cuts, data.size() - fed);
      piece = std::make_unique_for_overwrite<uint8_t[]>(n);
      std::copy_n(data.begin() + static_cast<ptrdiff_t>(fed), n, piece.get());
      in = {piece.get(), n, 0};
      fed += n;
    }
    const int finish =
        options.finish && fed == data.size() && (!options.finish_apart || in.pos == in.size);
    const vok_in_buffer in_before = in;
    const vok_out_buffer out_before = out;
    run.status = coder.step(&in, &out, finish);
    if (!known(run.status)) run.fault = "unknown status " + std::to_string(run.status);
    if (in.src != in_before.src || in.size != in_before.size || in.pos < in_before.pos ||
        in.pos > in.size || out.dst != out_before.dst || out.size != out_before.size ||
        out.pos < out_before.pos || out.pos > out.size)
      run.fault = "a call moved a buffer wrongly: input " + std::to_string(in_before.pos) + " of " +
                  std::to_string(in_before.size) + " -> " + std::to_string(in.pos) + " of " +
                  std::to_string(in.size) + ", output " + std::to_string(out_before.pos) + " of " +
                  std::to_string(out_before.size) + " -> " + std::to_string(out.pos) + " of " +
                  std::to_string(out.size);
    if (!run.fault.empty()) return run;
    // What the library has taken is the caller's again: scribbled over, so
    // that reading it in a later call gives wrong bytes.
    std::fill(piece.get() + in_before.pos, piece.get() + in.pos, uint8_t{0x5a});
    const bool progress = in.pos != in_before.pos || out.pos != out_before.pos;
    run.bytes.insert(run.bytes.end(), room.get(), room.get() + out.pos);
    new_room();
    if (run.bytes.size() > options.output_limit) {
      run.overran = true;
      return run;
    }
    if (run.status != VOK_OK) break;
    if (progress) {
      idle = 0;
      continue;
    }
    if (out_before.size == 0) continue;  // the next call has room
    const bool more_to_give = in.pos < in.size || finish;
    if (!more_to_give && fed == data.size()) return run;  // all given, no end said
    if (!more_to_give) continue;                          // an empty piece: the next
    if (++idle > kIdleCalls) {
      run.hung = true;
      return run;
    }
    const vok_status waited = coder.wait();
    if (waited > 0 || !known(waited)) run.fault = "wait returned " + std::to_string(waited);
  }
  // The end, or an error, stays: the next call says it again and writes
  // nothing (after an error it takes nothing either).
  const vok_in_buffer in_before = in;
  const vok_status again = coder.step(&in, &out, 1);
  if (again != run.status || out.pos != 0 || (run.status < 0 && in.pos != in_before.pos))
    run.fault = "a call after " + std::string(vok_status_name(run.status)) + " returned " +
                vok_status_name(again) + " or moved a buffer";
  return run;
}

}  // namespace

Result compress_in_pieces(const Bytes& data, int32_t block_size, Cuts in, Cuts out,
                          const Options& options) {
  Compressor coder;
  Result run;
  run.status = coder.create(block_size);
  if (run.status == VOK_OK && options.threads != 1) run.status = coder.set_threads(options.threads);
  if (run.status != VOK_OK) return run;
  return drive(coder, data, in, out, options);
}

Result decompress_in_pieces(const Bytes& packed, Cuts in, Cuts out, const Options& options) {
  Decompressor coder;
  Result run;
  run.status = coder.create();
  if (run.status == VOK_OK && options.threads != 1) run.status = coder.set_threads(options.threads);
  if (run.status == VOK_OK && options.concatenated)
    run.status = vok_decompressor_set_concatenated(coder.d, 1);
  if (run.status != VOK_OK) return run;
  return drive(coder, packed, in, out, options);
}

}  // namespace apitest
