// The formats read through an image record (GIF, TGA, PCX, SGI RGB, PSD,
// Animator and IFF) and the two written from one (TGA, SGI RGB), as entries
// of the format registry. A record whose pixels are indices into an all-gray
// palette (gray TGA and SGI files, gray PSD, two-colour black and white
// files, gray GIF) comes back with one channel; every other record with three.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "image/format_entries.h"
#include "image/image_internal.h"
#include "image/memory_readers.h"
#include "image/reader_support.h"
#include "image/status_map.h"
#include "whorlkit/compat/image.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {
namespace {

using Head = std::span<const std::uint8_t>;
using RecordReader = int (*)(std::span<const uint8_t>, ImageRecord *, uint64_t);

struct RecordHolder {
  ImageRecord image;
  RecordHolder() { init_image(&image); }
  ~RecordHolder() { free_image(&image); }
  RecordHolder(const RecordHolder &) = delete;
  RecordHolder &operator=(const RecordHolder &) = delete;
};

bool starts_with(Head head, const char *text) {
  const std::size_t length = std::strlen(text);
  return head.size() >= length && std::memcmp(head.data(), text, length) == 0;
}

bool gray_palette(const ImageRecord &record) {
  if (record.bits_per_pixel > 8 || record.palette == nullptr || record.palette_count == 0) return false;
  for (unsigned i = 0; i < record.palette_count; ++i) {
    const unsigned char *entry = record.palette + std::size_t{i} * record.palette_entry_size;
    if (entry[0] != entry[1] || entry[1] != entry[2]) return false;
  }
  return true;
}

int read_through_record(RecordReader reader, const ReadRequest &request, wk_image &image) {
  RecordHolder record;
  // The records' own bound (the 32-bit form within kMaxImageBytes) caps the
  // caller's limit.
  const std::uint64_t limit = std::min(request.max_pixels, kMaxImageBytes / 4);
  int code = reader(request.bytes, &record.image, limit);
  // The bytes are already in memory: a reader that cannot open them (giflib
  // refusing a screen descriptor) has met bad data, not an I/O failure.
  if (code == OpenFailed) return WK_ERR_CORRUPT;
  if (code != NoError) return wk_status_of_image_error(code);

  const bool gray = gray_palette(record.image);
  RecordHolder converted;
  const ImageRecord *rgb = &record.image;
  if (record.image.bits_per_pixel < 24) {
    code = convert_to_rgb(&converted.image, &record.image);
    if (code != NoError) return wk_status_of_image_error(code);
    rgb = &converted.image;
  }
  const int status = allocate_image_pixels(image, rgb->width, rgb->height, gray ? 1 : 3, request.max_pixels);
  if (status != WK_OK) return status;

  // Record rows run from the bottom, pixels blue, green, red (and alpha).
  const unsigned step = rgb->bits_per_pixel / 8u;
  for (std::uint32_t y = 0; y < rgb->height; ++y) {
    const unsigned char *in = rgb->pixels + std::size_t{rgb->height - 1 - y} * rgb->scan_width;
    std::uint8_t *out = image.pixels + std::size_t{y} * image.stride;
    if (gray) {
      for (std::uint32_t x = 0; x < rgb->width; ++x, in += step) out[x] = in[2];
      continue;
    }
    for (std::uint32_t x = 0; x < rgb->width; ++x, in += step, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return WK_OK;
}

// A 24-bit record (rows padded to 4 bytes, from the bottom) of an image.
int record_of(const wk_image &image, ImageRecord &record) {
  record.width = static_cast<std::uint32_t>(image.width);
  record.height = static_cast<std::uint32_t>(image.height);
  record.bits_per_pixel = 24;
  record.bitmap_layout = 1;
  const int code = allocate_image(&record);
  if (code != NoError) return code;
  for (std::uint32_t y = 0; y < record.height; ++y) {
    const std::uint8_t *in = image.pixels + std::size_t{y} * image.stride;
    unsigned char *out = record.pixels + std::size_t{record.height - 1 - y} * record.scan_width;
    for (std::uint32_t x = 0; x < record.width; ++x, out += 3) {
      const std::uint8_t *pixel = in + std::size_t{x} * static_cast<std::size_t>(image.channels);
      const std::uint8_t *green = image.channels == 3 ? pixel + 1 : pixel;
      const std::uint8_t *blue = image.channels == 3 ? pixel + 2 : pixel;
      out[0] = *blue;
      out[1] = *green;
      out[2] = *pixel;
    }
  }
  return NoError;
}

template <typename Write>
int write_through_record(const wk_image &image, Write write) {
  RecordHolder record;
  int code = record_of(image, record.image);
  if (code == NoError) code = check_record_for_16bit_writer(&record.image);
  if (code == InvalidSize) return WK_ERR_LIMIT;  // the headers hold 16-bit sizes
  if (code == NoError) code = write(record.image);
  return wk_status_of_image_error(code);
}

}  // namespace

bool is_gif(Head head) { return starts_with(head, "GIF87a") || starts_with(head, "GIF89a"); }

bool is_tga(Head head) {
  // No signature: the fixed header must be consistent in every field.
  if (head.size() < 18) return false;
  const unsigned map_type = head[1];
  const unsigned type = head[2];
  const unsigned entry_bits = head[7];
  const unsigned depth = head[16];
  const bool indexed = type == 1 || type == 9;
  if (map_type > 1 || (indexed && map_type != 1)) return false;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  if (map_type == 0 && (head[3] | head[4] | head[5] | head[6] | head[7]) != 0) return false;
  if (map_type == 1 && entry_bits != 15 && entry_bits != 16 && entry_bits != 24 && entry_bits != 32) return false;
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return false;
  const unsigned width = head[12] | (head[13] << 8);
  const unsigned height = head[14] | (head[15] << 8);
  return width != 0 && height != 0 && (head[17] & 0xC0) == 0;
}

bool is_pcx(Head head) {
  return head.size() >= 4 && head[0] == 0x0A && (head[1] <= 5 && head[1] != 1) && head[2] <= 1 &&
         (head[3] == 1 || head[3] == 2 || head[3] == 4 || head[3] == 8);
}

bool is_sgi_rgb(Head head) {
  return head.size() >= 4 && head[0] == 0x01 && head[1] == 0xDA && head[2] <= 1 && (head[3] == 1 || head[3] == 2);
}

bool is_psd(Head head) { return head.size() >= 6 && starts_with(head, "8BPS") && head[4] == 0 && head[5] == 1; }

bool is_cel(Head head) {
  if (head.size() >= 2 && head[0] == 0x19 && head[1] == 0x91) return true;  // Animator picture
  return head.size() >= 6 && (head[4] == 0x11 || head[4] == 0x12) && head[5] == 0xAF;  // FLI, FLC
}

bool is_iff(Head head) {
  return head.size() >= 12 && starts_with(head, "FORM") &&
         (std::memcmp(head.data() + 8, "ILBM", 4) == 0 || std::memcmp(head.data() + 8, "PBM ", 4) == 0);
}

int read_gif_entry(const ReadRequest &request, wk_image &image, bool &) {
  return read_through_record(read_gif_memory, request, image);
}
int read_tga_entry(const ReadRequest &request, wk_image &image, bool &) {
  return read_through_record(read_tga_memory, request, image);
}
int read_pcx_entry(const ReadRequest &request, wk_image &image, bool &) {
  return read_through_record(read_pcx_memory, request, image);
}
int read_sgi_rgb_entry(const ReadRequest &request, wk_image &image, bool &) {
  return read_through_record(read_sgi_rgb_memory, request, image);
}
int read_psd_entry(const ReadRequest &request, wk_image &image, bool &) {
  return read_through_record(read_psd_memory, request, image);
}
int read_cel_entry(const ReadRequest &request, wk_image &image, bool &) {
  return read_through_record(read_cel_memory, request, image);
}
int read_iff_entry(const ReadRequest &request, wk_image &image, bool &) {
  return read_through_record(read_iff_memory, request, image);
}

int write_tga_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_through_record(image, [&](const ImageRecord &record) { return write_tga_record(out, record); });
}

int write_sgi_rgb_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_through_record(image, [&](const ImageRecord &record) { return write_sgi_rgb_record(out, record, ""); });
}

}  // namespace whorlkit::image
