// SPDX-License-Identifier: MIT
#include "pvok/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Formats messages to standard error behind the program's name; say_system reads errno, so it must
// be called before anything else can change errno.
void say(const std::string& name, const std::string& reason) {
  std::fprintf(stderr, "pvok: %s: %s\n", name.c_str(), reason.c_str());
}

void say_system(const std::string& name) { say(name, std::strerror(errno)); }

void say_usage_error(const std::string& reason) {
  std::fprintf(stderr, "pvok: %s\nTry 'pvok --help' for more information.\n", reason.c_str());
}
