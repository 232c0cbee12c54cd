// SPDX-License-Identifier: MIT
// The one place that words pvok's messages on standard error:
// "pvok: NAME: reason".
#pragma once
#include <string>

// The names that stand for the console streams in messages.
constexpr const char* kStdinName = "(stdin)";
constexpr const char* kStdoutName = "(stdout)";

void say(const std::string& name, const std::string& reason);
// The reason is the system's message for errno.
void say_system(const std::string& name);
// A command line that is refused: the reason and where to read more.
void say_usage_error(const std::string& reason);
