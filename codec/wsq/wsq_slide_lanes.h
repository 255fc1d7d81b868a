// The sliding row filter for one vector width, shared by the files of the
// instruction sets. `V` gives the vectors:
//   using Vector; static constexpr int kWidth;  (m values in a vector)
//   static Vector set1(float); static Vector load(const float *);
//   static Vector mul(Vector, Vector); static Vector add(Vector, Vector);
//   static void store_pairs(float *out, Vector even, Vector odd);
//     (the 2 * kWidth outputs of kWidth m, even and odd interleaved)
// A file whose vectors need a target includes this header after the pragma
// that sets it, with its other headers before it, so that only the filter
// is compiled for that target.
#pragma once

#include <algorithm>
#include <cstddef>

#include "wsq/wsq_line_plan.h"
#include "wsq/wsq_slide_kernels.h"

namespace whorlkit::wsq::detail {

template <typename V>
struct SlidingTaps {
  typename V::Vector coef[2][kMostSlidingTaps];
  int offset[2][kMostSlidingTaps];
  int count[2];
};

// Outputs 2m .. of the run, 4 * kWidth m at a time while they fit before
// `end`; returns the first m not done. Four sums of each parity side by side,
// since each is a chain of adds that keeps its order. Tap counts known when
// compiled (Fixed0, Fixed1 > 0) unroll the loop over the taps.
template <typename V, int Fixed0, int Fixed1>
int slide_blocks(const SlidingTaps<V> &t, const float *line, float *row, int m, int end) {
  constexpr int kWidth = V::kWidth;
  constexpr int kVectors = 4;
  const int count[2] = {Fixed0 > 0 ? Fixed0 : t.count[0], Fixed1 > 0 ? Fixed1 : t.count[1]};
  const int most = std::max(count[0], count[1]);
  for (; m + kVectors * kWidth <= end; m += kVectors * kWidth) {
    typename V::Vector acc[2][kVectors];
    for (int q = 0; q < 2; ++q)
      for (int u = 0; u < kVectors; ++u)
        acc[q][u] = V::mul(t.coef[q][0], V::load(line + m + kWidth * u + t.offset[q][0]));
#pragma GCC unroll 12
    for (int i = 1; i < most; ++i) {
      for (int q = 0; q < 2; ++q) {
        if (i >= count[q]) continue;
        for (int u = 0; u < kVectors; ++u)
          acc[q][u] = V::add(V::mul(t.coef[q][i], V::load(line + m + kWidth * u + t.offset[q][i])), acc[q][u]);
      }
    }
    for (int u = 0; u < kVectors; ++u) V::store_pairs(row + 2 * (m + kWidth * u), acc[0][u], acc[1][u]);
  }
  return m;
}

// Outputs 2m .. 2 * end - 1 of a sliding run: blocks of four vectors, then
// single vectors, then one vector ending at `end`, which makes a few outputs
// again, to the same bits; each output the plan's multiplies and adds in the
// plan's order.
template <typename V>
void slide_lanes(const SlidingRun &run, const float *line, float *row, int m, int end) {
  const int first = m;
  SlidingTaps<V> t;
  for (std::size_t q = 0; q < 2; ++q) {
    t.count[q] = static_cast<int>(run.taps[q].size());
    for (std::size_t i = 0; i < run.taps[q].size(); ++i) {
      t.coef[q][i] = V::set1(run.taps[q][i].coef);
      t.offset[q][i] = run.taps[q][i].pos;
    }
  }
  // The 9/7 pair every encoder here writes gives seven and nine taps.
  if (t.count[0] == 7 && t.count[1] == 9)
    m = slide_blocks<V, 7, 9>(t, line, row, m, end);
  else if (t.count[0] == 9 && t.count[1] == 7)
    m = slide_blocks<V, 9, 7>(t, line, row, m, end);
  else
    m = slide_blocks<V, 0, 0>(t, line, row, m, end);
  const auto one_vector = [&](int at) {
    typename V::Vector acc[2];
    for (int q = 0; q < 2; ++q) {
      typename V::Vector v = V::mul(t.coef[q][0], V::load(line + at + t.offset[q][0]));
      for (int i = 1; i < t.count[q]; ++i) v = V::add(V::mul(t.coef[q][i], V::load(line + at + t.offset[q][i])), v);
      acc[q] = v;
    }
    V::store_pairs(row + 2 * at, acc[0], acc[1]);
  };
  for (; m + V::kWidth <= end; m += V::kWidth) one_vector(m);
  if (m == end) return;
  if (end - first >= V::kWidth)
    one_vector(end - V::kWidth);
  else
    slide_scalar(run, line, row, m, end);
}

}  // namespace whorlkit::wsq::detail
