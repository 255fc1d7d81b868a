// Decodes arbitrary bytes as a JP2 file (when they start with its signature
// box) or as a bare code stream. Streams whose SIZ declares more than 4
// megapixels are skipped: the reader accepts them (up to its 1 GiB limit)
// and decoding them only measures OpenJPEG's speed on empty data.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace {

uint32_t be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool picture_too_large(const uint8_t *data, size_t size) {
  for (size_t i = 0; i + 22 < size; ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0x51) {
      const uint64_t x = be32(data + i + 6), y = be32(data + i + 10);
      const uint64_t x0 = be32(data + i + 14), y0 = be32(data + i + 18);
      if (x > x0 && y > y0 && (x - x0) * (y - y0) > 4u * 1024 * 1024) return true;
    }
  }
  return false;
}

volatile unsigned g_sink;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20) || picture_too_large(data, size)) return 0;
  static const uint8_t kSignature[] = {0, 0, 0, 12, 'j', 'P', ' ', ' '};
  const bool jp2 = size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
  unsigned char *planes = nullptr;
  int width = 0, height = 0;
  if (read_jpeg2000(data, static_cast<int>(size), &planes, &width, &height, jp2 ? "jp2" : "jpc") == 0) {
    const size_t count = 3 * static_cast<size_t>(width) * height;
    g_sink = planes[0] + planes[count - 1];
  }
  std::free(planes);
  return 0;
}
