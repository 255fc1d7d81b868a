// TIFF as an entry of the format registry, through libtiff on memory, with
// its messages kept per handle (nothing printed, no process-wide handler).
// The first image of the file: 8-bit and bilevel gray read by rows (one
// channel, the orientation tag not applied); every other kind (palette,
// RGB, YCbCr, CMYK, other depths, tiles) through libtiff's RGBA reader.
// Written: uncompressed 8-bit gray or RGB strips with the resolution.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "image/format_entries.h"
#include "image/tiff_library.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {
namespace {

// A file in memory: the bytes read, or a growing vector written.
struct MemoryFile {
  std::span<const std::uint8_t> input;
  // Null marks a file being read; when set, it points to a vector owned by the caller, and size(),
  // read_proc and write_proc choose their side by it.
  std::vector<std::uint8_t> *output = nullptr;
  std::uint64_t position = 0;
  // Set once a read asks for more bytes than are left and not cleared again. read_tiff_entry uses
  // it to tell a file cut short from a damaged one.
  bool ran_out = false;

  std::uint64_t size() const { return output != nullptr ? output->size() : input.size(); }
};

// Copies what is left, up to `count`, and returns that number. With 10 bytes left and 16 asked
// for, it returns 10 and sets ran_out. A file opened for writing refuses reads.
tmsize_t read_proc(thandle_t handle, void *buffer, tmsize_t count) {
  auto *file = static_cast<MemoryFile *>(handle);
  if (count < 0 || file->output != nullptr) return -1;
  const std::uint64_t available = file->position < file->size() ? file->size() - file->position : 0;
  const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(count), available);
  if (n < static_cast<std::uint64_t>(count)) file->ran_out = true;
  std::memcpy(buffer, file->input.data() + file->position, static_cast<std::size_t>(n));
  file->position += n;
  return static_cast<tmsize_t>(n);
}

// Overwrites at the position and grows the vector only when the write passes its end, because
// libtiff also seeks back to fill in offsets already written. With 100 bytes held, writing 20 at
// position 90 grows it to 110. If a seek went past the end, resize fills the gap with zeros.
tmsize_t write_proc(thandle_t handle, void *buffer, tmsize_t count) {
  auto *file = static_cast<MemoryFile *>(handle);
  if (count < 0 || file->output == nullptr) return -1;
  const auto n = static_cast<std::size_t>(count);
  try {
    if (file->position + n > file->output->size()) file->output->resize(static_cast<std::size_t>(file->position) + n);
  } catch (const std::bad_alloc &) {
    // An exception must not travel through libtiff's C code, so running out of memory becomes a
    // failed write.
    return -1;
  }
  std::memcpy(file->output->data() + file->position, buffer, n);
  file->position += n;
  return count;
}

// The base stays 0 for SEEK_SET. The target is not checked against the size.
toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
  auto *file = static_cast<MemoryFile *>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = file->position;
  if (whence == SEEK_END) base = file->size();
  const std::uint64_t target = base + offset;
  // The sum is unsigned, so a result below the base has wrapped around; the position is then left
  // as it was.
  if (target < base) return static_cast<toff_t>(-1);
  file->position = target;
  return target;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<MemoryFile *>(handle)->size(); }
// Returning 0 says the file cannot be mapped, so the bytes go through read_proc, where ran_out is
// noticed.
int map_proc(thandle_t, void **, toff_t *) { return 0; }
void unmap_proc(thandle_t, void *, toff_t) {}

// A nonzero result tells libtiff that the message is dealt with, so it does not go on to the
// process-wide handler.
int quiet(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF *tiff) const { libtiff().TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

// `max_pixels` bounds what libtiff may allocate at once (four bytes a pixel
// for its RGBA reader, plus room for tables).
Tiff open_memory(MemoryFile &file, const char *mode, std::uint64_t max_pixels) {
  TIFFOpenOptions *options = libtiff().TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  // The first test keeps the product from overflowing, and 0 means no limit is set. For 1,000,000
  // pixels the limit is 4,000,000 + 1,048,576 = 5,048,576 bytes; the writer passes UINT64_MAX and
  // so gets none.
  const std::uint64_t most = max_pixels < (UINT64_MAX >> 3) ? 4 * max_pixels + (std::uint64_t{1} << 20) : 0;
  if (most != 0 && most < static_cast<std::uint64_t>(PTRDIFF_MAX)) {
    libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(most));
  }
  libtiff().TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  libtiff().TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  Tiff tiff(libtiff().TIFFClientOpenExt("memory", mode, &file, read_proc, write_proc, seek_proc, close_proc, size_proc,
                              map_proc, unmap_proc, options));
  // libtiff copies the options into the handle while opening, so they are freed here whether or
  // not the open succeeded.
  libtiff().TIFFOpenOptionsFree(options);
  return tiff;
}

// One row of 1 or 8 bits a sample into gray bytes.
void unpack_row(const std::uint8_t *in, std::uint16_t bits, bool white_is_zero, std::size_t width, std::uint8_t *out) {
  for (std::size_t x = 0; x < width; ++x) {
    // Bits are taken from the highest down: pixel 10 is in byte 1, shifted right by 5. Any depth
    // other than 8 is treated as 1 bit, so the caller must let only these two through.
    std::uint8_t value = bits == 8 ? in[x] : ((in[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0);
    out[x] = white_is_zero ? static_cast<std::uint8_t>(255 - value) : value;
  }
}

// Needs an image already allocated with one channel. Rows are read in order from 0, and
// `rows_done` tells the caller how many are good when an error stops the loop.
int read_rows(TIFF *tiff, std::uint16_t bits, bool white_is_zero, wk_image &image, std::uint32_t &rows_done) {
  const tmsize_t row_bytes = libtiff().TIFFScanlineSize(tiff);
  if (row_bytes <= 0) return WK_ERR_CORRUPT;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes));
  for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(image.height); ++y) {
    if (libtiff().TIFFReadScanline(tiff, row.data(), y, 0) < 0) return WK_ERR_CORRUPT;
    unpack_row(row.data(), bits, white_is_zero, static_cast<std::size_t>(image.width),
               image.pixels + std::size_t{y} * image.stride);
    // Counted only after the row is unpacked, so a failure at row 40 leaves 40, the index of the
    // first row missing.
    rows_done = y + 1;
  }
  return WK_OK;
}

// Decodes the whole picture into a raster of four bytes a pixel, then copies it to one or three
// channels and drops the alpha. It reports no finished rows, so a failure here gives nothing to
// keep.
int read_rgba(TIFF *tiff, bool gray, wk_image &image) {
  char message[1024];
  // libtiff writes its reason for refusing into the buffer, which it expects to hold 1024
  // characters; only the status is passed on.
  if (libtiff().TIFFRGBAImageOK(tiff, message) == 0) return WK_ERR_UNSUPPORTED;
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  std::vector<std::uint32_t> raster;
  try {
    raster.resize(width * height);
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
  // The top-left orientation puts the top row first, where libtiff's plain RGBA call starts at the
  // bottom. The final 1 makes it stop at the first error instead of returning a partly decoded
  // raster as a success.
  if (libtiff().TIFFReadRGBAImageOriented(tiff, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                raster.data(), ORIENTATION_TOPLEFT, 1) == 0) {
    return WK_ERR_CORRUPT;
  }
  for (std::size_t y = 0; y < height; ++y) {
    std::uint8_t *out = image.pixels + y * image.stride;
    const std::uint32_t *in = raster.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      if (gray) {
        // For gray the three colours are equal, so one of them is enough.
        out[x] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
        continue;
      }
      out[3 * x] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
      out[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
      out[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
    }
  }
  return WK_OK;
}

// Uses the horizontal resolution alone and gives -1 when it is absent, not positive or without an
// absolute unit.
int resolution_ppi(TIFF *tiff) {
  float x = 0;
  std::uint16_t unit = RESUNIT_INCH;
  // Written as !(x > 0) so that NaN is refused too.
  if (libtiff().TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 0 || !(x > 0)) return -1;
  libtiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (unit == RESUNIT_INCH) return static_cast<int>(x + 0.5f);
  // 118.11 dots per centimetre times 2.54 is 299.9994, which rounds to 300.
  if (unit == RESUNIT_CENTIMETER) return static_cast<int>(x * 2.54f + 0.5f);
  return -1;
}

}  // namespace

// The number after the byte-order mark is 42 for classic TIFF and 43 for BigTIFF, stored in the
// order the mark names.
bool is_tiff(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return false;
  const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return little || big;
}

int read_tiff_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  // Must come first: libtiff() dereferences the table without a check.
  if (load_tiff() == nullptr) return WK_ERR_UNSUPPORTED;
  // Declared before the handle so that it is destroyed after it.
  MemoryFile file{request.bytes};
  Tiff tiff = open_memory(file, "rm", request.max_pixels);
  if (!tiff) return file.ran_out ? WK_ERR_TRUNCATED : WK_ERR_CORRUPT;
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
  if (libtiff().TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) == 0 ||
      libtiff().TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) == 0) {
    return WK_ERR_CORRUPT;
  }
  libtiff().TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  libtiff().TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  // There is no default for this tag, so a file without it keeps the value set above, black as
  // zero.
  libtiff().TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  const bool gray = samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
  // Checks the size against the limit before any decoding. On a later error the pixels stay in
  // `image` for the caller to free.
  int status = allocate_image_pixels(image, width, height, gray ? 1 : 3, request.max_pixels, true);
  if (status != WK_OK) return status;

  std::uint32_t rows_done = 0;
  // Gray of other depths and tiled gray still get one channel, but go through the RGBA reader.
  if (gray && (bits == 8 || bits == 1) && libtiff().TIFFIsTiled(tiff.get()) == 0) {
    status = read_rows(tiff.get(), bits, photometric == PHOTOMETRIC_MINISWHITE, image, rows_done);
  } else {
    status = read_rgba(tiff.get(), gray, image);
  }
  // Only a decoding error after a short read counts as truncation. With 100 rows and a failure at
  // row 40, allow_truncated keeps rows 0 to 39; the RGBA reader leaves rows_done at 0, so its cut
  // files are refused even then.
  if (status == WK_ERR_CORRUPT && file.ran_out) {
    if (!request.options.allow_truncated || rows_done == 0) return WK_ERR_TRUNCATED;
    // The rows not read stay black.
    std::memset(image.pixels + std::size_t{rows_done} * image.stride, 0,
                (height - rows_done) * image.stride);
    truncated = true;
    status = WK_OK;
  }
  if (status != WK_OK) return status;
  image.ppi = resolution_ppi(tiff.get());
  return WK_OK;
}

int write_tiff_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  if (load_tiff() == nullptr) return WK_ERR_UNSUPPORTED;
  std::vector<std::uint8_t> bytes;
  MemoryFile file;
  file.output = &bytes;
  {
    // The inner block closes the handle before `bytes` is handed on, since closing may still write
    // through `file`.
    Tiff tiff = open_memory(file, "w", UINT64_MAX);
    if (!tiff) return WK_ERR_ENCODER;
    TIFF *t = tiff.get();
    libtiff().TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.width));
    libtiff().TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height));
    libtiff().TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    libtiff().TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, image.channels);
    libtiff().TIFFSetField(t, TIFFTAG_PHOTOMETRIC, image.channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    libtiff().TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    libtiff().TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Passing 0 lets libtiff choose the rows per strip. It works from the size of a row, so width,
    // depth and samples must be set before this.
    libtiff().TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, libtiff().TIFFDefaultStripSize(t, 0));
    // Without a known resolution the tags are left out, and resolution_ppi then reads the file
    // back as -1.
    if (image.ppi > 0) {
      libtiff().TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      libtiff().TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(image.ppi));
      libtiff().TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(image.ppi));
    }
    for (int y = 0; y < image.height; ++y) {
      // libtiff takes the row as a writable buffer but does not change it.
      if (libtiff().TIFFWriteScanline(t, const_cast<std::uint8_t *>(image.pixels + static_cast<std::size_t>(y) * image.stride),
                            static_cast<std::uint32_t>(y), 0) < 0) {
        return WK_ERR_ENCODER;
      }
    }
    // Called explicitly because TIFFClose returns nothing, so a failure there would go unseen.
    if (libtiff().TIFFWriteDirectory(t) == 0) return WK_ERR_ENCODER;
  }
  return out.append(bytes.data(), bytes.size()) ? WK_OK : WK_ERR_IO;
}

}  // namespace whorlkit::image
