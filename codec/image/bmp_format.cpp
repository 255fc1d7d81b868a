// Windows bitmaps (BMP) and icons (ICO) as entries of the format registry.
// Read: the core (OS/2) and info headers up to version 5; 1, 4 and 8 bits
// through a palette, raw or run-length coded; 16 and 32 bits with the
// default or given bit fields; 24 bits; rows from the bottom or the top.
// Icons: the first image of the directory, a bitmap (its AND mask not
// applied: the picture's colours are kept) or a PNG image. Written: 24-bit
// bitmaps. Pixels come out as stored: palette colours, bit fields widened
// as value x (256 / (field maximum + 1)), as the common readers do.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "image/format_entries.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kCoreHeaderBytes = 12;
enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

std::uint16_t u16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t u32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) |
         (std::uint32_t{b[at + 3]} << 24);
}

struct Field {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t maximum = 0;

  explicit Field(std::uint32_t m = 0) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    maximum = mask >> shift;
  }
  std::uint8_t value(std::uint32_t pixel) const {
    if (mask == 0) return 0;
    const std::uint32_t v = (pixel & mask) >> shift;
    if (maximum >= 255) return static_cast<std::uint8_t>(v >> (std::bit_width(maximum) - 8));
    return static_cast<std::uint8_t>(v * (256 / (maximum + 1)));
  }
};

struct Dib {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool top_down = false;
  unsigned bits = 0;
  std::uint32_t compression = kRgb;
  Field red, green, blue;
  std::vector<std::array<std::uint8_t, 3>> palette;  // red, green, blue
  std::size_t header_end = 0;                        // after the header, masks and palette
};

// Reads the DIB header at `at` (its palette and masks included). `icon`
// halves the height, which counts the AND mask too. Returns a wk_status.
int parse_dib(Bytes file, std::size_t at, bool icon, Dib &dib) {
  if (file.size() < at + 4) return WK_ERR_TRUNCATED;
  const std::uint32_t header_size = u32(file, at);
  const bool core = header_size == kCoreHeaderBytes;
  if (!core && (header_size < kInfoHeaderBytes || header_size > 1024)) return WK_ERR_CORRUPT;
  if (file.size() < at + header_size) return WK_ERR_TRUNCATED;
  std::uint16_t planes = 0;
  if (core) {
    dib.width = u16(file, at + 4);
    dib.height = u16(file, at + 6);
    planes = u16(file, at + 8);
    dib.bits = u16(file, at + 10);
  } else {
    dib.width = static_cast<std::int32_t>(u32(file, at + 4));
    dib.height = static_cast<std::int32_t>(u32(file, at + 8));
    planes = u16(file, at + 12);
    dib.bits = u16(file, at + 14);
    dib.compression = u32(file, at + 16);
  }
  if (planes != 1 && !icon) return WK_ERR_CORRUPT;
  if (dib.height < 0) {
    dib.top_down = true;
    dib.height = -dib.height;
  }
  if (icon) dib.height /= 2;
  if (dib.width <= 0 || dib.height <= 0) return WK_ERR_CORRUPT;

  std::size_t position = at + header_size;
  const bool fields = dib.compression == kBitFields || dib.compression == kAlphaBitFields;
  switch (dib.bits) {
    case 1:
    case 4:
    case 8:
      if (dib.compression != kRgb && !(dib.compression == kRle8 && dib.bits == 8) &&
          !(dib.compression == kRle4 && dib.bits == 4)) {
        return WK_ERR_UNSUPPORTED;
      }
      break;
    case 16:
    case 32:
      if (dib.compression != kRgb && !fields) return WK_ERR_UNSUPPORTED;
      break;
    case 24:
      if (dib.compression != kRgb) return WK_ERR_UNSUPPORTED;
      break;
    default:
      return WK_ERR_UNSUPPORTED;
  }
  if (fields) {
    // Masks inside a version 4 or 5 header, or right after an info header.
    std::size_t masks = at + kInfoHeaderBytes;
    if (header_size == kInfoHeaderBytes) {
      position += dib.compression == kAlphaBitFields ? 16 : 12;
      if (file.size() < position) return WK_ERR_TRUNCATED;
    } else if (header_size < kInfoHeaderBytes + 12) {
      return WK_ERR_CORRUPT;
    }
    dib.red = Field(u32(file, masks));
    dib.green = Field(u32(file, masks + 4));
    dib.blue = Field(u32(file, masks + 8));
  } else if (dib.bits == 16) {
    dib.red = Field(0x7C00);
    dib.green = Field(0x03E0);
    dib.blue = Field(0x001F);
  } else {
    dib.red = Field(0xFF0000);
    dib.green = Field(0xFF00);
    dib.blue = Field(0xFF);
  }

  if (dib.bits <= 8) {
    const std::size_t entry = core ? 3 : 4;
    std::size_t count = std::size_t{1} << dib.bits;
    if (!core) {
      const std::uint32_t used = u32(file, at + 32);
      if (used != 0 && used < count) count = used;
    }
    if (file.size() < position + count * entry) return WK_ERR_TRUNCATED;
    dib.palette.resize(count);
    for (std::size_t i = 0; i < count; ++i, position += entry) {
      dib.palette[i] = {file[position + 2], file[position + 1], file[position]};
    }
  }
  dib.header_end = position;
  return WK_OK;
}

bool gray_palette(const Dib &dib) {
  if (dib.palette.empty()) return false;
  return std::all_of(dib.palette.begin(), dib.palette.end(),
                     [](const auto &c) { return c[0] == c[1] && c[1] == c[2]; });
}

void put_index(const Dib &dib, std::uint8_t *out, int channels, unsigned index) {
  static constexpr std::array<std::uint8_t, 3> kBlack{};
  const auto &colour = index < dib.palette.size() ? dib.palette[index] : kBlack;
  if (channels == 1) {
    *out = colour[0];
  } else {
    std::memcpy(out, colour.data(), 3);
  }
}

// Run-length coded indices (RLE8, RLE4) into a zeroed index raster, rows
// from the bottom. Returns false when the data end before the end-of-bitmap
// code.
bool decode_run_length(Bytes data, const Dib &dib, std::vector<std::uint8_t> &indices) {
  const auto width = static_cast<std::size_t>(dib.width);
  const auto height = static_cast<std::size_t>(dib.height);
  const bool four = dib.compression == kRle4;
  std::size_t x = 0, y = 0, at = 0;
  auto put = [&](unsigned index) {
    if (x < width && y < height) indices[y * width + x] = static_cast<std::uint8_t>(index);
    ++x;
  };
  while (at + 2 <= data.size()) {
    const unsigned count = data[at];
    const unsigned value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // move right and up
      if (at + 2 > data.size()) return false;
      x += data[at];
      y += data[at + 1];
      at += 2;
    } else {  // `value` literal indices, padded to a 16-bit boundary
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      if (at + bytes > data.size()) return false;
      for (unsigned i = 0; i < value; ++i) {
        put(four ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0x0F) : data[at + i]);
      }
      at += bytes + (bytes % 2);
    }
    if (y >= height) return true;
  }
  return false;
}

// The pixels of a parsed DIB whose data start at `pixels_at`.
int decode_dib(Bytes file, std::size_t pixels_at, const Dib &dib, const ReadRequest &request, wk_image &image,
               bool &truncated) {
  const int channels = gray_palette(dib) ? 1 : 3;
  int status = allocate_image_pixels(image, static_cast<std::uint64_t>(dib.width),
                                     static_cast<std::uint64_t>(dib.height), channels, request.max_pixels, true);
  if (status != WK_OK) return status;
  const auto width = static_cast<std::size_t>(dib.width);
  const auto height = static_cast<std::size_t>(dib.height);
  const Bytes data = pixels_at < file.size() ? file.subspan(pixels_at) : Bytes{};
  auto row_out = [&](std::size_t file_row) {
    return image.pixels + (dib.top_down ? file_row : height - 1 - file_row) * image.stride;
  };

  bool complete = true;
  if (dib.compression == kRle8 || dib.compression == kRle4) {
    std::vector<std::uint8_t> indices(width * height);
    complete = decode_run_length(data, dib, indices);
    for (std::size_t y = 0; y < height; ++y) {
      std::uint8_t *out = row_out(y);
      for (std::size_t x = 0; x < width; ++x) put_index(dib, out + x * channels, channels, indices[y * width + x]);
    }
  } else {
    const std::size_t row_bytes = (width * dib.bits + 31) / 32 * 4;
    for (std::size_t y = 0; y < height; ++y) {
      if (data.size() < (y + 1) * row_bytes) {
        complete = false;  // this row and the rest stay black
        break;
      }
      const std::uint8_t *in = data.data() + y * row_bytes;
      std::uint8_t *out = row_out(y);
      for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t *pixel = out + x * static_cast<std::size_t>(channels);
        switch (dib.bits) {
          case 1: put_index(dib, pixel, channels, (in[x / 8] >> (7 - x % 8)) & 1); break;
          case 4: put_index(dib, pixel, channels, x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F); break;
          case 8: put_index(dib, pixel, channels, in[x]); break;
          case 24:
            pixel[0] = in[3 * x + 2];
            pixel[1] = in[3 * x + 1];
            pixel[2] = in[3 * x];
            break;
          default: {
            const std::uint32_t value = dib.bits == 16 ? std::uint32_t{u16({in, row_bytes}, 2 * x)}
                                                       : u32({in, row_bytes}, 4 * x);
            pixel[0] = dib.red.value(value);
            pixel[1] = dib.green.value(value);
            pixel[2] = dib.blue.value(value);
          }
        }
      }
    }
  }
  if (complete) return WK_OK;
  if (!request.options.allow_truncated) return WK_ERR_TRUNCATED;
  truncated = true;
  return WK_OK;
}

}  // namespace

bool is_bmp(Bytes head) {
  if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return false;
  const std::uint32_t header_size = u32(head, kFileHeaderBytes);
  return header_size == kCoreHeaderBytes || (header_size >= kInfoHeaderBytes && header_size <= 1024);
}

bool is_ico(Bytes head) {
  return head.size() >= 6 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 && u16(head, 4) != 0;
}

int read_bmp_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  const Bytes file = request.bytes;
  if (file.size() < kFileHeaderBytes) return WK_ERR_TRUNCATED;
  if (file[0] != 'B' || file[1] != 'M') return WK_ERR_CORRUPT;
  Dib dib;
  const int status = parse_dib(file, kFileHeaderBytes, false, dib);
  if (status != WK_OK) return status;
  // The pixels start where the file header says, unless that points into
  // the headers.
  const std::uint32_t offset = u32(file, 10);
  const std::size_t pixels_at = offset >= dib.header_end ? offset : dib.header_end;
  return decode_dib(file, pixels_at, dib, request, image, truncated);
}

int read_ico_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  const Bytes file = request.bytes;
  if (file.size() < 6) return WK_ERR_TRUNCATED;
  if (!is_ico(file)) return WK_ERR_CORRUPT;
  // The first directory entry: 16 bytes, the image's size and offset last.
  if (file.size() < 6 + 16) return WK_ERR_TRUNCATED;
  const std::uint32_t size = u32(file, 6 + 8);
  const std::uint32_t offset = u32(file, 6 + 12);
  if (offset >= file.size()) return WK_ERR_TRUNCATED;
  const Bytes picture = file.subspan(offset, std::min<std::size_t>(size, file.size() - offset));
  if (is_png(picture)) {
    return read_png_entry(ReadRequest{picture, request.options, request.max_pixels}, image, truncated);
  }
  Dib dib;
  const int status = parse_dib(picture, 0, true, dib);
  if (status != WK_OK) return status;
  return decode_dib(picture, dib.header_end, dib, request, image, truncated);
}

namespace {

void put16(std::uint8_t *p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t *p, std::uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

std::uint64_t dib_row_bytes(const wk_image &image) { return (static_cast<std::uint64_t>(image.width) * 3 + 3) / 4 * 4; }

// The bytes of a 24-bit DIB (info header and rows), and for an icon the
// all-opaque mask after them.
std::uint64_t dib_bytes(const wk_image &image, bool icon) {
  const auto height = static_cast<std::uint64_t>(image.height);
  const std::uint64_t mask_row = (static_cast<std::uint64_t>(image.width) + 31) / 32 * 4;
  return kInfoHeaderBytes + dib_row_bytes(image) * height + (icon ? mask_row * height : 0);
}

// Writes the info header and the rows from the bottom, pixels blue, green,
// red, padded to 4 bytes; an icon's header counts the mask in its height.
void put_dib(const wk_image &image, bool icon, std::uint8_t *info) {
  const auto width = static_cast<std::uint64_t>(image.width);
  const auto height = static_cast<std::uint64_t>(image.height);
  const std::uint64_t row_bytes = dib_row_bytes(image);
  std::memset(info, 0, static_cast<std::size_t>(dib_bytes(image, icon)));
  put32(info, kInfoHeaderBytes);
  put32(info + 4, static_cast<std::uint32_t>(width));
  put32(info + 8, static_cast<std::uint32_t>(icon ? 2 * height : height));
  put16(info + 12, 1);
  put16(info + 14, 24);
  put32(info + 20, static_cast<std::uint32_t>(row_bytes * height));
  if (image.ppi > 0 && !icon) {
    const auto per_metre = static_cast<std::uint32_t>(std::lround(image.ppi / 0.0254));
    put32(info + 24, per_metre);
    put32(info + 28, per_metre);
  }
  std::uint8_t *data = info + kInfoHeaderBytes;
  const auto channels = static_cast<std::size_t>(image.channels);
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t *in = image.pixels + (height - 1 - y) * image.stride;
    std::uint8_t *row = data + y * row_bytes;
    for (std::uint64_t x = 0; x < width; ++x, in += channels) {
      row[3 * x] = in[channels == 3 ? 2 : 0];
      row[3 * x + 1] = in[channels == 3 ? 1 : 0];
      row[3 * x + 2] = in[0];
    }
  }
}

// An icon's sides are at most 256 (stored as 0 in its directory).
constexpr int kLargestIconSide = 256;

}  // namespace

int write_bmp_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  const std::uint64_t file_bytes = kFileHeaderBytes + dib_bytes(image, false);
  if (file_bytes > UINT32_MAX || static_cast<std::uint64_t>(image.width) > INT32_MAX ||
      static_cast<std::uint64_t>(image.height) > INT32_MAX)
    return WK_ERR_LIMIT;
  OutputBuffer file;
  std::uint8_t *at = file.extend(static_cast<std::size_t>(file_bytes));
  if (at == nullptr) return WK_ERR_NOMEM;
  std::memset(at, 0, kFileHeaderBytes);
  at[0] = 'B';
  at[1] = 'M';
  put32(at + 2, static_cast<std::uint32_t>(file_bytes));
  put32(at + 10, kFileHeaderBytes + kInfoHeaderBytes);
  put_dib(image, false, at + kFileHeaderBytes);
  return out.append(file.data(), file.size()) ? WK_OK : WK_ERR_IO;
}

int write_ico_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  if (image.width > kLargestIconSide || image.height > kLargestIconSide) return WK_ERR_UNSUPPORTED;
  constexpr std::size_t kDirectoryBytes = 6 + 16;
  const auto picture_bytes = static_cast<std::size_t>(dib_bytes(image, true));
  OutputBuffer file;
  std::uint8_t *at = file.extend(kDirectoryBytes + picture_bytes);
  if (at == nullptr) return WK_ERR_NOMEM;
  std::memset(at, 0, kDirectoryBytes);
  put16(at + 2, 1);  // an icon file
  put16(at + 4, 1);  // of one picture
  std::uint8_t *entry = at + 6;
  entry[0] = static_cast<std::uint8_t>(image.width % kLargestIconSide);
  entry[1] = static_cast<std::uint8_t>(image.height % kLargestIconSide);
  put16(entry + 4, 1);
  put16(entry + 6, 24);
  put32(entry + 8, static_cast<std::uint32_t>(picture_bytes));
  put32(entry + 12, kDirectoryBytes);
  put_dib(image, true, at + kDirectoryBytes);
  return out.append(file.data(), file.size()) ? WK_OK : WK_ERR_IO;
}

}  // namespace whorlkit::image
