// Truevision TGA files: colour-mapped, true-colour and gray images, raw or
// run-length encoded, read into an image record; 24-bit records written as
// uncompressed true-colour files with the top row first.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "image/file_io.h"
#include "image/image_internal.h"
#include "image/memory_readers.h"
#include "image/reader_support.h"
#include "whorlkit/compat/image.h"

namespace {

using whorlkit::image::ByteCursor;
using whorlkit::image::fail;

constexpr std::size_t kHeaderBytes = 18;
// Descriptor bits that name the corner where the file's first pixel belongs. With neither set, the
// file starts at the bottom left, as the record does.
constexpr unsigned kRightToLeft = 0x10;
constexpr unsigned kTopToBottom = 0x20;

struct TgaHeader {
  std::uint8_t id_length = 0;
  std::uint8_t colour_map_type = 0;
  std::uint8_t image_type = 0;
  std::uint16_t colour_map_length = 0;
  std::uint8_t colour_map_entry_bits = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t pixel_depth = 0;
  std::uint8_t descriptor = 0;
};

// Reads the 18 bytes strictly in file order, as each call moves the cursor; the fields cannot be
// reordered. The words at offsets 3, 8 and 10 are read into ignored just to step over them. A
// short header stops the chain and returns false.
bool read_header(ByteCursor &in, TgaHeader &h) {
  std::uint16_t ignored = 0;
  return in.u8(h.id_length) && in.u8(h.colour_map_type) && in.u8(h.image_type) && in.u16le(ignored) &&
         in.u16le(h.colour_map_length) && in.u8(h.colour_map_entry_bits) && in.u16le(ignored) &&
         in.u16le(ignored) && in.u16le(h.width) && in.u16le(h.height) && in.u8(h.pixel_depth) &&
         in.u8(h.descriptor);
}

bool valid_entry_bits(unsigned bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Bytes of one colour-map entry as stored in the file.
std::size_t entry_bytes(unsigned bits) { return bits == 15 ? 2 : (bits + 7) / 8; }

// A 5-5-5 word as blue, green, red with each field in the top of its byte.
void expand_555(unsigned value, unsigned char *bgr) {
  // Each five-bit field moves to the top of its byte, so full intensity becomes 248 and not 255:
  // 0x7C00 gives blue 0, green 0, red 248. The masks drop the sixteenth bit.
  bgr[0] = static_cast<unsigned char>((value & 0x1F) << 3);
  bgr[1] = static_cast<unsigned char>(((value >> 5) & 0x1F) << 3);
  bgr[2] = static_cast<unsigned char>(((value >> 10) & 0x1F) << 3);
}

// Must run after allocate_image, which provides the palette, and with the cursor just past the
// identification field. It leaves the cursor on the first pixel.
int read_palette(ByteCursor &in, const TgaHeader &h, ImageRecord &image) {
  const unsigned entry_size = image.palette_entry_size;
  // With 256 entries the step is 1 and entry i is the gray i; a smaller palette spreads its grays
  // over the range, 16 entries giving 0, 16, 32 and so on.
  if (h.colour_map_type != 1) {
    // A gray ramp over the whole palette.
    const unsigned step = 256u / image.palette_count;
    for (unsigned i = 0; i < image.palette_count; ++i) {
      std::memset(image.palette + i * entry_size, static_cast<int>(i * step), 3);
    }
    return NoError;
  }
  const std::size_t stored = entry_bytes(h.colour_map_entry_bits);
  // The same length was put into palette_count before the allocation, so the palette is sized for
  // the entries written here.
  for (unsigned i = 0; i < h.colour_map_length; ++i) {
    // Four bytes hold the widest entry, 32 bits; its fourth byte is read to keep the cursor in
    // step and then dropped.
    unsigned char entry[4] = {};
    if (!in.bytes(entry, stored)) return ReadFailed;
    unsigned char *out = image.palette + i * entry_size;
    if (stored == 2) {
      expand_555(entry[0] | (entry[1] << 8), out);
    } else {
      std::memcpy(out, entry, 3);
    }
  }
  return NoError;
}

// Places the pixels of the file, in file order, into the record rows the
// descriptor's origin bits name.
class PixelPlacer {
 public:
  PixelPlacer(ImageRecord &image, unsigned descriptor)
      : image_(image),
        bytes_(image.bits_per_pixel / 8u),
        top_first_((descriptor & kTopToBottom) != 0),
        mirrored_((descriptor & kRightToLeft) != 0),
        total_(std::uint64_t{image.width} * image.height) {}

  // An equality test is enough because placed_ never passes total_: run-length counts are cut to
  // left(), and other pixels are added one at a time or in whole rows.
  bool full() const { return placed_ == total_; }
  std::uint64_t left() const { return total_ - placed_; }

  // The position is worked out afresh from placed_, so runs may cross row ends. In a picture 4
  // wide and 3 high, the pixel with placed_ = 2 is in file row 0, column 2; with both origin bits
  // set it goes to record row 2, column 1.
  void put(const unsigned char *pixel) {
    const std::uint64_t file_row = placed_ / image_.width;
    const std::uint64_t file_column = placed_ % image_.width;
    const std::uint64_t row = top_first_ ? image_.height - 1 - file_row : file_row;
    const std::uint64_t column = mirrored_ ? image_.width - 1 - file_column : file_column;
    // Copies the record's pixel size, not the file's: a 32-bit file pixel going into a 24-bit
    // record loses its fourth byte here.
    std::memcpy(image_.pixels + row * image_.scan_width + column * bytes_, pixel, bytes_);
    ++placed_;
  }

  // A whole file row at once, when rows start on a pixel boundary and the
  // row is neither mirrored nor needs its pixels narrowed.
  bool can_copy_rows() const { return !mirrored_ && placed_ % image_.width == 0; }
  // Call it just when can_copy_rows() holds and file and record pixels have the same size. Adding
  // a full width keeps placed_ at the start of a row, so the condition stays true for the next
  // call.
  void put_row(const unsigned char *pixels) {
    const std::uint64_t file_row = placed_ / image_.width;
    const std::uint64_t row = top_first_ ? image_.height - 1 - file_row : file_row;
    std::memcpy(image_.pixels + row * image_.scan_width, pixels, std::size_t{image_.width} * bytes_);
    placed_ += image_.width;
  }

 private:
  ImageRecord &image_;
  unsigned bytes_;
  bool top_first_;
  bool mirrored_;
  std::uint64_t total_;
  std::uint64_t placed_ = 0;
};

int read_pixels(ByteCursor &in, const TgaHeader &h, std::size_t file_pixel_bytes, ImageRecord &image) {
  PixelPlacer placer(image, h.descriptor);
  const bool run_length = h.image_type >= 9;
  const std::size_t record_pixel_bytes = image.bits_per_pixel / 8u;
  unsigned char pixel[4] = {};

  if (!run_length) {
    // Whole rows can be copied straight from the input when nothing has to be mirrored or
    // narrowed. Other raw pictures take the pixel loop below.
    if (file_pixel_bytes == record_pixel_bytes && placer.can_copy_rows()) {
      const std::size_t row = std::size_t{image.width} * file_pixel_bytes;
      while (!placer.full()) {
        if (in.remaining() < row) return ReadFailed;
        placer.put_row(in.current());
        in.skip(row);
      }
      return NoError;
    }
    while (!placer.full()) {
      if (!in.bytes(pixel, file_pixel_bytes)) return ReadFailed;
      placer.put(pixel);
    }
    return NoError;
  }

  // Packets never write past the picture: the one that would is cut.
  while (!placer.full()) {
    std::uint8_t packet = 0;
    if (!in.u8(packet)) return ReadFailed;
    // The low seven bits hold the count less one. Packet 0x85 repeats the next pixel 6 times, and
    // packet 0x02 is followed by 3 separate pixels.
    std::uint64_t count = (packet & 0x7Fu) + 1;
    if (count > placer.left()) count = placer.left();
    if (packet & 0x80) {
      if (!in.bytes(pixel, file_pixel_bytes)) return ReadFailed;
      for (std::uint64_t i = 0; i < count; ++i) placer.put(pixel);
    } else {
      for (std::uint64_t i = 0; i < count; ++i) {
        if (!in.bytes(pixel, file_pixel_bytes)) return ReadFailed;
        placer.put(pixel);
      }
    }
  }
  return NoError;
}

int read_tga_bytes(std::span<const unsigned char> bytes, ImageRecord &image, std::uint64_t max_pixels) {
  ByteCursor in(bytes);
  TgaHeader h;
  if (!read_header(in, h)) return ReadFailed;

  const unsigned depth = h.pixel_depth;
  const unsigned type = h.image_type;
  if (type == 0) return UnsupportedOption;
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32) return UnsupportedOption;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return UnsupportedOption;
  // Pixels index the map with one byte, so entries past 256 could not be reached.
  if (h.colour_map_length > 256) return UnsupportedOption;
  // Colour-mapped and gray pixels are one index byte each; true-colour
  // pixels are 15 bits or wider. Other pairings (16-bit gray among them)
  // are not supported.
  const bool indexed = type != 2 && type != 10;
  if (indexed != (depth == 8)) return UnsupportedOption;
  const bool has_map = h.colour_map_type == 1;
  // Entry bits matter just when the map is used as a palette; a true-colour file's map is merely
  // skipped.
  if (has_map && indexed && !valid_entry_bits(h.colour_map_entry_bits)) return UnsupportedOption;

  const bool alpha = depth == 32 && (h.descriptor & 0x08) != 0;
  if (!in.skip(h.id_length)) return ReadFailed;

  image.width = h.width;
  image.height = h.height;
  // 15-bit pixels occupy 16 bits in the record. 32-bit pixels keep their fourth byte if the
  // descriptor's 0x08 bit is set; otherwise the record has 24 bits and PixelPlacer drops that
  // byte.
  image.bits_per_pixel = static_cast<std::uint8_t>(depth == 15 ? 16 : (depth == 32 && !alpha ? 24 : depth));
  if (has_map) image.palette_count = h.colour_map_length;

  // Refuse a picture the file cannot hold before allocating it: a raw pixel
  // takes its full size, a run-length packet gives at most 128 pixels.
  const std::size_t file_pixel_bytes = depth == 15 ? 2 : depth / 8;
  const std::size_t map_bytes = has_map ? std::size_t{h.colour_map_length} * entry_bytes(h.colour_map_entry_bits) : 0;
  const std::uint64_t pixels = std::uint64_t{h.width} * h.height;
  if (pixels > max_pixels) return whorlkit::image::kPixelLimitExceeded;
  // Becomes 0 when the map alone is longer than the remaining bytes, since the unsigned
  // subtraction would otherwise wrap to a huge size.
  const std::uint64_t data_bytes = in.remaining() >= map_bytes ? in.remaining() - map_bytes : 0;
  if (pixels > 0) {
    // A raw 24-bit picture of 640 by 480 needs 921600 bytes. The run-length test is only a lower
    // bound: the same 307200 pixels need at least 2400 bytes of data, and read_pixels still finds
    // a stream that ends early.
    if (type < 9 && pixels * file_pixel_bytes > data_bytes) return ReadFailed;
    if (type >= 9 && pixels > data_bytes * 128) return ReadFailed;
  }

  const int allocated = allocate_image(&image);
  if (allocated != NoError) return allocated;

  if (indexed) {
    const int status = read_palette(in, h, image);
    // The map lies between the identification field and the pixels, so it has to be consumed even
    // when true-colour pixels make no use of it.
    if (status != NoError) return status;
  } else if (!in.skip(map_bytes)) {
    return ReadFailed;
  }
  return read_pixels(in, h, file_pixel_bytes, image);
}

}  // namespace

namespace whorlkit::image {

int read_tga_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(read_tga_bytes, bytes, image, max_pixels);
}

// Expects a record of 24 or 32 bits per pixel whose sizes fit in 16 bits, as
// check_record_for_16bit_writer is run for by both callers.
int write_tga_record(ByteSink &out, const ImageRecord &image) {
  unsigned char header[kHeaderBytes] = {};
  header[2] = 2;
  header[12] = static_cast<unsigned char>(image.width & 0xFF);
  header[13] = static_cast<unsigned char>(image.width >> 8);
  header[14] = static_cast<unsigned char>(image.height & 0xFF);
  header[15] = static_cast<unsigned char>(image.height >> 8);
  header[16] = 24;
  // This flag and the reversed row loop below belong together; changing one alone would turn the
  // picture upside down.
  header[17] = kTopToBottom;
  if (out.write(header, sizeof header) != sizeof header) return fail(WriteFailed);

  const std::size_t row_bytes = std::size_t{image.width} * 3;
  // Holds one row with the fourth bytes removed; 24-bit rows are written straight from the record
  // and leave it empty.
  std::vector<unsigned char> narrowed(image.bits_per_pixel == 32 ? row_bytes : 0);
  for (std::uint32_t k = 0; k < image.height; ++k) {
    // In a record 3 rows high, k = 0 takes record row 2, the top of the picture. Writing row_bytes
    // and not scan_width leaves the record's row padding out of the file.
    const unsigned char *row = image.pixels + std::size_t{image.height - 1 - k} * image.scan_width;
    if (image.bits_per_pixel == 32) {
      for (std::uint32_t x = 0; x < image.width; ++x) std::memcpy(&narrowed[x * 3], row + x * 4, 3);
      row = narrowed.data();
    }
    if (out.write(row, row_bytes) != row_bytes) return fail(WriteFailed);
  }
  return NoError;
}

}  // namespace whorlkit::image

extern "C" {

int read_tga(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(read_tga_bytes, path, image);
}

int write_tga(const char *path, const ImageRecord *image) {
  set_last_error(NoError);
  const int checked = whorlkit::image::check_record_for_16bit_writer(image);
  if (checked != NoError) return fail(checked);

  whorlkit::image::ReplacingFile file(path == nullptr ? std::string() : std::string(path));
  // The record was checked first, so a refused one never opens the output; the commit below is
  // reached only after every row has been written.
  if (!file.open()) return fail(OpenFailed);
  const int written = whorlkit::image::write_tga_record(file, *image);
  if (written != NoError) return written;
  if (!file.commit()) return fail(WriteFailed);
  return NoError;
}

}  // extern "C"
