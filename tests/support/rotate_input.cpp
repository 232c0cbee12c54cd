// SPDX-License-Identifier: MIT
// A preload library for tests: with VOK_ROTATE_AT=N in the environment, the
// input file changes under the program as a log file being rotated does.
// When the program rewinds a stream it reads (after taking the file's size),
// the file is cut to its first N bytes; when a read then comes up short, the
// bytes cut off are written back, so the file has grown again before the
// next read. The file itself changes: what the program makes of it must
// restore to exactly the bytes it says it read.
//   LD_PRELOAD=librotate_input.so VOK_ROTATE_AT=16384 vok big

// Fortified headers define fread inline, which this file must define itself.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::FILE* rotated = nullptr;  // the stream whose file is cut, until it grows again
int writer = -1;
off_t cut_at = 0;
std::vector<char> cut_off;

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

[[noreturn]] void give_up(const char* what) {
  std::perror(what);
  _exit(98);
}

void cut(std::FILE* stream) {
  const char* at = std::getenv("VOK_ROTATE_AT");
  if (at == nullptr || rotated != nullptr || writer >= 0) return;
  const int fd = fileno(stream);
  const off_t size = lseek(fd, 0, SEEK_END);
  lseek(fd, 0, SEEK_SET);
  cut_at = std::atoll(at);
  if (size <= cut_at) return;
  cut_off.resize(static_cast<size_t>(size - cut_at));
  if (pread(fd, cut_off.data(), cut_off.size(), cut_at) != static_cast<ssize_t>(cut_off.size()))
    give_up("rotate_input: pread");
  // The stream is read-only; write through another descriptor on the same file.
  writer = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY);
  if (writer < 0 || ftruncate(writer, cut_at) != 0) give_up("rotate_input: truncate");
  rotated = stream;
}

}  // namespace

extern "C" void rewind(std::FILE* stream) {
  static auto real = next<void (*)(std::FILE*)>("rewind");
  real(stream);
  cut(stream);
}

extern "C" size_t fread(void* buffer, size_t size, size_t count, std::FILE* stream) {
  static auto real = next<size_t (*)(void*, size_t, size_t, std::FILE*)>("fread");
  const size_t n = real(buffer, size, count, stream);
  if (stream == rotated && n < count) {
    if (pwrite(writer, cut_off.data(), cut_off.size(), cut_at) !=
        static_cast<ssize_t>(cut_off.size()))
      give_up("rotate_input: pwrite");
    rotated = nullptr;
  }
  return n;
}
