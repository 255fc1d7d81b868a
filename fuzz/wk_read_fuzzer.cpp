// Reads arbitrary bytes through the format registry, the format found by
// content, once refusing and once completing cut pictures, and touches every
// row of what comes back.
#include <cstdint>

#include "whorlkit.h"

namespace {

// Pictures beyond this are refused by the limit: they only measure the allocator.
constexpr uint64_t kMaxFuzzPixels = 4u << 20;

volatile unsigned g_sink;

void read_and_touch(const uint8_t *data, size_t size, int allow_truncated) {
  wk_read_options options{};
  options.limits.max_pixels = kMaxFuzzPixels;
  options.allow_truncated = allow_truncated;
  wk_image image{};
  int truncated = 0;
  if (wk_read_memory(data, size, nullptr, &options, &image, &truncated) == WK_OK) {
    unsigned sum = 0;
    const size_t row = static_cast<size_t>(image.width) * image.channels;
    for (int y = 0; y < image.height; ++y) {
      const uint8_t *pixels = image.pixels + static_cast<size_t>(y) * image.stride;
      sum += pixels[0] + pixels[row - 1];
    }
    if (image.comment != nullptr) sum += static_cast<unsigned char>(image.comment[0]);
    g_sink = sum + static_cast<unsigned>(truncated);
  }
  wk_image_free(&image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  read_and_touch(data, size, 0);
  read_and_touch(data, size, 1);
  return 0;
}
