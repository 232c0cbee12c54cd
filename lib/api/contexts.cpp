// SPDX-License-Identifier: MIT
// The contexts of the C API: the checks every call makes (null pointers,
// buffers out of range, calls out of order, a sticky error) around the
// container's state machines, and no exception across the boundary.
#include <algorithm>
#include <memory>
#include <new>
#include <thread>

#include "api/parallel_compressor.h"
#include "api/parallel_decompressor.h"
#include "container/compressor.h"
#include "container/decompressor.h"
#include "vok.h"

using namespace vok;  // the engine; the API's own types and calls stay global

namespace {

// What both kinds of context keep beside their engine.
struct Guard {
  vok_status error = VOK_OK;
  bool started = false;    // a call has taken or given bytes
  bool finishing = false;  // a call has said the input ends
  size_t finish_left = 0;  // the input left after that call
  int threads = 1;

  vok_status fail(vok_status status) {
    error = status;
    return status;
  }

  // The checks before a call that moves bytes.
  vok_status check(const vok_in_buffer* in, const vok_out_buffer* out, int finish) {
    if (error != VOK_OK) return error;
    if (in == nullptr || out == nullptr || in->pos > in->size || out->pos > out->size ||
        (in->src == nullptr && in->size > 0) || (out->dst == nullptr && out->size > 0))
      return fail(VOK_ERROR_PARAMETER);
    // Once the input has ended it can gain no bytes.
    if (finishing && (finish == 0 || in->size - in->pos != finish_left))
      return fail(VOK_ERROR_SEQUENCE);
    started = true;
    return VOK_OK;
  }

  vok_status after(vok_status status, const vok_in_buffer* in, int finish) {
    if (status < 0) return fail(status);
    if (finish != 0) {
      finishing = true;
      finish_left = in->size - in->pos;
    }
    return status;
  }

  // A setting is taken before the first call.
  vok_status before_start() {
    if (error != VOK_OK) return error;
    return started ? fail(VOK_ERROR_SEQUENCE) : VOK_OK;
  }

  vok_status set_threads(int count) {
    if (error != VOK_OK) return error;
    if (count < 0) return fail(VOK_ERROR_PARAMETER);
    const vok_status status = before_start();
    if (status == VOK_OK) threads = count;
    return status;
  }

  // The threads to run with, chosen once at the first call: the count set,
  // or for 0 the measured `default_count`, on a machine with that many cores.
  int choose_threads(int default_count) {
    if (threads == 0) {
      const auto cores = static_cast<int>(std::thread::hardware_concurrency());
      threads = cores > 0 ? std::min(default_count, cores) : default_count;
    }
    return threads;
  }
};

// The thread counts that 0 chooses: the fewest that give at least 95% of
// the best speed (bench/threads.py). The coder, one serial chain, is the
// bottleneck: two workers transform blocks as fast as it codes them, and
// one inverts blocks faster than it decodes them.
constexpr int kCompressThreads = 3;
constexpr int kDecompressThreads = 2;

template <class Engine, class Call>
vok_status run(Engine& engine, Call call) {
  try {
    return call(engine);
  } catch (...) {  // std::bad_alloc, the one exception the engine lets out
    return VOK_ERROR_MEMORY;
  }
}

}  // namespace

// With more than one thread the work goes to a pipeline of threads; with
// one it all runs inside the calls.
struct vok_compressor {
  explicit vok_compressor(int32_t block_size) : engine(block_size), block_size(block_size) {}

  vok_status compress(vok_in_buffer& in, vok_out_buffer& out, bool finish) {
    if (!parallel && guard.choose_threads(kCompressThreads) > 1)
      parallel = std::make_unique<ParallelCompressor>(block_size, guard.threads - 1);
    return parallel ? parallel->compress(in, out, finish) : engine.compress(in, out, finish);
  }

  Compressor engine;
  Guard guard;
  const int32_t block_size;
  std::unique_ptr<ParallelCompressor> parallel;
};

struct vok_decompressor {
  vok_status decompress(vok_in_buffer& in, vok_out_buffer& out, bool finish) {
    if (!parallel && guard.choose_threads(kDecompressThreads) > 1)
      parallel = std::make_unique<ParallelDecompressor>(guard.threads - 1, concatenated);
    return parallel ? parallel->decompress(in, out, finish) : engine.decompress(in, out, finish);
  }

  Decompressor engine;
  Guard guard;
  bool concatenated = false;
  bool ended = false;
  std::unique_ptr<ParallelDecompressor> parallel;
};

vok_status vok_compressor_create(vok_compressor** compressor, int32_t block_size) {
  if (compressor == nullptr) return VOK_ERROR_PARAMETER;
  *compressor = nullptr;
  if (block_size < 1) return VOK_ERROR_PARAMETER;
  try {
    *compressor = new vok_compressor(block_size);
  } catch (...) {
    return VOK_ERROR_MEMORY;
  }
  return VOK_OK;
}

vok_status vok_compressor_set_threads(vok_compressor* compressor, int threads) {
  if (compressor == nullptr) return VOK_ERROR_PARAMETER;
  return compressor->guard.set_threads(threads);
}

vok_status vok_compress(vok_compressor* compressor, vok_in_buffer* in, vok_out_buffer* out,
                        int finish) {
  if (compressor == nullptr) return VOK_ERROR_PARAMETER;
  Guard& guard = compressor->guard;
  const vok_status checked = guard.check(in, out, finish);
  if (checked != VOK_OK) return checked;
  const vok_status status =
      run(*compressor, [&](vok_compressor& c) { return c.compress(*in, *out, finish != 0); });
  return guard.after(status, in, finish);
}

vok_status vok_compressor_wait(vok_compressor* compressor) {
  if (compressor == nullptr) return VOK_ERROR_PARAMETER;
  Guard& guard = compressor->guard;
  if (guard.error != VOK_OK || !compressor->parallel) return guard.error;
  const vok_status status = compressor->parallel->wait();
  return status < 0 ? guard.fail(status) : VOK_OK;
}

void vok_compressor_free(vok_compressor* compressor) { delete compressor; }

vok_status vok_decompressor_create(vok_decompressor** decompressor) {
  if (decompressor == nullptr) return VOK_ERROR_PARAMETER;
  *decompressor = nullptr;
  try {
    *decompressor = new vok_decompressor();
  } catch (...) {
    return VOK_ERROR_MEMORY;
  }
  return VOK_OK;
}

vok_status vok_decompressor_set_threads(vok_decompressor* decompressor, int threads) {
  if (decompressor == nullptr) return VOK_ERROR_PARAMETER;
  return decompressor->guard.set_threads(threads);
}

vok_status vok_decompressor_set_concatenated(vok_decompressor* decompressor, int on) {
  if (decompressor == nullptr) return VOK_ERROR_PARAMETER;
  const vok_status status = decompressor->guard.before_start();
  if (status != VOK_OK) return status;
  decompressor->concatenated = on != 0;
  decompressor->engine.set_concatenated(on != 0);
  return VOK_OK;
}

vok_status vok_decompress(vok_decompressor* decompressor, vok_in_buffer* in, vok_out_buffer* out,
                          int finish) {
  if (decompressor == nullptr) return VOK_ERROR_PARAMETER;
  Guard& guard = decompressor->guard;
  if (guard.error == VOK_OK && decompressor->ended) {
    // Bytes after the end of the stream are never read.
    if (in == nullptr || out == nullptr) return guard.fail(VOK_ERROR_PARAMETER);
    return VOK_STREAM_END;
  }
  const vok_status checked = guard.check(in, out, finish);
  if (checked != VOK_OK) return checked;
  const vok_status status = run(
      *decompressor, [&](vok_decompressor& d) { return d.decompress(*in, *out, finish != 0); });
  if (status == VOK_STREAM_END) decompressor->ended = true;
  return guard.after(status, in, finish);
}

vok_status vok_decompressor_wait(vok_decompressor* decompressor) {
  if (decompressor == nullptr) return VOK_ERROR_PARAMETER;
  Guard& guard = decompressor->guard;
  if (guard.error != VOK_OK || !decompressor->parallel) return guard.error;
  const vok_status status = decompressor->parallel->wait();
  return status < 0 ? guard.fail(status) : VOK_OK;
}

void vok_decompressor_free(vok_decompressor* decompressor) { delete decompressor; }
