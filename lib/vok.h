/* SPDX-License-Identifier: MIT */
/*
 * libvok: the VOK compressor's engine, as a streaming C API.
 *
 * A compressed stream is the 4-byte signature "VOKb", then one arithmetic-
 * coded stream of blocks (each Burrows-Wheeler transformed and coded by an
 * adaptive context model), ended by an end marker and the coder's tail. The
 * same input and block size always give the same bytes, however the input
 * is cut into pieces and however many threads do the work.
 *
 * Both directions work in push style, as zstd's streaming functions do:
 * the caller hands in what input it has (a vok_in_buffer) and room for
 * output (a vok_out_buffer); a call takes what input it can, writes what
 * output is ready, moves both buffers' `pos` forward and returns. Pieces
 * of any size work, one byte included. The library never does I/O, never
 * calls back into the caller and keeps no state outside its contexts:
 * contexts in different threads are independent.
 *
 * Every call returns a vok_status: VOK_OK (0) or VOK_STREAM_END (1) on
 * success, a negative VOK_ERROR_... on failure. An error is sticky: every
 * later call on the same context returns it again and does nothing, except
 * the _free call. A context may be freed at any point; nothing leaks.
 */
#ifndef VOK_H
#define VOK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library is built with hidden symbols but for these declarations. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

#define VOK_VERSION_MAJOR 0
#define VOK_VERSION_MINOR 15
#define VOK_VERSION_PATCH 0
/* The release as the package gives it: "~beta" sorts before the release. */
#define VOK_VERSION_STRING "0.15~beta"
/* MAJOR * 10000 + MINOR * 100 + PATCH, for compile-time checks. */
#define VOK_VERSION_NUMBER \
  (VOK_VERSION_MAJOR * 10000 + VOK_VERSION_MINOR * 100 + VOK_VERSION_PATCH)

/* The version of the library actually linked, which may be newer than the
 * header the caller was compiled with. */
unsigned vok_version_number(void);
const char* vok_version_string(void);

/* The default block size, 20 MiB; blocks may be 1 .. INT32_MAX bytes. */
#define VOK_DEFAULT_BLOCK_SIZE (20 * 1024 * 1024)

typedef enum vok_status {
  VOK_OK = 0,                /* progress made, or none possible yet: call again */
  VOK_STREAM_END = 1,        /* the stream is complete and all its output taken */
  VOK_ERROR_CORRUPTED = -1,  /* the compressed stream is damaged or cut short */
  VOK_ERROR_FORMAT = -2,     /* the input does not begin with the VOK signature */
  VOK_ERROR_MEMORY = -3,     /* an allocation failed */
  VOK_ERROR_PARAMETER = -4,  /* a null pointer, or a value out of range */
  VOK_ERROR_SEQUENCE = -5,   /* a call out of order, such as input after finishing */
  VOK_ERROR_THREAD = -6      /* a worker thread could not be started */
} vok_status;

/* The status's stable name ("VOK_ERROR_CORRUPTED") and its one-line
 * message without a line end ("File corrupted"). Any int is accepted: one
 * that is no status gives "VOK_UNKNOWN_STATUS" and "Unknown status". */
const char* vok_status_name(int status);
const char* vok_status_message(int status);

/* Input for a call: `size` bytes at `src`, of which the library has taken
 * those before `pos`. The library moves `pos` on; the caller may refill the
 * buffer once pos == size. */
typedef struct vok_in_buffer {
  const void* src;
  size_t size;
  size_t pos;
} vok_in_buffer;

/* Room for output: `size` bytes at `dst`, of which those before `pos` are
 * written. The library moves `pos` on; the caller takes what is before it
 * and may then set pos back to 0. */
typedef struct vok_out_buffer {
  void* dst;
  size_t size;
  size_t pos;
} vok_out_buffer;

/* ---- Compression ------------------------------------------------------ */

typedef struct vok_compressor vok_compressor;

/* Creates a compressor for blocks of at most `block_size` bytes (1 ..
 * INT32_MAX; VOK_DEFAULT_BLOCK_SIZE is the program's default) and stores
 * it in *compressor (null on failure).
 *
 * Memory: about 5 bytes per byte of the first block, which is the whole
 * input when it is shorter than block_size, even when its length is not
 * known in advance; more with threads (see vok_compressor_set_threads). */
vok_status vok_compressor_create(vok_compressor** compressor, int32_t block_size);

/* Sets how many threads the compressor may use, before the first call to
 * vok_compress: 1 (the default) does all the work inside vok_compress; N >
 * 1 starts N threads at the first call, one coding the blocks in order and
 * N - 1 transforming the blocks after it; 0 chooses a count from the
 * machine (3, or fewer cores). The bytes do not change.
 *
 * Memory with N > 1: about (5 x (N - 1) + 2) bytes per byte of the block
 * size, 12 for the count 0 chooses, plus a few MiB; an input shorter than
 * the block size still takes about 5 bytes per byte of its own length.
 * Returns VOK_ERROR_PARAMETER for a negative count and VOK_ERROR_SEQUENCE
 * after the first call; a thread that cannot be started makes the call
 * that needed it return VOK_ERROR_THREAD. */
vok_status vok_compressor_set_threads(vok_compressor* compressor, int threads);

/* Compresses: takes input from `in` and writes compressed bytes to `out`.
 * Pass finish = 0 while more input may follow, and finish = 1 once `in`
 * holds the last of it (the last piece may be empty); after that, `in` may
 * gain no more bytes.
 *
 * Returns VOK_OK while there is more to do: call again, with more input
 * (finish = 0) or more room (out full). With finish = 1 it returns
 * VOK_STREAM_END once the whole stream is written; later calls return
 * VOK_STREAM_END again and write nothing.
 *
 * With threads, a call returns VOK_OK without progress when it must wait
 * for a worker; vok_compressor_wait then blocks until it need not. A loop:
 *
 *   vok_status s;
 *   do {
 *     if (in.pos == in.size && !at_end) { refill in; at_end = input ended; }
 *     s = vok_compress(c, &in, &out, at_end);
 *     if (out.pos > 0) { write out.pos bytes of out.dst; out.pos = 0; }
 *     else if (s == VOK_OK && (at_end || in.pos < in.size)) vok_compressor_wait(c);
 *   } while (s == VOK_OK);
 */
vok_status vok_compress(vok_compressor* compressor, vok_in_buffer* in, vok_out_buffer* out,
                        int finish);

/* Blocks until a call to vok_compress can make progress (at once without
 * threads). Returns the compressor's status: VOK_OK, or its error. */
vok_status vok_compressor_wait(vok_compressor* compressor);

/* Stops any workers and releases everything; null is accepted. */
void vok_compressor_free(vok_compressor* compressor);

/* ---- Decompression ---------------------------------------------------- */

typedef struct vok_decompressor vok_decompressor;

/* Creates a decompressor and stores it in *decompressor (null on failure).
 * Memory: about 5 bytes per byte of the stream's first block, plus a little. */
vok_status vok_decompressor_create(vok_decompressor** decompressor);

/* Sets how many threads the decompressor may use, before the first call to
 * vok_decompress: 1 (the default) does all the work inside vok_decompress;
 * N > 1 starts N threads at the first call, one decoding the blocks in
 * order and N - 1 inverting the blocks it has decoded, while the calls
 * hand over the restored bytes; 0 chooses from the machine (2, or 1 on a
 * machine of one core).
 *
 * Memory with N > 1: about (5 x (N - 1) + 1) bytes per byte of the first
 * block's length, 6 for the count 0 chooses (5 for a stream of one block),
 * plus a few MiB. */
vok_status vok_decompressor_set_threads(vok_decompressor* decompressor, int threads);

/* Sets, before the first call to vok_decompress, whether the decompressor
 * restores every stream of a concatenation (on != 0), as streams written
 * one after another into one file: off (0, the default), bytes after the
 * end of the first stream are ignored. On, after the end of each stream:
 *   - the end of the input ends the run: VOK_STREAM_END;
 *   - bytes that begin with the signature are the next stream, restored
 *     from a fresh state as a stream of its own and its bytes appended;
 *     damage in it is an error as in the first;
 *   - anything else (a partial signature at the end included) is ignored,
 *     as after a single stream: VOK_STREAM_END.
 * So the end of a stream is known only from the bytes after it: until they
 * come, or the call says finish = 1, vok_decompress returns VOK_OK. Memory
 * follows the longest first block among the streams. Returns
 * VOK_ERROR_SEQUENCE after the first call. */
vok_status vok_decompressor_set_concatenated(vok_decompressor* decompressor, int on);

/* Decompresses: takes compressed bytes from `in` and writes the restored
 * bytes to `out`. Pass finish = 1 once `in` holds the last of the
 * compressed input: a stream that ends before its end marker is then
 * VOK_ERROR_CORRUPTED (without finish, the call waits for more input).
 *
 * Returns VOK_OK while there is more to do, VOK_STREAM_END once the end
 * marker is decoded and every restored byte written to `out`. Bytes after
 * the end of the stream are ignored, as the vok program ignores them,
 * unless the decompressor is concatenated (see above).
 *
 * Restored bytes are delivered a whole block at a time: when a block turns
 * out to be damaged, the bytes of the blocks before it have been written
 * and none of its own. With threads, wait with vok_decompressor_wait as
 * with vok_compressor_wait. */
vok_status vok_decompress(vok_decompressor* decompressor, vok_in_buffer* in,
                          vok_out_buffer* out, int finish);

/* Blocks until a call to vok_decompress can make progress (at once without
 * threads). Returns the decompressor's status: VOK_OK, or its error. */
vok_status vok_decompressor_wait(vok_decompressor* decompressor);

/* Stops any workers and releases everything; null is accepted. */
void vok_decompressor_free(vok_decompressor* decompressor);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* VOK_H */
