// Decodes arbitrary bytes as a WSQ stream at a reduced resolution. The first
// byte chooses the level (1 to 5) and, by its top bit, whether a stream that
// ends early is decoded; the rest is the stream. The reduced picture is held
// to 4 megapixels by the decode's own limit.
#include <cstdint>
#include <vector>

#include "whorlkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const int level = data[0] % WK_WSQ_MAX_REDUCTION + 1;
  wk_wsq_decode_options options{};
  options.allow_truncated = (data[0] & 0x80) != 0;
  options.limits.max_pixels = 4u << 20;
  const uint8_t *stream = data + 1;
  const size_t length = size - 1;
  wk_wsq_header header{};
  int width = 0, height = 0;
  if (wk_wsq_read_header(stream, length, &header) != WK_OK ||
      wk_wsq_reduced_size(header.width, header.height, level, &width, &height) != WK_OK ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > options.limits.max_pixels)
    return 0;
  // Rows with a gap after each, so a write past a row shows up under ASan as
  // a changed gap byte, and the last row ends at the buffer's end.
  const size_t stride = static_cast<size_t>(width) + 3;
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(height - 1) + static_cast<size_t>(width), 0xA5);
  int truncated = 0;
  if (wk_wsq_decode_reduced(stream, length, &options, level, pixels.data(), pixels.size(), stride, nullptr,
                            &truncated) == WK_OK) {
    for (int row = 0; row + 1 < height; ++row)
      for (size_t gap = static_cast<size_t>(width); gap < stride; ++gap)
        if (pixels[static_cast<size_t>(row) * stride + gap] != 0xA5) __builtin_trap();
  }
  return 0;
}
