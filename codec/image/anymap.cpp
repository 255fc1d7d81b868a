// Portable anymap files (PBM P1/P4, PGM P2/P5, PPM P3/P6). Headers follow
// the Netpbm rules: tokens separated by any white space, comments from '#'
// to the end of a line wherever white space may stand, one white-space byte
// after the last token, samples scaled from the maximum value to 0-255 and
// stored in two bytes when it exceeds 255. The planar C functions handle the
// raw forms; the registry's entry reads all six into one or three channels.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "image/format_entries.h"
#include "image/image_internal.h"
#include "whorlkit/compat/image.h"
#include "whorlkit/wk.h"

namespace {

using whorlkit::image::gray_of;
using whorlkit::image::image_size_acceptable;
using Bytes = std::span<const unsigned char>;

struct AnymapHeader {
  char kind = 0;  // '1' to '6'
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t maxval = 1;
  std::size_t data_start = 0;
};

bool is_white_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool plain(char kind) { return kind <= '3'; }
bool bilevel(char kind) { return kind == '1' || kind == '4'; }
int channels_of(char kind) { return kind == '3' || kind == '6' ? 3 : 1; }

// Skips white space and comments; false at the end of the bytes.
bool skip_separators(Bytes bytes, std::size_t &position) {
  while (position < bytes.size()) {
    const unsigned char c = bytes[position];
    if (c == '#') {
      while (position < bytes.size() && bytes[position] != '\n' && bytes[position] != '\r') ++position;
    } else if (is_white_space(c)) {
      ++position;
    } else {
      return true;
    }
  }
  return false;
}

enum class Token { Read, End, Bad };

// Reads one unsigned decimal token after separators; the position is left
// on the byte after its last digit.
Token read_token(Bytes bytes, std::size_t &position, std::uint64_t &value) {
  if (!skip_separators(bytes, position)) return Token::End;
  if (bytes[position] < '0' || bytes[position] > '9') return Token::Bad;
  value = 0;
  while (position < bytes.size() && bytes[position] >= '0' && bytes[position] <= '9') {
    value = value * 10 + (bytes[position] - '0');
    if (value > 0xFFFFFFFFu) return Token::Bad;  // no image or maximum value is this large
    ++position;
  }
  return Token::Read;
}

// Parses "P<digit>", width, height and (for gray and colour maps) the maximum
// value. Returns WK_OK, WK_ERR_TRUNCATED when the bytes end inside the
// header, WK_ERR_CORRUPT for anything the format does not allow.
int parse_header(Bytes bytes, AnymapHeader &header) {
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '6') return WK_ERR_CORRUPT;
  header.kind = static_cast<char>(bytes[1]);
  std::size_t position = 2;
  std::uint64_t *fields[] = {&header.width, &header.height, &header.maxval};
  const int count = bilevel(header.kind) ? 2 : 3;
  for (int i = 0; i < count; ++i) {
    const Token token = read_token(bytes, position, *fields[i]);
    if (token != Token::Read) return token == Token::End ? WK_ERR_TRUNCATED : WK_ERR_CORRUPT;
  }
  if (header.maxval == 0 || header.maxval > 65535) return WK_ERR_CORRUPT;
  // Exactly one white-space byte separates the header from the raster; a
  // file that ends right after the last token has no raster at all.
  if (position < bytes.size()) {
    if (!is_white_space(bytes[position])) return WK_ERR_CORRUPT;
    ++position;
  }
  header.data_start = position;
  return header.width > 0 && header.height > 0 ? WK_OK : WK_ERR_CORRUPT;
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
  unsigned char scale(std::uint64_t v) const {
    if (v >= maxval_) return 255;
    return static_cast<unsigned char>((v * 255u + maxval_ / 2) / maxval_);
  }

 private:
  std::uint32_t maxval_;
  unsigned char byte_table_[256];
};

// The raster of a header into `pixels` (channels_of(kind) bytes a pixel, rows
// `stride` bytes apart). Pixels the data do not reach are black. Returns
// WK_OK, WK_ERR_TRUNCATED (the data end early) or WK_ERR_CORRUPT (a plain
// raster holding something other than samples).
int decode_raster(Bytes bytes, const AnymapHeader &header, unsigned char *pixels, std::size_t stride) {
  const auto width = static_cast<std::size_t>(header.width);
  const auto height = static_cast<std::size_t>(header.height);
  const auto channels = static_cast<std::size_t>(channels_of(header.kind));
  const std::size_t row_samples = width * channels;
  const SampleScale scale(header.maxval);
  const Bytes data = bytes.subspan(header.data_start);
  std::size_t position = 0;  // in data, for the plain forms
  const std::size_t sample_bytes = scale.two_bytes() ? 2 : 1;
  const std::size_t bit_row_bytes = (width + 7) / 8;

  for (std::size_t y = 0; y < height; ++y) {
    unsigned char *out = pixels + y * stride;
    std::size_t done = 0;  // samples of this row filled from the data
    if (header.kind == '4') {
      const std::size_t start = y * bit_row_bytes;
      for (; done < width && start + done / 8 < data.size(); ++done) {
        // A set bit is black.
        out[done] = (data[start + done / 8] >> (7 - done % 8)) & 1 ? 0 : 255;
      }
    } else if (!plain(header.kind)) {
      const std::size_t start = y * row_samples * sample_bytes;
      const std::size_t available = start < data.size() ? (data.size() - start) / sample_bytes : 0;
      // Only whole pixels are taken from data that end early.
      const std::size_t count = std::min(row_samples, available - available % channels);
      const unsigned char *in = data.data() + start;
      if (sample_bytes == 1 && header.maxval == 255) {
        std::memcpy(out, in, count);  // samples as they are
        done = count;
      } else if (sample_bytes == 1) {
        for (; done < count; ++done) out[done] = scale.byte_sample(in[done]);
      } else {
        for (; done < count; ++done) out[done] = scale.scale((std::uint32_t{in[2 * done]} << 8) | in[2 * done + 1]);
      }
    } else if (header.kind == '1') {
      // Digits may follow one another without white space.
      for (; done < width && skip_separators(data, position); ++done, ++position) {
        if (data[position] != '0' && data[position] != '1') return WK_ERR_CORRUPT;
        out[done] = data[position] == '1' ? 0 : 255;
      }
    } else {
      for (; done < row_samples; ++done) {
        std::uint64_t value = 0;
        const Token token = read_token(data, position, value);
        if (token == Token::Bad) return WK_ERR_CORRUPT;
        if (token == Token::End) break;
        out[done] = scale.scale(value);
      }
    }
    if (done < row_samples) {
      std::memset(out + done, 0, row_samples - done);
      for (std::size_t rest = y + 1; rest < height; ++rest) std::memset(pixels + rest * stride, 0, row_samples);
      return WK_ERR_TRUNCATED;
    }
  }
  return WK_OK;
}

// A raw form of one kind read into a fresh planar result (the C readers);
// on success the buffer found in the result slot is released and replaced.
int read_planes(const unsigned char *bytes, int length, unsigned char **result, int *width, int *height, char kind) {
  if (bytes == nullptr || length < 0 || result == nullptr || width == nullptr || height == nullptr) return -1;
  const Bytes input(bytes, static_cast<std::size_t>(length));
  AnymapHeader header;
  if (parse_header(input, header) != WK_OK || header.kind != kind ||
      !image_size_acceptable(header.width, header.height, 3)) {
    return -1;
  }
  const std::size_t plane = static_cast<std::size_t>(header.width * header.height);
  auto *planes = static_cast<unsigned char *>(std::malloc(3 * plane));
  if (planes == nullptr) return -1;
  if (channels_of(kind) == 1) {
    // Gray samples go to the first plane and are copied to the others.
    decode_raster(input, header, planes, static_cast<std::size_t>(header.width));
    std::memcpy(planes + plane, planes, plane);
    std::memcpy(planes + 2 * plane, planes, plane);
  } else {
    // Colour samples are decoded interleaved, then spread over the planes.
    unsigned char *interleaved = static_cast<unsigned char *>(std::malloc(3 * plane));
    if (interleaved == nullptr) {
      std::free(planes);
      return -1;
    }
    decode_raster(input, header, interleaved, 3 * static_cast<std::size_t>(header.width));
    for (std::size_t i = 0; i < plane; ++i) {
      planes[i] = interleaved[3 * i];
      planes[plane + i] = interleaved[3 * i + 1];
      planes[2 * plane + i] = interleaved[3 * i + 2];
    }
    std::free(interleaved);
  }
  std::free(*result);
  *result = planes;
  *width = static_cast<int>(header.width);
  *height = static_cast<int>(header.height);
  return 0;
}

// Builds "P<digit>\n# Created by Tessarine Whorlkit\n<w> <h>\n" plus the
// maximum-value line of gray and colour maps.
std::string writer_header(char digit, int width, int height) {
  std::string header = std::string("P") + digit + "\n# Created by Tessarine Whorlkit\n" + std::to_string(width) +
                       " " + std::to_string(height) + "\n";
  if (digit != '4') header += "255\n";
  return header;
}

// Writes a raw anymap of `kind` ('4', '5' or '6') to `out`, which has room
// for header and data; `pixel(i, rgb)` gives the samples of pixel i (rows
// from the top, no gaps).
template <typename Pixel>
void write_raster(char kind, std::size_t width, std::size_t height, unsigned char *data, Pixel pixel) {
  unsigned char rgb[3];
  if (kind == '4') {
    const std::size_t row_bytes = (width + 7) / 8;
    std::memset(data, 0, row_bytes * height);
    for (std::size_t y = 0; y < height; ++y) {
      unsigned char *row = data + y * row_bytes;
      for (std::size_t x = 0; x < width; ++x) {
        pixel(y * width + x, rgb);
        if (gray_of(rgb[0], rgb[1], rgb[2]) < 128) row[x / 8] = static_cast<unsigned char>(row[x / 8] | (0x80 >> (x % 8)));
      }
    }
    return;
  }
  for (std::size_t i = 0; i < width * height; ++i) {
    pixel(i, rgb);
    if (kind == '5') {
      data[i] = gray_of(rgb[0], rgb[1], rgb[2]);
    } else {
      std::memcpy(data + 3 * i, rgb, 3);
    }
  }
}

std::size_t data_bytes(char kind, std::size_t width, std::size_t height) {
  if (kind == '4') return (width + 7) / 8 * height;
  return width * height * (kind == '6' ? 3 : 1);
}

int write_planes(char kind, const unsigned char *planes, int width, int height, unsigned char **bytes, int *length) {
  if (planes == nullptr || bytes == nullptr || length == nullptr || width <= 0 || height <= 0 ||
      !image_size_acceptable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 3)) {
    return -1;
  }
  const std::string header = writer_header(kind, width, height);
  const auto w = static_cast<std::size_t>(width);
  const auto h = static_cast<std::size_t>(height);
  const std::size_t total = header.size() + data_bytes(kind, w, h);
  auto *out = static_cast<unsigned char *>(std::malloc(total));
  if (out == nullptr) return -1;
  std::memcpy(out, header.data(), header.size());
  const std::size_t plane = w * h;
  write_raster(kind, w, h, out + header.size(), [&](std::size_t i, unsigned char *rgb) {
    rgb[0] = planes[i];
    rgb[1] = planes[plane + i];
    rgb[2] = planes[2 * plane + i];
  });
  *bytes = out;
  *length = static_cast<int>(total);
  return 0;
}

// Streams the anymap to `out`: gray rows of a graymap as they are, other
// pictures converted a band of rows at a time.
int write_entry(char kind, const wk_image &image, whorlkit::image::ByteSink &out) {
  const std::string header = writer_header(kind, image.width, image.height);
  const auto w = static_cast<std::size_t>(image.width);
  const auto h = static_cast<std::size_t>(image.height);
  if (!out.append(header.data(), header.size())) return WK_ERR_IO;
  const auto channels = static_cast<std::size_t>(image.channels);
  if (kind == '5' && channels == 1) {
    if (image.stride == w) return out.append(image.pixels, w * h) ? WK_OK : WK_ERR_IO;
    for (std::size_t y = 0; y < h; ++y)
      if (!out.append(image.pixels + y * image.stride, w)) return WK_ERR_IO;
    return WK_OK;
  }
  const std::size_t band_rows = std::max<std::size_t>(1, (std::size_t{256} << 10) / (3 * w));
  std::vector<unsigned char> band(data_bytes(kind, w, std::min(band_rows, h)));
  for (std::size_t first = 0; first < h; first += band_rows) {
    const std::size_t rows = std::min(band_rows, h - first);
    write_raster(kind, w, rows, band.data(), [&](std::size_t i, unsigned char *rgb) {
      const std::uint8_t *p = image.pixels + (first + i / w) * image.stride + (i % w) * channels;
      rgb[0] = p[0];
      rgb[1] = p[channels == 3 ? 1 : 0];
      rgb[2] = p[channels == 3 ? 2 : 0];
    });
    if (!out.append(band.data(), data_bytes(kind, w, rows))) return WK_ERR_IO;
  }
  return WK_OK;
}

bool kind_at(std::span<const std::uint8_t> head, const char *kinds) {
  return head.size() >= 3 && head[0] == 'P' && head[1] != 0 && std::strchr(kinds, head[1]) != nullptr &&
         (is_white_space(head[2]) || head[2] == '#');
}

}  // namespace

namespace whorlkit::image {

bool is_anymap(std::span<const std::uint8_t> head) { return kind_at(head, "123456"); }
bool is_pbm(std::span<const std::uint8_t> head) { return kind_at(head, "14"); }
bool is_pgm(std::span<const std::uint8_t> head) { return kind_at(head, "25"); }
bool is_ppm(std::span<const std::uint8_t> head) { return kind_at(head, "36"); }

int read_anymap_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  AnymapHeader header;
  int status = parse_header(request.bytes, header);
  if (status != WK_OK) return status;
  status = allocate_image_pixels(image, header.width, header.height, channels_of(header.kind), request.max_pixels);
  if (status != WK_OK) return status;
  status = decode_raster(request.bytes, header, image.pixels, image.stride);
  if (status == WK_ERR_TRUNCATED && request.options.allow_truncated) {
    truncated = true;
    return WK_OK;
  }
  return status;
}

int write_pnm_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_entry(image.channels == 1 ? '5' : '6', image, out);
}
int write_pbm_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_entry('4', image, out);
}
int write_pgm_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_entry('5', image, out);
}
int write_ppm_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_entry('6', image, out);
}

}  // namespace whorlkit::image

extern "C" {

int read_pbm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height) {
  return read_planes(bytes, length, planes, width, height, '4');
}

int read_pgm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height) {
  return read_planes(bytes, length, planes, width, height, '5');
}

int read_ppm(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height) {
  return read_planes(bytes, length, planes, width, height, '6');
}

int write_pbm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length) {
  return write_planes('4', planes, width, height, bytes, length);
}

int write_pgm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length) {
  return write_planes('5', planes, width, height, bytes, length);
}

int write_ppm(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length) {
  return write_planes('6', planes, width, height, bytes, length);
}

}  // extern "C"
