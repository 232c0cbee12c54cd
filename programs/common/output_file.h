// SPDX-License-Identifier: MIT
// An output file under a name, written as the programs write every output:
// a new file is made under a temporary name in the name's folder, private
// while it is written, and takes the name only once it is complete, so that
// an interrupted or failed run never leaves a partial file that looks
// finished, nor harms a file that was there before. A device or FIFO named
// as the output is written in place and never removed.
//
// Nothing here prints: failures come back as a Refusal, or as an errno
// value, for the program to word.
#pragma once
#include <sys/stat.h>

#include <string>

enum class Refusal {
  none,
  system,            // errno says why
  exists,            // the name is taken and force was not given
  same_as_input,     // the name leads to the input file itself
  same_as_console,   // the name leads to the file standard output writes
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { discard(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `name` for writing; `input` is the input's status, or null when
  // the input is no file (a pipe). Without `force` nothing may exist under
  // the name, in any form, neither now nor when the output takes it; with
  // it, an existing regular file (or a symbolic link) is replaced as a
  // name, never written through. Installs the ending signals' handlers
  // (catch_ending_signals) with `pipe_ends_process` before a temporary
  // file exists, and makes the temporary file their pending removal.
  Refusal open(const std::string& name, bool force, const struct stat* input,
               bool pipe_ends_process);

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // Whether it is a new file under a temporary name (not one written in
  // place).
  bool is_new() const { return !temporary_.empty(); }

  // Closes the file. A new file gets the input's permission bits (or those
  // of a new file, for a pipe), its times too when `complete`, and takes
  // its name; on failure it is removed. The caller writes out its own
  // buffers first.
  Refusal close(bool complete);

  // Closes and removes a new file that is not complete (nothing for a file
  // written in place, or none open).
  void discard();

 private:
  Refusal create_temporary();
  bool open_in_place();
  bool take_final_name();

  int fd_ = -1;
  bool force_ = false;
  const struct stat* input_ = nullptr;
  bool pipe_ends_process_ = true;
  std::string name_;
  std::string temporary_;  // empty for a file written in place
};

bool same_file(const struct stat& a, const struct stat& b);
