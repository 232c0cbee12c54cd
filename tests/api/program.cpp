// SPDX-License-Identifier: MIT
#include "api/program.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace apitest {

// Hands the bytes to vok and back through two files in a folder named by process id, which keeps
// test processes running at once apart.
int run_vok(const std::string& options, const Bytes& input, Bytes* output) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("vok-api-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto in = folder / "in", out = folder / "out";
  // The temporary stream closes at the end of this statement, so the whole input is written out
  // before the command starts.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(input.data()),
             static_cast<std::streamsize>(input.size()));
  const std::string command = std::string(VOK_PROGRAM) + " -f " + options + " " + in.string() +
                              " " + out.string() + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream file(out, std::ios::binary);
  output->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(folder);
  // A shell ended by a signal gives -1, which no exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace apitest
