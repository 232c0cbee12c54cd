// SPDX-License-Identifier: MIT
#include "common/ending_signals.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Ends the process on a signal after unlinking the one registered file. Installation records the
// calling thread; a handler running in another thread resends its signal there, so a mask set in
// the recorded thread delays the unlinking while file and path change together.
const int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The pointer is volatile, not the text; the characters stay the caller's.
const char* volatile pending_removal = nullptr;
volatile sig_atomic_t pipe_seen = 0;
bool pipe_ends = true;
pid_t handling_thread = 0;  // 0 until the handlers are installed

pid_t this_thread() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void on_ending_signal(int signal_number) {
  if (signal_number == SIGPIPE && !pipe_ends) {
    pipe_seen = 1;
    return;
  }
  if (this_thread() != handling_thread) {
    // Pending there while that thread holds the signals back.
    syscall(SYS_tgkill, getpid(), handling_thread, signal_number);
    return;
  }
  const char* path = pending_removal;
  if (path != nullptr) unlink(path);
  // Ends the process as the signal would have, once the handler returns
  // and the signal is no longer blocked.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  raise(signal_number);
}

}  // namespace

void catch_ending_signals(bool pipe_ends_process) {
  if (handling_thread != 0) return;
  // Set before the first handler goes in: one that found 0 here would have no thread to resend to.
  handling_thread = this_thread();
  pipe_ends = pipe_ends_process;
  struct sigaction action = {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  // Blocks all four during a handler, so a second signal cannot interrupt it between unlink and
  // raise.
  for (const int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
  for (const int signal_number : ending_signals) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
}

bool pipe_signal_seen() { return pipe_seen != 0; }

void set_pending_removal(const char* path) { pending_removal = path; }

SignalsHeld::SignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : ending_signals) sigaddset(&set, signal_number);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Restores the earlier mask instead of unblocking, so an inner scope keeps what an outer one
// holds.
SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
