// SPDX-License-Identifier: MIT
// pvok: VOK's pipe-friendly, parallel program. It compresses standard input
// to standard output, or many files each to its own FILE.vok, writing the
// same bytes as vok; the library's threads do the work in parallel.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/ending_signals.h"
#include "pvok/files.h"
#include "pvok/messages.h"
#include "pvok/options.h"
#include "vok.h"

namespace {

const char help[] =
    "Usage: pvok [OPTION]... [FILE]...\n"
    "Compress FILEs, or restore them with -d, in the VOK format; each FILE to\n"
    "FILE.vok and back. With no FILE, or when FILE is -, standard input goes to\n"
    "standard output.\n"
    "\n"
    "  -d, --decompress     restore FILE from FILE.vok\n"
    "  -t, --test           decompress and discard: is the stream sound?\n"
    "  -c, --stdout         write to standard output, keep the inputs\n"
    "  -o, --output=NAME    write the one input's output to NAME (- is standard output)\n"
    "  -f, --force          replace existing outputs; read or write compressed\n"
    "                       data on a terminal\n"
    "  -k, --keep           keep the inputs (the default)\n"
    "      --rm             remove each input once its output is complete\n"
    "      --keep-damaged   keep what was restored of a damaged file\n"
    "  -b, --block-size=N   blocks of N MiB, or Nk KiB (-b9, -b 512k; default 20)\n"
    "  -j, --threads=N      use N threads (default 3, or the cores when fewer)\n"
    "  -q, --quiet          no summary or progress\n"
    "  -v, --verbose        a progress line, and a summary for each file\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "The exit status is 0 when every file succeeded and 1 otherwise.\n";

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// no file opened later takes the place of a console stream.
bool open_console_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

// Compressed data on a terminal is of no use to anyone, and typing it in
// is not what was meant: refused as gzip, bzip2 and zstd refuse it.
bool terminal_refused(const Options& options) {
  if (options.force) return false;
  bool reads_stdin = false;
  for (const char* name : options.files) reads_stdin |= std::strcmp(name, "-") == 0;
  const bool writes_stdout =
      options.mode != Mode::test &&
      (options.output_name != nullptr ? std::strcmp(options.output_name, "-") == 0
                                      : options.to_stdout || reads_stdin);
  if (options.mode == Mode::compress && writes_stdout && isatty(1)) {
    say(kStdoutName, "Compressed data is not written to a terminal; -f forces it");
    return true;
  }
  if (options.mode != Mode::compress && reads_stdin && isatty(0)) {
    say(kStdinName, "Compressed data is not read from a terminal; -f forces it");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_console_streams()) {
    say_system("/dev/null");
    return 1;
  }
  const CommandLine command_line = parse_command_line(argc, argv);
  switch (command_line.kind) {
    case CommandLine::Kind::error:
      say_usage_error(command_line.error);
      return 1;
    case CommandLine::Kind::help:
      std::fputs(help, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Kind::version:
      std::printf("pvok %s\n", vok_version_string());
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Kind::run:
      break;
  }
  const Options& options = command_line.options;
  if (terminal_refused(options)) return 1;

  // Before the library starts a thread: signals that reach one are passed
  // to this thread, and a closed pipe ends the run with status 1.
  catch_ending_signals(false);
  bool failed = false, stop = false;
  for (const char* name : options.files) {
    failed |= !process_file(options, name, &stop);
    if (stop) break;
  }
  return failed ? 1 : 0;
}
