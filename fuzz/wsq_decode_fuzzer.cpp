// Decodes arbitrary bytes as a WSQ stream. Streams whose frame header asks
// for more than 4 megapixels are skipped: they are valid (missing data
// decodes as zeros) but only measure the allocator.
#include <cstdint>
#include <cstdlib>

#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace {

bool frame_too_large(const uint8_t *data, size_t size) {
  for (size_t i = 0; i + 10 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xA2) {
      const long height = (data[i + 6] << 8) | data[i + 7];
      const long width = (data[i + 8] << 8) | data[i + 9];
      if (width * height > 4L * 1024 * 1024) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || frame_too_large(data, size)) return 0;
  unsigned char *pixels = nullptr;
  int width = 0, height = 0, ppi = 0;
  char *comment = nullptr;
  if (wsq_decode_stream(data, static_cast<int>(size), &pixels, &width, &height, &ppi, &comment) == 1) {
    // Touch every pixel so that a short buffer shows up under ASan.
    unsigned sum = 0;
    for (long i = 0; i < static_cast<long>(width) * height; ++i) sum += pixels[i];
    (void)sum;
  }
  std::free(pixels);
  std::free(comment);
  return 0;
}
