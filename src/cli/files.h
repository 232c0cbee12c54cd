// SPDX-License-Identifier: MIT
// Opening and closing the two process-wide streams; nothing here parses an
// option. Every failure ends the process with its message and status 1.
#pragma once

// Opens input_stream for binary reading.
void open_input(const char* name);

// Opens output_stream for binary writing. Without `force` the file is
// created only if no file of that name exists in any form; with it, an
// existing file is replaced unless it is the input file itself.
void open_output(const char* name, bool force);

// Writes out and closes output_stream, ending with a system error report
// if any write to it failed.
void close_output();
