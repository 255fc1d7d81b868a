/* A C program using only wk.h: encodes a gray picture to WSQ, decodes it
 * into its own buffer, writes and reads back a PGM file. Exits non-zero on
 * the first failure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <whorlkit/wk.h>

static int check(int status, const char *what) {
  if (status != WK_OK) fprintf(stderr, "%s: %s\n", what, wk_status_message(status));
  return status == WK_OK;
}

int main(int argc, char **argv) {
  enum { W = 120, H = 100 };
  static uint8_t pixels[W * H];
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) pixels[y * W + x] = (uint8_t)((x * 7 + y * 3) ^ (x * y));

  uint8_t *stream = NULL;
  size_t size = 0;
  const wk_wsq_options options = {1.0, 500, "use_wk"};
  if (!check(wk_wsq_encode(pixels, W, H, W, &options, &stream, &size), "encode")) return 1;

  wk_wsq_header header;
  static uint8_t decoded[W * H];
  if (!check(wk_wsq_decode(stream, size, NULL, decoded, sizeof decoded, W, &header), "decode")) return 1;
  wk_free(stream);
  if (header.width != W || header.height != H || header.ppi != 500) return 2;

  const char *path = argc > 1 ? argv[1] : "use_wk.pgm";
  const wk_image image = {W, H, 1, W, decoded, -1, NULL};
  if (!check(wk_write_file(path, &image, NULL, NULL), "write")) return 1;
  wk_image back;
  memset(&back, 0, sizeof back);
  if (!check(wk_read_file(path, NULL, NULL, &back, NULL), "read")) return 1;
  const int same = back.width == W && back.height == H && back.channels == 1 &&
                   memcmp(back.pixels, decoded, W) == 0;
  wk_image_free(&back);
  return same ? 0 : 3;
}
