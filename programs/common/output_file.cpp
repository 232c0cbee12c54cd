// SPDX-License-Identifier: MIT
#include "common/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/ending_signals.h"

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Refusal OutputFile::open(const std::string& name, bool force, const struct stat* input,
                         bool pipe_ends_process) {
  name_ = name;
  force_ = force;
  input_ = input;
  pipe_ends_process_ = pipe_ends_process;
  struct stat status;
  if (lstat(name.c_str(), &status) != 0) {
    // A name too long, a file where a folder should be, ...
    if (errno != ENOENT) return Refusal::system;
    return create_temporary();
  }
  if (!force) return Refusal::exists;
  // What a symbolic link leads to; a link that leads nowhere is replaced
  // as a name like a regular file.
  if (stat(name.c_str(), &status) == 0) {
    struct stat console;
    if (input != nullptr && same_file(status, *input)) return Refusal::same_as_input;
    // Interleaved with what goes to standard output, the data would be
    // lost; a character device (/dev/null, a terminal) keeps no bytes.
    if (fstat(1, &console) == 0 && same_file(status, console) && !S_ISCHR(status.st_mode))
      return Refusal::same_as_console;
    if (S_ISDIR(status.st_mode)) {
      errno = EISDIR;
      return Refusal::system;
    }
    if (!S_ISREG(status.st_mode)) {
      if (!open_in_place()) return Refusal::system;
      if (fd_ >= 0) return Refusal::none;
    }
  }
  return create_temporary();
}

Refusal OutputFile::create_temporary() {
  const size_t slash = name_.rfind('/');
  std::string temporary =
      (slash == std::string::npos ? "" : name_.substr(0, slash + 1)) + ".vok-XXXXXX";
  catch_ending_signals(pipe_ends_process_);
  const SignalsHeld held;
  // Mode 0600: nobody else may read the data while it is written; it gets
  // its final bits once it is complete.
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return Refusal::system;
  fd_ = fd;
  temporary_ = std::move(temporary);
  set_pending_removal(temporary_.c_str());
  return Refusal::none;
}

// Returns false with errno set when the name cannot be opened, and true
// with no file open when it has become a regular file meanwhile.
bool OutputFile::open_in_place() {
  const int fd = ::open(name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  struct stat status;
  if (fd < 0) return false;
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  if (S_ISREG(status.st_mode))
    ::close(fd);
  else
    fd_ = fd;
  return true;
}

// Without force a name that exists by now, in any form, is never replaced:
// a link fails rather than do so.
bool OutputFile::take_final_name() {
  const char* temporary = temporary_.c_str();
  const char* name = name_.c_str();
  const SignalsHeld held;
  if (force_) {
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
  set_pending_removal(nullptr);
  temporary_.clear();
  return true;
}

Refusal OutputFile::close(bool complete) {
  if (fd_ < 0) return Refusal::none;
  if (!temporary_.empty()) {
    // Best efforts, as a file system without modes or times may refuse
    // them: the file stays private then.
    if (input_ != nullptr) {
      fchmod(fd_, input_->st_mode & 0777);
      if (complete) {
        const struct timespec times[2] = {input_->st_atim, input_->st_mtim};
        futimens(fd_, times);
      }
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      fchmod(fd_, 0666 & ~mask);
    }
  }
  const int closed = ::close(fd_);
  fd_ = -1;
  int error = errno;
  if (closed == 0 && (temporary_.empty() || take_final_name())) return Refusal::none;
  if (closed == 0) error = errno;
  discard();
  errno = error;
  return error == EEXIST ? Refusal::exists : Refusal::system;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (temporary_.empty()) return;
  const SignalsHeld held;
  unlink(temporary_.c_str());
  set_pending_removal(nullptr);
  temporary_.clear();
}
