// SPDX-License-Identifier: MIT
#include "api/parallel_decompressor.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "api/pipeline_stop.h"
#include "codec/decoder.h"
#include "common/bounded_queue.h"
#include "common/memory.h"
#include "container/decompressor.h"
#include "container/format.h"
#include "transform/inverse.h"

namespace vok {

namespace {

// Coded bytes go to the decoder in pieces of at most this size, at most
// kInputPieces queued.
constexpr size_t kInputPiece = size_t{256} << 10;
constexpr size_t kInputPieces = 4;
// Values decoded between checks for the end of the input, once it has
// ended: a cut stream stops soon after its end instead of decoding what
// may be billions of zeros.
constexpr size_t kCheckedRun = kChunk;

// A block's memory and the most bytes it holds: a stream after another
// may have larger blocks than the memory made for the one before.
struct BlockMemory {
  Memory bytes;
  int32_t room = 0;
};

struct Piece {
  Memory bytes;
  size_t size;
  bool last;  // the end of the input
};

// What the decoder hands on, in stream order: a block, or the end, or the
// damage that stopped it.
struct Decoded {
  uint64_t index;
  vok_status status;  // VOK_OK: a block; VOK_STREAM_END; or an error
  int32_t capacity;   // the first block's length, which bounds the others
  int32_t n;
  int32_t primary_index;
  BlockMemory block;
};

// A worker's means of inverting a block, and the block it inverts, which
// the inverse keeps using until the caller has taken the last byte.
struct Restorer {
  Inverse inverse;
  Memory links;
  int32_t room = 0;  // the longest block the links and the inverse take
  BlockMemory block;
};

struct Restored {
  vok_status status;
  std::unique_ptr<Restorer> restorer;  // for a block
};

}  // namespace

struct ParallelDecompressor::Pipeline : PipelineStop<ParallelDecompressor::Pipeline> {
  Pipeline(int workers, bool concatenated)
      : workers(workers),
        concatenated(concatenated),
        input(kInputPieces, &signal),
        decoded(static_cast<size_t>(workers) + 1),
        free_blocks(static_cast<size_t>(workers) + 1),
        free_restorers(static_cast<size_t>(workers)),
        restored(1, &signal) {}

  ~Pipeline() { stop(); }

  void close_queues() {
    input.close();
    decoded.close();
    free_blocks.close();
    free_restorers.close();
    restored.close();
  }

  vok_status start();
  void hand_in(vok_in_buffer& in, bool finish);
  void deliver(vok_out_buffer& out);

  // The decoder's thread.
  void decode_streams();
  enum class Opening { kStream, kOther, kStopping };
  Opening open_stream();
  vok_status decode_blocks(Decoder& decoder);
  bool fill(size_t bytes);
  void append(const Piece& piece);
  size_t available() const { return window.size() - window_pos; }
  void decode_values(Decoder& decoder, uint8_t* values, size_t n);
  int32_t decode_int32(Decoder& decoder);
  bool pass_on(vok_status status, int32_t n = 0, int32_t primary_index = 0,
               BlockMemory block = {});

  // A worker's thread.
  void invert_blocks();

  const int workers;
  const bool concatenated;  // a stream may follow the end of another

  BoundedQueue<Piece> input;             // caller -> decoder
  BoundedQueue<Decoded> decoded;         // decoder -> workers
  BoundedQueue<BlockMemory> free_blocks;  // caller -> decoder
  BoundedQueue<std::unique_ptr<Restorer>> free_restorers;  // caller -> workers
  OrderedQueue<Restored> restored;       // workers -> caller, in order
  std::atomic<int> restorers_made{0};

  // The decoder's own: its window on the coded bytes, and where it is.
  std::vector<uint8_t> window;
  size_t window_pos = 0;
  bool input_ended = false;
  bool stopping = false;  // a queue was closed under the decoder
  uint64_t next_index = 0;
  int32_t capacity = 0;  // of the stream being decoded
  int blocks_made = 0;

  // The caller's own.
  bool started = false;
  std::optional<Piece> filling;
  bool last_sent = false;
  std::optional<Restored> taking;
  size_t taken = 0;
  vok_status final_status = VOK_OK;  // once the end or the damage is reached
  uint64_t seen = 0;
  bool caller_stalls = false;
};

vok_status ParallelDecompressor::Pipeline::start() {
  started = true;
  if (!threads.start([this] { decode_streams(); })) return fail(VOK_ERROR_THREAD), VOK_ERROR_THREAD;
  for (int i = 0; i < workers; ++i)
    if (!threads.start([this] { invert_blocks(); }))
      return fail(VOK_ERROR_THREAD), VOK_ERROR_THREAD;
  return VOK_OK;
}

// Copies what the caller offers into pieces for the decoder, handing over
// even a part-filled piece at the end of each call, so that the decoder
// never waits for bytes the caller has already given.
void ParallelDecompressor::Pipeline::hand_in(vok_in_buffer& in, bool finish) {
  const auto* src = static_cast<const uint8_t*>(in.src);
  while (!last_sent) {
    if (!filling) {
      Memory bytes = allocate(kInputPiece);
      if (!bytes) return fail(VOK_ERROR_MEMORY);
      filling.emplace(Piece{std::move(bytes), 0, false});
    }
    const size_t n = std::min(in.size - in.pos, kInputPiece - filling->size);
    std::memcpy(filling->bytes.get() + filling->size, src + in.pos, n);
    in.pos += n;
    filling->size += n;
    filling->last = finish && in.pos == in.size;
    if (filling->size == 0 && !filling->last) return;
    if (!input.try_push(*filling)) return;  // the decoder is behind: keep it
    last_sent = filling->last;
    filling.reset();
    if (in.pos == in.size && !finish) return;
  }
}

// The caller takes the restored bytes from the worker's inverse itself
// (a copy), then hands the block and the inverse back.
void ParallelDecompressor::Pipeline::deliver(vok_out_buffer& out) {
  while (final_status == VOK_OK) {
    if (!taking) {
      taking = restored.try_take();
      if (!taking) return;
      if (taking->status != VOK_OK) {
        final_status = taking->status;
        return;
      }
    }
    Restorer& restorer = *taking->restorer;
    if (!deliver_block(restorer.inverse, out)) return;  // out is full
    free_blocks.try_push(restorer.block);
    free_restorers.try_push(taking->restorer);
    taking.reset();
  }
}

// Pulls pieces until the window holds `bytes` past its position or the
// input has ended; false when the pipeline is stopping.
bool ParallelDecompressor::Pipeline::fill(size_t bytes) {
  while (available() < bytes && !input_ended) {
    std::optional<Piece> piece = input.pop();
    if (!piece) return !(stopping = true);
    append(*piece);
  }
  return true;
}

// Adds a piece behind the bytes not yet decoded, dropping those decoded.
void ParallelDecompressor::Pipeline::append(const Piece& piece) {
  if (window_pos > 0 && window_pos >= window.size() / 2) {
    window.erase(window.begin(), window.begin() + static_cast<long>(window_pos));
    window_pos = 0;
  }
  window.insert(window.end(), piece.bytes.get(), piece.bytes.get() + piece.size);
  input_ended = piece.last;
}

// Decodes n values, reading coded bytes only where the caller has given
// them until the input has ended; past its end the decoder reads ones and
// records it, as on one thread.
void ParallelDecompressor::Pipeline::decode_values(Decoder& decoder, uint8_t* values, size_t n) {
  while (n > 0) {
    size_t run;
    if (!input_ended) {
      if (!fill(Decoder::kMaxBytesPerValue * std::min(n, kCheckedRun))) return;
      run = input_ended ? std::min(n, kCheckedRun)
                        : std::min(n, available() / Decoder::kMaxBytesPerValue);
    } else {
      run = std::min(n, kCheckedRun);
    }
    decoder.set_input(window.data() + window_pos, window.data() + window.size());
    decoder.decode_bytes(values, run);
    window_pos = static_cast<size_t>(decoder.position() - window.data());
    values += run;
    n -= run;
    if (decoder.read_past_end()) return;
    // Top up without waiting while the window runs low.
    while (available() < kInputPiece && !input_ended) {
      std::optional<Piece> piece = input.try_pop();
      if (!piece) break;
      append(*piece);
    }
  }
}

int32_t ParallelDecompressor::Pipeline::decode_int32(Decoder& decoder) {
  uint8_t bytes[4];
  decode_values(decoder, bytes, 4);
  return get_int32(bytes);
}

bool ParallelDecompressor::Pipeline::pass_on(vok_status status, int32_t n, int32_t primary_index,
                                              BlockMemory block) {
  return decoded.push(
      Decoded{next_index++, status, capacity, n, primary_index, std::move(block)});
}

// The signature byte by byte: the first that differs, or is missing, makes
// the bytes something else.
ParallelDecompressor::Pipeline::Opening ParallelDecompressor::Pipeline::open_stream() {
  for (uint8_t expected : kSignature) {
    if (!fill(1)) return Opening::kStopping;
    if (available() == 0 || window[window_pos] != expected) return Opening::kOther;
    ++window_pos;
  }
  return Opening::kStream;
}

// The first stream must be one; concatenated, what follows its end is the
// next stream when it opens with the signature, and anything else ends
// the run as the end of the input does.
void ParallelDecompressor::Pipeline::decode_streams() {
  try {
    vok_status other = VOK_ERROR_FORMAT;
    for (;;) {
      const Opening opening = open_stream();
      if (opening == Opening::kStopping) return;
      if (opening == Opening::kOther) {
        pass_on(other);
        return;
      }
      // Each stream from a fresh model and coder, with blocks of its own size.
      const auto decoder = std::make_unique<Decoder>();
      if (!fill(4)) return;
      decoder->set_input(window.data() + window_pos, window.data() + window.size());
      decoder->start_decoding();
      window_pos = static_cast<size_t>(decoder->position() - window.data());
      capacity = 0;
      const vok_status status = decode_blocks(*decoder);
      if (status != VOK_STREAM_END || !concatenated) {
        if (status != VOK_OK) pass_on(status);
        return;
      }
      other = VOK_STREAM_END;
    }
  } catch (const std::bad_alloc&) {
    fail(VOK_ERROR_MEMORY);
  }
}

// Decodes blocks until the end marker or damage, which it returns; VOK_OK
// when the pipeline is stopping.
vok_status ParallelDecompressor::Pipeline::decode_blocks(Decoder& decoder) {
  for (;;) {
    const int32_t n = decode_int32(decoder);
    if (stopping) return VOK_OK;
    // A length read past the end of the input is no length, not even the
    // end marker.
    if (decoder.read_past_end()) return VOK_ERROR_CORRUPTED;
    if (n == 0) return VOK_STREAM_END;
    if (capacity == 0) {
      if (n < 0) return VOK_ERROR_MEMORY;
      capacity = n;
    }
    const int32_t primary_index = decode_int32(decoder);
    if (stopping) return VOK_OK;
    if (!header_in_range(n, capacity, primary_index)) return VOK_ERROR_CORRUPTED;
    if (decoder.read_past_end()) return VOK_ERROR_CORRUPTED;
    // Blocks are made as they are needed, so that a short stream takes
    // memory for one.
    std::optional<BlockMemory> block = free_blocks.try_pop();
    if (!block && blocks_made <= workers) {
      block.emplace();
      ++blocks_made;
    } else if (!block) {
      block = free_blocks.pop();
      if (!block) return VOK_OK;
    }
    if (block->room < capacity) {
      block->bytes.reset();
      block->bytes = allocate(static_cast<size_t>(capacity));
      if (!block->bytes) return VOK_ERROR_MEMORY;
      block->room = capacity;
    }
    decode_values(decoder, block->bytes.get(), static_cast<size_t>(n));
    if (stopping) return VOK_OK;
    if (decoder.read_past_end()) return VOK_ERROR_CORRUPTED;
    if ( !pass_on(VOK_OK, n, primary_index, std::move(*block))) return VOK_OK;
  }
}

// Each worker's restorer goes to the caller with the block and comes back
// once the caller has taken its bytes: there are as many as workers, and a
// worker without one waits for the caller's (no deadlock: the block the
// caller takes next is either with it already or with the one worker that
// lacks a restorer, and the caller frees its own by taking bytes alone).
void ParallelDecompressor::Pipeline::invert_blocks() {
  try {
    while (std::optional<Decoded> block = decoded.pop()) {
      if (block->status != VOK_OK) {
        if (!restored.put(block->index, Restored{block->status, nullptr})) return;
        continue;
      }
      std::optional<std::unique_ptr<Restorer>> restorer = free_restorers.try_pop();
      if (!restorer && restorers_made.fetch_add(1) < workers) {
        restorer.emplace(std::make_unique<Restorer>());
      } else if (!restorer) {
        restorer = free_restorers.pop();
        if (!restorer) return;
      }
      Restorer& r = **restorer;
      if (r.room < block->capacity) {
        r.inverse.reserve(block->capacity);
        r.links.reset();
        r.links = allocate_work(4 * static_cast<size_t>(block->capacity));
        if (!r.links) return fail(VOK_ERROR_MEMORY);
        r.room = block->capacity;
      }
      r.block = std::move(block->block);
      r.inverse.start(r.block.bytes.get(), block->n, block->primary_index,
                      reinterpret_cast<int32_t*>(r.links.get()));
      if (!restored.put(block->index, Restored{VOK_OK, std::move(*restorer)})) return;
    }
  } catch (const std::bad_alloc&) {
    fail(VOK_ERROR_MEMORY);
  }
}

ParallelDecompressor::ParallelDecompressor(int workers, bool concatenated)
    : pipeline_(std::make_unique<Pipeline>(workers, concatenated)) {}

ParallelDecompressor::~ParallelDecompressor() = default;

vok_status ParallelDecompressor::decompress(vok_in_buffer& in, vok_out_buffer& out, bool finish) {
  Pipeline& p = *pipeline_;
  p.seen = p.signal.epoch();
  if (p.error.any()) return p.error.get();
  if (p.final_status != VOK_OK) return p.final_status;
  if (!p.started && p.start() != VOK_OK) return VOK_ERROR_THREAD;
  try {
    p.hand_in(in, finish);
    p.deliver(out);
  } catch (const std::bad_alloc&) {
    p.fail(VOK_ERROR_MEMORY);
  }
  if (p.error.any()) return p.error.get();
  if (p.final_status != VOK_OK) return p.final_status;
  p.caller_stalls = out.pos == out.size || (in.pos == in.size && !finish);
  return VOK_OK;
}

vok_status ParallelDecompressor::wait() {
  Pipeline& p = *pipeline_;
  if (!p.error.any() && p.final_status == VOK_OK && p.started && !p.caller_stalls)
    p.signal.wait_past(p.seen);
  return p.error.any() ? p.error.get() : p.final_status;
}

}  // namespace vok
