// Helpers of the record reader tests: fixture files, the pixels a record
// shows (through the library's own conversion), and little-endian and
// big-endian byte builders for hand-made files.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "whorlkit/image.h"

namespace reader_tests {

inline std::string fixture_path(const std::string &name) { return std::string(READER_FIXTURE_DIR) + "/" + name; }

inline std::vector<uint8_t> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An RGB picture, rows from the top, three bytes a pixel.
struct Rgb {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  bool operator==(const Rgb &) const = default;
};

// Binary PPM with maxval 255, as the reference tools write it.
inline Rgb read_ppm(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned maxval = 0;
  Rgb rgb;
  in >> magic >> rgb.width >> rgb.height >> maxval;
  in.get();
  rgb.pixels.resize(size_t{rgb.width} * rgb.height * 3);
  in.read(reinterpret_cast<char *>(rgb.pixels.data()), static_cast<std::streamsize>(rgb.pixels.size()));
  return rgb;
}

// What the record shows: convert_to_rgb, then rows from the top, red first.
inline Rgb shown(const ImageRecord &record) {
  ImageRecord converted;
  init_image(&converted);
  Rgb rgb;
  if (convert_to_rgb(&converted, &record) != NoError) return rgb;
  rgb.width = converted.width;
  rgb.height = converted.height;
  const unsigned step = converted.bits_per_pixel / 8u;
  for (uint32_t y = 0; y < converted.height; ++y) {
    const uint8_t *row = converted.pixels + size_t{converted.height - 1 - y} * converted.scan_width;
    for (uint32_t x = 0; x < converted.width; ++x) {
      rgb.pixels.insert(rgb.pixels.end(), {row[x * step + 2], row[x * step + 1], row[x * step]});
    }
  }
  free_image(&converted);
  return rgb;
}

// A record freed on scope exit.
struct Record {
  ImageRecord image;
  Record() { init_image(&image); }
  ~Record() { free_image(&image); }
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  ImageRecord *operator->() { return &image; }
  ImageRecord *get() { return &image; }
};

// Byte builder for hand-made files.
struct Bytes {
  std::vector<uint8_t> data;
  Bytes &u8(unsigned v) {
    data.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes &le16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes &le32(uint32_t v) { return le16(v & 0xFFFF).le16(v >> 16); }
  Bytes &be16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
  Bytes &be32(uint32_t v) { return be16(v >> 16).be16(v & 0xFFFF); }
  Bytes &text(const char *s) {
    while (*s) u8(static_cast<uint8_t>(*s++));
    return *this;
  }
  Bytes &fill(size_t count, unsigned v = 0) {
    data.insert(data.end(), count, static_cast<uint8_t>(v));
    return *this;
  }
  Bytes &append(std::span<const uint8_t> more) {
    data.insert(data.end(), more.begin(), more.end());
    return *this;
  }
  size_t size() const { return data.size(); }
};

}  // namespace reader_tests
