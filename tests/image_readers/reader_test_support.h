// Helpers of the record reader tests: fixture files, reference PPM pictures
// and little-endian and big-endian byte builders for hand-made files.
#pragma once

#include <cstdint>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "image_record_support.h"
#include "whorlkit/compat/image.h"

namespace reader_tests {

inline std::string fixture_path(const std::string &name) { return std::string(READER_FIXTURE_DIR) + "/" + name; }

using whorlview::testsupport::read_file;
using whorlview::testsupport::Record;
using whorlview::testsupport::Rgb;
using whorlview::testsupport::shown;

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
