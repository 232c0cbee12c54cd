// SPDX-License-Identifier: MIT
// What -v shows: while a file is worked on, a progress line on standard
// error when it is a terminal (bytes done, ratio, speed), rewritten a few
// times a second and erased at the end; then one summary line per file.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

class Progress {
 public:
  // `shown`: whether anything is written at all (-v); `compressing`
  // decides which side of the ratio is the compressed one.
  Progress(bool shown, std::string name, bool compressing);
  ~Progress() { erase(); }
  // Erases the progress line, so that a message can take its place.
  void erase();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // Cheap enough to call after every step of the work.
  void update(int64_t read, int64_t written);
  // Erases the progress line and writes the summary line.
  void finish(int64_t read, int64_t written);

 private:
  double seconds() const;
  std::string rates(int64_t read, int64_t written) const;

  bool shown_;
  bool live_;  // a progress line goes to a terminal
  bool drawn_ = false;
  std::string name_;
  bool compressing_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point next_;
};
