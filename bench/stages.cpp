// SPDX-License-Identifier: MIT
// Times one stage of vok on one block, built against one tree's library
// (vok_lib; in older trees vok_core, whose codec is a process-wide object
// that is never reset), each timed run a process of its own:
//   stages prepare FILE DIR      writes DIR/block.bwt (the primary index,
//                                then the transformed bytes) and
//                                DIR/block.coded (those bytes coded)
//   stages STAGE FILE DIR        times STAGE alone on what prepare wrote
//                                and prints its nanoseconds
// A stage's input is made before the clock starts, and its output is
// checked after the clock stops.
#include <divsufsort.h>
#include <sys/mman.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if __has_include("codec/encoder.h")
#define VOK_LIBRARY 1
#include "codec/decoder.h"
#include "codec/encoder.h"
#include "transform/inverse.h"
#else
#include "codec/codec.h"
#include "common/streams.h"
#endif
#if __has_include("common/work_space.h")
#include "common/work_space.h"
#endif
#if defined(VOK_LIBRARY)
#elif __has_include("transform/transform.h")
#include "transform/transform.h"
#else
// The older tree: the inverse is declared with the container, and
// decompress() counts the bytes for it, in this loop.
#include "container/container.h"

void inverse_transform(uint8_t* block, int32_t n, int32_t primary_index, int32_t* link) {
  int32_t count[257] = {};
  for (int32_t i = 0; i < n; ++i) ++count[block[i] + 1];
  for (int k = 1; k <= 256; ++k) count[k] += count[k - 1];
  inverse_transform(block, n, primary_index, count, link);
}
#endif

namespace vok {}  // the engine's namespace, which older trees lack
using namespace vok;

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "stages: %s\n", message.c_str());
  std::exit(1);
}

Bytes load(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) die("cannot open " + path);
  Bytes bytes;
  uint8_t chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(f);
  return bytes;
}

void save(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
    die("cannot write " + path);
}

int64_t now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The decompressor's buffer, as it allocates it, the link vector first and
// the block after it.
uint8_t* work_space(size_t bytes) {
#if __has_include("common/work_space.h")
  void* memory = allocate_work_space(bytes);
  if (memory == nullptr) die("out of memory");
#else
  // The older tree: 2 MiB pages if it can get them.
  const size_t huge_page = size_t{1} << 21;
  const size_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
  void* memory = std::aligned_alloc(huge_page, rounded);
  if (memory == nullptr) die("out of memory");
  madvise(memory, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<uint8_t*>(memory);
}

#ifdef VOK_LIBRARY
// The coded bytes of a block, coded in chunks as the compressor codes
// them: each chunk into a small buffer, then copied on into memory sized
// in advance.
size_t encode_block(const uint8_t* values, size_t n, Bytes& coded) {
  static uint8_t chunk[Encoder::kMaxBytesPerValue * 4096 + Encoder::kTailBytes];
  static Encoder encoder;
  size_t size = 0;
  const auto keep = [&] {
    const auto got = static_cast<size_t>(encoder.output - chunk);
    if (size + got > coded.size()) die("the coded bytes outgrow their room");
    std::memcpy(coded.data() + size, chunk, got);
    size += got;
  };
  for (size_t i = 0; i < n; i += 4096) {
    encoder.output = chunk;
    encoder.encode_bytes(values + i, n - i < 4096 ? n - i : 4096);
    keep();
  }
  encoder.output = chunk;
  encoder.flush();
  keep();
  return size;
}
#endif

#ifndef VOK_LIBRARY
// Output that lands in memory, sized in advance, so that writing it costs
// no system calls and no reallocation inside the timed part.
struct Capture {
  Bytes bytes;
  explicit Capture(size_t size) : bytes(size + 1) {
    output_stream = fmemopen(bytes.data(), bytes.size(), "wb");
    if (output_stream == nullptr) die("fmemopen failed");
  }
  size_t finish() {
    std::fflush(output_stream);
    const auto size = static_cast<size_t>(std::ftell(output_stream));
    std::fclose(output_stream);
    return size;
  }
};
#endif

struct Block {
  Bytes text;   // the input file
  Bytes bwt;    // its transform
  int32_t primary_index;
  Bytes coded;  // the transform, coded
};

Block read_prepared(const std::string& file, const std::string& dir) {
  Block b;
  b.text = load(file);
  Bytes bwt = load(dir + "/block.bwt");
  if (bwt.size() != b.text.size() + 4) die(dir + "/block.bwt does not belong to " + file);
  std::memcpy(&b.primary_index, bwt.data(), 4);
  b.bwt.assign(bwt.begin() + 4, bwt.end());
  b.coded = load(dir + "/block.coded");
  return b;
}

#ifdef VOK_LIBRARY
int64_t time_encoder(const Block& b) {
  Bytes out(b.coded.size() + 1);
  const int64_t start = now();
  const size_t size = encode_block(b.bwt.data(), b.bwt.size(), out);
  const int64_t elapsed = now() - start;
  if (size != b.coded.size() || std::memcmp(out.data(), b.coded.data(), size) != 0)
    die("the encoder's output differs");
  return elapsed;
}

int64_t time_decoder(const Block& b) {
  const Bytes coded = b.coded;
  static Decoder decoder;
  decoder.set_input(coded.data(), coded.data() + coded.size());
  Bytes out(b.bwt.size());
  decoder.start_decoding();
  const int64_t start = now();
  decoder.decode_bytes(out.data(), out.size());
  const int64_t elapsed = now() - start;
  if (out != b.bwt) die("the decoder's output differs");
  return elapsed;
}

// The inverse's output, in memory sized in advance.
struct Restored {
  Bytes bytes;
  size_t size = 0;
  Inverse inverse;
  explicit Restored(size_t capacity) : bytes(capacity) {
    inverse.reserve(static_cast<int32_t>(capacity));
  }
  void run(uint8_t* block, int32_t n, int32_t primary_index, int32_t* link) {
    inverse.start(block, n, primary_index, link);
    size = inverse.take(bytes.data(), bytes.size());
    if (!inverse.finished()) die("the inverse transform has more bytes than the block");
  }
  size_t finish() const { return size; }
};
#else
int64_t time_encoder(const Block& b) {
  Capture out(b.coded.size());
  const int64_t start = now();
  codec.encode_bytes(b.bwt.data(), b.bwt.size());
  codec.flush();
  const int64_t elapsed = now() - start;
  const size_t size = out.finish();
  if (size != b.coded.size() || std::memcmp(out.bytes.data(), b.coded.data(), size) != 0)
    die("the encoder's output differs");
  return elapsed;
}

int64_t time_decoder(const Block& b) {
  Bytes coded = b.coded;
  input_stream = fmemopen(coded.data(), coded.size(), "rb");
  if (input_stream == nullptr) die("fmemopen failed");
  Bytes out(b.bwt.size());
  codec.start_decoding();
  const int64_t start = now();
  codec.decode_bytes(out.data(), out.size());
  const int64_t elapsed = now() - start;
  if (out != b.bwt) die("the decoder's output differs");
  return elapsed;
}

// The older tree's inverse writes to output_stream.
struct Restored : Capture {
  using Capture::Capture;
  void run(uint8_t* block, int32_t n, int32_t primary_index, int32_t* link) {
    inverse_transform(block, n, primary_index, link);
  }
};
#endif

// Counting the bytes is part of the inverse (the older tree counts them in
// decompress(), between decoding and inverse_transform).
int64_t time_inverse(const Block& b) {
  const auto n = static_cast<int32_t>(b.bwt.size());
  uint8_t* buffer = work_space(5 * b.bwt.size());
  uint8_t* block = buffer + 4 * b.bwt.size();
  std::memcpy(block, b.bwt.data(), b.bwt.size());
  Restored out(b.text.size());
  const int64_t start = now();
  out.run(block, n, b.primary_index, reinterpret_cast<int32_t*>(buffer));
  const int64_t elapsed = now() - start;
  const size_t size = out.finish();
  if (size != b.text.size() || std::memcmp(out.bytes.data(), b.text.data(), size) != 0)
    die("the inverse transform's output differs");
  std::free(buffer);
  return elapsed;
}

void prepare(const std::string& file, const std::string& dir) {
  Bytes text = load(file);
  if (text.empty() || text.size() > INT32_MAX) die(file + ": not one block");
  const auto n = static_cast<int32_t>(text.size());
  std::vector<saidx_t> work(text.size());
  Bytes bwt(text.size() + 4);
  const saidx_t primary_index = divbwt(text.data(), bwt.data() + 4, work.data(), n);
  if (primary_index < 0) die("divbwt failed");
  std::memcpy(bwt.data(), &primary_index, 4);
  save(dir + "/block.bwt", bwt.data(), bwt.size());

#ifdef VOK_LIBRARY
  Bytes coded(2 * text.size() + 1024);
  const size_t size = encode_block(bwt.data() + 4, text.size(), coded);
  save(dir + "/block.coded", coded.data(), size);
#else
  Capture out(2 * text.size() + 1024);
  codec.encode_bytes(bwt.data() + 4, text.size());
  codec.flush();
  const size_t size = out.finish();
  save(dir + "/block.coded", out.bytes.data(), size);
#endif
}

// The stages that can be timed alone; a new one needs a line here and its
// name in the script's list.
const struct {
  const char* name;
  int64_t (*run)(const Block&);
} stages[] = {
    {"encode", time_encoder},
    {"decode", time_decoder},
    {"inverse", time_inverse},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) die("usage: stages prepare|STAGE FILE DIR");
  const std::string what = argv[1];
  if (what == "prepare") {
    prepare(argv[2], argv[3]);
    return 0;
  }
  for (const auto& stage : stages) {
    if (what != stage.name) continue;
    const Block b = read_prepared(argv[2], argv[3]);
    std::printf("%lld\n", static_cast<long long>(stage.run(b)));
    return 0;
  }
  die("no stage " + what);
}
