/* A plain C program written against the older interface, using the
 * installed library: encodes a flat image and decodes it again. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <whorlkit/compat.h>

int main(void) {
  enum { W = 80, H = 70 };
  unsigned char raster[W * H];
  memset(raster, 90, sizeof raster);
  unsigned char *stream = NULL, *pixels = NULL;
  int length = 0, width = 0, height = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
  if (wsq_encode_1(&stream, &length, raster, W, H, 8, 0.75f, 500, NULL) != 0) return 1;
  if (wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, &encoder, &software, stream, length) != 0)
    return 2;
  const int ok = width == W && height == H && pixels[0] == 90 && ppi == 500;
  free(stream);
  free(pixels);
  printf("%s\n", ok ? "whorlkit ok" : "whorlkit wrong");
  return ok ? 0 : 3;
}
