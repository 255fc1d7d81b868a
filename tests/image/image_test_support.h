// Helpers of the image tests: planar buffers made from records, temporary
// files and the fixture pattern.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_record_support.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace image_test {

using Bytes = std::vector<unsigned char>;

using whorlview::testsupport::read_file;
using whorlview::testsupport::Record;

// A buffer the coders hand out with malloc.
struct Malloced {
  unsigned char *bytes = nullptr;
  int length = 0;
  ~Malloced() { std::free(bytes); }
  Bytes vector() const { return Bytes(bytes, bytes + length); }
};

// The 7 x 5 picture of the committed fixtures (see fixtures/make_fixtures.sh).
constexpr int kPatternWidth = 7;
constexpr int kPatternHeight = 5;
inline void pattern_pixel(int x, int y, unsigned char rgb[3]) {
  rgb[0] = static_cast<unsigned char>((x * 37 + y * 11) & 255);
  rgb[1] = static_cast<unsigned char>((x * 5 + y * 53 + 100) & 255);
  rgb[2] = static_cast<unsigned char>((x * x * 3 + y * 7) & 255);
}

// Planar buffer (red, green, blue planes, rows from the top) of a picture.
template <typename Pixel>
Bytes planes_of(int width, int height, Pixel pixel) {
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  Bytes planes(3 * plane);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char rgb[3];
      pixel(x, y, rgb);
      for (int c = 0; c < 3; ++c) planes[c * plane + static_cast<std::size_t>(y) * width + x] = rgb[c];
    }
  }
  return planes;
}

inline Bytes pattern_planes() { return planes_of(kPatternWidth, kPatternHeight, pattern_pixel); }

// The planes of a record: converted to 24/32 bits, rows from the top.
inline Bytes planes_of_record(const ImageRecord &record) {
  const whorlview::testsupport::Rgb rgb = whorlview::testsupport::shown(record);
  const std::size_t plane = std::size_t{rgb.width} * rgb.height;
  Bytes planes(3 * plane);
  for (std::size_t i = 0; i < plane; ++i) {
    for (std::size_t c = 0; c < 3; ++c) planes[c * plane + i] = rgb.pixels[3 * i + c];
  }
  return planes;
}

inline void write_file(const std::filesystem::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path fixture(const std::string &name) {
  return std::filesystem::path(WHORLVIEW_IMAGE_FIXTURES) / name;
}

// A fresh directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "whorlkit-image-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::filesystem::path operator/(const std::string &name) const { return path_ / name; }
  const std::filesystem::path &path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Little- and big-endian field writers for hand-made headers.
inline void put16le(Bytes &b, std::size_t at, unsigned v) {
  b[at] = static_cast<unsigned char>(v & 0xFF);
  b[at + 1] = static_cast<unsigned char>(v >> 8);
}
inline void put16be(Bytes &b, std::size_t at, unsigned v) {
  b[at] = static_cast<unsigned char>(v >> 8);
  b[at + 1] = static_cast<unsigned char>(v & 0xFF);
}
inline void put32be(Bytes &b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace image_test
