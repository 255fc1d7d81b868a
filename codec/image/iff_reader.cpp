// Amiga IFF picture reader: FORM ILBM (interleaved bit-planes, 1 to 8 planes,
// optionally followed by a mask plane per row) and FORM PBM (chunky, one byte
// per pixel), each raw or ByteRun1-coded, into an 8-bit indexed record.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include <optional>

#include "image/memory_readers.h"
#include "image/reader_support.h"

namespace whorlkit::image {
namespace {

constexpr uint32_t kCamgExtraHalfbrite = 0x80;
constexpr uint32_t kCamgHoldAndModify = 0x800;

constexpr uint8_t kMaskHasMaskPlane = 1;
constexpr uint8_t kMaskTransparentColour = 2;

// Byte i of kSpreadBits[b] holds bit 7 - i of b: one plane byte spread over
// the eight pixels it covers, leftmost pixel in the lowest byte.
constexpr auto kSpreadBits = [] {
  std::array<uint64_t, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    for (unsigned i = 0; i < 8; ++i) table[b] |= uint64_t{(b >> (7 - i)) & 1u} << (8 * i);
  }
  return table;
}();

struct BitmapHeader {
  uint16_t width;
  uint16_t height;
  uint8_t planes;
  uint8_t masking;
  uint8_t compression;
  uint16_t transparent_colour;
};

bool is_chunk(std::span<const uint8_t> id, const char *name) { return std::memcmp(id.data(), name, 4) == 0; }

BitmapHeader read_bitmap_header(std::span<const uint8_t> chunk, uint64_t max_pixels) {
  StrictCursor in(chunk, CorruptFile);
  BitmapHeader h{};
  h.width = in.u16be();
  h.height = in.u16be();
  in.skip(4);  // x, y
  h.planes = in.u8();
  h.masking = in.u8();
  h.compression = in.u8();
  in.skip(1);
  h.transparent_colour = in.u16be();
  if (h.planes < 1 || h.planes > 8 || h.compression > 1) reject(UnsupportedOption);
  require_image_size(h.width, h.height, max_pixels);
  return h;
}

// One ByteRun1 unit (a plane row of an ILBM, a whole row of a PBM): runs are
// cut at the unit's end, a literal run passing it is corrupt.
void unpack_byterun1(StrictCursor &in, std::span<uint8_t> unit) {
  size_t at = 0;
  while (at < unit.size()) {
    const auto n = static_cast<int8_t>(in.u8());
    if (n == -128) continue;
    if (n >= 0) {
      const size_t count = size_t(n) + 1;
      if (count > unit.size() - at) reject(CorruptFile);
      const auto literal = in.take(count);
      std::copy(literal.begin(), literal.end(), unit.begin() + static_cast<ptrdiff_t>(at));
      at += count;
    } else {
      const size_t count = std::min(size_t(1 - n), unit.size() - at);
      std::memset(unit.data() + at, in.u8(), count);
      at += count;
    }
  }
}

void read_unit(StrictCursor &in, uint8_t compression, std::span<uint8_t> unit) {
  if (compression == 1) {
    unpack_byterun1(in, unit);
  } else {
    const auto raw = in.take(unit.size());
    std::copy(raw.begin(), raw.end(), unit.begin());
  }
}

void decode_chunky_rows(std::span<const uint8_t> body, const BitmapHeader &h, size_t row_length,
                        ImageRecord &image) {
  StrictCursor in(body, CorruptFile);
  std::vector<uint8_t> row(row_length);
  for (uint32_t r = 0; r < h.height; ++r) {
    read_unit(in, h.compression, row);
    std::memcpy(image.pixels + size_t{h.height - 1 - r} * image.scan_width, row.data(), h.width);
  }
  if (!in.at_end()) reject(CorruptFile);
}

void decode_planar_body(std::span<const uint8_t> body, const BitmapHeader &h, ImageRecord &image) {
  StrictCursor in(body, CorruptFile);
  const size_t plane_bytes = (size_t{h.width} + 15) / 16 * 2;  // plane rows are whole 16-bit words
  const unsigned stored_planes = h.planes + (h.masking == kMaskHasMaskPlane ? 1u : 0u);
  std::vector<uint8_t> row(plane_bytes * stored_planes);
  for (uint32_t r = 0; r < h.height; ++r) {
    for (unsigned p = 0; p < stored_planes; ++p) {
      read_unit(in, h.compression, std::span(row).subspan(p * plane_bytes, plane_bytes));
    }
    // Plane p holds bit p of every pixel's index, leftmost pixel in bit 7;
    // eight pixels are gathered at a time, one byte of each plane.
    uint8_t *out = image.pixels + size_t{h.height - 1 - r} * image.scan_width;
    for (uint32_t x = 0; x < h.width; x += 8) {
      const size_t byte = x >> 3;
      uint64_t eight = 0;
      for (unsigned p = 0; p < h.planes; ++p) eight |= kSpreadBits[row[p * plane_bytes + byte]] << p;
      uint8_t indices[8];
      for (unsigned i = 0; i < 8; ++i) indices[i] = static_cast<uint8_t>(eight >> (8 * i));
      std::memcpy(out + x, indices, std::min<size_t>(8, h.width - x));
    }
  }
  if (!in.at_end()) reject(CorruptFile);
}

void decode_chunky_body(std::span<const uint8_t> body, const BitmapHeader &h, ImageRecord &image) {
  // Rows are padded to an even length, but some writers leave odd rows
  // unpadded: a body that does not fit the padded rows is tried without.
  try {
    decode_chunky_rows(body, h, size_t{h.width} + (h.width & 1u), image);
  } catch (const ReadFailure &) {
    if (h.width % 2 == 0) throw;
    decode_chunky_rows(body, h, h.width, image);
  }
}

void build_record(const BitmapHeader &h, std::span<const uint8_t> colour_map, uint32_t viewport_mode,
                  ImageRecord &image) {
  // Extra-halfbrite pictures use 64 colours: the second 32 are the first 32
  // at half brightness.
  const bool halfbrite = (viewport_mode & kCamgExtraHalfbrite) != 0 && h.planes == 6;
  const size_t stored = std::min<size_t>(colour_map.size() / 3, halfbrite ? 32 : 256);
  image.width = h.width;
  image.height = h.height;
  image.bits_per_pixel = 8;
  image.bitmap_layout = 0;
  image.palette_entry_size = 3;
  image.palette_count = static_cast<uint16_t>(halfbrite ? 64 : stored);
  if (h.masking == kMaskTransparentColour && h.transparent_colour < 256) {
    image.transparency_index = static_cast<int16_t>(h.transparent_colour);
  }
  allocate_record(image);
  for (size_t i = 0; i < stored; ++i) {
    uint8_t *entry = image.palette + i * image.palette_entry_size;
    entry[0] = colour_map[3 * i + 2];
    entry[1] = colour_map[3 * i + 1];
    entry[2] = colour_map[3 * i];
    if (halfbrite) {
      uint8_t *half = image.palette + (i + 32) * image.palette_entry_size;
      for (int c = 0; c < 3; ++c) half[c] = entry[c] >> 1;
    }
  }
}

void decode_iff(std::span<const uint8_t> file, ImageRecord &image, uint64_t max_pixels) {
  StrictCursor head(file);
  const auto form = head.take(4);
  const uint32_t form_size = head.u32be();
  const auto form_type = head.take(4);
  if (!is_chunk(form, "FORM")) reject(CorruptFile);
  const bool chunky = is_chunk(form_type, "PBM ");
  if (!chunky && !is_chunk(form_type, "ILBM")) reject(CorruptFile);

  // A FORM longer than the file is a truncated file: its chunks are read as
  // far as they go, and a chunk cut short is a short read.
  const uint64_t form_end = std::min<uint64_t>(uint64_t{8} + form_size, file.size());
  StrictCursor in(file.first(static_cast<size_t>(form_end)));
  in.seek(12);

  std::optional<BitmapHeader> header;
  std::optional<std::span<const uint8_t>> colour_map;
  uint32_t viewport_mode = 0;
  while (!in.at_end()) {
    const auto id = in.take(4);
    const uint32_t length = in.u32be();
    const auto chunk = in.take(length);
    if (length % 2 == 1 && !in.at_end()) in.skip(1);  // chunks are padded to even length

    if (is_chunk(id, "BMHD")) {
      header = read_bitmap_header(chunk, max_pixels);
    } else if (is_chunk(id, "CMAP")) {
      colour_map = chunk;
    } else if (is_chunk(id, "CAMG")) {
      viewport_mode = StrictCursor(chunk, CorruptFile).u32be();
      if (viewport_mode & kCamgHoldAndModify) reject(UnsupportedOption);
    } else if (is_chunk(id, "BODY")) {
      if (!header || !colour_map) reject(CorruptFile);
      build_record(*header, *colour_map, viewport_mode, image);
      if (chunky) {
        decode_chunky_body(chunk, *header, image);
      } else {
        decode_planar_body(chunk, *header, image);
      }
      return;  // the picture is complete; later chunks add nothing to it
    }
    // Any other chunk (CRNG, DPPS, ANNO, GRAB, DPI ...) is skipped, as the
    // IFF rules ask of a reader.
  }
  reject(CorruptFile);  // no BODY
}

}  // namespace

int read_iff_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(decode_iff, bytes, image, max_pixels);
}

}  // namespace whorlkit::image

extern "C" int read_iff(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(whorlkit::image::decode_iff, path, image);
}
