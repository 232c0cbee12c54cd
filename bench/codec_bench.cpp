// SPDX-License-Identifier: MIT
// Times the codec alone on one block, as the block compressor and the block
// decompressor drive it; built against any tree's codec (bench/codec-bench.sh
// builds it twice, to compare two trees side by side).
//   codec_bench bwt IN OUT            OUT = the transform of IN as one block
//   codec_bench encode IN [OUT]       times encode_bytes of IN, then flush
//   codec_bench decode CODED N [OUT]  times decoding N bytes from CODED
// Prints "<mode> <ns per byte>"; OUT, when given, gets the coded or decoded
// bytes, to check that two trees agree.
#include <divsufsort.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec/codec.h"
#include "common/streams.h"

namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::vector<uint8_t> read_file(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (!f) die(name);
  std::vector<uint8_t> bytes;
  uint8_t buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

void write_file(const char* name, const void* data, size_t n) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f || std::fwrite(data, 1, n, f) != n || std::fclose(f) != 0) die(name);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "bwt") == 0) {
    std::vector<uint8_t> block = read_file(argv[2]);
    std::vector<saidx_t> work(block.size());
    const auto n = static_cast<saidx_t>(block.size());
    if (divbwt(block.data(), block.data(), work.data(), n) < 0) die("divbwt");
    write_file(argv[3], block.data(), block.size());
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "encode") == 0) {
    const std::vector<uint8_t> block = read_file(argv[2]);
    char* coded = nullptr;
    size_t size = 0;
    output_stream = open_memstream(&coded, &size);
    if (!output_stream) die("open_memstream");
    const auto start = std::chrono::steady_clock::now();
    codec.encode_bytes(block.data(), block.size());
    codec.flush();
    std::fflush(output_stream);
    const double t = seconds_since(start);
    std::printf("encode %.2f\n", 1e9 * t / static_cast<double>(block.size()));
    if (argc >= 4) write_file(argv[3], coded, size);
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "decode") == 0) {
    std::vector<uint8_t> coded = read_file(argv[2]);
    const size_t n = std::strtoull(argv[3], nullptr, 10);
    input_stream = fmemopen(coded.data(), coded.size(), "rb");
    if (!input_stream) die("fmemopen");
    std::vector<uint8_t> block(n);
    const auto start = std::chrono::steady_clock::now();
    codec.start_decoding();
    // In the block decompressor's chunks.
    for (size_t i = 0; i < n; i += 4096) codec.decode_bytes(&block[i], n - i < 4096 ? n - i : 4096);
    const double t = seconds_since(start);
    std::printf("decode %.2f\n", 1e9 * t / static_cast<double>(n));
    if (argc >= 5) write_file(argv[4], block.data(), n);
    return 0;
  }
  std::fprintf(stderr, "usage: codec_bench bwt IN OUT | encode IN [OUT] | decode CODED N [OUT]\n");
  return 1;
}
