// Autodesk Animator files: the single picture of a cel or pic (magic 0x9119)
// and the first frame of an FLI (0xAF11) or FLC (0xAF12) animation, all
// little-endian, 8-bit indexed.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/memory_readers.h"
#include "image/reader_support.h"

namespace whorlkit::image {
namespace {

// Decodes one 8-bit indexed picture into an ImageRecord, whose pixel rows are kept bottom row
// first and whose palette entries are blue, green, red. The two magics, at offset 0 for a cel and
// offset 4 for an animation, choose the decoder, and each decoder reads the file again from its
// start. Both go through start_record before touching pixels or palette, because it sizes and
// allocates them. An animation then walks its chunks up to the first frame and applies that
// frame's sub-chunks until it has a palette and pixels. Bad input leaves through reject, which the
// code relies on not to return.
constexpr uint16_t kCelMagic = 0x9119;
constexpr uint16_t kFliMagic = 0xAF11;
constexpr uint16_t kFlcMagic = 0xAF12;

constexpr size_t kCelHeaderSize = 32;
constexpr size_t kFlicHeaderSize = 128;
constexpr size_t kChunkHeaderSize = 16;
constexpr size_t kSubChunkHeaderSize = 6;

constexpr uint16_t kFrameChunk = 0xF1FA;

enum FlicSubChunk : uint16_t {
  kColour256 = 4,
  kDeltaFlc = 7,
  kColour64 = 11,
  kDeltaFli = 12,
  kBlack = 13,
  kByteRun = 15,
  kCopy = 16,
  kPostageStamp = 18
};

// Swaps the file's red, green, blue order into the record's blue-first order. The index is not
// checked here, so callers keep it below 256.
void set_entry(ImageRecord &image, size_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t *entry = image.palette + index * image.palette_entry_size;
  entry[0] = blue;
  entry[1] = green;
  entry[2] = red;
}

// The size check comes first, and the fields must be set before allocate_record, which gets
// nothing but the record to work from.
void start_record(ImageRecord &image, uint32_t width, uint32_t height, uint64_t max_pixels) {
  require_image_size(width, height, max_pixels);
  image.width = width;
  image.height = height;
  image.bits_per_pixel = 8;
  image.bitmap_layout = 0;
  image.palette_count = 256;
  image.palette_entry_size = 3;
  allocate_record(image);
}

// Both formats store the top row first, so rows are mirrored: with height 3, row 0 starts at 2 *
// scan_width and row 2 at 0. The row must be below height, or the unsigned subtraction wraps.
uint8_t *record_row_from_top(ImageRecord &image, uint32_t row) {
  return image.pixels + size_t{image.height - 1 - row} * image.scan_width;
}

void decode_animator_cel(std::span<const uint8_t> file, ImageRecord &image, uint64_t max_pixels) {
  StrictCursor in(file);
  const uint16_t magic = in.u16le();
  const uint16_t width = in.u16le();
  const uint16_t height = in.u16le();
  in.skip(4);  // x, y
  const uint8_t depth = in.u8();
  const uint8_t compression = in.u8();
  in.seek(kCelHeaderSize);
  if (magic != kCelMagic || depth != 8 || compression != 0) reject(UnsupportedOption);
  // start_record repeats this check; doing it here too reports an oversized picture as a size
  // error before its missing bytes count as ReadFailed.
  require_image_size(width, height, max_pixels);
  // The palette's 256 triples and the unpadded rows must all be there: a 4 x 2 cel needs 768 + 8 =
  // 776 bytes after the header.
  if (in.remaining() < 768 + size_t{width} * height) reject(ReadFailed);  // before allocating
  start_record(image, width, height, max_pixels);
  const auto rgb = in.take(768);
  for (size_t i = 0; i < 256; ++i) {
    // Components are on a 0 to 63 scale, so the shift takes 63 to 252, not 255.
    set_entry(image, i, uint8_t(rgb[3 * i] << 2), uint8_t(rgb[3 * i + 1] << 2), uint8_t(rgb[3 * i + 2] << 2));
  }
  for (uint32_t r = 0; r < height; ++r) {
    const auto row = in.take(width);
    std::memcpy(record_row_from_top(image, r), row.data(), width);
  }
}

// Colour packets: skip count, copy count (0 meaning 256) and that many
// triples. Entries beyond the 256th are dropped.
void read_colour_packets(StrictCursor &in, ImageRecord &image, unsigned shift) {
  const uint16_t packets = in.u16le();
  size_t index = 0;
  for (uint16_t p = 0; p < packets; ++p) {
    // The skip is relative to where the last packet ended: skip 2, copy 3 fills entries 2 to 4,
    // and a following skip of 1 starts at entry 6.
    index += in.u8();
    const uint8_t copy = in.u8();
    const size_t count = copy == 0 ? 256 : copy;
    const auto rgb = in.take(count * 3);
    for (size_t i = 0; i < count; ++i, ++index) {
      // The triples were already taken from the cursor, so dropping an entry does not put the next
      // packet out of step.
      if (index < 256) {
        set_entry(image, index, uint8_t(rgb[3 * i] << shift), uint8_t(rgb[3 * i + 1] << shift),
                  uint8_t(rgb[3 * i + 2] << shift));
      }
    }
  }
}

// Byte-run rows, top row first: a packet-count byte (unused; rows end when
// they are full), then signed type bytes: n > 0 repeats the next byte n
// times, n <= 0 copies -n literal bytes. Anything passing a row is cut.
void read_byte_runs(StrictCursor &in, ImageRecord &image) {
  const size_t width = image.width;
  for (uint32_t r = 0; r < image.height; ++r) {
    uint8_t *row = record_row_from_top(image, r);
    in.skip(1);
    size_t at = 0;
    while (at < width) {
      const auto n = static_cast<int8_t>(in.u8());
      if (n > 0) {
        const uint8_t value = in.u8();
        // With width 5 and at = 3, a run of 10 is cut to 2, so memset stays inside the row.
        const size_t count = std::min<size_t>(size_t(n), width - at);
        std::memset(row + at, value, count);
        at += count;
      } else {
        // All the literals are consumed even when the row takes fewer, which keeps the next type
        // byte aligned. Negation happens in int, so -128 gives 128; n = 0 copies nothing and the
        // loop goes on.
        const auto literal = in.take(size_t(-n));
        const size_t count = std::min(literal.size(), width - at);
        std::memcpy(row + at, literal.data(), count);
        at += count;
      }
    }
  }
}

// The sub-chunks of the first frame. The data of a sub-chunk must be used up
// exactly, or but for one pad byte.
void read_first_frame(std::span<const uint8_t> frame, uint16_t sub_chunks, ImageRecord &image) {
  StrictCursor in(frame, CorruptFile);
  bool have_palette = false;
  bool have_pixels = false;
  // Stops as soon as both parts are in hand, so later sub-chunks are not even checked. They may
  // come in either order.
  for (uint16_t c = 0; c < sub_chunks && !(have_palette && have_pixels); ++c) {
    const uint32_t size = in.u32le();
    const uint16_t type = in.u16le();
    // The size counts its own 6-byte header; a smaller value would wrap in the subtraction below.
    if (size < kSubChunkHeaderSize) reject(CorruptFile);
    StrictCursor data(in.take(size - kSubChunkHeaderSize), CorruptFile);
    switch (type) {
      case kColour256:
      case kColour64:
        // The 64-level type needs the same shift by 2 as a cel palette; the 256-level type is
        // stored as is.
        read_colour_packets(data, image, type == kColour64 ? 2 : 0);
        have_palette = true;
        break;
      case kBlack:
        // Fills with index 0, whose colour still depends on the palette.
        std::memset(image.pixels, 0, size_t{image.scan_width} * image.height);
        have_pixels = true;
        break;
      case kByteRun:
        read_byte_runs(data, image);
        have_pixels = true;
        break;
      case kCopy: {
        const size_t width = image.width;
        const size_t pixels = size_t{image.height} * width;
        if (data.remaining() < pixels) reject(CorruptFile);
        for (uint32_t r = 0; r < image.height; ++r) {
          std::memcpy(record_row_from_top(image, r), data.take(width).data(), width);
        }
        have_pixels = true;
        break;
      }
      case kDeltaFlc:
      case kDeltaFli:
      case kPostageStamp:
        // Consumed only to satisfy the leftover check below. have_pixels stays unset, so a later
        // full picture is still looked for.
        data.skip(data.remaining());
        break;
      default:
        reject(UnsupportedOption);
    }
    // A 3 x 3 copy has 9 pixels: 10 data bytes pass, 11 are rejected.
    if (data.remaining() > 1) reject(CorruptFile);
  }
}

void decode_flic(std::span<const uint8_t> file, ImageRecord &image, uint64_t max_pixels) {
  StrictCursor in(file);
  in.skip(4);  // file size
  const uint16_t magic = in.u16le();
  in.skip(2);  // frame count
  const uint16_t width = in.u16le();
  const uint16_t height = in.u16le();
  const uint16_t depth = in.u16le();
  in.seek(kFlicHeaderSize);
  if ((magic != kFliMagic && magic != kFlcMagic) || depth != 8) reject(UnsupportedOption);
  start_record(image, width, height, max_pixels);

  for (;;) {
    const uint32_t size = in.u32le();
    const uint16_t type = in.u16le();
    const uint16_t sub_chunks = in.u16le();
    // Completes the 16-byte chunk header: 4 + 2 + 2 + 8.
    in.skip(8);
    if (size < kChunkHeaderSize) reject(CorruptFile);
    // Taking the whole body moves the cursor to the next chunk header, which is how other chunks
    // are skipped.
    const auto body = in.take(size - kChunkHeaderSize);
    if (type == kFrameChunk) {
      read_first_frame(body, sub_chunks, image);
      return;
    }
    // Prefix chunks (0xF100) and anything else before the first frame are
    // not part of the picture.
  }
}

void decode_cel(std::span<const uint8_t> file, ImageRecord &image, uint64_t max_pixels) {
  StrictCursor in(file);
  if (in.u16le() == kCelMagic) return decode_animator_cel(file, image, max_pixels);
  // An animation begins with its 4-byte file size, so its magic comes after that.
  in.seek(4);
  const uint16_t magic = in.u16le();
  if (magic == kFliMagic || magic == kFlcMagic) return decode_flic(file, image, max_pixels);
  reject(UnsupportedOption);
}

}  // namespace

int read_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(decode_cel, bytes, image, max_pixels);
}

// Accepts the cel magic alone; an animation is rejected as UnsupportedOption. read_flic_memory
// does the reverse.
int read_animator_cel_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(decode_animator_cel, bytes, image, max_pixels);
}

int read_flic_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(decode_flic, bytes, image, max_pixels);
}

}  // namespace whorlkit::image

// The path versions share the decoders with the memory versions but take no pixel limit from the
// caller.
extern "C" int read_cel(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(whorlkit::image::decode_cel, path, image);
}

extern "C" int read_animator_cel(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(whorlkit::image::decode_animator_cel, path, image);
}

extern "C" int read_flic(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(whorlkit::image::decode_flic, path, image);
}
