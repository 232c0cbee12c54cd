// SPDX-License-Identifier: MIT
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "codec/codec.h"
#include "common/failure.h"
#include "common/streams.h"

// Under AddressSanitizer, allocations over 256 MiB fail as they would on a
// small machine, so that a hostile first block length takes the program's
// "Out of memory" path, in fuzzing and in replays alike, rather than
// mapping gigabytes. (The environment's ASAN_OPTIONS add to these.)
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}

void require(bool condition, const char* what) {
  if (condition) return;
  // Standard output: fuzzing runs close standard error to hide the
  // program's own failure messages.
  std::printf("fuzz check failed: %s\n", what);
  std::fflush(stdout);
  std::abort();
}

namespace {

struct Reader {
  Bytes data;
  size_t position = 0;
};

ssize_t read_memory(void* cookie, char* buffer, size_t size) {
  auto* reader = static_cast<Reader*>(cookie);
  const size_t n = std::min(size, reader->data.size() - reader->position);
  if (n > 0) std::memcpy(buffer, reader->data.data() + reader->position, n);
  reader->position += n;
  return static_cast<ssize_t>(n);
}

int seek_memory(void* cookie, off64_t* offset, int whence) {
  auto* reader = static_cast<Reader*>(cookie);
  const auto size = static_cast<off64_t>(reader->data.size());
  const off64_t base = whence == SEEK_SET ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(reader->position)
                                            : size;
  const off64_t target = base + *offset;
  if (target < 0 || target > size) return -1;
  reader->position = static_cast<size_t>(target);
  *offset = target;
  return 0;
}

int close_reader(void* cookie) {
  delete static_cast<Reader*>(cookie);
  return 0;
}

struct Writer {
  Bytes* sink;
  uint64_t* count;
};

ssize_t write_memory(void* cookie, const char* buffer, size_t size) {
  auto* writer = static_cast<Writer*>(cookie);
  if (writer->sink != nullptr) writer->sink->insert(writer->sink->end(), buffer, buffer + size);
  if (writer->count != nullptr) *writer->count += size;
  return static_cast<ssize_t>(size);
}

int close_writer(void* cookie) {
  delete static_cast<Writer*>(cookie);
  return 0;
}

// Thrown by the failure hook; caught in run_program_step.
struct Failed {};

[[noreturn]] void throw_failed() { throw Failed{}; }

}  // namespace

std::FILE* open_reader(const uint8_t* data, size_t size) {
  auto* reader = new Reader{Bytes(data, data + size)};
  std::FILE* stream = fopencookie(reader, "rb", {read_memory, nullptr, seek_memory, close_reader});
  require(stream != nullptr, "fopencookie for reading");
  return stream;
}

std::FILE* open_writer(Bytes* sink, uint64_t* count) {
  auto* writer = new Writer{sink, count};
  std::FILE* stream = fopencookie(writer, "wb", {nullptr, write_memory, nullptr, close_writer});
  require(stream != nullptr, "fopencookie for writing");
  return stream;
}

bool run_program_step(void (*step)(), std::FILE* input, std::FILE* output) {
  failure_hook = throw_failed;
  // The program codes one stream per process with the one static codec;
  // each step here starts from the state the program starts from.
  static const auto fresh = std::make_unique<Codec>();
  codec = *fresh;
  input_stream = input;
  input_name = "input";
  output_stream = output;
  output_name = "output";
  bool completed = true;
  try {
    step();
  } catch (const Failed&) {
    completed = false;
  }
  std::fclose(input);
  std::fclose(output);
  input_stream = output_stream = nullptr;
  return completed;
}
