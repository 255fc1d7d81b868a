// Memory entry points of the record readers: the same readers as read_tga,
// read_sgi_rgb, read_pcx, read_psd, read_iff, read_cel and read_gif, over
// bytes already in memory (the path readers read the whole file and call
// them; tests, fuzzers and benchmarks call them directly). Each returns an
// ImageLibError code, stores it as the last error and leaves the record
// empty on failure.
#ifndef WHORLKIT_IMAGE_MEMORY_READERS_H
#define WHORLKIT_IMAGE_MEMORY_READERS_H

#include <cstdint>
#include <span>

#include "whorlkit/image.h"

namespace whorlkit::image {

int read_tga_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_sgi_rgb_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_pcx_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_psd_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_iff_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_animator_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_flic_memory(std::span<const uint8_t> bytes, ImageRecord *image);
int read_gif_memory(std::span<const uint8_t> bytes, ImageRecord *image);

}  // namespace whorlkit::image

#endif
