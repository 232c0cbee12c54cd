// SPDX-License-Identifier: MIT
#include "cli/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/failure.h"
#include "common/streams.h"

void open_input(const char* name) {
  input_name = name;
  input_stream = std::fopen(name, "rb");
  if (input_stream == nullptr) fail_system(name);
}

namespace {

// True when `name` denotes the file open as input_stream (the same inode,
// whatever links or spelling lead to it).
bool is_input_file(const char* name) {
  struct stat output_status, input_status;
  return stat(name, &output_status) == 0 && fstat(fileno(input_stream), &input_status) == 0 &&
         output_status.st_dev == input_status.st_dev &&
         output_status.st_ino == input_status.st_ino;
}

}  // namespace

void open_output(const char* name, bool force) {
  output_name = name;
  if (force) {
    // Opening for writing would truncate the input before it is read.
    if (is_input_file(name)) fail("%s: input and output are the same file\n", name);
    output_stream = std::fopen(name, "wb");
    if (output_stream == nullptr) fail_system(name);
    return;
  }
  // Create-only-if-absent: a file that appears after any test, or that
  // exists but cannot be read, is never truncated.
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) {
    if (errno == EEXIST) fail("%s already exists\n", name);
    fail_system(name);
  }
  output_stream = fdopen(fd, "wb");
  if (output_stream == nullptr) fail_system(name);
}

void close_output() {
  const bool flushed = std::fflush(output_stream) == 0;
  check_output_errors();
  const bool closed = std::fclose(output_stream) == 0;
  output_stream = nullptr;
  if (!flushed || !closed) fail_system(output_name);
}
