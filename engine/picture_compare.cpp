/*
 * Walks two pictures of one size sample by sample and either sums up the differences or draws
 * them. Both uses share one walk, so the figures and the drawn picture treat gray against colour
 * alike. For a gray 100 against a colour 90, 100, 130 the differences are 10, 0 and 30: 3 samples,
 * a squared sum of 1000, an mse of 333.33 and a psnr of 22.90 dB. The scale is then 255 / 30 = 8,
 * and the pixel is drawn as 240.
 */
#include "picture_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace whorlview::engine {

namespace {

// Calls visit(x, y, difference) for every sample pair, with a gray picture
// met by a colour one read as three equal channels.
template <typename Visit>
void for_each_sample_pair(const wk_image &a, const wk_image &b, Visit &&visit) {
  // The sizes must match, as the loops run over a's; the channel counts must be equal unless one
  // of them is 1.
  const int channels = std::max(a.channels, b.channels);
  for (int y = 0; y < a.height; ++y) {
    const std::uint8_t *row_a = a.pixels + static_cast<std::size_t>(y) * a.stride;
    const std::uint8_t *row_b = b.pixels + static_cast<std::size_t>(y) * b.stride;
    for (int x = 0; x < a.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const int sample_a = row_a[static_cast<std::size_t>(x) * a.channels + (a.channels == 1 ? 0 : c)];
        const int sample_b = row_b[static_cast<std::size_t>(x) * b.channels + (b.channels == 1 ? 0 : c)];
        visit(x, y, std::abs(sample_a - sample_b));
      }
    }
  }
}

}  // namespace

double PictureDifference::mse() const {
  return samples == 0 ? 0.0 : static_cast<double>(squared_sum) / static_cast<double>(samples);
}

double PictureDifference::psnr() const {
  // Equal pictures, and ones without samples, stop here, before a division by an mse of 0.
  if (squared_sum == 0) return std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(255.0 * 255.0 / mse());
}

std::optional<PictureDifference> compare_pictures(const wk_image &a, const wk_image &b) {
  if (a.width != b.width || a.height != b.height) return std::nullopt;
  PictureDifference difference;
  for_each_sample_pair(a, b, [&](int, int, int d) {
    ++difference.samples;
    difference.squared_sum += static_cast<std::uint64_t>(d * d);
    difference.max_diff = std::max(difference.max_diff, d);
  });
  return difference;
}

std::string difference_line(const PictureDifference &difference) {
  char psnr[32] = "inf";
  if (difference.squared_sum != 0) std::snprintf(psnr, sizeof psnr, "%.4f", difference.psnr());
  char line[96];
  std::snprintf(line, sizeof line, "psnr=%s max_diff=%d mse=%.6f", psnr, difference.max_diff, difference.mse());
  return line;
}

// No difference gives 64 without dividing by 0; 3 gives 85, held to 64, and 200 gives 1.
int difference_scale(int max_diff) { return max_diff <= 0 ? 64 : std::clamp(255 / max_diff, 1, 64); }

std::vector<std::uint8_t> difference_picture(const wk_image &a, const wk_image &b, int scale) {
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height), 0);
  for_each_sample_pair(a, b, [&](int x, int y, int d) {
    std::uint8_t &pixel = picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) +
                                  static_cast<std::size_t>(x)];
    pixel = static_cast<std::uint8_t>(std::max<int>(pixel, std::min(255, d * scale)));
  });
  return picture;
}

}  // namespace whorlview::engine
