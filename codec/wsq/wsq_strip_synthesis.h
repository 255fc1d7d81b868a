// The synthesis a strip of rows at a time: a node's region is made from the
// rows of its four quarters as they are needed, through a few rows of each
// band kept in a ring, so neither the region nor its quarters are ever held
// whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_line_plan.h"
#include "wsq/wsq_types.h"

namespace whorlkit::wsq::detail {

// Rows of a region held in memory, `pitch` samples apart.
class PlaneRows final : public RowSource {
 public:
  PlaneRows(const float *first, std::ptrdiff_t pitch) : first_(first), pitch_(pitch) {}
  void seek(int row) override { next_ = first_ + row * pitch_; }
  const float *next(float * /*scratch*/) override {
    const float *row = next_;
    next_ += pitch_;
    return row;
  }

 private:
  const float *first_;
  std::ptrdiff_t pitch_;
  const float *next_ = nullptr;
};

// The four quarters of a region, in the order top left, top right, bottom
// left, bottom right, with the width of the left ones and the height of the
// top ones.
struct Quarters {
  std::array<RowSource *, 4> sources;
  int left, top;
};

// The rows of a region put together from its quarters' rows.
class JoinedRows final : public RowSource {
 public:
  JoinedRows(int width, const Quarters &quarters) : width_(width), quarters_(quarters) {}
  void seek(int row) override;
  const float *next(float *scratch) override;

 private:
  int width_;
  Quarters quarters_;
  int next_ = 0;
};

// Which input rows each output of a synthesis step over columns of n
// samples reads, the first `top` rows being one part (the top quarters') and
// the rest the other, and how many rows of each part a ring must keep. Made
// once for a column plan and shared by every node and thread that uses it.
class ColumnSpans {
 public:
  ColumnSpans(const LinePlan &columns, int n, int top);

  struct Span {
    int low, high;  // input rows of one part an output reads, low > high when none
  };
  // Of the top and the bottom part.
  std::array<Span, 2> spans(int output) const {
    const std::array<std::int16_t, 4> &s = spans_[static_cast<std::size_t>(output)];
    return {{{s[0], s[1]}, {s[2], s[3]}}};
  }
  std::size_t size() const { return spans_.size(); }

  const LinePlan &plan;
  int height;
  std::array<int, 2> band_first;  // first input row of the top and the bottom part
  std::array<int, 2> band_rows;
  std::array<int, 2> capacity{};  // rows of each part a ring keeps, a power of two
  std::size_t most_taps = 0;      // of one output

 private:
  std::array<Span, 2> spans_from_taps(int output) const;
  // Rows fit 16 bits (kMaxSide), so each output's spans take 8 bytes.
  std::vector<std::array<std::int16_t, 4>> spans_;
};

// One synthesis step over a node's region (its columns, then its rows), a
// strip of rows at a time from its quarters' rows: the low band's rows are
// the top quarters', the high band's the bottom ones'. Each output sample
// gets the plans' multiplies and adds in the plans' order, as the in-place
// step gives it.
class LevelRows final : public RowSource {
 public:
  LevelRows(const ColumnSpans &columns, const LinePlan &rows, int width, const Quarters &quarters);
  // Samples of the buffer use_buffer() must give before seek(), with a
  // buffer of row_buffer_size(width) for the row filter, which the levels
  // of one thread may share.
  std::size_t buffer_size() const;
  void use_buffer(float *buffer, float *row_buffer);

  void seek(int row) override;
  // Rows of the current strip, which lives in the buffer.
  const float *next(float *scratch) override;

 private:
  float *slot(int position);
  void produce(int band, int position);
  void make_strip();

  const ColumnSpans &columns_;
  const LinePlan &rows_;
  int width_;
  Quarters quarters_;
  std::array<int, 2> next_produced_{};
  float *ring_ = nullptr;          // the kept rows: low band, then high band
  float *columns_done_ = nullptr;  // a strip after its column step
  float *strip_ = nullptr;         // a strip of the region's rows
  float *row_buffer_ = nullptr;    // the row filter's
  int strip_first_ = 0, strip_count_ = 0, strip_next_ = 0;
  std::vector<Tap> taps_;  // one output's taps, at ring rows
};

// Rows synthesized a strip of this many at a time.
inline constexpr int kStripRows = 8;

}  // namespace whorlkit::wsq::detail
