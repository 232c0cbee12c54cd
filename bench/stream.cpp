/* SPDX-License-Identifier: MIT */
/* Streams standard input to standard output through the library, as a
 * caller in a pipe would, for timing the threads:
 *   stream [-d] [-j THREADS] [-b BLOCK_BYTES] [-p PIECE_BYTES] < in > out
 * -j 0 lets the library choose; the default is 1. Input is read, and
 * output taken, in pieces of PIECE_BYTES (default 1 MiB). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vok.h"

static void die(const char* what, int status) {
  fprintf(stderr, "stream: %s%s%s\n", what, status ? ": " : "",
          status ? vok_status_message(status) : "");
  exit(1);
}

static void write_all(const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(1, data, size);
    if (n <= 0) die("write failed", 0);
    data += n;
    size -= (size_t)n;
  }
}

int main(int argc, char** argv) {
  int decompress = 0, threads = 1, opt;
  long block = VOK_DEFAULT_BLOCK_SIZE, piece = 1 << 20;
  while ((opt = getopt(argc, argv, "dj:b:p:")) != -1) {
    if (opt == 'd') decompress = 1;
    else if (opt == 'j') threads = atoi(optarg);
    else if (opt == 'b') block = atol(optarg);
    else if (opt == 'p') piece = atol(optarg);
    else die("usage: stream [-d] [-j THREADS] [-b BLOCK_BYTES] [-p PIECE_BYTES]", 0);
  }
  unsigned char* in_data = (unsigned char*)malloc((size_t)piece);
  unsigned char* out_data = (unsigned char*)malloc((size_t)piece);
  if (in_data == NULL || out_data == NULL) die("out of memory", 0);

  vok_compressor* c = NULL;
  vok_decompressor* d = NULL;
  vok_status s = decompress ? vok_decompressor_create(&d) : vok_compressor_create(&c, (int32_t)block);
  if (s != VOK_OK) die("create", s);
  s = decompress ? vok_decompressor_set_threads(d, threads) : vok_compressor_set_threads(c, threads);
  if (s != VOK_OK) die("threads", s);

  vok_in_buffer in = {in_data, 0, 0};
  vok_out_buffer out = {out_data, (size_t)piece, 0};
  int at_end = 0;
  do {
    if (in.pos == in.size && !at_end) {
      const ssize_t n = read(0, in_data, (size_t)piece);
      if (n < 0) die("read failed", 0);
      in.size = (size_t)n;
      in.pos = 0;
      at_end = n == 0;
    }
    s = decompress ? vok_decompress(d, &in, &out, at_end) : vok_compress(c, &in, &out, at_end);
    if (out.pos > 0) {
      write_all(out_data, out.pos);
      out.pos = 0;
    } else if (s == VOK_OK && (at_end || in.pos < in.size)) {
      s = decompress ? vok_decompressor_wait(d) : vok_compressor_wait(c);
    }
  } while (s == VOK_OK);
  if (s != VOK_STREAM_END) die(decompress ? "decompress" : "compress", s);
  vok_compressor_free(c);
  vok_decompressor_free(d);
  free(in_data);
  free(out_data);
  return 0;
}
