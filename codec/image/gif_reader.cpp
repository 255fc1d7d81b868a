// GIF reader: the first image of a GIF file, placed on its logical screen,
// into an 8-bit indexed record (repacked to 4 or 1 bits for small palettes).
// giflib parses the container and decodes the LZW data; its records are
// read one by one, so only the first image is ever decoded and no buffer
// larger than the checked screen (plus one image row) is allocated.
#include <algorithm>
#include <cstring>
#include <vector>
#include <memory>

#include "image/gif_library.h"
#include "image/memory_readers.h"
#include "image/reader_support.h"

namespace whorlkit::image {
namespace {

constexpr int kGraphicControlExtension = 0xF9;

struct MemorySource {
  std::span<const uint8_t> bytes;
  size_t position = 0;
};

int read_from_memory(GifFileType *gif, GifByteType *out, int length) {
  auto *source = static_cast<MemorySource *>(gif->UserData);
  const size_t count = std::min(size_t(std::max(length, 0)), source->bytes.size() - source->position);
  std::memcpy(out, source->bytes.data() + source->position, count);
  source->position += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType *gif) const {
    int error = 0;
    giflib().DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

void require(int giflib_status) {
  if (giflib_status != GIF_OK) reject(InvalidFormat);
}

// Reads the extension blocks of one extension record; returns the
// transparent index of a graphic control extension, or -1.
int read_extension(GifFileType *gif) {
  int code = 0;
  GifByteType *block = nullptr;
  require(giflib().DGifGetExtension(gif, &code, &block));
  int transparent = -1;
  // A block is its length byte followed by the data bytes.
  if (code == kGraphicControlExtension && block != nullptr && block[0] >= 4 && (block[1] & 1) != 0) {
    transparent = block[4];
  }
  while (block != nullptr) require(giflib().DGifGetExtensionNext(gif, &block));
  return transparent;
}

// The image row each raster row (in stream order) belongs to: in order, or
// in the four interlace passes (rows 0, 8, 16 ...; 4, 12 ...; 2, 6 ...; 1, 3 ...).
class RowOrder {
 public:
  RowOrder(int height, bool interlaced) : height_(height), interlaced_(interlaced) {}

  int next() {
    if (!interlaced_) return row_++;
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    while (pass_ < 4 && row_ >= height_) {
      if (++pass_ < 4) row_ = kStart[pass_];
    }
    const int row = row_;
    if (pass_ < 4) row_ += kStep[pass_];
    return row;  // once the passes are done (never asked for): a row past the image
  }

 private:
  int height_;
  bool interlaced_;
  int pass_ = 0;
  int row_ = 0;
};

void decode_gif(std::span<const uint8_t> file, ImageRecord &image, uint64_t max_pixels) {
  if (load_giflib() == nullptr) reject(UnsupportedOption);
  MemorySource source{file};
  int error = 0;
  const GifHandle gif(giflib().DGifOpen(&source, read_from_memory, &error));
  if (!gif) reject(OpenFailed);

  const uint32_t screen_width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
  const uint32_t screen_height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
  require_image_size(screen_width, screen_height, max_pixels);

  // Extensions up to the first image belong to it.
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    require(giflib().DGifGetRecordType(gif.get(), &type));
    if (type == IMAGE_DESC_RECORD_TYPE) break;
    if (type == TERMINATE_RECORD_TYPE) reject(InvalidFormat);  // no image at all
    if (type == EXTENSION_RECORD_TYPE) {
      const int index = read_extension(gif.get());
      if (transparent < 0) transparent = index;
    }
  }
  require(giflib().DGifGetImageDesc(gif.get()));
  const GifImageDesc &desc = gif->Image;

  // The first image's own map gives its pixels their colours; without one
  // the global map does.
  const ColorMapObject *map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  const int map_count = map != nullptr ? std::clamp(map->ColorCount, 0, 256) : 0;

  // The canvas, top row first, starts as the background colour; the image is
  // clipped to it.
  std::vector<uint8_t> canvas(size_t{screen_width} * screen_height, static_cast<uint8_t>(gif->SBackGroundColor));
  if (desc.Width > 0 && desc.Height > 0) {
    std::vector<GifPixelType> line(static_cast<size_t>(desc.Width));
    const int64_t left = desc.Left;
    const int64_t visible_width = std::clamp<int64_t>(int64_t{screen_width} - left, 0, desc.Width);
    RowOrder order(desc.Height, desc.Interlace);
    for (int k = 0; k < desc.Height; ++k) {
      const int64_t y = int64_t{desc.Top} + order.next();
      // Rows come top-down when not interlaced: the rest lies below the screen.
      if (!desc.Interlace && y >= screen_height) break;
      require(giflib().DGifGetLine(gif.get(), line.data(), desc.Width));
      if (y < screen_height && visible_width > 0) {
        std::memcpy(canvas.data() + size_t(y) * screen_width + size_t(left), line.data(), size_t(visible_width));
      }
    }
  }

  // An index with no colour in the map shows black: such a picture gets a
  // full palette whose entries past the map stay zero.
  const uint8_t highest = canvas.empty() ? 0 : *std::max_element(canvas.begin(), canvas.end());
  image.width = screen_width;
  image.height = screen_height;
  image.bits_per_pixel = 8;
  image.bitmap_layout = 0;
  image.palette_entry_size = 3;
  image.palette_count = static_cast<uint16_t>(highest < map_count ? map_count : 256);
  image.transparency_index = static_cast<int16_t>(transparent);
  allocate_record(image);
  for (int i = 0; i < map_count; ++i) {
    uint8_t *entry = image.palette + size_t(i) * image.palette_entry_size;
    entry[0] = map->Colors[i].Blue;
    entry[1] = map->Colors[i].Green;
    entry[2] = map->Colors[i].Red;
  }
  for (uint32_t y = 0; y < screen_height; ++y) {
    std::memcpy(image.pixels + size_t{screen_height - 1 - y} * image.scan_width,
                canvas.data() + size_t{y} * screen_width, screen_width);
  }
  const int packed = pack_indices(&image);
  if (packed != NoError) reject(packed);
}

}  // namespace

int read_gif_memory(std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return run_memory_reader(decode_gif, bytes, image, max_pixels);
}

}  // namespace whorlkit::image

extern "C" int read_gif(const char *path, ImageRecord *image) {
  return whorlkit::image::run_file_reader(whorlkit::image::decode_gif, path, image);
}
