// SGI RGB files: verbatim or run-length encoded planes of one byte per
// sample, read into an image record; 24-bit records written verbatim.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/file_io.h"
#include "image/image_internal.h"
#include "image/memory_readers.h"
#include "image/reader_support.h"
#include "whorlkit/compat/image.h"

namespace {

using whorlkit::image::ByteCursor;
using whorlkit::image::fail;

constexpr std::size_t kHeaderBytes = 512;
// 474 is 0x01DA, the two bytes 01 DA that is_sgi_rgb looks for at the start of a file.
constexpr std::uint16_t kMagic = 474;
// The name field fills bytes 24 to 103, terminating zero included; the colour-map identifier
// follows at 104, where the reader seeks.
constexpr std::size_t kNameOffset = 24;
constexpr std::size_t kNameBytes = 80;

struct SgiHeader {
  std::uint8_t storage = 0;
  std::uint8_t bytes_per_channel = 0;
  std::uint16_t dimension = 0;
  std::uint16_t x_size = 0;
  std::uint16_t y_size = 0;
  std::uint16_t z_size = 0;
};

// The record byte of each SGI channel: red, green, blue, alpha land in the
// record's blue-green-red-alpha order; a gray image has its one byte. The
// alpha of a gray-plus-alpha image is not kept.
int channel_byte(unsigned channel, unsigned channels) {
  // A result of -1 tells both decoders to skip the channel; it must never be added to a row
  // pointer.
  if (channels <= 2) return channel == 0 ? 0 : -1;
  static constexpr int kBytes[] = {2, 1, 0, 3};
  return kBytes[channel];
}

int read_verbatim(std::span<const unsigned char> data, unsigned channels, ImageRecord &image) {
  const std::size_t plane = std::size_t{image.width} * image.height;
  // Dividing the size rounds down, which gives the same answer as comparing it with plane *
  // channels but without forming that product.
  if (data.size() / channels < plane) return ReadFailed;
  const unsigned step = image.bits_per_pixel / 8u;
  if (channels >= 3) {
    // All colour planes in one pass over each record row.
    const unsigned char *planes[4] = {data.data(), data.data() + plane, data.data() + 2 * plane,
                                      data.data() + 3 * plane};
    // File row y goes to record row y without a flip, since both store the bottom row first. The
    // planes have no row padding, so they are indexed by width while the record advances by
    // scan_width.
    for (std::uint32_t y = 0; y < image.height; ++y) {
      unsigned char *out = image.pixels + std::size_t{y} * image.scan_width;
      const std::size_t at = std::size_t{y} * image.width;
      for (std::uint32_t x = 0; x < image.width; ++x, out += step) {
        out[2] = planes[0][at + x];
        out[1] = planes[1][at + x];
        out[0] = planes[2][at + x];
        if (channels == 4) out[3] = planes[3][at + x];
      }
    }
    return NoError;
  }
  for (unsigned c = 0; c < channels; ++c) {
    const int byte = channel_byte(c, channels);
    if (byte < 0) continue;
    const unsigned char *in = data.data() + c * plane;
    for (std::uint32_t y = 0; y < image.height; ++y) {
      unsigned char *out = image.pixels + std::size_t{y} * image.scan_width + byte;
      if (step == 1) {
        std::memcpy(out, in, image.width);
        in += image.width;
        continue;
      }
      for (std::uint32_t x = 0; x < image.width; ++x, out += step) *out = *in++;
    }
  }
  return NoError;
}

// One run-length row of one channel: runs and literal copies until a zero
// count, which must be the row's last byte. A row that decodes past the
// picture's width is corrupt.
int decode_row(std::span<const unsigned char> row, unsigned char *out, unsigned step, std::uint32_t width) {
  if (row.empty() || row.back() != 0) return UnsupportedOption;
  std::size_t in = 0;
  std::uint32_t produced = 0;
  const std::size_t end = row.size() - 1;
  while (in < end) {
    const unsigned code = row[in++];
    const unsigned count = code & 0x7F;
    // A zero count before the last byte also ends the row, without an error.
    if (count == 0) break;
    // produced never exceeds width because of this test, so the unsigned subtraction cannot wrap,
    // and neither branch below can write past the row.
    if (count > width - produced) return CorruptFile;
    if (code & 0x80) {
      if (count > end - in) return CorruptFile;
      for (unsigned i = 0; i < count; ++i) out[std::size_t{produced++} * step] = row[in++];
    } else {
      if (in >= end) return CorruptFile;
      const unsigned char value = row[in++];
      for (unsigned i = 0; i < count; ++i) out[std::size_t{produced++} * step] = value;
    }
  }
  return NoError;
}

int read_run_length(std::span<const unsigned char> bytes, unsigned channels, ImageRecord &image) {
  // Two tables follow the header: the starts of all rows of all channels, then their lengths, each
  // a big-endian 32-bit number. The caller has checked that the file holds both, at 8 bytes per
  // row and channel, so these vectors stay in proportion to the file's size.
  const std::size_t rows = std::size_t{image.height} * channels;
  ByteCursor tables(bytes.subspan(kHeaderBytes));
  std::vector<std::uint32_t> starts(rows), lengths(rows);
  for (auto &start : starts) {
    if (!tables.u32be(start)) return ReadFailed;
  }
  for (auto &length : lengths) {
    if (!tables.u32be(length)) return ReadFailed;
  }
  const unsigned step = image.bits_per_pixel / 8u;
  for (std::uint32_t i = 0; i < image.height; ++i) {
    for (unsigned j = 0; j < channels; ++j) {
      const int byte = channel_byte(j, channels);
      if (byte < 0) continue;
      // The tables go channel by channel. In a picture 10 rows high, row 2 of the second channel
      // is entry 2 + 1 * 10 = 12.
      const std::size_t entry = i + std::size_t{j} * image.height;
      const std::uint64_t start = starts[entry];
      const std::uint64_t length = lengths[entry];
      // The sum is made in 64 bits, so two large 32-bit values cannot wrap round and pass. Starts
      // count from the beginning of the file, not from the end of the tables.
      if (start + length > bytes.size()) return ReadFailed;
      const int status = decode_row(bytes.subspan(start, length),
                                    image.pixels + std::size_t{i} * image.scan_width + byte, step, image.width);
      if (status != NoError) return status;
    }
  }
  return NoError;
}

// Checks run from cheap to costly: header, supported options, pixel limit, file size, and then the
// allocation. A failure is simply returned, even after allocate_image, because the wrapper frees
// the record.
int read_sgi_bytes(std::span<const unsigned char> bytes, ImageRecord &image, std::uint64_t max_pixels) {
  ByteCursor in(bytes);
  SgiHeader h;
  std::uint16_t magic = 0;
  std::uint32_t colour_map = 0;
  // The size test at the end guarantees a whole header, which the later subspan(kHeaderBytes) and
  // the subtraction from bytes.size() rely on.
  if (!in.u16be(magic) || !in.u8(h.storage) || !in.u8(h.bytes_per_channel) || !in.u16be(h.dimension) ||
      !in.u16be(h.x_size) || !in.u16be(h.y_size) || !in.u16be(h.z_size) || !in.seek(104) ||
      !in.u32be(colour_map) || bytes.size() < kHeaderBytes) {
    return ReadFailed;
  }
  // Only one byte per sample is read; the colour-map identifier is signed.
  if (magic != kMagic || static_cast<std::int32_t>(colour_map) > 0 || h.bytes_per_channel != 1) {
    return UnsupportedOption;
  }
  const unsigned channels = h.z_size;
  if (channels == 0 || channels > 4) return InvalidBitsPerPixel;

  image.width = h.x_size;
  // A one-dimensional file is a single row, whatever its y_size says. The channel count comes from
  // z_size for every dimension value.
  image.height = h.dimension == 1 ? 1 : h.y_size;
  image.bits_per_pixel = static_cast<std::uint8_t>(channels <= 2 ? 8 : 8 * channels);

  if (std::uint64_t{image.width} * image.height > max_pixels) return whorlkit::image::kPixelLimitExceeded;
  // Refuse what the file cannot hold before allocating the picture.
  const std::uint64_t after_header = bytes.size() - kHeaderBytes;
  // A 100 by 50 picture with three channels needs 15000 bytes verbatim. Run-length rows have no
  // size known in advance, so just their tables are counted: 50 * 3 * 8 = 1200 bytes. Any storage
  // value other than 0 is taken as run-length.
  const std::uint64_t needed = h.storage == 0 ? std::uint64_t{image.width} * image.height * channels
                                              : std::uint64_t{image.height} * channels * 8;
  if (needed > after_header) return ReadFailed;

  const int allocated = allocate_image(&image);
  if (allocated != NoError) return allocated;
  // The verbatim reader gets the bytes after the header; the run-length reader needs the whole
  // file, because its row starts are file offsets.
  const int status = h.storage == 0 ? read_verbatim(bytes.subspan(kHeaderBytes), channels, image)
                                    : read_run_length(bytes, channels, image);
  if (status != NoError) return status;

  // One-byte pixels are indices, so entry i must be the gray i, i, i. This is also what lets
  // gray_palette recognise the picture and return it with one channel.
  if (image.bits_per_pixel == 8) {
    for (unsigned i = 0; i < image.palette_count; ++i) {
      std::memset(image.palette + i * image.palette_entry_size, static_cast<int>(i), 3);
    }
  }
  return NoError;
}

// Bits above the low sixteen are lost, so sizes must have passed check_record_for_16bit_writer
// before they come here.
void put_u16be(unsigned char *at, unsigned value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value & 0xFF);
}

}  // namespace

namespace whorlkit::image {

int read_sgi_rgb_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(read_sgi_bytes, bytes, image, max_pixels);
}

// Expects a checked record of at least three bytes per pixel in blue, green, red order. A fourth
// byte is stepped over and not written.
int write_sgi_rgb_record(ByteSink &out, const ImageRecord &image, std::string_view name) {
  const unsigned step = image.bits_per_pixel / 8u;
  unsigned char header[kHeaderBytes] = {};
  put_u16be(header, kMagic);
  header[2] = 0;  // verbatim
  header[3] = 1;  // one byte per channel
  put_u16be(header + 4, 3);
  put_u16be(header + 6, image.width);
  put_u16be(header + 8, image.height);
  put_u16be(header + 10, 3);
  header[19] = 255;  // maximum pixel value, big-endian 32-bit
  // The name is cut to leave its terminating zero.
  std::memcpy(header + kNameOffset, name.data(), std::min(name.size(), kNameBytes - 1));
  if (out.write(header, sizeof header) != sizeof header) return fail(WriteFailed);

  const std::size_t plane = std::size_t{image.width} * image.height;
  std::vector<unsigned char> planes;
  try {
    // The file wants whole planes while the record interleaves its channels, so the picture is
    // rearranged in memory before it is written.
    planes.resize(3 * plane);
  } catch (const std::bad_alloc &) {
    return fail(OutOfMemory);
  }
  // at counts pixels across rows without a reset, which drops the record's row padding. In a 4 by
  // 2 picture, the second pixel of the second row has at = 5, and its red, green and blue go to 5,
  // 13 and 21.
  std::size_t at = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const unsigned char *row = image.pixels + std::size_t{y} * image.scan_width;
    for (std::uint32_t x = 0; x < image.width; ++x, row += step, ++at) {
      planes[at] = row[2];
      planes[plane + at] = row[1];
      planes[2 * plane + at] = row[0];
    }
  }
  if (out.write(planes.data(), planes.size()) != planes.size()) return fail(WriteFailed);
  return NoError;
}

}  // namespace whorlkit::image

extern "C" {

int read_sgi_rgb(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(read_sgi_bytes, path, image);
}

int write_sgi_rgb(const char *path, const ImageRecord *image) {
  set_last_error(NoError);
  // The record is checked before the output is opened, so a refused record never touches the
  // target.
  const int checked = whorlkit::image::check_record_for_16bit_writer(image);
  if (checked != NoError) return fail(checked);
  // A std::string must not be built from a null pointer, so a null path becomes an empty one.
  const std::string target = path == nullptr ? std::string() : std::string(path);

  whorlkit::image::ReplacingFile file(target);
  if (!file.open()) return fail(OpenFailed);
  // The image name holds the output path.
  const int written = whorlkit::image::write_sgi_rgb_record(file, *image, target);
  if (written != NoError) return written;
  // The commit comes last; every earlier failure returns without it.
  if (!file.commit()) return fail(WriteFailed);
  return NoError;
}

}  // extern "C"
