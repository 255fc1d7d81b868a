// The sliding row filter in 128-bit vectors, which every x86-64 processor
// has. Other processors build nothing here.
#if defined(__x86_64__)
#include <emmintrin.h>

#include "wsq/wsq_slide_kernels.h"
#include "wsq/wsq_slide_lanes.h"

namespace whorlkit::wsq::detail {

namespace {

struct Sse2 {
  using Vector = __m128;
  static constexpr int kWidth = 4;
  static Vector set1(float c) { return _mm_set1_ps(c); }
  static Vector load(const float *p) { return _mm_loadu_ps(p); }
  static Vector mul(Vector a, Vector b) { return _mm_mul_ps(a, b); }
  static Vector add(Vector a, Vector b) { return _mm_add_ps(a, b); }
  static void store_pairs(float *out, Vector even, Vector odd) {
    _mm_storeu_ps(out, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(out + kWidth, _mm_unpackhi_ps(even, odd));
  }
};

}  // namespace

void slide_sse2(const SlidingRun &run, const float *line, float *row, int m, int end) {
  slide_lanes<Sse2>(run, line, row, m, end);
}

}  // namespace whorlkit::wsq::detail
#endif
