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

LevelRows::LevelRows(const WaveletTreeNode &node, const LinePlan &columns, const LinePlan &rows,
                     const Quarters &quarters)
    : width_(node.dx), height_(node.dy), columns_(columns), rows_(rows), quarters_(quarters) {
  band_first_ = {0, quarters.top};
  band_rows_ = {quarters.top, height_ - quarters.top};
  // A strip of outputs needs every row its taps read in the ring: the rows
  // already made (up to the most any output so far reads) reach back no
  // further than the ring holds.
  spans_.resize(2 * static_cast<std::size_t>(height_));
  for (int band = 0; band < 2; ++band) {
    for (int output = 0; output < height_; ++output)
      spans_[static_cast<std::size_t>(band * height_ + output)] = span(output, band);
    int capacity = 0;
    int highest = INT_MIN;  // over outputs [0, reached)
    int reached = 0;
    // Strips start wherever a seek puts them.
    for (int first = 0; first < height_; ++first) {
      const int end = std::min(first + kStripRows, height_);
      for (; reached < end; ++reached) highest = std::max(highest, spans(reached, band).high);
      int lowest = INT_MAX;
      for (int output = first; output < end; ++output) lowest = std::min(lowest, spans(output, band).low);
      if (lowest <= highest) capacity = std::max(capacity, highest - lowest + 1);
    }
    capacity_[static_cast<std::size_t>(band)] = std::min(capacity, band_rows_[static_cast<std::size_t>(band)]);
  }
  std::size_t most_taps = 0;
  for (int output = 0; output < height_; ++output) {
    const LinePlan::Output range = columns_.taps_of(static_cast<std::size_t>(output)).range;
    most_taps = std::max(most_taps, static_cast<std::size_t>(range.end - range.begin));
  }
  taps_.resize(most_taps);
}

LevelRows::Span LevelRows::span(int output, int band) const {
  const auto [taps, range, shift] = columns_.taps_of(static_cast<std::size_t>(output));
  Span s{INT_MAX, INT_MIN};
  const int first = band_first_[static_cast<std::size_t>(band)];
  const int end = first + band_rows_[static_cast<std::size_t>(band)];
  for (int i = range.begin; i < range.end; ++i) {
    const int position = taps[i].pos + shift;
    if (position < first || position >= end) continue;
    s.low = std::min(s.low, position);
    s.high = std::max(s.high, position);
  }
  return s;
}

std::size_t LevelRows::buffer_size() const {
  const auto width = static_cast<std::size_t>(width_);
  return static_cast<std::size_t>(capacity_[0] + capacity_[1] + 2 * kStripRows) * width;
}

void LevelRows::use_buffer(float *buffer, float *row_buffer) {
  ring_ = buffer;
  columns_done_ = ring_ + static_cast<std::size_t>(capacity_[0] + capacity_[1]) * static_cast<std::size_t>(width_);
  strip_ = columns_done_ + static_cast<std::size_t>(kStripRows) * static_cast<std::size_t>(width_);
  row_buffer_ = row_buffer;
}

float *LevelRows::slot(int position) {
  const std::size_t band = position < band_first_[1] ? 0 : 1;
  const int kept = (position - band_first_[band]) % capacity_[band];
  return ring_ + static_cast<std::size_t>((band == 0 ? 0 : capacity_[0]) + kept) * static_cast<std::size_t>(width_);
}

void LevelRows::produce(int band, int position) {
  float *row = slot(position);
  const std::size_t first = band == 0 ? 0 : 2;
  take_row(*quarters_.sources[first], row, quarters_.left);
  take_row(*quarters_.sources[first + 1], row + quarters_.left, width_ - quarters_.left);
}

void LevelRows::seek(int row) {
  strip_first_ = row;
  strip_count_ = strip_next_ = 0;
  for (int band = 0; band < 2; ++band) {
    // The lowest row any output from here on reads.
    int lowest = band_first_[static_cast<std::size_t>(band)] + band_rows_[static_cast<std::size_t>(band)];
    for (int output = row; output < height_; ++output) lowest = std::min(lowest, spans(output, band).low);
    next_produced_[static_cast<std::size_t>(band)] = lowest;
    const int local = lowest - band_first_[static_cast<std::size_t>(band)];
    quarters_.sources[static_cast<std::size_t>(2 * band)]->seek(local);
    quarters_.sources[static_cast<std::size_t>(2 * band + 1)]->seek(local);
  }
}

void LevelRows::make_strip() {
  strip_first_ += strip_count_;
  strip_count_ = std::min(kStripRows, height_ - strip_first_);
  strip_next_ = 0;
  for (int band = 0; band < 2; ++band) {
    int highest = INT_MIN;
    for (int output = strip_first_; output < strip_first_ + strip_count_; ++output)
      highest = std::max(highest, spans(output, band).high);
    int &next = next_produced_[static_cast<std::size_t>(band)];
    for (; next <= highest; ++next) produce(band, next);
  }
  // The column step: each output row from the ring rows its taps read.
  const float *base = ring_;
  for (int r = 0; r < strip_count_; ++r) {
    const auto [taps, range, shift] = columns_.taps_of(static_cast<std::size_t>(strip_first_ + r));
    const int count = range.end - range.begin;
    for (int i = 0; i < count; ++i) {
      const Tap &tap = taps[range.begin + i];
      taps_[static_cast<std::size_t>(i)] = {static_cast<int>((slot(tap.pos + shift) - base) / width_), tap.coef};
    }
    apply_taps_across_lines(taps_.data(), count, columns_done_ + static_cast<std::ptrdiff_t>(r) * width_, base, width_,
                            width_);
  }
  // The row step, into another buffer: no row needs copying first.
  filter_rows(rows_, strip_, columns_done_, 0, strip_count_, width_, width_, row_buffer_);
}

const float *LevelRows::next(float * /*scratch*/) {
  if (strip_next_ == strip_count_) make_strip();
  return strip_ + static_cast<std::ptrdiff_t>(strip_next_++) * width_;
}

}  // namespace whorlkit::wsq::detail
