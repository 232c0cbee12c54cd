/* SPDX-License-Identifier: MIT */
/* Compresses standard input to standard output, or with -d restores it. */
#include <stdio.h>
#include <string.h>
#include <vok.h>

/* Runs standard input through a single context, a 64 KiB piece at a time, until a call returns
   something other than VOK_OK. */
int main(int argc, char** argv) {
  static char input[1 << 16], output[1 << 16];
  int restore = argc > 1 && strcmp(argv[1], "-d") == 0;
  vok_compressor* c = NULL;
  vok_decompressor* d = NULL;
  vok_status s = restore ? vok_decompressor_create(&d)
                         : vok_compressor_create(&c, VOK_DEFAULT_BLOCK_SIZE);
  vok_in_buffer in = {input, 0, 0};
  int at_end = 0;
  while (s == VOK_OK) {
    if (in.pos == in.size && !at_end) { /* all taken: the next piece */
      in.size = fread(input, 1, sizeof input, stdin);
      in.pos = 0;
      /* fread comes up short on an error as well as at the end, so either sets at_end; ferror
         below then tells the two apart. */
      at_end = feof(stdin) || ferror(stdin);
    }
    vok_out_buffer out = {output, sizeof output, 0};
    s = restore ? vok_decompress(d, &in, &out, at_end) : vok_compress(c, &in, &out, at_end);
    if (fwrite(output, 1, out.pos, stdout) != out.pos) break;
  }
  vok_compressor_free(c);
  vok_decompressor_free(d);
  /* Stream errors are checked before s, since a short write leaves the loop with s still VOK_OK. */
  if (ferror(stdin) || fflush(stdout) != 0 || ferror(stdout)) {
    perror("example");
    return 1;
  }
  if (s != VOK_STREAM_END) {
    fprintf(stderr, "example: %s\n", vok_status_message(s));
    return 1;
  }
  return 0;
}
