#include "wsq/wsq_strip_synthesis.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "wsq/wsq_filter_kernels.h"

namespace whorlkit::wsq::detail {

namespace {

// Places the row a source gives at `at`, where it was asked to write it.
void take_row(RowSource &source, float *at, int count) {
  const float *row = source.next(at);
  if (row != at) std::copy_n(row, count, at);
}

}  // namespace

void JoinedRows::seek(int row) {
  next_ = row;
  const int bottom = std::max(0, row - quarters_.top);
  quarters_.sources[0]->seek(std::min(row, quarters_.top));
  quarters_.sources[1]->seek(std::min(row, quarters_.top));
  quarters_.sources[2]->seek(bottom);
  quarters_.sources[3]->seek(bottom);
}

const float *JoinedRows::next(float *scratch) {
  const std::size_t first = next_++ < quarters_.top ? 0 : 2;
  take_row(*quarters_.sources[first], scratch, quarters_.left);
  take_row(*quarters_.sources[first + 1], scratch + quarters_.left, width_ - quarters_.left);
  return scratch;
}

LevelShape::LevelShape(const WaveletTreeNode &node, const LinePlan &column_plan, const LinePlan &row_plan, int top)
    : width(node.dx), height(node.dy), columns(column_plan), rows(row_plan), band_first{0, top},
      band_rows{top, node.dy - top} {
  std::vector<std::array<Span, 2>> spans_of(static_cast<std::size_t>(height));
  for (int output = 0; output < height; ++output) {
    spans_of[static_cast<std::size_t>(output)] = spans(output);
    const LinePlan::Output range = columns.taps_of(static_cast<std::size_t>(output)).range;
    most_taps = std::max(most_taps, static_cast<std::size_t>(range.end - range.begin));
  }
  // A strip of outputs needs every row its taps read in the ring: the rows
  // already made (up to the most any output so far reads) reach back no
  // further than the ring holds.
  for (std::size_t band = 0; band < 2; ++band) {
    int most = 0;
    int highest = INT_MIN;  // over outputs [0, reached)
    int reached = 0;
    // Strips start wherever a seek puts them.
    for (int first = 0; first < height; ++first) {
      const int end = std::min(first + kStripRows, height);
      for (; reached < end; ++reached) highest = std::max(highest, spans_of[static_cast<std::size_t>(reached)][band].high);
      int lowest = INT_MAX;
      for (int output = first; output < end; ++output)
        lowest = std::min(lowest, spans_of[static_cast<std::size_t>(output)][band].low);
      if (lowest <= highest) most = std::max(most, highest - lowest + 1);
    }
    capacity[band] = std::min(most, band_rows[band]);
  }
}

std::array<LevelShape::Span, 2> LevelShape::spans(int output) const {
  const auto [taps, range, shift] = columns.taps_of(static_cast<std::size_t>(output));
  std::array<Span, 2> s{{{INT_MAX, INT_MIN}, {INT_MAX, INT_MIN}}};
  for (int i = range.begin; i < range.end; ++i) {
    const int position = taps[i].pos + shift;
    if (position < 0 || position >= height) continue;
    Span &band = s[position < band_first[1] ? 0 : 1];
    band.low = std::min(band.low, position);
    band.high = std::max(band.high, position);
  }
  return s;
}

LevelRows::LevelRows(const LevelShape &shape, const Quarters &quarters)
    : shape_(shape), quarters_(quarters), taps_(shape.most_taps) {}

std::size_t LevelRows::buffer_size() const {
  const auto width = static_cast<std::size_t>(shape_.width);
  return static_cast<std::size_t>(shape_.capacity[0] + shape_.capacity[1] + 2 * kStripRows) * width;
}

void LevelRows::use_buffer(float *buffer, float *row_buffer) {
  const auto width = static_cast<std::size_t>(shape_.width);
  ring_ = buffer;
  columns_done_ = ring_ + static_cast<std::size_t>(shape_.capacity[0] + shape_.capacity[1]) * width;
  strip_ = columns_done_ + static_cast<std::size_t>(kStripRows) * width;
  row_buffer_ = row_buffer;
}

float *LevelRows::slot(int position) {
  const std::size_t band = position < shape_.band_first[1] ? 0 : 1;
  const int kept = (position - shape_.band_first[band]) % shape_.capacity[band];
  return ring_ + static_cast<std::size_t>((band == 0 ? 0 : shape_.capacity[0]) + kept) *
                     static_cast<std::size_t>(shape_.width);
}

void LevelRows::produce(int band, int position) {
  float *row = slot(position);
  const std::size_t first = band == 0 ? 0 : 2;
  take_row(*quarters_.sources[first], row, quarters_.left);
  take_row(*quarters_.sources[first + 1], row + quarters_.left, shape_.width - quarters_.left);
}

void LevelRows::seek(int row) {
  strip_first_ = row;
  strip_count_ = strip_next_ = 0;
  // The lowest row of each band any output from here on reads.
  std::array<int, 2> lowest = {shape_.band_rows[0], shape_.height};
  for (int output = row; output < shape_.height; ++output) {
    const std::array<LevelShape::Span, 2> spans = shape_.spans(output);
    for (std::size_t b = 0; b < 2; ++b) lowest[b] = std::min(lowest[b], spans[b].low);
  }
  for (std::size_t b = 0; b < 2; ++b) {
    next_produced_[b] = lowest[b];
    const int local = lowest[b] - shape_.band_first[b];
    quarters_.sources[2 * b]->seek(local);
    quarters_.sources[2 * b + 1]->seek(local);
  }
}

void LevelRows::make_strip() {
  const int width = shape_.width;
  strip_first_ += strip_count_;
  strip_count_ = std::min(kStripRows, shape_.height - strip_first_);
  strip_next_ = 0;
  std::array<int, 2> highest = {INT_MIN, INT_MIN};
  for (int output = strip_first_; output < strip_first_ + strip_count_; ++output) {
    const std::array<LevelShape::Span, 2> spans = shape_.spans(output);
    for (std::size_t b = 0; b < 2; ++b) highest[b] = std::max(highest[b], spans[b].high);
  }
  for (int band = 0; band < 2; ++band) {
    int &next = next_produced_[static_cast<std::size_t>(band)];
    for (; next <= highest[static_cast<std::size_t>(band)]; ++next) produce(band, next);
  }
  // The column step: each output row from the ring rows its taps read.
  const float *base = ring_;
  for (int r = 0; r < strip_count_; ++r) {
    const auto [taps, range, shift] = shape_.columns.taps_of(static_cast<std::size_t>(strip_first_ + r));
    const int count = range.end - range.begin;
    for (int i = 0; i < count; ++i) {
      const Tap &tap = taps[range.begin + i];
      taps_[static_cast<std::size_t>(i)] = {static_cast<int>((slot(tap.pos + shift) - base) / width), tap.coef};
    }
    apply_taps_across_lines(taps_.data(), count, columns_done_ + static_cast<std::ptrdiff_t>(r) * width, base, width,
                            width);
  }
  // The row step, into another buffer: no row needs copying first.
  filter_rows(shape_.rows, strip_, columns_done_, 0, strip_count_, width, width, row_buffer_);
}

const float *LevelRows::next(float * /*scratch*/) {
  if (strip_next_ == strip_count_) make_strip();
  return strip_ + static_cast<std::ptrdiff_t>(strip_next_++) * shape_.width;
}

}  // namespace whorlkit::wsq::detail
