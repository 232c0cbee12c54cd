// SPDX-License-Identifier: MIT
// Drives a compressor or a decompressor through the streaming API the way a
// caller with pieces of input and rooms of output of random sizes would.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vok.h"

namespace apitest {

using Bytes = std::vector<uint8_t>;

// How a stream is cut: pieces of 1 .. `most` bytes drawn from `seed`, a
// quarter of them one byte long (and now and then an empty piece, or no
// room); most = 1 is a byte at a time, and kWhole everything at once.
struct Cuts {
  size_t most;
  uint32_t seed = 1;
};
inline constexpr size_t kWhole = SIZE_MAX;
inline constexpr Cuts kOneShot{kWhole};
inline constexpr Cuts kBytewise{1};

struct Result {
  vok_status status = VOK_OK;
  Bytes bytes;           // the output taken
  bool hung = false;     // many calls in a row made no progress
  bool overran = false;  // the output grew past the caller's limit
  std::string fault;     // a broken promise of the API, empty if none
};

struct Options {
  int threads = 1;
  bool finish = true;              // say when the input has ended
  bool finish_apart = false;       // ... in a call of its own, with no input
  size_t output_limit = SIZE_MAX;  // stop once this much is restored
  bool concatenated = false;       // decompressing: every stream, one after another
};

// A named way to drive a run: the cuts both ways and the options.
struct Plan {
  const char* name;
  Cuts in, out;
  Options options;
};

// Either direction of the API behind one interface, owning its context.
struct Coder {
  virtual ~Coder() = default;
  virtual vok_status step(vok_in_buffer* in, vok_out_buffer* out, int finish) = 0;
  virtual vok_status wait() = 0;
  virtual vok_status set_threads(int threads) = 0;
};

struct Compressor : Coder {
  vok_compressor* c = nullptr;
  vok_status create(int32_t block_size) { return vok_compressor_create(&c, block_size); }
  ~Compressor() override { vok_compressor_free(c); }
  vok_status step(vok_in_buffer* in, vok_out_buffer* out, int finish) override {
    return vok_compress(c, in, out, finish);
  }
  vok_status wait() override { return vok_compressor_wait(c); }
  vok_status set_threads(int threads) override { return vok_compressor_set_threads(c, threads); }
};

struct Decompressor : Coder {
  vok_decompressor* d = nullptr;
  vok_status create() { return vok_decompressor_create(&d); }
  ~Decompressor() override { vok_decompressor_free(d); }
  vok_status step(vok_in_buffer* in, vok_out_buffer* out, int finish) override {
    return vok_decompress(d, in, out, finish);
  }
  vok_status wait() override { return vok_decompressor_wait(d); }
  vok_status set_threads(int threads) override { return vok_decompressor_set_threads(d, threads); }
};

// Compresses `data` at `block_size`. Each piece of input and each room for
// output is a fresh allocation, freed once used, so that the library
// keeping a pointer to one shows up under AddressSanitizer; input bytes
// are overwritten once taken.
Result compress_in_pieces(const Bytes& data, int32_t block_size, Cuts in, Cuts out,
                          const Options& options = {});
Result decompress_in_pieces(const Bytes& packed, Cuts in, Cuts out, const Options& options = {});

// Small deterministic generator for data and cuts.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15u + 1) {}
  uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }

 private:
  uint64_t state_;
};

}  // namespace apitest
