// SPDX-License-Identifier: MIT
#include "vok/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/output_file.h"
#include "vok/failure.h"
#include "vok/streams.h"

namespace {

struct stat input_status;

// The output while it is written: the shared rules keep its file and
// names; the stream counts the bytes that reach it.
OutputFile output;
int64_t written = 0;

// The stream writes straight to the descriptor and counts what arrives: the
// stream's own position means nothing on a pipe or /dev/null.
ssize_t write_output(void*, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(output.fd(), bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      errno = EIO;
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  written += static_cast<int64_t>(done);
  return static_cast<ssize_t>(done);  // short: stdio marks the stream failed
}

// The descriptor is the output file's to close.
int keep_output_fd(void*) { return 0; }

void open_output_stream() {
  output_stream = fopencookie(nullptr, "wb", {nullptr, write_output, nullptr, keep_output_fd});
  if (output_stream == nullptr) fail_system(output_name);
  setvbuf(output_stream, nullptr, _IOFBF, size_t{1} << 16);
}

void remove_unfinished(bool) { output.discard(); }

void finish(bool complete);

// A failure removes the new file; damage found in a compressed file leaves
// the whole blocks restored before it under the output's name.
void on_failure(bool damaged) {
  unfinished_output_hook = remove_unfinished;
  if (damaged)
    finish(false);
  else
    output.discard();
}

[[noreturn]] void fail_refused(Refusal refusal) {
  switch (refusal) {
    case Refusal::exists:
      fail("%s already exists\n", output_name);
    case Refusal::same_as_input:
      fail("%s: input and output are the same file\n", output_name);
    case Refusal::same_as_console:
      fail("%s: output and standard output are the same file\n", output_name);
    case Refusal::none:
    case Refusal::system:
      break;
  }
  fail_system(output_name);
}

void finish(bool complete) {
  std::fflush(output_stream);
  check_output_errors();
  const bool closed = std::fclose(output_stream) == 0;
  output_stream = nullptr;
  if (!closed) fail_system(output_name);
  const Refusal refusal = output.close(complete);
  if (refusal != Refusal::none) fail_refused(refusal);
}

}  // namespace

void open_console_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open, so this one is the lowest free.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) fail_system("/dev/null");
  }
}

void open_input(const char* name) {
  input_name = name;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before it
  // could be refused.
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 || fstat(fd, &input_status) != 0) fail_system(name);
  if (S_ISDIR(input_status.st_mode)) {
    errno = EISDIR;
    fail_system(name);
  }
  // A pipe, a terminal or a device such as /dev/zero has no size to split
  // into blocks, or none that can be trusted.
  if (!S_ISREG(input_status.st_mode) && !S_ISBLK(input_status.st_mode))
    fail("%s: Not a regular file or block device\n", name);
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) fail_system(name);
  input_stream = fdopen(fd, "rb");
  if (input_stream == nullptr) fail_system(name);
}

void open_output(const char* name, bool force) {
  output_name = name;
  // A SIGPIPE ends vok as the signal would, the partial output removed.
  const Refusal refusal = output.open(name, force, &input_status, true);
  if (refusal != Refusal::none) fail_refused(refusal);
  output_name = output.name().c_str();
  // Only a new file, under its temporary name, is removed on failure.
  if (output.is_new()) unfinished_output_hook = on_failure;
  open_output_stream();
}

int64_t close_output() {
  finish(true);
  unfinished_output_hook = nullptr;
  return written;
}
