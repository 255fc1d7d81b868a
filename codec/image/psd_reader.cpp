// Adobe Photoshop PSD reader: the merged image of an 8-bit gray, indexed,
// duotone or RGB(A) file, raw or PackBits-coded. Channels are stored one
// after another, each as `height` rows of `width` samples, top row first.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/memory_readers.h"
#include "image/reader_support.h"

namespace whorlkit::image {
namespace {

enum PsdColourMode : uint16_t { kGray = 1, kIndexed = 2, kRgb = 3, kDuotone = 8 };

constexpr size_t kColourTableSize = 768;

// PackBits: a signed header byte n; n >= 0 copies n + 1 literal bytes,
// -127..-1 repeats the next byte 1 - n times, -128 is a no-op. A row must
// come out exactly `row.size()` bytes long from exactly `packed` bytes.
void unpack_row(std::span<const uint8_t> packed, std::span<uint8_t> row) {
  StrictCursor in(packed, CorruptFile);
  size_t at = 0;
  while (!in.at_end()) {
    const auto n = static_cast<int8_t>(in.u8());
    if (n == -128) continue;
    const size_t count = n >= 0 ? size_t(n) + 1 : size_t(1 - n);
    if (count > row.size() - at) reject(CorruptFile);
    if (n >= 0) {
      const auto literal = in.take(count);
      std::copy(literal.begin(), literal.end(), row.begin() + static_cast<ptrdiff_t>(at));
    } else {
      std::memset(row.data() + at, in.u8(), count);
    }
    at += count;
  }
  if (at != row.size()) reject(CorruptFile);
}

void decode_psd(std::span<const uint8_t> file, ImageRecord &image, uint64_t max_pixels) {
  StrictCursor in(file);
  const auto signature = in.take(4);
  const uint16_t version = in.u16be();
  in.skip(6);
  const uint16_t channels = in.u16be();
  const uint32_t height = in.u32be();
  const uint32_t width = in.u32be();
  const uint16_t depth = in.u16be();
  const uint16_t mode = in.u16be();
  if (std::memcmp(signature.data(), "8BPS", 4) != 0 || version != 1) reject(CorruptFile);
  if (channels == 0 || channels > 4 || depth != 8) reject(UnsupportedOption);
  if (mode != kGray && mode != kIndexed && mode != kRgb && mode != kDuotone) reject(UnsupportedOption);
  if (mode == kRgb && channels < 3) reject(UnsupportedOption);
  require_image_size(width, height, max_pixels);

  image.width = width;
  image.height = height;
  image.bitmap_layout = 0;
  image.bits_per_pixel = static_cast<uint8_t>(mode == kRgb ? 8 * channels : 8);
  image.palette_count = mode == kRgb ? 0 : 256;
  image.palette_entry_size = mode == kRgb ? 0 : 3;

  const auto colour_data = in.take(in.u32be());
  if (mode == kIndexed && colour_data.size() < kColourTableSize) reject(CorruptFile);
  if ((mode == kGray || mode == kRgb) && !colour_data.empty()) reject(UnsupportedOption);
  in.skip(in.u32be());  // image resources
  in.skip(in.u32be());  // layer and mask information
  const uint16_t compression = in.u16be();
  if (compression > 1) reject(UnsupportedOption);  // 2 and 3 are ZIP
  // Raw channels must be in the file, row counts of run-length data too:
  // checked before the picture is allocated.
  const unsigned stored = mode == kRgb ? channels : 1;
  const uint64_t needed = compression == 0 ? uint64_t{stored} * width * height : uint64_t{height} * channels * 2;
  if (in.remaining() < needed) reject(ReadFailed);

  allocate_record(image);
  for (unsigned i = 0; i < image.palette_count; ++i) {
    uint8_t *entry = image.palette + size_t{i} * image.palette_entry_size;
    if (mode == kIndexed) {
      entry[0] = colour_data[512 + i];
      entry[1] = colour_data[256 + i];
      entry[2] = colour_data[i];
    } else {
      std::memset(entry, int(i), 3);
    }
  }

  // Sample byte of each stored channel within a pixel; only the first
  // channel of a gray, indexed or duotone file is shown.
  static constexpr unsigned kRgbByte[4] = {2, 1, 0, 3};
  const unsigned step = image.bits_per_pixel / 8u;

  std::vector<uint8_t> unpacked(compression == 1 ? width : 0);
  std::span<const uint8_t> counts;
  if (compression == 1) counts = in.take(uint64_t{height} * channels * 2);
  for (unsigned k = 0; k < stored; ++k) {
    const unsigned byte = mode == kRgb ? kRgbByte[k] : 0;
    for (uint32_t r = 0; r < height; ++r) {
      std::span<const uint8_t> samples;
      if (compression == 0) {
        samples = in.take(width);
      } else {
        const size_t index = (size_t{k} * height + r) * 2;
        const uint16_t packed = static_cast<uint16_t>(counts[index] << 8 | counts[index + 1]);
        unpack_row(in.take(packed), unpacked);
        samples = unpacked;
      }
      uint8_t *out = image.pixels + size_t{height - 1 - r} * image.scan_width + byte;
      for (uint32_t x = 0; x < width; ++x) out[size_t{x} * step] = samples[x];
    }
  }
}

}  // namespace

int read_psd_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(decode_psd, bytes, image, max_pixels);
}

}  // namespace whorlkit::image

extern "C" int read_psd(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(whorlkit::image::decode_psd, path, image);
}
