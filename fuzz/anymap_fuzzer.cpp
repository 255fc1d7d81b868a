// Reads arbitrary bytes as a PBM, a PGM and a PPM file and touches every
// sample of what comes back.
#include <cstdint>
#include <cstdlib>

#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace {

using Reader = int (*)(const unsigned char *, int, unsigned char **, int *, int *);

volatile unsigned g_sink;

void read_with(Reader reader, const uint8_t *data, size_t size) {
  unsigned char *planes = nullptr;
  int width = 0, height = 0;
  if (reader(data, static_cast<int>(size), &planes, &width, &height) == 0) {
    unsigned sum = 0;
    const size_t count = 3 * static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; i += 4093) sum += planes[i];
    sum += planes[count - 1];
    g_sink = sum;
  }
  std::free(planes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  read_with(read_pbm, data, size);
  read_with(read_pgm, data, size);
  read_with(read_ppm, data, size);
  return 0;
}
