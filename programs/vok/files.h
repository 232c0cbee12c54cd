// SPDX-License-Identifier: MIT
// Opening and closing the two process-wide streams; nothing here parses an
// option. Every failure ends the process with its message and status 1.
//
// A regular output file is written under a temporary name in its folder and
// takes its final name only once it is complete, so that an interrupted or
// failed run never leaves a partial file that looks finished, nor harms a
// file that was there before.
#pragma once
#include <cstdint>

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed, so that
// no file opened later takes the place of a console stream. Call first.
void open_console_streams();

// Opens input_stream for binary reading. Only regular files and block
// devices are taken; anything else (a folder, a pipe, a terminal, a device
// that streams bytes) is refused.
void open_input(const char* name);

// Opens output_stream for binary writing. Without `force` nothing may exist
// under `name`, in any form, neither now nor when the output takes the
// name; with it, an existing regular file (or a symbolic link) is replaced
// as a name, unless it is the input itself. A device or FIFO is written in
// place. Anything that is also standard output is refused.
void open_output(const char* name, bool force);

// Writes out and closes output_stream, gives a new file the input's
// permission bits and modification time, and puts it under its name.
// Returns the number of bytes written.
int64_t close_output();
