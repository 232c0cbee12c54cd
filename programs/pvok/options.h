// SPDX-License-Identifier: MIT
// Reading pvok's command line; nothing here touches a file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 0 lets the library choose: 3, the fewest threads that gave 95% of the
// best speed compressing 100 MiB in 20 MiB blocks (bench/results/threads),
// or fewer on a machine with fewer cores.
constexpr int kDefaultThreads = 0;
// More threads than blocks in flight only cost memory.
constexpr int kMostThreads = 256;

enum class Mode { compress, decompress, test };

struct Options {
  Mode mode = Mode::compress;
  int32_t block_size = 20 * 1024 * 1024;
  int threads = kDefaultThreads;  // 0: as the library chooses
  bool to_stdout = false;         // -c
  bool force = false;
  bool remove_input = false;      // --rm; -k turns it off
  bool keep_damaged = false;
  int verbosity = 1;              // 0 with -q, 2 with -v
  const char* output_name = nullptr;  // -o; "-" is standard output
  std::vector<const char*> files;     // "-" is standard input
};

struct CommandLine {
  enum class Kind { run, help, version, error };
  Kind kind = Kind::run;
  Options options;
  std::string error;  // for Kind::error: what is wrong, without the program's name
};

// Options and file names in any order; "--" ends the options and "-" is a
// file name. Short options group (-dc); a value follows its letter in the
// same word (-b9, -j4) or in the next one (-b 9). With no file, the one
// file is "-".
CommandLine parse_command_line(int argc, char** argv);

// "N" (MiB) or "Nk" (KiB), 1 byte .. INT32_MAX bytes; false when refused.
bool parse_block_size(const std::string& text, int32_t* block_size);

// 0 .. kMostThreads; false when refused.
bool parse_threads(const std::string& text, int* threads);
