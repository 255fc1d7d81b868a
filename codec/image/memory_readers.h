// Memory entry points of the record readers and writers: the same readers as read_tga,
// read_sgi_rgb, read_pcx, read_psd, read_iff, read_cel and read_gif, over
// bytes already in memory (the path readers read the whole file and call
// them; tests, fuzzers and benchmarks call them directly). Each returns an
// ImageLibError code, stores it as the last error and leaves the record
// empty on failure. A picture of more than max_pixels pixels is refused with
// kPixelLimitExceeded before it is allocated.
#ifndef WHORLKIT_IMAGE_MEMORY_READERS_H
#define WHORLKIT_IMAGE_MEMORY_READERS_H

#include <cstdint>
#include <span>
#include <string_view>

#include "image/file_io.h"
#include "image/reader_support.h"
#include "whorlkit/compat/image.h"

namespace whorlkit::image {

int read_tga_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_tga_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_tga_memory(bytes, image, kNoPixelLimit);
}
int read_sgi_rgb_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_sgi_rgb_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_sgi_rgb_memory(bytes, image, kNoPixelLimit);
}
int read_pcx_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_pcx_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_pcx_memory(bytes, image, kNoPixelLimit);
}
int read_psd_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_psd_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_psd_memory(bytes, image, kNoPixelLimit);
}
int read_iff_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_iff_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_iff_memory(bytes, image, kNoPixelLimit);
}
int read_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_cel_memory(bytes, image, kNoPixelLimit);
}
int read_animator_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_animator_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_animator_cel_memory(bytes, image, kNoPixelLimit);
}
int read_flic_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_flic_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_flic_memory(bytes, image, kNoPixelLimit);
}
int read_gif_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels);
inline int read_gif_memory(std::span<const uint8_t> bytes, ImageRecord *image) {
  return read_gif_memory(bytes, image, kNoPixelLimit);
}

// The bodies of write_tga and write_sgi_rgb: a checked 24- or 32-bit record
// (check_record_for_16bit_writer) written to any sink; `name` is the SGI
// image name. Return an ImageLibError code, stored as the last error.
int write_tga_record(ByteSink &out, const ImageRecord &image);
int write_sgi_rgb_record(ByteSink &out, const ImageRecord &image, std::string_view name);

}  // namespace whorlkit::image

#endif
