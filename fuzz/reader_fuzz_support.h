// Shared by the record reader fuzz targets: runs one memory reader on the
// input and, when it succeeds, converts the record to RGB and touches every
// pixel, so that a record whose buffers do not match its fields shows up
// under ASan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "whorlkit/compat/image.h"

namespace reader_fuzz {

// Pictures of more than this many pixels are skipped: they are refused or
// read correctly like small ones, and only measure the allocator.
inline constexpr uint64_t kMaxFuzzPixels = 4u << 20;

inline void read_and_touch(int (*reader)(std::span<const uint8_t>, ImageRecord *), const uint8_t *data,
                           size_t size) {
  ImageRecord record;
  init_image(&record);
  if (reader(std::span(data, size), &record) == NoError) {
    ImageRecord rgb;
    init_image(&rgb);
    if (convert_to_rgb(&rgb, &record) == NoError) {
      unsigned sum = 0;
      for (uint64_t i = 0; i < uint64_t{rgb.scan_width} * rgb.height; ++i) sum += rgb.pixels[i];
      (void)sum;
    }
    free_image(&rgb);
  }
  free_image(&record);
}

inline uint64_t le16(const uint8_t *p) { return uint64_t{p[0]} | uint64_t{p[1]} << 8; }
inline uint64_t be16(const uint8_t *p) { return uint64_t{p[0]} << 8 | p[1]; }
inline uint64_t be32(const uint8_t *p) { return be16(p) << 16 | be16(p + 2); }

}  // namespace reader_fuzz
