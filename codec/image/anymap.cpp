// Raw portable anymap files (PBM P4, PGM P5, PPM P6) to and from planar
// colour buffers. Headers follow the Netpbm rules: tokens separated by any
// white space, comments from '#' to the end of a line wherever white space
// may stand, one white-space byte after the last token, samples scaled from
// the maximum value to 0-255 and stored in two bytes when it exceeds 255.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "image/image_internal.h"
#include "whorlkit/image.h"

namespace {

using whorlkit::image::gray_of;
using whorlkit::image::image_size_acceptable;

struct AnymapHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t maxval = 1;
  std::size_t data_start = 0;
};

bool is_white_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips white space and comments, then reads one unsigned decimal token; the
// position is left on the byte after its last digit.
bool read_token(std::span<const unsigned char> bytes, std::size_t &position, std::uint64_t &value) {
  while (position < bytes.size()) {
    const unsigned char c = bytes[position];
    if (c == '#') {
      while (position < bytes.size() && bytes[position] != '\n' && bytes[position] != '\r') ++position;
    } else if (is_white_space(c)) {
      ++position;
    } else {
      break;
    }
  }
  if (position >= bytes.size() || bytes[position] < '0' || bytes[position] > '9') return false;
  value = 0;
  while (position < bytes.size() && bytes[position] >= '0' && bytes[position] <= '9') {
    value = value * 10 + (bytes[position] - '0');
    if (value > 0xFFFFFFFFu) return false;  // no image or maximum value is this large
    ++position;
  }
  return true;
}

// Parses "P<digit>", width, height and (for gray and colour maps) the maximum
// value; fails on anything the format does not allow.
bool parse_header(std::span<const unsigned char> bytes, char digit, bool has_maxval, AnymapHeader &header) {
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] != digit) return false;
  std::size_t position = 2;
  if (!read_token(bytes, position, header.width) || !read_token(bytes, position, header.height)) {
    return false;
  }
  if (has_maxval) {
    if (!read_token(bytes, position, header.maxval)) return false;
    if (header.maxval == 0 || header.maxval > 65535) return false;
  }
  // Exactly one white-space byte separates the header from the raster; a
  // file that ends right after the last token has no raster at all.
  if (position < bytes.size()) {
    if (!is_white_space(bytes[position])) return false;
    ++position;
  }
  header.data_start = position;
  return header.width > 0 && header.height > 0 &&
         image_size_acceptable(header.width, header.height, 3);
}

// Maps samples of 0..maxval onto 0..255, rounding to the nearest value;
// samples above maxval (invalid in the format) show full intensity.
class SampleScale {
 public:
  explicit SampleScale(std::uint64_t maxval) : maxval_(static_cast<std::uint32_t>(maxval)) {
    for (std::uint32_t v = 0; v < 256; ++v) byte_table_[v] = scale(v);
  }
  bool two_bytes() const { return maxval_ > 255; }
  unsigned char byte_sample(unsigned char v) const { return byte_table_[v]; }
  unsigned char scale(std::uint32_t v) const {
    if (v >= maxval_) return 255;
    return static_cast<unsigned char>((v * 255u + maxval_ / 2) / maxval_);
  }

 private:
  std::uint32_t maxval_;
  unsigned char byte_table_[256];
};

// Allocates the planes of a reader; on success the buffer found in the
// result slot is released and replaced.
unsigned char *replace_result(unsigned char **result, const AnymapHeader &header) {
  const std::size_t count = 3 * static_cast<std::size_t>(header.width * header.height);
  auto *planes = static_cast<unsigned char *>(std::calloc(count, 1));
  if (planes == nullptr) return nullptr;
  std::free(*result);
  *result = planes;
  return planes;
}

// Reads samples of the raster in file order; samples past the end of the
// file read as 0 (black).
class SampleReader {
 public:
  SampleReader(std::span<const unsigned char> data, const SampleScale &scale) : data_(data), scale_(scale) {}
  unsigned char next() {
    if (!scale_.two_bytes()) {
      return position_ < data_.size() ? scale_.byte_sample(data_[position_++]) : 0;
    }
    if (position_ + 2 > data_.size()) {
      position_ = data_.size();
      return 0;
    }
    const std::uint32_t v = (std::uint32_t{data_[position_]} << 8) | data_[position_ + 1];
    position_ += 2;
    return scale_.scale(v);
  }
  // The number of whole samples the data hold.
  std::size_t available() const { return (data_.size() - position_) / (scale_.two_bytes() ? 2 : 1); }

 private:
  std::span<const unsigned char> data_;
  const SampleScale &scale_;
  std::size_t position_ = 0;
};

int read_samples(const unsigned char *bytes, int length, unsigned char **result, int *width, int *height,
                 char digit, int channels) {
  if (bytes == nullptr || length < 0 || result == nullptr || width == nullptr || height == nullptr) return -1;
  const std::span<const unsigned char> input(bytes, static_cast<std::size_t>(length));
  AnymapHeader header;
  if (!parse_header(input, digit, true, header)) return -1;
  unsigned char *planes = replace_result(result, header);
  if (planes == nullptr) return -1;

  const std::size_t plane = static_cast<std::size_t>(header.width * header.height);
  const SampleScale scale(header.maxval);
  SampleReader samples(input.subspan(header.data_start), scale);
  // Only the pixels the file holds are read; the calloc'd rest stays black.
  const std::size_t pixels = std::min(plane, samples.available() / channels);
  if (channels == 1) {
    for (std::size_t i = 0; i < pixels; ++i) planes[i] = samples.next();
    std::memcpy(planes + plane, planes, pixels);
    std::memcpy(planes + 2 * plane, planes, pixels);
  } else {
    for (std::size_t i = 0; i < pixels; ++i) {
      planes[i] = samples.next();
      planes[plane + i] = samples.next();
      planes[2 * plane + i] = samples.next();
    }
  }
  *width = static_cast<int>(header.width);
  *height = static_cast<int>(header.height);
  return 0;
}

// Builds "P<digit>\n# Created by Tessarine Whorlkit\n<w> <h>\n" plus the
// maximum-value line of gray and colour maps.
std::string writer_header(char digit, int width, int height, bool with_maxval) {
  std::string header = std::string("P") + digit + "\n# Created by Tessarine Whorlkit\n" +
                       std::to_string(width) + " " + std::to_string(height) + "\n";
  if (with_maxval) header += "255\n";
  return header;
}

bool writer_arguments_valid(const unsigned char *planes, int width, int height, unsigned char **bytes,
                            int *length) {
  return planes != nullptr && bytes != nullptr && length != nullptr && width > 0 && height > 0 &&
         image_size_acceptable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 3);
}

// Allocates the header plus data_length bytes and copies the header in.
unsigned char *start_output(const std::string &header, std::size_t data_length, unsigned char **bytes,
                            int *length) {
  const std::size_t total = header.size() + data_length;
  auto *out = static_cast<unsigned char *>(std::malloc(total));
  if (out == nullptr) return nullptr;
  std::memcpy(out, header.data(), header.size());
  *bytes = out;
  *length = static_cast<int>(total);
  return out + header.size();
}

}  // namespace

extern "C" {

int read_pbm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height) {
  if (bytes == nullptr || length < 0 || planes == nullptr || width == nullptr || height == nullptr) return -1;
  const std::span<const unsigned char> input(bytes, static_cast<std::size_t>(length));
  AnymapHeader header;
  if (!parse_header(input, '4', false, header)) return -1;
  unsigned char *out = replace_result(planes, header);
  if (out == nullptr) return -1;

  const std::size_t w = header.width;
  const std::size_t h = header.height;
  const std::size_t plane = w * h;
  const std::size_t row_bytes = (w + 7) / 8;
  const std::span<const unsigned char> data = input.subspan(header.data_start);
  // Rows the file does not reach stay black, as calloc left them.
  const std::size_t rows = std::min(h, (data.size() + row_bytes - 1) / row_bytes);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t row_start = y * row_bytes;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = row_start + x / 8;
      if (at >= data.size()) break;
      // A set bit is black.
      out[y * w + x] = (data[at] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  std::memcpy(out + plane, out, rows * w);
  std::memcpy(out + 2 * plane, out, rows * w);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return 0;
}

int read_pgm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height) {
  return read_samples(bytes, length, planes, width, height, '5', 1);
}

int read_ppm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height) {
  return read_samples(bytes, length, planes, width, height, '6', 3);
}

int write_pbm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length) {
  if (!writer_arguments_valid(planes, width, height, bytes, length)) return -1;
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t plane = w * static_cast<std::size_t>(height);
  const std::size_t row_bytes = (w + 7) / 8;
  unsigned char *data = start_output(writer_header('4', width, height, false), row_bytes * height, bytes, length);
  if (data == nullptr) return -1;
  std::memset(data, 0, row_bytes * height);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    unsigned char *row = data + y * row_bytes;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      if (gray_of(planes[i], planes[plane + i], planes[2 * plane + i]) < 128) {
        row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  return 0;
}

int write_pgm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length) {
  if (!writer_arguments_valid(planes, width, height, bytes, length)) return -1;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  unsigned char *data = start_output(writer_header('5', width, height, true), plane, bytes, length);
  if (data == nullptr) return -1;
  for (std::size_t i = 0; i < plane; ++i) data[i] = gray_of(planes[i], planes[plane + i], planes[2 * plane + i]);
  return 0;
}

int write_ppm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length) {
  if (!writer_arguments_valid(planes, width, height, bytes, length)) return -1;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  unsigned char *data = start_output(writer_header('6', width, height, true), 3 * plane, bytes, length);
  if (data == nullptr) return -1;
  for (std::size_t i = 0; i < plane; ++i) {
    data[3 * i] = planes[i];
    data[3 * i + 1] = planes[plane + i];
    data[3 * i + 2] = planes[2 * plane + i];
  }
  return 0;
}

}  // extern "C"
