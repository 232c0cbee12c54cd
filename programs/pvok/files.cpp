// SPDX-License-Identifier: MIT
#include "pvok/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/output_file.h"
#include "pvok/messages.h"
#include "pvok/progress.h"
#include "pvok/stream.h"
#include "vok.h"

namespace {

const std::string kSuffix = ".vok";

struct Input {
  int fd = -1;
  bool named = false;   // false for standard input
  std::string shown;    // the name in messages
  struct stat status = {};
  ~Input() {
    if (named && fd >= 0) close(fd);
  }
};

// Opens a named input: regular files, block devices and pipes are taken;
// a folder or a device that streams bytes without end is refused.
bool open_input(const char* name, Input* input) {
  input->named = true;
  input->shown = name;
  struct stat status;
  // A FIFO is opened as a reader waits for its writer; anything else
  // without waiting, as opening some devices would wait for ever.
  const bool fifo = stat(name, &status) == 0 && S_ISFIFO(status.st_mode);
  input->fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | (fifo ? 0 : O_NONBLOCK));
  if (input->fd < 0 || fstat(input->fd, &input->status) != 0) {
    say_system(name);
    return false;
  }
  const mode_t type = input->status.st_mode & S_IFMT;
  if (type == S_IFDIR) {
    say(name, std::strerror(EISDIR));
    return false;
  }
  if (type != S_IFREG && type != S_IFBLK && type != S_IFIFO) {
    say(name, "Not a regular file, block device or pipe");
    return false;
  }
  const int flags = fcntl(input->fd, F_GETFL);
  if (flags < 0 || fcntl(input->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    say_system(name);
    return false;
  }
  return true;
}

std::string engine_message(int status) { return vok_status_message(status); }

// Says why the stream ended early, in the name of the side that failed.
void say_fault(const StreamEnd& end, const std::string& input, const std::string& output) {
  switch (end.fault) {
    case StreamEnd::Fault::none: return;
    case StreamEnd::Fault::input: say(input, std::strerror(end.error)); return;
    case StreamEnd::Fault::output: say(output, std::strerror(end.error)); return;
    case StreamEnd::Fault::broken_pipe: say(output, std::strerror(EPIPE)); return;
    case StreamEnd::Fault::engine: say(input, engine_message(end.error)); return;
  }
}

bool say_refusal(Refusal refusal, const std::string& name) {
  switch (refusal) {
    case Refusal::none: return true;
    case Refusal::system: say_system(name); break;
    case Refusal::exists: say(name, "Already exists; -f replaces it"); break;
    case Refusal::same_as_input: say(name, "Input and output are the same file"); break;
    case Refusal::same_as_console: say(name, "Output and standard output are the same file"); break;
  }
  return false;
}

bool damaged(const StreamEnd& end) {
  return end.fault == StreamEnd::Fault::engine &&
         (end.error == VOK_ERROR_CORRUPTED || end.error == VOK_ERROR_FORMAT);
}

// Removes the input whose output is complete, unless another file has
// taken its name meanwhile.
bool remove_input(const char* name, const struct stat& read) {
  struct stat now;
  if (lstat(name, &now) == 0 && !same_file(now, read)) {
    say(name, "Replaced while it was read; not removed");
    return false;
  }
  if (unlink(name) == 0 || errno == ENOENT) return true;
  say_system(name);
  return false;
}

}  // namespace

std::string derive_output_name(const std::string& name, Mode mode) {
  if (mode == Mode::compress) return name + kSuffix;
  const size_t base = name.size() - kSuffix.size();
  // "dir/.vok" has nothing before its suffix.
  if (name.size() <= kSuffix.size() || name.compare(base, kSuffix.size(), kSuffix) != 0 ||
      name[base - 1] == '/')
    return "";
  return name.substr(0, base);
}

bool process_file(const Options& options, const char* name, bool* stop) {
  Input input;
  if (std::strcmp(name, "-") == 0) {
    input.fd = 0;
    input.shown = kStdinName;
    if (fstat(0, &input.status) != 0) {
      say_system(input.shown);
      return false;
    }
  } else if (!open_input(name, &input)) {
    return false;
  }

  // Where the output goes: nowhere (-t), standard output, or a name.
  const bool testing = options.mode == Mode::test;
  std::string output_name;
  if (!testing && options.output_name != nullptr) {
    if (std::strcmp(options.output_name, "-") != 0) output_name = options.output_name;
  } else if (!testing && input.named && !options.to_stdout) {
    output_name = derive_output_name(name, options.mode);
    if (output_name.empty()) {
      say(name, "Unknown suffix, not " + kSuffix + "; -c or -o names the output");
      return false;
    }
  }
  const bool to_console = !testing && output_name.empty();
  struct stat console;
  if (to_console && fstat(1, &console) == 0 && S_ISREG(console.st_mode) &&
      same_file(console, input.status)) {
    say(input.shown, "Input and standard output are the same file");
    return false;
  }

  OutputFile output;
  const bool input_is_file = S_ISREG(input.status.st_mode) || S_ISBLK(input.status.st_mode);
  if (!output_name.empty() &&
      !say_refusal(output.open(output_name, options.force, input_is_file ? &input.status : nullptr,
                               false),
                   output_name))
    return false;
  const std::string shown_output = output_name.empty() ? kStdoutName : output_name;

  Progress progress(options.verbosity == 2, input.shown, options.mode == Mode::compress);
  const StreamEnd end = run_stream(options, input.fd, to_console ? 1 : output.fd(), progress);
  progress.erase();
  if (end.fault != StreamEnd::Fault::none) {
    say_fault(end, input.shown, shown_output);
    if (end.fault == StreamEnd::Fault::broken_pipe && to_console) *stop = true;
    // What was restored before the damage stays only when asked for.
    if (damaged(end) && options.keep_damaged && !output_name.empty())
      say_refusal(output.close(false), output_name);
    return false;
  }
  if (!output_name.empty() && !say_refusal(output.close(true), output_name)) return false;
  progress.finish(end.read, end.written);

  if (options.remove_input && input.named && !output_name.empty() &&
      S_ISREG(input.status.st_mode))
    return remove_input(name, input.status);
  return true;
}
