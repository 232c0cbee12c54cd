// SPDX-License-Identifier: MIT
// The one place that formats failure messages. Every failure ends the
// process with status 1; the normal exit path flushes the output stream.
#pragma once

// Called, when set, after a failure message is written and before the
// exit: the front end removes an output that is not complete. `damaged` is
// true for damage found in a compressed file, after which the whole blocks
// restored before it are kept.
extern void (*unfinished_output_hook)(bool damaged);

// Writes the printf-formatted message (it carries its own line end).
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes "File corrupted\n": a compressed file that is damaged or cut short.
[[noreturn]] void fail_corrupted();

// Writes "what: <system message for errno>\n" (the message alone when
// `what` is empty).
[[noreturn]] void fail_system(const char* what);

// Ends with a system error report naming the stream's file when a read or
// write on it has failed; does nothing otherwise.
void check_input_errors();
void check_output_errors();
