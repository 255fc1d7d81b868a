// The sliding row filter in 256-bit vectors (AVX instructions only, so every
// processor with AVX runs it). Other processors build nothing here.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>

#include "wsq/wsq_slide_kernels.h"

namespace whorlkit::wsq::detail {

namespace {

constexpr int kWidth = 8;  // m values in a vector

using Coefficients = __m256[2][kMostSlidingTaps];
using Offsets = int[2][kMostSlidingTaps];

// Eight even outputs and the eight odd ones beside them, interleaved into
// sixteen consecutive outputs of the row.
[[gnu::target("avx")]] inline void store_interleaved(float *out, __m256 even, __m256 odd) {
  const __m256 low = _mm256_unpacklo_ps(even, odd);   // m 0 1 | 4 5
  const __m256 high = _mm256_unpackhi_ps(even, odd);  // m 2 3 | 6 7
  _mm256_storeu_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
  _mm256_storeu_ps(out + kWidth, _mm256_permute2f128_ps(low, high, 0x31));
}

// Outputs 2m .. of the run, 32 m at a time while they fit before `end`;
// returns the first m not done. Four sums of each parity side by side, since
// each is a chain of adds that keeps its order. Tap counts known when
// compiled (Fixed0, Fixed1 > 0) unroll the loop over the taps.
template <int Fixed0, int Fixed1>
[[gnu::target("avx")]] int slide_by_32(const Coefficients &coef, const Offsets &offset, const int (&counts)[2],
                                       const float *line, float *row, int m, int end) {
  const int count[2] = {Fixed0 > 0 ? Fixed0 : counts[0], Fixed1 > 0 ? Fixed1 : counts[1]};
  const int most = std::max(count[0], count[1]);
  constexpr int kVectors = 4;
  for (; m + kVectors * kWidth <= end; m += kVectors * kWidth) {
    __m256 acc[2][kVectors];
    for (int q = 0; q < 2; ++q)
      for (int u = 0; u < kVectors; ++u)
        acc[q][u] = _mm256_mul_ps(coef[q][0], _mm256_loadu_ps(line + m + kWidth * u + offset[q][0]));
#pragma GCC unroll 12
    for (int i = 1; i < most; ++i) {
      for (int q = 0; q < 2; ++q) {
        if (i >= count[q]) continue;
        for (int u = 0; u < kVectors; ++u)
          acc[q][u] = _mm256_add_ps(
              _mm256_mul_ps(coef[q][i], _mm256_loadu_ps(line + m + kWidth * u + offset[q][i])), acc[q][u]);
      }
    }
    for (int u = 0; u < kVectors; ++u) store_interleaved(row + 2 * (m + kWidth * u), acc[0][u], acc[1][u]);
  }
  return m;
}

}  // namespace

[[gnu::target("avx")]] void slide_avx2(const SlidingRun &run, const float *line, float *row, int m, int end) {
  Coefficients coef;
  Offsets offset;
  int count[2];
  for (std::size_t q = 0; q < 2; ++q) {
    count[q] = static_cast<int>(run.taps[q].size());
    for (std::size_t i = 0; i < run.taps[q].size(); ++i) {
      coef[q][i] = _mm256_set1_ps(run.taps[q][i].coef);
      offset[q][i] = run.taps[q][i].pos;
    }
  }
  // The 9/7 pair every encoder here writes gives seven and nine taps.
  if (count[0] == 7 && count[1] == 9)
    m = slide_by_32<7, 9>(coef, offset, count, line, row, m, end);
  else if (count[0] == 9 && count[1] == 7)
    m = slide_by_32<9, 7>(coef, offset, count, line, row, m, end);
  else
    m = slide_by_32<0, 0>(coef, offset, count, line, row, m, end);
  for (; m + kWidth <= end; m += kWidth) {
    __m256 acc[2];
    for (std::size_t q = 0; q < 2; ++q) {
      __m256 v = _mm256_mul_ps(coef[q][0], _mm256_loadu_ps(line + m + offset[q][0]));
      for (int i = 1; i < count[q]; ++i)
        v = _mm256_add_ps(_mm256_mul_ps(coef[q][i], _mm256_loadu_ps(line + m + offset[q][i])), v);
      acc[q] = v;
    }
    store_interleaved(row + 2 * m, acc[0], acc[1]);
  }
  slide_scalar(run, line, row, m, end);
}

}  // namespace whorlkit::wsq::detail
#endif
