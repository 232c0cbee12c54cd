// SPDX-License-Identifier: MIT
#include "api/parallel_compressor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "api/pipeline_stop.h"
#include "codec/encoder.h"
#include "common/bounded_queue.h"
#include "common/memory.h"
#include "container/block.h"
#include "container/compressor.h"
#include "container/format.h"

namespace vok {

namespace {

// The first block is gathered in pieces of this size while its length is
// unknown.
constexpr size_t kPiece = size_t{1} << 20;
// Coded bytes go to the caller in pieces of this size, at most
// kCodedPieces queued besides the one the coder fills and the one the
// caller takes from.
constexpr size_t kCodedPiece = size_t{256} << 10;
constexpr size_t kCodedPieces = 2;
// The coder holds one transformed block and the queue the next.
constexpr size_t kTransformedAhead = 1;

// A block gathered by the caller, for a worker to transform; none marks
// the end of the input.
struct Job {
  uint64_t index;
  std::unique_ptr<Block> block;
  bool last;  // no block follows: the coder may take the block itself
};

// A transformed block for the coder: its bytes copied out, or the last
// block itself; n = 0: the end.
struct Transformed {
  int32_t n;
  int32_t primary_index;
  Memory copy;
  std::unique_ptr<Block> block;

  const uint8_t* bytes() const { return block ? block->bytes : copy.get(); }
};

struct Coded {
  Memory bytes;
  size_t size;
  bool last;  // the end of the stream
};

}  // namespace

struct ParallelCompressor::Pipeline : PipelineStop<ParallelCompressor::Pipeline> {
  Pipeline(int32_t block_size, int workers)
      : block_size(block_size),
        workers(workers),
        jobs(static_cast<size_t>(workers) + 2),
        spaces(static_cast<size_t>(workers), &signal),
        transformed(kTransformedAhead),
        spare(kTransformedAhead + 1),
        coded(kCodedPieces, &signal) {}

  ~Pipeline() { stop(); }

  void close_queues() {
    jobs.close();
    spaces.close();
    transformed.close();
    spare.close();
    coded.close();
  }

  vok_status start();
  void deliver(vok_out_buffer& out);
  void gather(vok_in_buffer& in, bool finish);
  bool gather_first(vok_in_buffer& in, bool finish);
  void submit(std::unique_ptr<Block> block, bool last);
  void transform_blocks();
  void transform(Job& job);
  void code_blocks();

  const int32_t block_size;
  const int workers;

  // Shared by the threads; each queue has its own lock.
  BoundedQueue<Job> jobs;                 // caller -> workers
  BoundedQueue<std::unique_ptr<Block>> spaces;  // workers -> caller: blocks to gather into
  OrderedQueue<Transformed> transformed;  // workers -> coder, in block order
  BoundedQueue<Memory> spare;             // coder -> workers: memory of coded blocks
  BoundedQueue<Coded> coded;              // coder -> caller

  // The caller's own.
  bool started = false;
  bool input_ended = false;  // the end job is submitted
  bool stream_ended = false;  // and the last coded byte taken
  uint64_t next_index = 0;
  bool first_known = false;
  int32_t capacity = 0;  // the block size, once the first block is known
  int blocks_made = 0;
  std::unique_ptr<Block> gathering;
  std::vector<Memory> first_pieces;  // the first block while its length is unknown
  size_t first_length = 0;
  std::optional<Coded> taking;
  size_t taken = 0;
  uint64_t seen = 0;           // the signal's epoch when the last call began
  bool caller_stalls = false;  // the last call ended waiting on the caller alone
};

vok_status ParallelCompressor::Pipeline::start() {
  started = true;
  for (int i = 0; i < workers; ++i)
    if (!threads.start([this] { transform_blocks(); })) {
      fail(VOK_ERROR_THREAD);
      return VOK_ERROR_THREAD;
    }
  if (!threads.start([this] { code_blocks(); })) {
    fail(VOK_ERROR_THREAD);
    return VOK_ERROR_THREAD;
  }
  return VOK_OK;
}

void ParallelCompressor::Pipeline::deliver(vok_out_buffer& out) {
  auto* dst = static_cast<uint8_t*>(out.dst);
  while (out.pos < out.size && !stream_ended) {
    if (!taking) {
      taking = coded.try_pop();
      if (!taking) return;
      taken = 0;
    }
    const size_t n = std::min(out.size - out.pos, taking->size - taken);
    std::memcpy(dst + out.pos, taking->bytes.get() + taken, n);
    out.pos += n;
    taken += n;
    if (taken == taking->size) {
      stream_ended = taking->last;
      taking.reset();
    }
  }
}

void ParallelCompressor::Pipeline::submit(std::unique_ptr<Block> block, bool last) {
  Job job{next_index++, std::move(block), last};
  if (!jobs.try_push(job)) fail(VOK_ERROR_MEMORY);  // closed: a failure is already set
}

// The first block, in pieces until it is full or the input ends: a short
// input then takes 5 times its own length, not the block size's. True
// once the block is known.
bool ParallelCompressor::Pipeline::gather_first(vok_in_buffer& in, bool finish) {
  const auto* src = static_cast<const uint8_t*>(in.src);
  while (in.pos < in.size && first_length < static_cast<size_t>(block_size)) {
    const size_t at = first_length % kPiece;
    if (at == 0) {
      Memory piece = allocate(kPiece);
      if (!piece) return fail(VOK_ERROR_MEMORY), false;
      first_pieces.push_back(std::move(piece));
    }
    const size_t n = std::min({in.size - in.pos, kPiece - at,
                               static_cast<size_t>(block_size) - first_length});
    std::memcpy(first_pieces.back().get() + at, src + in.pos, n);
    in.pos += n;
    first_length += n;
  }
  const bool full = first_length == static_cast<size_t>(block_size);
  if (!full && !(finish && in.pos == in.size)) return false;
  capacity = static_cast<int32_t>(first_length);
  if (capacity > 0) {
    auto block = std::make_unique<Block>();
    if (!block->allocate(capacity)) return fail(VOK_ERROR_MEMORY), false;
    for (size_t i = 0; i < first_pieces.size(); ++i) {
      const size_t at = i * kPiece;
      std::memcpy(block->bytes + at, first_pieces[i].get(), std::min(kPiece, first_length - at));
      first_pieces[i].reset();
    }
    block->length = capacity;
    blocks_made = 1;
    submit(std::move(block), !full || (finish && in.pos == in.size));
  }
  first_pieces.clear();
  return true;
}

// Later blocks are gathered straight into the blocks the workers hand
// back, or new ones while there are fewer than workers.
void ParallelCompressor::Pipeline::gather(vok_in_buffer& in, bool finish) {
  if (!first_known && !(first_known = gather_first(in, finish))) return;
  const auto* src = static_cast<const uint8_t*>(in.src);
  while (!input_ended && !error.any()) {
    if (in.pos == in.size && !finish) return;
    if (in.pos < in.size && !gathering) {
      if (std::optional<std::unique_ptr<Block>> block = spaces.try_pop()) {
        gathering = std::move(*block);
      } else if (blocks_made < workers) {
        gathering = std::make_unique<Block>();
        if (!gathering->allocate(capacity)) return fail(VOK_ERROR_MEMORY);
        ++blocks_made;
      } else {
        return;  // every block is with a worker
      }
      gathering->length = 0;
    }
    if (gathering) {
      const size_t n = std::min(in.size - in.pos, static_cast<size_t>(capacity - gathering->length));
      std::memcpy(gathering->bytes + gathering->length, src + in.pos, n);
      in.pos += n;
      gathering->length += static_cast<int32_t>(n);
      const bool last = finish && in.pos == in.size;
      if (gathering->length == capacity || last) submit(std::move(gathering), last);
    }
    if (finish && in.pos == in.size && !gathering) {
      submit(nullptr, true);
      input_ended = true;
    }
  }
}

void ParallelCompressor::Pipeline::transform_blocks() {
  try {
    while (std::optional<Job> job = jobs.pop()) {
      if (!job->block) {
        if (!transformed.put(job->index, Transformed{0, 0, nullptr, nullptr})) return;
        continue;
      }
      transform(*job);
    }
  } catch (const std::bad_alloc&) {
    fail(VOK_ERROR_MEMORY);
  }
}

// Only the transformed bytes go on to the coder: the block, with its work
// array, goes back to the caller as soon as they are copied out. The last
// block goes on whole, as no other needs its memory (a short input takes
// no more than 5 times its length).
void ParallelCompressor::Pipeline::transform(Job& job) {
  Block& block = *job.block;
  const vok_status status = transform_block(block);
  if (status != VOK_OK) return fail(status);
  if (job.last) {
    transformed.put(job.index, Transformed{block.length, block.primary_index, nullptr,
                                           std::move(job.block)});
    return;
  }
  if (!transformed.wait_room(job.index)) return;
  std::optional<Memory> bytes = spare.try_pop();
  if (!bytes) bytes.emplace(allocate(static_cast<size_t>(block.capacity)));
  if (!*bytes) return fail(VOK_ERROR_MEMORY);
  const int32_t n = block.length;
  const int32_t primary_index = block.primary_index;
  std::memcpy(bytes->get(), block.bytes, static_cast<size_t>(n));
  if (!spaces.push(std::move(job.block))) return;
  transformed.put(job.index, Transformed{n, primary_index, std::move(*bytes), nullptr});
}

void ParallelCompressor::Pipeline::code_blocks() {
  try {
    const auto encoder = std::make_unique<Encoder>();
    Coded piece{allocate(kCodedPiece), 0, false};
    if (!piece.bytes) return fail(VOK_ERROR_MEMORY);
    // Gives the caller the piece and starts a new one; false when stopping.
    const auto hand_over = [&] {
      if (!coded.push(std::move(piece))) return false;
      piece = Coded{allocate(kCodedPiece), 0, false};
      if (!piece.bytes) return fail(VOK_ERROR_MEMORY), false;
      return true;
    };
    // Makes room for `values` values, handing the piece over when it has
    // too little; returns how many values the room takes, at most `values`.
    const auto room_for = [&](size_t values, size_t at_least) -> size_t {
      size_t room = (kCodedPiece - piece.size) / Encoder::kMaxBytesPerValue;
      if (room < std::min(values, at_least)) {
        if (!hand_over()) return 0;
        room = kCodedPiece / Encoder::kMaxBytesPerValue;
      }
      encoder->output = piece.bytes.get() + piece.size;
      return std::min(values, room);
    };
    const auto done = [&] { piece.size = static_cast<size_t>(encoder->output - piece.bytes.get()); };

    std::memcpy(piece.bytes.get(), kSignature, sizeof kSignature);
    piece.size = sizeof kSignature;
    for (;;) {
      std::optional<Transformed> block = transformed.try_take();
      if (!block) {
        // Nothing to code yet: what is coded goes to the caller now, so
        // that an input arriving slowly sees its output as it is coded.
        if (piece.size > 0 && !hand_over()) return;
        block = transformed.take();
        if (!block) return;
      }
      uint8_t header[8];
      put_int32(header, block->n);
      put_int32(header + 4, block->primary_index);
      if (room_for(8, 8) == 0) return;
      if (block->n == 0) {
        encoder->encode_bytes(header, 4);  // the end marker
        encoder->flush();
        done();
        piece.last = true;
        coded.push(std::move(piece));
        return;
      }
      encoder->encode_bytes(header, sizeof header);
      done();
      // Long runs of values: the coder state stays in registers.
      for (size_t i = 0, n = static_cast<size_t>(block->n); i < n;) {
        const size_t run = room_for(n - i, 4096);
        if (run == 0) return;
        encoder->encode_bytes(block->bytes() + i, run);
        done();
        i += run;
      }
      if (block->copy) spare.try_push(block->copy);  // else it is freed here
    }
  } catch (const std::bad_alloc&) {
    fail(VOK_ERROR_MEMORY);
  }
}

ParallelCompressor::ParallelCompressor(int32_t block_size, int workers)
    : pipeline_(std::make_unique<Pipeline>(block_size, workers)) {}

ParallelCompressor::~ParallelCompressor() = default;

vok_status ParallelCompressor::compress(vok_in_buffer& in, vok_out_buffer& out, bool finish) {
  Pipeline& p = *pipeline_;
  p.seen = p.signal.epoch();
  if (p.error.any()) return p.error.get();
  if (!p.started && p.start() != VOK_OK) return VOK_ERROR_THREAD;
  try {
    p.deliver(out);
    p.gather(in, finish);
    p.deliver(out);
  } catch (const std::bad_alloc&) {
    p.fail(VOK_ERROR_MEMORY);
  }
  if (p.error.any()) return p.error.get();
  p.caller_stalls = out.pos == out.size || (in.pos == in.size && !finish);
  return p.stream_ended ? VOK_STREAM_END : VOK_OK;
}

vok_status ParallelCompressor::wait() {
  Pipeline& p = *pipeline_;
  if (!p.error.any() && p.started && !p.caller_stalls && !p.stream_ended)
    p.signal.wait_past(p.seen);
  return p.error.get();
}

}  // namespace vok
