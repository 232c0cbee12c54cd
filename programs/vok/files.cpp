// SPDX-License-Identifier: MIT
#include "vok/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "vok/failure.h"
#include "vok/streams.h"

namespace {

struct stat input_status;

// The output while it is written. `temporary` is the name a new file has
// until it is complete; it is empty for an output written in place.
struct Output {
  int fd = -1;
  int64_t written = 0;  // bytes that reached the file
  bool force = false;
  std::string name;
  std::string temporary;
};
Output output;

// The file a signal must remove, or null. It points into
// output.temporary, which does not change while it is set.
const char* volatile pending_removal = nullptr;

const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void on_ending_signal(int signal_number) {
  const char* path = pending_removal;
  if (path != nullptr) unlink(path);
  // The handler was installed with SA_RESETHAND and SA_NODEFER: this ends
  // the process as the signal itself would have.
  raise(signal_number);
}

void catch_ending_signals() {
  struct sigaction action = {};
  action.sa_handler = on_ending_signal;
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  sigemptyset(&action.sa_mask);
  for (const int signal_number : ending_signals) {
    struct sigaction previous;
    // A signal that the caller chose to ignore (nohup) stays ignored.
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
}

// Holds the ending signals back while a file and the name that the handler
// removes change together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The stream writes straight to the descriptor and counts what arrives: the
// stream's own position means nothing on a pipe or /dev/null.
ssize_t write_output(void*, const char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(output.fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n == 0) {
      errno = EIO;
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  output.written += static_cast<int64_t>(done);
  return static_cast<ssize_t>(done);  // short: stdio marks the stream failed
}

int close_output_fd(void*) { return close(output.fd); }

void open_output_stream(int fd) {
  output.fd = fd;
  output_stream = fopencookie(nullptr, "wb", {nullptr, write_output, nullptr, close_output_fd});
  if (output_stream == nullptr) fail_system(output_name);
  setvbuf(output_stream, nullptr, _IOFBF, size_t{1} << 16);
}

void remove_temporary() {
  const SignalsHeld held;
  if (pending_removal != nullptr) unlink(pending_removal);
  pending_removal = nullptr;
}

void remove_unfinished(bool) { remove_temporary(); }

void finish(bool complete);

// A failure removes the new file; damage found in a compressed file leaves
// the whole blocks restored before it under the output's name.
void on_failure(bool damaged) {
  unfinished_output_hook = remove_unfinished;
  if (damaged)
    finish(false);
  else
    remove_temporary();
}

void create_temporary() {
  const size_t slash = output.name.rfind('/');
  std::string temporary =
      (slash == std::string::npos ? "" : output.name.substr(0, slash + 1)) + ".vok-XXXXXX";
  catch_ending_signals();
  const SignalsHeld held;
  // Created with mode 0600: nobody else may read the data while it is
  // written; it gets the input's bits once it is complete.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fail_system(output_name);
  output.temporary = std::move(temporary);
  pending_removal = output.temporary.c_str();
  unfinished_output_hook = on_failure;
  open_output_stream(fd);
}

// Devices, FIFOs and terminals are written where they are; never removed.
// Returns false when the name has become a regular file meanwhile.
bool open_in_place() {
  const int fd = open(output_name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) fail_system(output_name);
  if (S_ISREG(status.st_mode)) {
    close(fd);
    return false;
  }
  open_output_stream(fd);
  return true;
}

// Gives the complete new file its name. Without force a name that exists
// by now, in any form, is never replaced: a link fails rather than do so.
bool take_final_name() {
  const char* temporary = output.temporary.c_str();
  const char* name = output_name;
  const SignalsHeld held;
  if (output.force) {
    if (rename(temporary, name) != 0) return false;
  } else if (link(temporary, name) != 0) {
    const int error = errno;
    // File systems without hard links (FAT) may still rename without
    // replacing.
    if (error == EEXIST || renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_NOREPLACE) != 0) {
      errno = error;
      return false;
    }
  } else {
    unlink(temporary);
  }
  pending_removal = nullptr;
  return true;
}

void finish(bool complete) {
  std::fflush(output_stream);
  check_output_errors();
  if (!output.temporary.empty()) {
    // Best efforts, as a file system without modes or times may refuse
    // them: the file stays private then.
    fchmod(output.fd, input_status.st_mode & 0777);
    if (complete) {
      const struct timespec times[2] = {input_status.st_atim, input_status.st_mtim};
      futimens(output.fd, times);
    }
  }
  const bool closed = std::fclose(output_stream) == 0;
  output_stream = nullptr;
  if (!closed) fail_system(output_name);
  if (output.temporary.empty() || take_final_name()) return;
  const int error = errno;
  remove_temporary();
  if (error == EEXIST) fail("%s already exists\n", output_name);
  errno = error;
  fail_system(output_name);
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
  output.name = name;
  output.force = force;
  output_name = output.name.c_str();
  struct stat status;
  if (lstat(name, &status) != 0) {
    if (errno != ENOENT) fail_system(name);  // a name too long, a file as folder, ...
    create_temporary();
    return;
  }
  if (!force) fail("%s already exists\n", name);
  // What a symbolic link leads to; a link that leads nowhere is replaced
  // as a name like a regular file.
  if (stat(name, &status) == 0) {
    struct stat console;
    if (same_file(status, input_status)) fail("%s: input and output are the same file\n", name);
    // Interleaved with the report, the data would be lost; a character
    // device (/dev/null, a terminal) keeps no bytes to lose.
    if (fstat(1, &console) == 0 && same_file(status, console) && !S_ISCHR(status.st_mode))
      fail("%s: output and standard output are the same file\n", name);
    if (S_ISDIR(status.st_mode)) {
      errno = EISDIR;
      fail_system(name);
    }
    if (!S_ISREG(status.st_mode) && open_in_place()) return;
  }
  create_temporary();
}

int64_t close_output() {
  finish(true);
  unfinished_output_hook = nullptr;
  return output.written;
}
