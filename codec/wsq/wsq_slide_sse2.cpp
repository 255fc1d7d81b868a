// The sliding row filter in 128-bit vectors, which every x86-64 processor
// has. Other processors build nothing here.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <algorithm>

#include "wsq/wsq_slide_kernels.h"

namespace whorlkit::wsq::detail {

namespace {

constexpr int kWidth = 4;  // m values in a vector

using Coefficients = __m128[2][kMostSlidingTaps];
using Offsets = int[2][kMostSlidingTaps];

// Four even outputs and the four odd ones beside them, interleaved into
// eight consecutive outputs of the row.
inline void store_interleaved(float *out, __m128 even, __m128 odd) {
  _mm_storeu_ps(out, _mm_unpacklo_ps(even, odd));
  _mm_storeu_ps(out + kWidth, _mm_unpackhi_ps(even, odd));
}

// Outputs 2m .. of the run, 16 m at a time while they fit before `end`;
// returns the first m not done. Four sums of each parity side by side, since
// each is a chain of adds that keeps its order. Tap counts known when
// compiled (Fixed0, Fixed1 > 0) unroll the loop over the taps.
template <int Fixed0, int Fixed1>
int slide_by_16(const Coefficients &coef, const Offsets &offset, const int (&counts)[2], const float *line,
                float *row, int m, int end) {
  const int count[2] = {Fixed0 > 0 ? Fixed0 : counts[0], Fixed1 > 0 ? Fixed1 : counts[1]};
  const int most = std::max(count[0], count[1]);
  constexpr int kVectors = 4;
  for (; m + kVectors * kWidth <= end; m += kVectors * kWidth) {
    __m128 acc[2][kVectors];
    for (int q = 0; q < 2; ++q)
      for (int u = 0; u < kVectors; ++u)
        acc[q][u] = _mm_mul_ps(coef[q][0], _mm_loadu_ps(line + m + kWidth * u + offset[q][0]));
#pragma GCC unroll 12
    for (int i = 1; i < most; ++i) {
      for (int q = 0; q < 2; ++q) {
        if (i >= count[q]) continue;
        for (int u = 0; u < kVectors; ++u)
          acc[q][u] =
              _mm_add_ps(_mm_mul_ps(coef[q][i], _mm_loadu_ps(line + m + kWidth * u + offset[q][i])), acc[q][u]);
      }
    }
    for (int u = 0; u < kVectors; ++u) store_interleaved(row + 2 * (m + kWidth * u), acc[0][u], acc[1][u]);
  }
  return m;
}

}  // namespace

void slide_sse2(const SlidingRun &run, const float *line, float *row, int m, int end) {
  Coefficients coef;
  Offsets offset;
  int count[2];
  for (std::size_t q = 0; q < 2; ++q) {
    count[q] = static_cast<int>(run.taps[q].size());
    for (std::size_t i = 0; i < run.taps[q].size(); ++i) {
      coef[q][i] = _mm_set1_ps(run.taps[q][i].coef);
      offset[q][i] = run.taps[q][i].pos;
    }
  }
  // The 9/7 pair every encoder here writes gives seven and nine taps.
  if (count[0] == 7 && count[1] == 9)
    m = slide_by_16<7, 9>(coef, offset, count, line, row, m, end);
  else if (count[0] == 9 && count[1] == 7)
    m = slide_by_16<9, 7>(coef, offset, count, line, row, m, end);
  else
    m = slide_by_16<0, 0>(coef, offset, count, line, row, m, end);
  for (; m + kWidth <= end; m += kWidth) {
    __m128 acc[2];
    for (std::size_t q = 0; q < 2; ++q) {
      __m128 v = _mm_mul_ps(coef[q][0], _mm_loadu_ps(line + m + offset[q][0]));
      for (int i = 1; i < count[q]; ++i)
        v = _mm_add_ps(_mm_mul_ps(coef[q][i], _mm_loadu_ps(line + m + offset[q][i])), v);
      acc[q] = v;
    }
    store_interleaved(row + 2 * m, acc[0], acc[1]);
  }
  slide_scalar(run, line, row, m, end);
}

}  // namespace whorlkit::wsq::detail
#endif
