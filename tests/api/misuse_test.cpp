// SPDX-License-Identifier: MIT
// Calls out of range or out of order return a status, and an error stays.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "api/samples.h"
#include "api/streams.h"

namespace {

using namespace apitest;

// Drives the library's C interface with wrong arguments and calls in the wrong order, and checks
// the status of each. Tests take their input and output from a Buffers, whose two C structs point
// into its own vectors; data and room are declared first because in and out are initialized from
// them. A test then alters a pointer, size or position and makes the call. Where an error should
// stay, a second, valid call on the same context must return it again.
struct Buffers {
  Bytes data = text_bytes(3000, 21);
  Bytes room = Bytes(100);
  vok_in_buffer in{data.data(), data.size(), 0};
  vok_out_buffer out{room.data(), room.size(), 0};
};

TEST(ApiMisuse, CreateRefusesNullAndBlockSizesOutOfRange) {
  EXPECT_EQ(vok_compressor_create(nullptr, 1024), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_decompressor_create(nullptr), VOK_ERROR_PARAMETER);
  for (int32_t block_size : {0, -1, -1024, INT32_MIN}) {
    // Starts as a non-null address that is never dereferenced, so the null check below passes only
    // if the failing create wrote to c.
    vok_compressor* c = reinterpret_cast<vok_compressor*>(&block_size);  // must become null
    EXPECT_EQ(vok_compressor_create(&c, block_size), VOK_ERROR_PARAMETER) << block_size;
    EXPECT_EQ(c, nullptr) << block_size;
  }
  vok_compressor* c = nullptr;
  EXPECT_EQ(vok_compressor_create(&c, 1), VOK_OK);  // the smallest block
  vok_compressor_free(c);
}

// The buffers are valid, so the null context is the one thing wrong in each call. The two frees
// have no result to check; they need only return.
TEST(ApiMisuse, NullContextsAndBuffers) {
  Buffers b;
  EXPECT_EQ(vok_compress(nullptr, &b.in, &b.out, 0), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_decompress(nullptr, &b.in, &b.out, 0), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_compressor_wait(nullptr), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_decompressor_wait(nullptr), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_compressor_set_threads(nullptr, 1), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_decompressor_set_threads(nullptr, 1), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_decompressor_set_concatenated(nullptr, 1), VOK_ERROR_PARAMETER);
  vok_compressor_free(nullptr);
  vok_decompressor_free(nullptr);
}

// Each way of handing the compressor or decompressor bad buffers, applied
// to a fresh context; the error then stays on it.
struct BadCall {
  const char* name;
  // Takes the pointers by reference, so that a case can replace the pointer passed to the call or
  // change the struct behind it.
  void (*spoil)(Buffers&, vok_in_buffer*&, vok_out_buffer*&);
};

// Each case spoils one thing and leaves the rest valid. The sizes stay at 3000 and 100, so a null
// source or destination here claims bytes it does not have, and the bad positions are 3001 and
// 101, one past the last allowed.
const BadCall bad_calls[] = {
    {"null input buffer", [](Buffers&, vok_in_buffer*& in, vok_out_buffer*&) { in = nullptr; }},
    {"null output buffer", [](Buffers&, vok_in_buffer*&, vok_out_buffer*& out) { out = nullptr; }},
    {"null source", [](Buffers& b, vok_in_buffer*&, vok_out_buffer*&) { b.in.src = nullptr; }},
    {"null destination",
     [](Buffers& b, vok_in_buffer*&, vok_out_buffer*&) { b.out.dst = nullptr; }},
    {"input position past its size",
     [](Buffers& b, vok_in_buffer*&, vok_out_buffer*&) { b.in.pos = b.in.size + 1; }},
    {"output position past its size",
     [](Buffers& b, vok_in_buffer*&, vok_out_buffer*&) { b.out.pos = b.out.size + 1; }},
};

TEST(ApiMisuse, BadBuffersAreRefusedAndTheErrorStays) {
  for (const BadCall& call : bad_calls) {
    for (bool compress : {true, false}) {
      const std::string what = std::string(compress ? "compress, " : "decompress, ") + call.name;
      vok_compressor* c = nullptr;
      vok_decompressor* d = nullptr;
      ASSERT_EQ(compress ? vok_compressor_create(&c, 1024) : vok_decompressor_create(&d), VOK_OK);
      // One of c and d stays null; step picks the call that matches the one created, so both
      // directions share the checks below.
      const auto step = [&](vok_in_buffer* in, vok_out_buffer* out) {
        return compress ? vok_compress(c, in, out, 0) : vok_decompress(d, in, out, 0);
      };
      Buffers bad;
      vok_in_buffer* in = &bad.in;
      vok_out_buffer* out = &bad.out;
      call.spoil(bad, in, out);
      EXPECT_EQ(step(in, out), VOK_ERROR_PARAMETER) << what;
      // Fresh, valid buffers: a refusal now can come only from the error kept in the context, and
      // the positions must stay 0 because a refused call takes and writes nothing.
      Buffers good;
      EXPECT_EQ(step(&good.in, &good.out), VOK_ERROR_PARAMETER) << what;
      EXPECT_EQ(good.in.pos, 0u) << what;
      EXPECT_EQ(good.out.pos, 0u) << what;
      EXPECT_EQ(compress ? vok_compressor_wait(c) : vok_decompressor_wait(d), VOK_ERROR_PARAMETER)
          << what;
      vok_compressor_free(c);
      vok_decompressor_free(d);
    }
  }
}

// A buffer of no bytes may have no address: a C caller with nothing to
// give, or no room yet, passes one so.
TEST(ApiMisuse, EmptyBuffersMayBeNull) {
  vok_in_buffer nothing{nullptr, 0, 0};
  vok_out_buffer no_room{nullptr, 0, 0};
  vok_compressor* c = nullptr;
  ASSERT_EQ(vok_compressor_create(&c, 1024), VOK_OK);
  EXPECT_EQ(vok_compress(c, &nothing, &no_room, 0), VOK_OK);
  Bytes room(64);
  vok_out_buffer out{room.data(), room.size(), 0};
  vok_status s;
  // The call sits in the condition, so s holds the last status when the loop ends. The count stops
  // a compressor that never finishes, after 11 calls at most; out.pos adds up across them.
  for (int calls = 0; (s = vok_compress(c, &nothing, &out, 1)) == VOK_OK && calls < 10; ++calls) {
  }
  EXPECT_EQ(s, VOK_STREAM_END);
  EXPECT_EQ(out.pos, 10u);  // the stream of an empty input
  vok_compressor_free(c);
  vok_decompressor* d = nullptr;
  ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
  EXPECT_EQ(vok_decompress(d, &nothing, &no_room, 0), VOK_OK);
  vok_decompressor_free(d);
}

TEST(ApiMisuse, ThreadCounts) {
  vok_compressor* c = nullptr;
  vok_decompressor* d = nullptr;
  ASSERT_EQ(vok_compressor_create(&c, 1024), VOK_OK);
  ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
  EXPECT_EQ(vok_compressor_set_threads(c, -1), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_decompressor_set_threads(d, INT_MIN), VOK_ERROR_PARAMETER);
  vok_compressor_free(c);
  vok_decompressor_free(d);
  // 0 is a valid count; only negative ones are refused above.
  for (int threads : {0, 1, 4}) {
    ASSERT_EQ(vok_compressor_create(&c, 1024), VOK_OK);
    ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
    EXPECT_EQ(vok_compressor_set_threads(c, threads), VOK_OK) << threads;
    EXPECT_EQ(vok_decompressor_set_threads(d, threads), VOK_OK) << threads;
    // Once data has gone in, the count is fixed.
    Buffers b;
    EXPECT_EQ(vok_compress(c, &b.in, &b.out, 0), VOK_OK);
    EXPECT_EQ(vok_compressor_set_threads(c, 2), VOK_ERROR_SEQUENCE) << threads;
    // The first two bytes of the signature, 'V' and 'O': enough to count as data gone in, too few
    // to decode, so the decompressor returns VOK_OK and waits.
    const Bytes signature = {0x56, 0x4f};
    vok_in_buffer in{signature.data(), signature.size(), 0};
    EXPECT_EQ(vok_decompress(d, &in, &b.out, 0), VOK_OK);
    EXPECT_EQ(vok_decompressor_set_threads(d, 2), VOK_ERROR_SEQUENCE) << threads;
    vok_compressor_free(c);
    vok_decompressor_free(d);
  }
}

// Concatenation is chosen before the first call, and may be chosen again
// until then; later, or on a context with an error, the call fails.
TEST(ApiMisuse, ConcatenationBeforeTheFirstCall) {
  const Bytes signature = {0x56, 0x4f};
  for (int threads : {1, 4}) {
    vok_decompressor* d = nullptr;
    ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
    EXPECT_EQ(vok_decompressor_set_threads(d, threads), VOK_OK);
    EXPECT_EQ(vok_decompressor_set_concatenated(d, 1), VOK_OK) << threads;
    EXPECT_EQ(vok_decompressor_set_concatenated(d, 0), VOK_OK) << threads;
    Buffers b;
    vok_in_buffer in{signature.data(), signature.size(), 0};
    EXPECT_EQ(vok_decompress(d, &in, &b.out, 0), VOK_OK);
    EXPECT_EQ(vok_decompressor_set_concatenated(d, 1), VOK_ERROR_SEQUENCE) << threads;
    // The buffers are valid; the status comes from the refused setter, whose error is kept like
    // that of a failed call.
    EXPECT_EQ(vok_decompress(d, &in, &b.out, 0), VOK_ERROR_SEQUENCE) << threads;  // it stays
    vok_decompressor_free(d);
  }
  vok_decompressor* d = nullptr;
  ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
  Buffers b;
  // A failed first call: the setter after it must report the error already on the context, not
  // VOK_ERROR_SEQUENCE for coming late.
  EXPECT_EQ(vok_decompress(d, nullptr, &b.out, 0), VOK_ERROR_PARAMETER);
  EXPECT_EQ(vok_decompressor_set_concatenated(d, 1), VOK_ERROR_PARAMETER);
  vok_decompressor_free(d);
}

// After the caller has said the input ended, more input is a misuse; the
// end itself may be said again.
TEST(ApiMisuse, InputAfterTheEnd) {
  Buffers b;
  vok_compressor* c = nullptr;
  ASSERT_EQ(vok_compressor_create(&c, 1024), VOK_OK);
  // Only 1000 of the 3000 bytes are offered, so that size can grow later and still lie within
  // data.
  b.in.size = 1000;
  b.out.size = 1;  // too little room to finish in one call
  EXPECT_EQ(vok_compress(c, &b.in, &b.out, 1), VOK_OK);
  b.out.pos = 0;
  // Only the output position was reset; the input size is still 1000, so nothing new is offered.
  EXPECT_EQ(vok_compress(c, &b.in, &b.out, 1), VOK_OK);  // the same end, said again
  b.out.pos = 0;
  b.in.size = 2000;  // more after the end
  EXPECT_EQ(vok_compress(c, &b.in, &b.out, 1), VOK_ERROR_SEQUENCE);
  EXPECT_EQ(vok_compress(c, &b.in, &b.out, 1), VOK_ERROR_SEQUENCE);
  vok_compressor_free(c);

  ASSERT_EQ(vok_compressor_create(&c, 1024), VOK_OK);
  // Moving the temporary hands over its vectors' storage, so in and out still point at live bytes.
  // A copy would leave them pointing into the destroyed temporary.
  b = Buffers{};
  b.in.size = 10;
  EXPECT_EQ(vok_compress(c, &b.in, &b.out, 1), VOK_STREAM_END);
  // Ten more bytes after the stream is complete: refused even though this call does not say the
  // end.
  b.in.size = 20;
  b.out.pos = 0;
  EXPECT_EQ(vok_compress(c, &b.in, &b.out, 0), VOK_ERROR_SEQUENCE);
  vok_compressor_free(c);

  Bytes stream = compress_in_pieces(b.data, 1024, kOneShot, kOneShot).bytes;
  const size_t length = stream.size();
  // Resized before data() is taken below, as growing may move the bytes. The ten extra stay hidden
  // until in.size is raised from length.
  stream.resize(length + 10);
  vok_decompressor* d = nullptr;
  ASSERT_EQ(vok_decompressor_create(&d), VOK_OK);
  vok_in_buffer in{stream.data(), length, 0};
  // Room for one byte of the 3000 keeps the stream unfinished, so the next call meets new input
  // after the end was said.
  b.out = {b.room.data(), 1, 0};
  EXPECT_EQ(vok_decompress(d, &in, &b.out, 1), VOK_OK);
  in.size = stream.size();
  b.out.pos = 0;
  EXPECT_EQ(vok_decompress(d, &in, &b.out, 1), VOK_ERROR_SEQUENCE);
  vok_decompressor_free(d);
}

// Each status has a name of its own and a one-line message; the messages
// of the failures the program reports are the program's.
TEST(ApiMisuse, StatusNamesAndMessages) {
  const struct {
    // An int, so that the table can hold values that are no status.
    int status;
    const char* name;
    const char* message;  // null: any one line
  } statuses[] = {
      {VOK_OK, "VOK_OK", nullptr},
      {VOK_STREAM_END, "VOK_STREAM_END", nullptr},
      {VOK_ERROR_CORRUPTED, "VOK_ERROR_CORRUPTED", "File corrupted"},
      {VOK_ERROR_FORMAT, "VOK_ERROR_FORMAT", "Not in VOK format"},
      {VOK_ERROR_MEMORY, "VOK_ERROR_MEMORY", "Out of memory"},
      {VOK_ERROR_PARAMETER, "VOK_ERROR_PARAMETER", nullptr},
      {VOK_ERROR_SEQUENCE, "VOK_ERROR_SEQUENCE", nullptr},
      {VOK_ERROR_THREAD, "VOK_ERROR_THREAD", nullptr},
      {2, "VOK_UNKNOWN_STATUS", "Unknown status"},
      {-7, "VOK_UNKNOWN_STATUS", "Unknown status"},
      {INT_MIN, "VOK_UNKNOWN_STATUS", "Unknown status"},
  };
  std::set<std::string> messages;
  for (const auto& s : statuses) {
    EXPECT_STREQ(vok_status_name(s.status), s.name);
    const std::string message = vok_status_message(s.status);
    if (s.message != nullptr) {
      EXPECT_EQ(message, s.message);
    }
    EXPECT_FALSE(message.empty()) << s.name;
    EXPECT_EQ(message.find('\n'), std::string::npos) << s.name;
    messages.insert(message);
  }
  // The three unknown values share one message, so 11 rows give 9 different ones. Another unknown
  // row would need 3 subtracted; a new known status changes nothing here.
  EXPECT_EQ(messages.size(), std::size(statuses) - 2) << "two messages alike";
}

TEST(ApiMisuse, VersionOfTheLibraryIsTheHeaders) {
  // The functions answer for the linked library and the macros for the header compiled against, so
  // a mismatched pair fails here.
  EXPECT_EQ(vok_version_number(), static_cast<unsigned>(VOK_VERSION_NUMBER));
  EXPECT_STREQ(vok_version_string(), VOK_VERSION_STRING);
}

}  // namespace
