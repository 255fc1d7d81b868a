/*
 * Computes one output sample for 16 or 64 neighbouring lines at a time with NEON, and lends the
 * sliding row filter its four-lane operations. Both widths go through one template and differ only
 * in how many vectors they hold. Multiply and add are separate calls, not a fused one, because
 * fusing rounds once instead of twice and could change the samples.
 */
#include <arm_neon.h>

#include <algorithm>
#include <cstddef>

#include "wsq/wsq_neon.h"
#include "wsq/wsq_slide_kernels.h"
#include "wsq/wsq_slide_lanes.h"

namespace whorlkit::wsq::detail {

namespace {

// Lines side by side: LANES lines, one vector per four, every lane the
// first tap's multiply, then each further tap's multiply and add.
template <int Lanes>
void filter_lanes(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                  std::ptrdiff_t stride) {
  constexpr int kCount = Lanes / 4;
  float32x4_t acc[kCount];
  // The output needs at least one tap, since taps[out.begin] is read before the loop tests the
  // range.
  const float *src = input + taps[out.begin].pos * stride;
  float c = taps[out.begin].coef;
  for (int v = 0; v < kCount; ++v) acc[v] = vmulq_n_f32(vld1q_f32(src + 4 * v), c);
  for (int i = out.begin + 1; i < out.end; ++i) {
    // pos counts rows: with stride 64, pos 3 reads from input + 192.
    src = input + taps[i].pos * stride;
    c = taps[i].coef;
    for (int v = 0; v < kCount; ++v) acc[v] = vaddq_f32(vmulq_n_f32(vld1q_f32(src + 4 * v), c), acc[v]);
  }
  for (int v = 0; v < kCount; ++v) vst1q_f32(dst + 4 * v, acc[v]);
}

struct Neon {
  using Vector = float32x4_t;
  static constexpr int kWidth = 4;
  static Vector set1(float c) { return vdupq_n_f32(c); }
  static Vector load(const float *p) { return vld1q_f32(p); }
  static Vector mul(Vector a, Vector b) { return vmulq_f32(a, b); }
  static Vector add(Vector a, Vector b) { return vaddq_f32(a, b); }
  // Interleaves the two: a0..a3 and b0..b3 are stored as a0 b0 a1 b1 and so on, eight floats in
  // all.
  static void store_pairs(float *out, Vector even, Vector odd) { vst2q_f32(out, (float32x4x2_t{{even, odd}})); }
};

}  // namespace

void slide_neon(const SlidingRun &run, const float *line, float *row, int m, int end) {
  slide_lanes<Neon>(run, line, row, m, end);
}

void filter_16_neon(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                    std::ptrdiff_t stride) {
  filter_lanes<16>(out, taps, dst, input, stride);
}

void filter_64_neon(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                    std::ptrdiff_t stride) {
  filter_lanes<64>(out, taps, dst, input, stride);
}

}  // namespace whorlkit::wsq::detail
