// Thumbnails of WSQ pictures, shared by whorlconv --thumbnail, the viewer and
// the desktop's thumbnail loader: the picture decoded only down to the level
// of the wavelet tree the thumbnail needs, then averaged to its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace whorlview::engine {

// The largest side a thumbnail may be asked for: no WSQ picture is larger.
constexpr int kMaxThumbnailSide = 32767;

struct GrayPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // rows from the top, no padding
};

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The size of a thumbnail of a width x height picture whose longest side is
// at most `longest_side`: the aspect kept, each side at least 1, never
// larger than the picture.
PictureSize thumbnail_size(int width, int height, int longest_side);

// A picture decoded at a reduced level of the WSQ wavelet tree: sample j of
// an axis is centred on pixel 2^level x j of the full picture and stands for
// the 2^level pixels around it (the first from 0, the last to the end).
struct LowBand {
  const std::uint8_t *pixels = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;  // bytes between rows
  int level = 0;
  PictureSize full;
};

// Averages every output pixel over the part of the full picture its area
// covers, each sample weighted by how much of that part it stands for.
GrayPicture downscale_low_band(const LowBand &band, PictureSize size);

// The same for a picture at full size: every output pixel the mean of the
// source pixels its area covers.
GrayPicture downscale_by_area(const std::uint8_t *pixels, int width, int height, std::size_t stride,
                              PictureSize size);

// Decodes a WSQ stream straight into its thumbnail, longest side at most
// `longest_side` (1 to kMaxThumbnailSide). Returns a wk_status.
int decode_wsq_thumbnail(const std::uint8_t *data, std::size_t size, int longest_side, GrayPicture &thumbnail);

}  // namespace whorlview::engine
