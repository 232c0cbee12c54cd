// SPDX-License-Identifier: MIT
// The signals that end a run early, and the one file they must remove
// first: an output still under its temporary name.
#pragma once
#include <signal.h>

// Installs the handlers, once per process; a signal that the caller chose
// to ignore (nohup) stays ignored. SIGINT, SIGTERM and SIGHUP remove the
// pending file and end the process as the signal itself would. SIGPIPE
// does the same when `pipe_ends_process`; otherwise it only marks that it
// came (pipe_signal_seen), so that a write into a closed pipe fails with
// EPIPE and the program ends the run itself, with its own status.
//
// A signal that reaches another thread of the process is passed on to the
// thread that installed the handlers, so that SignalsHeld in that thread
// holds back every ending signal.
void catch_ending_signals(bool pipe_ends_process);

// Whether a SIGPIPE has come since the handlers were installed.
bool pipe_signal_seen();

// Sets the file a signal must remove, or none (null). The text must stay
// unchanged while it is set. Call with the signals held.
void set_pending_removal(const char* path);

// Holds the ending signals back, in the calling thread, while a file and
// the name that the handler removes change together.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};
