// SPDX-License-Identifier: MIT
#include "vok/failure.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "vok/streams.h"

void (*unfinished_output_hook)(bool damaged) = nullptr;

namespace {

[[noreturn]] void leave(bool damaged = false) {
  if (unfinished_output_hook != nullptr) unfinished_output_hook(damaged);
  std::exit(1);
}

}  // namespace

void fail(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  leave();
}

void fail_corrupted() {
  std::fputs("File corrupted\n", stderr);
  leave(true);
}

void fail_system(const char* what) {
  std::perror(what);
  leave();
}

void check_input_errors() {
  if (std::ferror(input_stream)) fail_system(input_name);
}

void check_output_errors() {
  if (std::ferror(output_stream)) {
    // stdio keeps no errno with the error flag; a write that failed has
    // left it set, but say something sensible if it was overwritten.
    if (errno == 0) errno = EIO;
    fail_system(output_name);
  }
}
