// ZSoft PCX reader. A scan line is stored as `planes` consecutive plane lines
// of `bytes_per_line` bytes each, either raw or run-length coded; the first
// scan line is the top of the picture.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/memory_readers.h"
#include "image/reader_support.h"

namespace whorlkit::image {
namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kTrailingPaletteSize = 769;  // marker byte 12, then 256 triples

// How a scan line becomes a record row.
enum class PcxLayout {
  kPacked,    // one plane of 1, 4 or 8 bits: the line is already a record row
  kPlanar,    // up to 4 index bits spread over planes of 1 or 2 bits: 8-bit indices
  kTrueColor  // three (RGB) or four (RGBA) planes of 8 bits
};

struct PcxHeader {
  uint8_t version;
  uint8_t encoding;
  uint8_t bits;
  uint32_t width;
  uint32_t height;
  std::span<const uint8_t> colour_table;  // 16 red, green, blue triples
  uint8_t planes;
  uint16_t bytes_per_line;
  uint16_t palette_info;
};

PcxHeader read_header(StrictCursor &in) {
  PcxHeader h{};
  const uint8_t manufacturer = in.u8();
  h.version = in.u8();
  h.encoding = in.u8();
  h.bits = in.u8();
  const uint16_t xmin = in.u16le();
  const uint16_t ymin = in.u16le();
  const uint16_t xmax = in.u16le();
  const uint16_t ymax = in.u16le();
  in.skip(4);  // resolution
  h.colour_table = in.take(48);
  in.skip(1);
  h.planes = in.u8();
  h.bytes_per_line = in.u16le();
  h.palette_info = in.u16le();
  in.seek(kHeaderSize);
  if (manufacturer != 10 || h.encoding > 1) reject(UnsupportedOption);
  if (xmax < xmin || ymax < ymin) reject(InvalidSize);
  h.width = uint32_t{xmax} - xmin + 1;
  h.height = uint32_t{ymax} - ymin + 1;
  return h;
}

PcxLayout choose_layout(const PcxHeader &h) {
  if (h.planes == 1 && (h.bits == 1 || h.bits == 4 || h.bits == 8)) return PcxLayout::kPacked;
  if (h.bits == 8 && (h.planes == 3 || h.planes == 4)) return PcxLayout::kTrueColor;
  if ((h.bits == 1 || h.bits == 2) && h.planes >= 1 && h.bits * h.planes <= 4) return PcxLayout::kPlanar;
  reject(UnsupportedOption);
}

void set_entry(ImageRecord &image, unsigned index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t *entry = image.palette + size_t{index} * image.palette_entry_size;
  entry[0] = blue;
  entry[1] = green;
  entry[2] = red;
}

// Run-length decoder whose runs may carry over from one scan line into the
// next (some writers do that); runs passing the picture's end are dropped.
class PcxRunDecoder {
 public:
  explicit PcxRunDecoder(StrictCursor &in) : in_(in) {}

  void fill(std::span<uint8_t> line) {
    const std::span<const uint8_t> input = in_.rest();
    const uint8_t *p = input.data();
    const uint8_t *const p_end = p + input.size();
    uint8_t *out = line.data();
    uint8_t *const out_end = out + line.size();
    // Locals, not members: stores through `out` may alias members.
    size_t pending = pending_;
    uint8_t value = value_;
    while (out < out_end) {
      if (pending > 0) {
        const size_t n = std::min<size_t>(pending, size_t(out_end - out));
        if (n == 1) {
          *out = value;  // escaped single bytes (values of 0xC0 and up) are common
        } else {
          std::memset(out, value, n);
        }
        out += n;
        pending -= n;
        continue;
      }
      if (p == p_end) reject(ReadFailed);
      const uint8_t code = *p++;
      if ((code & 0xC0) != 0xC0) {
        *out++ = code;
        continue;
      }
      if (p == p_end) reject(ReadFailed);
      pending = code & 0x3Fu;
      value = *p++;
    }
    pending_ = pending;
    value_ = value;
    in_.skip(size_t(p - input.data()));
  }

 private:
  StrictCursor &in_;
  size_t pending_ = 0;
  uint8_t value_ = 0;
};

void read_palette(const PcxHeader &h, PcxLayout layout, std::span<const uint8_t> file, ImageRecord &image,
                  size_t &data_end) {
  if (layout == PcxLayout::kTrueColor) return;
  if (h.bits == 8) {
    const bool has_trailer =
        file.size() >= kHeaderSize + kTrailingPaletteSize && file[file.size() - kTrailingPaletteSize] == 12;
    if (has_trailer) {
      data_end = file.size() - kTrailingPaletteSize;
      const uint8_t *rgb = file.data() + data_end + 1;
      for (unsigned i = 0; i < 256; ++i) set_entry(image, i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    } else if (h.version == 5) {
      reject(file.size() < kHeaderSize + kTrailingPaletteSize ? ReadFailed : UnsupportedOption);
    } else {
      // Early 8-bit files carry no palette: show the indices as gray levels.
      for (unsigned i = 0; i < 256; ++i) set_entry(image, i, uint8_t(i), uint8_t(i), uint8_t(i));
    }
    return;
  }
  // A two-colour picture without palette information is black and white;
  // so is one whose two table entries are equal (some writers leave the
  // table zeroed), which would otherwise hide the picture.
  const bool degenerate_pair = std::equal(h.colour_table.begin(), h.colour_table.begin() + 3,
                                          h.colour_table.begin() + 3);
  if (image.palette_count == 2 && (h.palette_info == 0 || degenerate_pair)) {
    set_entry(image, 0, 0, 0, 0);
    set_entry(image, 1, 255, 255, 255);
    return;
  }
  for (unsigned i = 0; i < image.palette_count; ++i) {
    set_entry(image, i, h.colour_table[3 * i], h.colour_table[3 * i + 1], h.colour_table[3 * i + 2]);
  }
}

void place_line(const PcxHeader &h, PcxLayout layout, std::span<const uint8_t> line, ImageRecord &image,
                uint32_t row) {
  uint8_t *out = image.pixels + size_t{row} * image.scan_width;
  const size_t plane_size = h.bytes_per_line;
  switch (layout) {
    case PcxLayout::kPacked:
      std::memcpy(out, line.data(), image.scan_width);  // scan_width <= bytes_per_line
      break;
    case PcxLayout::kTrueColor: {
      if (h.planes == 3) {
        const uint8_t *red = line.data();
        const uint8_t *green = red + plane_size;
        const uint8_t *blue = green + plane_size;
        for (uint32_t x = 0; x < h.width; ++x, out += 3) {
          out[0] = blue[x];
          out[1] = green[x];
          out[2] = red[x];
        }
        break;
      }
      const unsigned step = h.planes;
      static constexpr unsigned kByteOfPlane[4] = {2, 1, 0, 3};  // red, green, blue, alpha
      for (unsigned p = 0; p < h.planes; ++p) {
        const uint8_t *plane = line.data() + p * plane_size;
        uint8_t *dst = out + kByteOfPlane[p];
        for (uint32_t x = 0; x < h.width; ++x) dst[size_t{x} * step] = plane[x];
      }
      break;
    }
    case PcxLayout::kPlanar: {
      const unsigned bits = h.bits;
      const unsigned per_byte = 8 / bits;
      const unsigned mask = (1u << bits) - 1;
      for (uint32_t x = 0; x < h.width; ++x) {
        const size_t byte = x / per_byte;
        const unsigned shift = 8 - bits * (x % per_byte + 1);
        unsigned index = 0;
        for (unsigned p = 0; p < h.planes; ++p) {
          index |= ((line[p * plane_size + byte] >> shift) & mask) << (p * bits);
        }
        out[x] = static_cast<uint8_t>(index);
      }
      break;
    }
  }
}

void decode_pcx(std::span<const uint8_t> file, ImageRecord &image, uint64_t max_pixels) {
  StrictCursor in(file);
  const PcxHeader h = read_header(in);
  const PcxLayout layout = choose_layout(h);
  require_image_size(h.width, h.height, max_pixels);
  if (uint64_t{h.bytes_per_line} * 8 < uint64_t{h.width} * h.bits) reject(CorruptFile);
  if (h.encoding == 0 && file.size() - kHeaderSize < uint64_t{h.height} * h.planes * h.bytes_per_line) {
    reject(ReadFailed);  // raw lines the file cannot hold: refused before allocating
  }

  image.width = h.width;
  image.height = h.height;
  image.bitmap_layout = 0;
  switch (layout) {
    case PcxLayout::kPacked:
      image.bits_per_pixel = h.bits;
      image.palette_count = static_cast<uint16_t>(1u << h.bits);
      break;
    case PcxLayout::kPlanar:
      image.bits_per_pixel = 8;
      image.palette_count = static_cast<uint16_t>(1u << (h.bits * h.planes));
      break;
    case PcxLayout::kTrueColor:
      image.bits_per_pixel = static_cast<uint8_t>(8 * h.planes);
      break;
  }
  image.palette_entry_size = 3;
  allocate_record(image);

  size_t data_end = file.size();
  read_palette(h, layout, file, image, data_end);

  StrictCursor data(file.first(data_end));
  data.seek(kHeaderSize);
  std::vector<uint8_t> line(size_t{h.planes} * h.bytes_per_line);
  PcxRunDecoder runs(data);
  for (uint32_t j = 0; j < h.height; ++j) {
    if (h.encoding == 1) {
      runs.fill(line);
    } else {
      const auto raw = data.take(line.size());
      std::copy(raw.begin(), raw.end(), line.begin());
    }
    place_line(h, layout, line, image, h.height - 1 - j);
  }
}

}  // namespace

int read_pcx_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(decode_pcx, bytes, image, max_pixels);
}

}  // namespace whorlkit::image

extern "C" int read_pcx(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(whorlkit::image::decode_pcx, path, image);
}
