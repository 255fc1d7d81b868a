// How far two pictures of one size lie apart: PSNR, largest and mean
// squared difference, and an amplified difference picture. Plain C++,
// shared by whorlconv --compare and the viewer's compare view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <whorlkit.h>

namespace whorlview::engine {

struct PictureDifference {
  std::uint64_t samples = 0;
  std::uint64_t squared_sum = 0;  // exact: at most 255^2 a sample
  int max_diff = 0;               // largest absolute difference of one sample
  double mse() const;
  // In dB against a peak of 255; infinity for identical pictures.
  double psnr() const;
};

// Nothing when the sizes differ. Pictures of one kind are compared sample by
// sample; a gray picture against a colour one counts as three equal channels.
std::optional<PictureDifference> compare_pictures(const wk_image &a, const wk_image &b);

// "psnr=P max_diff=D mse=M": P in dB with 4 decimals or "inf", M with 6.
std::string difference_line(const PictureDifference &difference);

// The factor that spreads the largest difference over the grey scale:
// 255 / max_diff rounded down, at least 1 and at most 64.
int difference_scale(int max_diff);

// One gray byte per pixel (rows `width` bytes): the largest absolute
// difference of the pixel's samples times `scale`, at most 255. The
// pictures must have one size.
std::vector<std::uint8_t> difference_picture(const wk_image &a, const wk_image &b, int scale);

}  // namespace whorlview::engine
