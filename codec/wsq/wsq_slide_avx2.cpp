// The sliding row filter in 256-bit vectors (AVX instructions only, so every
// processor with AVX runs it). Other processors build nothing here.
#if defined(__x86_64__)
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "wsq/wsq_line_plan.h"
#include "wsq/wsq_slide_kernels.h"

// What follows is compiled for AVX: it is called only on processors that
// have it. The headers above are not, so their inline functions stay
// usable everywhere.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx")
#endif
#include "wsq/wsq_slide_lanes.h"

namespace whorlkit::wsq::detail {

namespace {

struct Avx {
  using Vector = __m256;
  static constexpr int kWidth = 8;
  static Vector set1(float c) { return _mm256_set1_ps(c); }
  static Vector load(const float *p) { return _mm256_loadu_ps(p); }
  static Vector mul(Vector a, Vector b) { return _mm256_mul_ps(a, b); }
  static Vector add(Vector a, Vector b) { return _mm256_add_ps(a, b); }
  static void store_pairs(float *out, Vector even, Vector odd) {
    const Vector low = _mm256_unpacklo_ps(even, odd);   // m 0 1 | 4 5
    const Vector high = _mm256_unpackhi_ps(even, odd);  // m 2 3 | 6 7
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(low, high, 0x20));
    _mm256_storeu_ps(out + kWidth, _mm256_permute2f128_ps(low, high, 0x31));
  }
};

}  // namespace

void slide_avx2(const SlidingRun &run, const float *line, float *row, int m, int end) {
  slide_lanes<Avx>(run, line, row, m, end);
}

}  // namespace whorlkit::wsq::detail

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
