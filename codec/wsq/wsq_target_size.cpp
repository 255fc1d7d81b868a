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
  // Divided, not multiplied by the grid step: k / 10000.0 is the double
  // that reading "0.xxxx" gives.
  return std::round(clamped * 10000.0) / 10000.0;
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

// The next bitrate outside what is known, from the last two trials on one
// side: a step in the log of bitrate and size along the slope they show.
// Sizes do not follow the bitrate smoothly (the subbands coded change with
// it), so a flat or falling slope gives a step of a factor 2.
double extrapolate(const Trial &last, const std::optional<Trial> &previous, double budget) {
  const double wanted = budget / static_cast<double>(last.size);
  double elasticity = 1.0;
  if (previous && previous->size != last.size)
    elasticity = std::log(static_cast<double>(last.size) / static_cast<double>(previous->size)) /
                 std::log(last.bitrate / previous->bitrate);
  if (elasticity < 0.25) return last.bitrate * (wanted > 1.0 ? 2.0 : 0.5);
  return last.bitrate * std::clamp(std::pow(wanted, 1.0 / elasticity), 0.25, 4.0);
}

}  // namespace

int encode_to_size(const EncoderAnalysis &analysis, std::size_t max_bytes, int ppi, const char *comment,
                   SizedStream &result) {
  const double num_pixels = static_cast<double>(analysis.width) * static_cast<double>(analysis.height);
  const double budget = static_cast<double>(max_bytes);
  // Close enough: within 1 % under the budget.
  const double close_enough = budget * 0.99;
  std::optional<Trial> best;   // the largest stream within the budget so far
  std::optional<Trial> below;  // the highest bitrate known within the budget, and the one tried before
  std::optional<Trial> below_before;
  std::optional<Trial> above;  // the lowest bitrate known over it, and the one tried before
  std::optional<Trial> above_before;
  // Between a bitrate within and one over the budget the search is a
  // regula falsi on log(size / aim) with the Illinois rule: when two trials
  // in a row land on one side, the other end's value counts half, so a
  // curved stretch cannot hold one end fixed for long.
  const double aim = budget * 0.995;
  auto log_ratio = [&](const Trial &t) { return std::log(static_cast<double>(t.size) / aim); };
  double below_value = 0.0, above_value = 0.0;
  bool last_fitted = false;
  double bitrate = on_grid(8.0 * budget / num_pixels);
  int encodes = 0;
  while (encodes < kMaxSizeTrials) {
    Trial trial;
    if (int ret = try_bitrate(analysis, bitrate, ppi, comment, trial)) return ret;
    ++encodes;
    const bool fitted = trial.size <= max_bytes;
    const bool same_side = encodes > 1 && fitted == last_fitted;
    last_fitted = fitted;
    // Only the best stream is kept.
    Trial point{trial.bitrate, trial.size, {}};
    if (fitted) {
      below_value = log_ratio(point);
      if (same_side) above_value /= 2.0;
      below_before = std::move(below);
      below = std::move(point);
      if (!best || trial.size > best->size) best = std::move(trial);
    } else {
      above_value = log_ratio(point);
      if (same_side) below_value /= 2.0;
      above_before = std::move(above);
      above = std::move(point);
    }
    if (best && static_cast<double>(best->size) >= close_enough) break;

    double next = 0.0;
    if (!below) {
      if (above->bitrate <= kLowestSearchedBitrate) return kBudgetTooSmall;
      next = extrapolate(*above, above_before, budget);
    } else if (!above) {
      if (below->bitrate >= kHighestSearchedBitrate) break;
      next = extrapolate(*below, below_before, budget);
    } else {
      const double share = -below_value / (above_value - below_value);
      next = below->bitrate + (above->bitrate - below->bitrate) * std::clamp(share, 0.02, 0.98);
    }
    // Strictly between what is known, one grid step at least.
    const double floor = below ? below->bitrate + kBitrateGrid : kLowestSearchedBitrate;
    const double ceiling = above ? above->bitrate - kBitrateGrid : kHighestSearchedBitrate;
    if (floor > ceiling + kBitrateGrid / 2) break;  // neighbours on the grid: nothing between
    bitrate = on_grid(std::clamp(next, floor, ceiling));
  }
  if (!best) return kBudgetTooSmall;
  result.stream = std::move(best->stream);
  result.length = static_cast<int>(best->size);
  result.bitrate = best->bitrate;
  result.encodes = encodes;
  return 0;
}

}  // namespace whorlkit::wsq
