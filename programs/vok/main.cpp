// SPDX-License-Identifier: MIT
// vok: compresses one file, or restores it with -d, and reports the sizes
// and the time taken on one line.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "vok/files.h"
#include "vok/options.h"
#include "vok/failure.h"
#include "vok/streams.h"
#include "vok/run.h"

namespace {

const char usage[] =
    "VOK - A BWT-based file compressor, v0.15-BETA\n"
    "\n"
    "Usage: VOK [options] infile [outfile]\n"
    "\n"
    "Options:\n"
    "  -b<N>[k] Set block size to N MB or KB (default is 20 MB)\n"
    "  -d       Decompress\n"
    "  -f       Force overwrite of output file\n";

}  // namespace

int main(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  open_console_streams();
  const Options options = parse_command_line(argc, argv);
  if (options.input_name == nullptr) fail("%s", usage);

  open_input(options.input_name);
  const std::string output = options.output_name != nullptr
                                 ? std::string(options.output_name)
                                 : derive_output_name(options.input_name, options.decompress);
  open_output(output.c_str(), options.force);

  std::printf("%s: ", options.input_name);
  std::fflush(stdout);  // show the name while the work goes on
  const long long input_position =
      options.decompress ? decompress_stream() : compress_stream(options.block_size);

  const auto end = std::chrono::steady_clock::now();
  const auto milliseconds = static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count());
  const long long written = close_output();
  std::fclose(input_stream);
  std::printf("%lld -> %lld in %gs\n", input_position, written, milliseconds * 0.001);
  // The output is complete and stays; a lost report is still a failure.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) fail_system("Standard output");
  return 0;
}
