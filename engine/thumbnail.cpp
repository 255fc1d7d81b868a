#include "thumbnail.h"

#include <algorithm>
#include <cmath>

#include <whorlkit.h>

#include "usable_cores.h"

namespace whorlview::engine {

PictureSize thumbnail_size(int width, int height, int longest_side) {
  const int longest = std::max(width, height);
  if (longest <= longest_side) return {width, height};
  const auto scaled = [&](int side) {
    const long long rounded = (static_cast<long long>(side) * longest_side + longest / 2) / longest;
    return static_cast<int>(std::max(1LL, rounded));
  };
  return {scaled(width), scaled(height)};
}

namespace {

// One output sample of an axis: the input samples it averages and their
// weights, which add up to 1.
struct AxisWeights {
  std::vector<int> first;  // per output: its first entry in `source` / `weight`
  std::vector<int> source;
  std::vector<double> weight;
};

// Output sample x covers [x N / T, (x + 1) N / T) of the full axis of N
// pixels; input sample j, [s j + 0.5 - s / 2, s j + 0.5 + s / 2) with s =
// 2^level (its centre is the centre of pixel s j), the first from 0, the
// last to N.
AxisWeights axis_weights(int samples, int level, int full, int outputs) {
  const double s = static_cast<double>(1 << level);
  const auto start = [&](int j) { return j == 0 ? 0.0 : s * j + 0.5 - s / 2; };
  const auto end = [&](int j) { return j == samples - 1 ? static_cast<double>(full) : s * j + 0.5 + s / 2; };
  AxisWeights axis;
  int j = 0;
  for (int x = 0; x < outputs; ++x) {
    const double a = static_cast<double>(x) * full / outputs;
    const double b = static_cast<double>(x + 1) * full / outputs;
    axis.first.push_back(static_cast<int>(axis.source.size()));
    while (j + 1 < samples && end(j) <= a) ++j;
    for (int k = j; k < samples && start(k) < b; ++k) {
      const double overlap = std::min(b, end(k)) - std::max(a, start(k));
      if (overlap <= 0.0) continue;
      axis.source.push_back(k);
      axis.weight.push_back(overlap / (b - a));
    }
  }
  axis.first.push_back(static_cast<int>(axis.source.size()));
  return axis;
}

}  // namespace

GrayPicture downscale_low_band(const LowBand &band, PictureSize size) {
  const AxisWeights columns = axis_weights(band.width, band.level, band.full.width, size.width);
  const AxisWeights rows = axis_weights(band.height, band.level, band.full.height, size.height);
  // Rows first: each input row averaged to the output width when an output
  // row first reads it. The rows an output reads follow on from those of the
  // one before, so a ring of as many as one output spans holds every row
  // still to be read.
  int span = 1;
  for (int y = 0; y < size.height; ++y)
    if (rows.first[y] < rows.first[y + 1])
      span = std::max(span, rows.source[rows.first[y + 1] - 1] - rows.source[rows.first[y]] + 1);
  std::vector<double> narrowed(static_cast<std::size_t>(span) * size.width);
  const auto narrowed_row = [&](int row) { return narrowed.data() + static_cast<std::size_t>(row % span) * size.width; };
  int made = 0;  // input rows narrowed so far
  GrayPicture out{size.width, size.height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(size.width) * size.height)};
  for (int y = 0; y < size.height; ++y) {
    const int last = rows.first[y] < rows.first[y + 1] ? rows.source[rows.first[y + 1] - 1] : -1;
    for (; made <= last; ++made) {
      const std::uint8_t *line = band.pixels + static_cast<std::size_t>(made) * band.stride;
      double *row = narrowed_row(made);
      for (int x = 0; x < size.width; ++x) {
        double sum = 0.0;
        for (int i = columns.first[x]; i < columns.first[x + 1]; ++i)
          sum += columns.weight[i] * line[columns.source[i]];
        row[x] = sum;
      }
    }
    for (int x = 0; x < size.width; ++x) {
      double sum = 0.0;
      for (int i = rows.first[y]; i < rows.first[y + 1]; ++i) sum += rows.weight[i] * narrowed_row(rows.source[i])[x];
      out.pixels[static_cast<std::size_t>(y) * size.width + x] =
          static_cast<std::uint8_t>(std::clamp(std::floor(sum + 0.5), 0.0, 255.0));
    }
  }
  return out;
}

GrayPicture downscale_by_area(const std::uint8_t *pixels, int width, int height, std::size_t stride,
                              PictureSize size) {
  return downscale_low_band({pixels, width, height, stride, 0, {width, height}}, size);
}

// The picture is decoded at the coarsest level of the wavelet tree still at
// least as large as the thumbnail, then averaged down to it: a thumbnail of a
// large print needs a small fraction of the stream decoded.
int decode_wsq_thumbnail(const std::uint8_t *data, std::size_t size, int longest_side, GrayPicture &thumbnail) {
  wk_wsq_header header{};
  int status = wk_wsq_read_header(data, size, &header);
  if (status != WK_OK) return status;
  const PictureSize wanted = thumbnail_size(header.width, header.height, longest_side);
  PictureSize decoded{header.width, header.height};
  int level = 0;
  for (int next = 1; next <= WK_WSQ_MAX_REDUCTION; ++next) {
    PictureSize smaller;
    status = wk_wsq_reduced_size(header.width, header.height, next, &smaller.width, &smaller.height);
    if (status != WK_OK) return status;
    if (smaller.width < wanted.width || smaller.height < wanted.height) break;
    level = next;
    decoded = smaller;
  }
  if (static_cast<std::uint64_t>(decoded.width) * static_cast<std::uint64_t>(decoded.height) > WK_DEFAULT_MAX_PIXELS)
    return WK_ERR_LIMIT;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(decoded.width) * decoded.height);
  wk_wsq_decode_options options{};
  options.threads = usable_cores();
  status = wk_wsq_decode_reduced(data, size, &options, level, picture.data(), picture.size(),
                                 static_cast<std::size_t>(decoded.width), nullptr, nullptr);
  if (status != WK_OK) return status;
  thumbnail = downscale_low_band({picture.data(), decoded.width, decoded.height,
                                  static_cast<std::size_t>(decoded.width), level, {header.width, header.height}},
                                 wanted);
  return WK_OK;
}

}  // namespace whorlview::engine
