// SPDX-License-Identifier: MIT
// A preload library for tests: with VOK_FAIL_READ_AFTER=N in the
// environment, every file the program opens for reading with fopen, or
// opens itself and reads through fdopen, yields
// its first N bytes, after which each read fails with EIO, as a failing disk
// would. A program that goes on reading after a failure, as if it had not
// seen it, is stopped with status 99 once 16 failed reads have gone by: a
// real failing disk may take seconds over each. (stdio reads through the C library's own calls, which a preloaded
// `read` cannot replace, so the stream itself is replaced.)
//   LD_PRELOAD=libfail_read.so VOK_FAIL_READ_AFTER=100 vok -d file.vok
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Source {
  int fd;
  long long left;  // bytes still to be read before reads fail
  int failures;    // reads failed so far
};

ssize_t read_source(void* cookie, char* buffer, size_t size) {
  auto* source = static_cast<Source*>(cookie);
  if (source->left <= 0) {
    if (++source->failures > 16) {
      static const char message[] = "fail_read: read on and on after a failed read\n";
      [[maybe_unused]] const ssize_t written = write(2, message, sizeof message - 1);
      _exit(99);  // the status says it, whether or not the message got out
    }
    errno = EIO;
    return -1;
  }
  if (static_cast<long long>(size) > source->left) size = static_cast<size_t>(source->left);
  const ssize_t n = read(source->fd, buffer, size);
  if (n > 0) source->left -= n;
  return n;
}

int seek_source(void* cookie, off64_t* offset, int whence) {
  const off64_t position = lseek64(static_cast<Source*>(cookie)->fd, *offset, whence);
  if (position < 0) return -1;
  *offset = position;
  return 0;
}

int close_source(void* cookie) { return close(static_cast<Source*>(cookie)->fd); }

// The sources live here, not on the heap: a program that fails leaves its
// input open, and a leak checker should not take that for a leak.
Source sources[16];
int sources_used = 0;

using Fopen = FILE* (*)(const char*, const char*);

bool failing(const char* mode) {
  return std::getenv("VOK_FAIL_READ_AFTER") != nullptr && mode[0] == 'r' &&
         std::strchr(mode, '+') == nullptr;
}

FILE* failing_stream(int fd, const char* mode) {
  if (sources_used == 16) {
    errno = EMFILE;
    return nullptr;
  }
  Source* source = &sources[sources_used++];
  *source = Source{fd, std::atoll(std::getenv("VOK_FAIL_READ_AFTER")), 0};
  return fopencookie(source, mode, {read_source, nullptr, seek_source, close_source});
}

template <typename Function>
Function next(const char* symbol) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

FILE* open_stream(const char* symbol, const char* name, const char* mode) {
  if (!failing(mode)) {
    static Fopen real[2];
    Fopen& function = real[symbol[5] == '6'];
    if (function == nullptr) function = next<Fopen>(symbol);
    return function(name, mode);
  }
  const int fd = open(name, O_RDONLY);
  if (fd < 0) return nullptr;
  return failing_stream(fd, mode);
}

}  // namespace

extern "C" FILE* fopen(const char* name, const char* mode) {
  return open_stream("fopen", name, mode);
}

extern "C" FILE* fopen64(const char* name, const char* mode) {
  return open_stream("fopen64", name, mode);
}

extern "C" FILE* fdopen(int fd, const char* mode) {
  using Fdopen = FILE* (*)(int, const char*);
  static Fdopen real;
  if (failing(mode)) return failing_stream(fd, mode);
  if (real == nullptr) real = next<Fdopen>("fdopen");
  return real(fd, mode);
}
