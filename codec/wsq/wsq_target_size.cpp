#include "wsq/wsq_target_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace whorlkit::wsq {
namespace {

// The encoder's statuses when a stream outgrows its buffer (one byte per
// pixel): such a stream counts as over any budget.
constexpr int kBufferFullByte = -32;
constexpr int kBufferFullBytes = -33;

double on_grid(double bitrate) {
  const double clamped = std::clamp(bitrate, kLowestSearchedBitrate, kHighestSearchedBitrate);
  return std::round(clamped / kBitrateGrid) * kBitrateGrid;
}

struct Trial {
  double bitrate = 0.0;
  std::size_t size = 0;
  ImageBuffer<unsigned char> stream;
};

int try_bitrate(const EncoderAnalysis &analysis, double bitrate, int ppi, const char *comment, Trial &trial) {
  unsigned char *output = nullptr;
  int length = 0;
  trial.bitrate = bitrate;
  const int ret = encode_analysed(&output, &length, analysis, static_cast<float>(bitrate), ppi, comment);
  if (ret == kBufferFullByte || ret == kBufferFullBytes) {
    trial.size = std::numeric_limits<std::size_t>::max();
    return 0;
  }
  if (ret) return ret;
  trial.stream.reset(output);
  trial.size = static_cast<std::size_t>(length);
  return 0;
}

}  // namespace

int encode_to_size(const EncoderAnalysis &analysis, std::size_t max_bytes, int ppi, const char *comment,
                   SizedStream &result) {
  const double num_pixels = static_cast<double>(analysis.width) * static_cast<double>(analysis.height);
  const double budget = static_cast<double>(max_bytes);
  // Close enough: within 1 % under the budget.
  const double close_enough = budget * 0.99;
  std::optional<Trial> fits;  // the largest stream within the budget so far
  std::optional<Trial> over;  // the lowest bitrate found over the budget
  double bitrate = on_grid(8.0 * budget / num_pixels);
  int encodes = 0;
  while (encodes < kMaxSizeTrials) {
    Trial trial;
    if (int ret = try_bitrate(analysis, bitrate, ppi, comment, trial)) return ret;
    ++encodes;
    if (trial.size <= max_bytes) {
      if (!fits || trial.size > fits->size) fits = std::move(trial);
    } else if (!over || trial.bitrate < over->bitrate) {
      over = std::move(trial);
    }
    if (fits && static_cast<double>(fits->size) >= close_enough) break;

    double next = 0.0;
    if (!fits) {
      if (over->bitrate <= kLowestSearchedBitrate) return kBudgetTooSmall;
      // Streams shrink more slowly than the bitrate (the tables stay), so
      // aim a little lower than proportion says.
      next = over->bitrate * budget / static_cast<double>(over->size) * 0.9;
    } else if (!over) {
      if (fits->bitrate >= kHighestSearchedBitrate) break;
      next = fits->bitrate * budget / static_cast<double>(fits->size);
    } else {
      // A size that fell as the bitrate rose: nothing to interpolate.
      if (over->bitrate <= fits->bitrate) break;
      const double aim = budget * 0.995;
      const double share = (aim - static_cast<double>(fits->size)) /
                           (static_cast<double>(over->size) - static_cast<double>(fits->size));
      next = fits->bitrate + (over->bitrate - fits->bitrate) * std::clamp(share, 0.0, 1.0);
    }
    next = on_grid(next);
    // Keep strictly inside what is known, one grid step at least.
    const double floor = fits ? fits->bitrate + kBitrateGrid : kLowestSearchedBitrate;
    const double ceiling = over ? over->bitrate - kBitrateGrid : kHighestSearchedBitrate;
    if (floor > ceiling + kBitrateGrid / 2) break;  // neighbours on the grid: nothing between
    bitrate = on_grid(std::clamp(next, floor, ceiling));
  }
  if (!fits) return kBudgetTooSmall;
  result.stream = std::move(fits->stream);
  result.length = static_cast<int>(fits->size);
  result.bitrate = fits->bitrate;
  result.encodes = encodes;
  return 0;
}

}  // namespace whorlkit::wsq
