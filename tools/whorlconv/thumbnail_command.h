// whorlconv --thumbnail SIZE IN OUT.png: a small gray PNG of a WSQ picture,
// its longest side SIZE (never enlarged), for file managers' thumbnailers.
// Plain functions over the library's interface and the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace whorlconv {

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
// at most `longest_side`: the aspect kept, each side at least 1.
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

// Decodes a WSQ stream straight into its thumbnail. Returns a wk_status.
int decode_for_thumbnail(const std::uint8_t *data, std::size_t size, int longest_side, GrayPicture &thumbnail);

// Writes a gray PNG beside `path` and renames it over it. Returns a wk_status.
int write_gray_png(const std::string &path, const GrayPicture &picture);

// Runs the command on the arguments after --thumbnail; returns the exit
// status (0 done, 1 failed with a message, 2 bad arguments).
int thumbnail_command(int argc, char **argv);

}  // namespace whorlconv
