// The pieces every format unit gives the format registry: a content check,
// a read entry and a write entry, all reentrant and silent. The registry
// (format_registry.cpp) holds the one table that names them; wk_image.cpp
// runs them behind wk_read_* and wk_write_*.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/output_buffer.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {

// What a read entry works on: the file's bytes and the caller's options with
// the pixel limit resolved (never 0).
struct ReadRequest {
  std::span<const std::uint8_t> bytes;
  const wk_read_options &options;
  std::uint64_t max_pixels;
};

// True when the first bytes of a file (as many as there are) look like the
// format.
using ContentCheck = bool (*)(std::span<const std::uint8_t> head);
// Fills an empty image (ppi -1, comment null) and returns a wk_status; sets
// `truncated` when the picture was completed with missing data. On failure
// the caller releases what the image holds.
using ReadEntry = int (*)(const ReadRequest &request, wk_image &image, bool &truncated);
// Encodes a checked image (1 or 3 channels, width and height at least 1,
// stride at least width x channels) and returns a wk_status.
using WriteEntry = int (*)(const wk_image &image, const wk_write_options &options, ByteSink &out);

struct FormatEntry {
  wk_format format;
  ContentCheck recognises;  // null: the format has no signature
  ReadEntry read;           // null: not readable
  WriteEntry write;         // null: not writable
};

// The registry's table, in its fixed order.
std::span<const FormatEntry> format_entries();
// The entry of a format handed out by wk_format_* (or a copy of one), or null.
const FormatEntry *entry_of(const wk_format *format);
// The format with this write_image_file code (1 to 12), or null.
const wk_format *format_of_file_code(int code);

// Checks width x height against the limit (and an int each way), then
// allocates the image's pixels, rows width x channels bytes apart, zeroed
// when asked. Returns WK_OK, WK_ERR_CORRUPT (a zero size), WK_ERR_LIMIT or
// WK_ERR_NOMEM.
int allocate_image_pixels(wk_image &image, std::uint64_t width, std::uint64_t height, int channels,
                          std::uint64_t max_pixels, bool zeroed = false);
// WK_OK when width x height is non-zero and within the limit (and an int
// each way); WK_ERR_CORRUPT or WK_ERR_LIMIT otherwise.
int check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels);

// A gray copy (width bytes a row) of an image of either kind: colour pixels
// become the mean of their samples, remainder dropped. Null when memory is
// short.
std::uint8_t *gray_copy(const wk_image &image);

// ---- The format units' pieces ----

// WSQ (wsq_format.cpp)
bool is_wsq(std::span<const std::uint8_t> head);
int read_wsq_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_wsq_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// JPEG 2000 (jpeg2000.cpp)
bool is_jp2(std::span<const std::uint8_t> head);
bool is_jpc(std::span<const std::uint8_t> head);
int read_jp2_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_jpc_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_jp2_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);
int write_jpc_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// JPEG (jpeg_format.cpp)
bool is_jpeg(std::span<const std::uint8_t> head);
int read_jpeg_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_jpeg_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// PNG (png_format.cpp)
bool is_png(std::span<const std::uint8_t> head);
int read_png_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_png_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// Portable anymaps, P1 to P6 (anymap.cpp)
bool is_anymap(std::span<const std::uint8_t> head);
bool is_pbm(std::span<const std::uint8_t> head);
bool is_pgm(std::span<const std::uint8_t> head);
bool is_ppm(std::span<const std::uint8_t> head);
int read_anymap_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_pnm_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);
int write_pbm_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);
int write_pgm_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);
int write_ppm_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// Windows bitmaps and icons (bmp_format.cpp)
bool is_bmp(std::span<const std::uint8_t> head);
bool is_ico(std::span<const std::uint8_t> head);
int read_bmp_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_ico_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_bmp_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);
int write_ico_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// TIFF (tiff_format.cpp)
bool is_tiff(std::span<const std::uint8_t> head);
int read_tiff_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_tiff_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// Formats read through an image record (record_formats.cpp)
bool is_gif(std::span<const std::uint8_t> head);
bool is_tga(std::span<const std::uint8_t> head);
bool is_pcx(std::span<const std::uint8_t> head);
bool is_sgi_rgb(std::span<const std::uint8_t> head);
bool is_psd(std::span<const std::uint8_t> head);
bool is_cel(std::span<const std::uint8_t> head);
bool is_iff(std::span<const std::uint8_t> head);
int read_gif_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_tga_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_pcx_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_sgi_rgb_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_psd_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_cel_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int read_iff_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_tga_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);
int write_sgi_rgb_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

// Type-8 signature data (type8_format.cpp)
int read_type8_entry(const ReadRequest &request, wk_image &image, bool &truncated);
int write_type8_entry(const wk_image &image, const wk_write_options &options, ByteSink &out);

}  // namespace whorlkit::image
