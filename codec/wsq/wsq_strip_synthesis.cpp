/*
 * Rebuilds the rows of one picture level from the row sources of its four quarters, keeping only
 * part of the level in memory. ColumnSpans works out beforehand which rows of the top and bottom
 * band each output's column taps read, and so how many rows each band's ring must hold. LevelRows
 * pulls quarter rows into the rings, runs the column filter and then the row filter over a strip
 * of outputs, and hands the strip out row by row. JoinedRows sets the quarters side by side
 * without filtering. LevelRows needs use_buffer and seek before the first next.
 */
#include "wsq/wsq_strip_synthesis.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <vector>

#include "wsq/wsq_filter_kernels.h"

namespace whorlkit::wsq::detail {

namespace {

// Places the row a source gives at `at`, where it was asked to write it.
void take_row(RowSource &source, float *at, int count) {
  // A source may fill `at` and return it, or answer with a pointer into its own memory as
  // LevelRows::next does; the second case needs the copy.
  const float *row = source.next(at);
  if (row != at) std::copy_n(row, count, at);
}

}  // namespace

// With a top of 40, seek(45) leaves the upper pair at its end, 40, and puts the lower pair at 5.
// seek(10) gives 10 and 0, so the lower pair is ready when the upper rows run out.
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

ColumnSpans::ColumnSpans(const LinePlan &column_plan, int n, int top)
    : plan(column_plan), height(n), band_first{0, top}, band_rows{top, n - top} {
  spans_.resize(static_cast<std::size_t>(height));
  for (int output = 0; output < height; ++output) {
    const std::array<Span, 2> s = spans_from_taps(output);
    // Positions are kept in 16 bits, so no row number may exceed 32767.
    spans_[static_cast<std::size_t>(output)] = {static_cast<std::int16_t>(s[0].low), static_cast<std::int16_t>(s[0].high),
                                               static_cast<std::int16_t>(s[1].low), static_cast<std::int16_t>(s[1].high)};
    const LinePlan::Output range = plan.taps_of(static_cast<std::size_t>(output)).range;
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
      // `end` never falls as `first` grows, so the maximum carries over. It includes outputs
      // before `first` because their rows may already have overwritten older ones in the ring.
      for (; reached < end; ++reached) highest = std::max(highest, spans(reached)[band].high);
      int lowest = INT_MAX;
      for (int output = first; output < end; ++output) lowest = std::min(lowest, spans(output)[band].low);
      if (lowest <= highest) most = std::max(most, highest - lowest + 1);
    }
    // A power of two, so that finding a row's place in the ring takes no
    // division.
    capacity[band] = static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::min(most, band_rows[band]))));
  }
}

std::array<ColumnSpans::Span, 2> ColumnSpans::spans_from_taps(int output) const {
  const auto [taps, range, shift] = plan.taps_of(static_cast<std::size_t>(output));
  // A band that no tap reads keeps low above high, so it drops out of later minimums and maximums.
  std::array<Span, 2> s{{{INT16_MAX, INT16_MIN}, {INT16_MAX, INT16_MIN}}};
  for (int i = range.begin; i < range.end; ++i) {
    const int position = taps[i].pos + shift;
    if (position < 0 || position >= height) continue;
    Span &band = s[position < band_first[1] ? 0 : 1];
    band.low = std::min(band.low, position);
    band.high = std::max(band.high, position);
  }
  return s;
}

LevelRows::LevelRows(const ColumnSpans &columns, const LinePlan &rows, int width, const Quarters &quarters)
    : columns_(columns), rows_(rows), width_(width), quarters_(quarters), taps_(columns.most_taps) {}

std::size_t LevelRows::buffer_size() const {
  const auto width = static_cast<std::size_t>(width_);
  return static_cast<std::size_t>(columns_.capacity[0] + columns_.capacity[1] + 2 * kStripRows) * width;
}

void LevelRows::use_buffer(float *buffer, float *row_buffer) {
  const auto width = static_cast<std::size_t>(width_);
  ring_ = buffer;
  columns_done_ = ring_ + static_cast<std::size_t>(columns_.capacity[0] + columns_.capacity[1]) * width;
  strip_ = columns_done_ + static_cast<std::size_t>(kStripRows) * width;
  row_buffer_ = row_buffer;
}

float *LevelRows::slot(int position) {
  const std::size_t band = position < columns_.band_first[1] ? 0 : 1;
  // Masking is the remainder by a power of two: with capacity 32, band rows 5 and 37 share a slot,
  // and the later one replaces the earlier.
  const int kept = (position - columns_.band_first[band]) & (columns_.capacity[band] - 1);
  return ring_ + static_cast<std::size_t>((band == 0 ? 0 : columns_.capacity[0]) + kept) *
                     static_cast<std::size_t>(width_);
}

// `position` picks only the slot; the sources give whatever row comes next. Calls must therefore
// take a band's positions in ascending order without gaps, from where seek placed the sources.
void LevelRows::produce(int band, int position) {
  float *row = slot(position);
  const std::size_t first = band == 0 ? 0 : 2;
  take_row(*quarters_.sources[first], row, quarters_.left);
  take_row(*quarters_.sources[first + 1], row + quarters_.left, width_ - quarters_.left);
}

void LevelRows::seek(int row) {
  strip_first_ = row;
  // Equal counts make the next call to next build a strip, and the zero count makes that strip
  // start exactly at `row`.
  strip_count_ = strip_next_ = 0;
  // The lowest row of each band any output from here on reads.
  std::array<int, 2> lowest = {columns_.band_rows[0], columns_.height};
  for (int output = row; output < columns_.height; ++output) {
    const std::array<ColumnSpans::Span, 2> spans = columns_.spans(output);
    for (std::size_t b = 0; b < 2; ++b) lowest[b] = std::min(lowest[b], spans[b].low);
  }
  for (std::size_t b = 0; b < 2; ++b) {
    next_produced_[b] = lowest[b];
    // The starting values lie one past each band's last row, so a band that no remaining output
    // reads has its sources sent to their end.
    const int local = lowest[b] - columns_.band_first[b];
    quarters_.sources[2 * b]->seek(local);
    quarters_.sources[2 * b + 1]->seek(local);
  }
}

void LevelRows::make_strip() {
  const int width = width_;
  // `strip_count_` still holds the previous strip's length here, so this steps past the rows
  // already handed out.
  strip_first_ += strip_count_;
  strip_count_ = std::min(kStripRows, columns_.height - strip_first_);
  strip_next_ = 0;
  std::array<int, 2> highest = {INT_MIN, INT_MIN};
  for (int output = strip_first_; output < strip_first_ + strip_count_; ++output) {
    const std::array<ColumnSpans::Span, 2> spans = columns_.spans(output);
    for (std::size_t b = 0; b < 2; ++b) highest[b] = std::max(highest[b], spans[b].high);
  }
  for (int band = 0; band < 2; ++band) {
    int &next = next_produced_[static_cast<std::size_t>(band)];
    // Rows made for earlier strips stay in the ring and are not asked for again.
    for (; next <= highest[static_cast<std::size_t>(band)]; ++next) produce(band, next);
  }
  // The column step: each output row from the ring rows its taps read.
  const float *base = ring_;
  for (int r = 0; r < strip_count_; ++r) {
    const auto [taps, range, shift] = columns_.plan.taps_of(static_cast<std::size_t>(strip_first_ + r));
    const int count = range.end - range.begin;
    for (int i = 0; i < count; ++i) {
      const Tap &tap = taps[range.begin + i];
      // The tap's position becomes a row index within the whole ring buffer, so the filter can
      // read rows that wrapped round or lie in different bands.
      taps_[static_cast<std::size_t>(i)] = {static_cast<int>((slot(tap.pos + shift) - base) / width), tap.coef};
    }
    apply_taps_across_lines(taps_.data(), count, columns_done_ + static_cast<std::ptrdiff_t>(r) * width, base, width,
                            width);
  }
  // The row step, into another buffer: no row needs copying first.
  filter_rows(rows_, strip_, columns_done_, 0, strip_count_, width, width, row_buffer_);
}

// The returned row lies in the strip buffer, which the next strip overwrites, so it must be used
// or copied before the following call.
const float *LevelRows::next(float * /*scratch*/) {
  if (strip_next_ == strip_count_) make_strip();
  return strip_ + static_cast<std::ptrdiff_t>(strip_next_++) * width_;
}

}  // namespace whorlkit::wsq::detail
