// Helpers of the raster image tests: a record that frees itself, the pixels
// a record shows through the library's own conversion, and whole-file reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "whorlkit/compat/image.h"

namespace whorlview::testsupport {

// A record freed on scope exit.
struct Record {
  ImageRecord image;
  Record() { init_image(&image); }
  ~Record() { free_image(&image); }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  ImageRecord *get() { return &image; }
  ImageRecord *operator->() { return &image; }
};

// An RGB picture, rows from the top, three bytes a pixel, red first.
struct Rgb {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Rgb &) const = default;
};

// What the record shows: convert_to_rgb, then rows from the top, red first.
// Empty when the record cannot be converted.
inline Rgb shown(const ImageRecord &record) {
  Record converted;
  Rgb rgb;
  if (convert_to_rgb(converted.get(), &record) != NoError) return rgb;
  rgb.width = converted->width;
  rgb.height = converted->height;
  rgb.pixels.reserve(std::size_t{rgb.width} * rgb.height * 3);
  const unsigned step = converted->bits_per_pixel / 8u;
  for (uint32_t y = 0; y < rgb.height; ++y) {
    const uint8_t *row = converted->pixels + std::size_t{rgb.height - 1 - y} * converted->scan_width;
    for (uint32_t x = 0; x < rgb.width; ++x) {
      rgb.pixels.insert(rgb.pixels.end(), {row[x * step + 2], row[x * step + 1], row[x * step]});
    }
  }
  return rgb;
}

// The whole file; empty when it cannot be read.
inline std::vector<uint8_t> read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace whorlview::testsupport
