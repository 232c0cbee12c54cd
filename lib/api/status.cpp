// SPDX-License-Identifier: MIT
// The statuses' names and messages, and the library's version.
#include "vok.h"

namespace {

// Both text lookups go through one linear search of a constant table, so a status gets its name
// and message from the same row, and a new status needs only a row there.
struct Description {
  int status;
  const char* name;
  const char* message;
};

// The messages of damage and memory are the vok program's own.
constexpr Description descriptions[] = {
    {VOK_OK, "VOK_OK", "No error"},
    {VOK_STREAM_END, "VOK_STREAM_END", "End of stream"},
    {VOK_ERROR_CORRUPTED, "VOK_ERROR_CORRUPTED", "File corrupted"},
    {VOK_ERROR_FORMAT, "VOK_ERROR_FORMAT", "Not in VOK format"},
    {VOK_ERROR_MEMORY, "VOK_ERROR_MEMORY", "Out of memory"},
    {VOK_ERROR_PARAMETER, "VOK_ERROR_PARAMETER", "Invalid parameter"},
    {VOK_ERROR_SEQUENCE, "VOK_ERROR_SEQUENCE", "Call out of sequence"},
    {VOK_ERROR_THREAD, "VOK_ERROR_THREAD", "Cannot start a thread"},
};

// Kept out of the table, so the search never compares its status of 0.
constexpr Description unknown = {0, "VOK_UNKNOWN_STATUS", "Unknown status"};

// Takes a plain int, so a value outside the enumeration is valid input and gets the fallback; the
// reference stays good after return because both candidates have static storage.
const Description& describe(int status) {
  for (const Description& d : descriptions)
    if (d.status == status) return d;
  return unknown;
}

}  // namespace

unsigned vok_version_number(void) { return VOK_VERSION_NUMBER; }

const char* vok_version_string(void) { return VOK_VERSION_STRING; }

// Never null; the string is a literal that the caller must not free.
const char* vok_status_name(int status) { return describe(status).name; }

const char* vok_status_message(int status) { return describe(status).message; }
