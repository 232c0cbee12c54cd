// SPDX-License-Identifier: MIT
#include "pvok/progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

// Draws a throttled progress line on standard error and, at the end, a summary. The constructor
// fixes the start time and whether standard error is a terminal; update then redraws at most once
// per interval, and finish erases the live line before printing totals. The flag drawn_ records
// whether a line is on the screen, which makes erase harmless to repeat.
constexpr auto kInterval = std::chrono::milliseconds(250);

// Each unit is kept up to ten of the next: 10239 prints as "10239 B", 10240 as "10.0 KiB".
std::string bytes(int64_t n) {
  char text[32];
  if (n < 10 * 1024)
    std::snprintf(text, sizeof text, "%lld B", static_cast<long long>(n));
  else if (n < 10 * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f KiB", n / 1024.0);
  else
    std::snprintf(text, sizeof text, "%.1f MiB", n / (1024.0 * 1024.0));
  return text;
}

}  // namespace

// next_ is computed from start_, so start_ must stay declared before it in the class.
Progress::Progress(bool shown, std::string name, bool compressing)
    : shown_(shown),
      live_(shown && isatty(2) == 1),
      name_(std::move(name)),
      compressing_(compressing),
      start_(std::chrono::steady_clock::now()),
      next_(start_ + kInterval) {}

double Progress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// The compressed size as a share of the original, and the original's speed.
std::string Progress::rates(int64_t read, int64_t written) const {
  const double original = static_cast<double>(compressing_ ? read : written);
  const double packed = static_cast<double>(compressing_ ? written : read);
  const double elapsed = seconds();
  char text[64];
  // Compressing 1000 bytes to 250 shows 25.00%, and so does restoring them. The zero tests avoid a
  // division by zero before any output or time has passed.
  std::snprintf(text, sizeof text, "(%.2f%%) %.1f MiB/s",
                original > 0 ? 100.0 * packed / original : 0.0,
                elapsed > 0 ? original / elapsed / (1024.0 * 1024.0) : 0.0);
  return text;
}

void Progress::update(int64_t read, int64_t written) {
  if (!live_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  // Counted from now rather than from the old deadline, so a long stall is not followed by a burst
  // of redraws.
  next_ = now + kInterval;
  // Returning to the first column and clearing to the line's end keeps a shorter text from leaving
  // remains of a longer one.
  std::fprintf(stderr, "\r\033[K%s: %s -> %s %s", name_.c_str(), bytes(read).c_str(),
               bytes(written).c_str(), rates(read, written).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::erase() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

void Progress::finish(int64_t read, int64_t written) {
  erase();
  if (!shown_) return;
  // Exact counts here, rounded ones in the live line.
  std::fprintf(stderr, "%s: %lld -> %lld %s in %.3gs\n", name_.c_str(), static_cast<long long>(read),
               static_cast<long long>(written), rates(read, written).c_str(), seconds());
}
