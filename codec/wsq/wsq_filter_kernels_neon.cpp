#include <arm_neon.h>

#include <algorithm>
#include <cstddef>

#include "wsq/wsq_neon.h"
#include "wsq/wsq_slide_kernels.h"

namespace whorlkit::wsq::detail {

namespace {

// Lines side by side: LANES lines, one vector per four, every lane the
// first tap's multiply, then each further tap's multiply and add.
template <int Lanes>
void filter_lanes(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                  std::ptrdiff_t stride) {
  constexpr int kCount = Lanes / 4;
  float32x4_t acc[kCount];
  const float *src = input + taps[out.begin].pos * stride;
  float c = taps[out.begin].coef;
  for (int v = 0; v < kCount; ++v) acc[v] = vmulq_n_f32(vld1q_f32(src + 4 * v), c);
  for (int i = out.begin + 1; i < out.end; ++i) {
    src = input + taps[i].pos * stride;
    c = taps[i].coef;
    for (int v = 0; v < kCount; ++v) acc[v] = vaddq_f32(vmulq_n_f32(vld1q_f32(src + 4 * v), c), acc[v]);
  }
  for (int v = 0; v < kCount; ++v) vst1q_f32(dst + 4 * v, acc[v]);
}

struct SlidingTaps {
  float coef[2][kMostSlidingTaps];
  int offset[2][kMostSlidingTaps];
  int count[2];
};

// Outputs 2m .. of a sliding run, sixteen m at a time while they fit before
// `end`; returns the first m not done. Four sums per parity side by side,
// since each sum is a chain of adds that keeps its order; vst2q interleaves
// the even and odd outputs into the row. Tap counts known when compiled
// (Fixed0, Fixed1 > 0) unroll the loop over the taps.
template <int Fixed0, int Fixed1>
int slide_by_16(const SlidingTaps &t, const float *line, float *row, int m, int end) {
  const int count[2] = {Fixed0 > 0 ? Fixed0 : t.count[0], Fixed1 > 0 ? Fixed1 : t.count[1]};
  const int most = std::max(count[0], count[1]);
  for (; m + 16 <= end; m += 16) {
    float32x4_t acc[2][4];
    for (int q = 0; q < 2; ++q)
      for (int u = 0; u < 4; ++u) acc[q][u] = vmulq_n_f32(vld1q_f32(line + m + 4 * u + t.offset[q][0]), t.coef[q][0]);
#pragma GCC unroll 12
    for (int i = 1; i < most; ++i) {
      for (int q = 0; q < 2; ++q) {
        if (i >= count[q]) continue;
        for (int u = 0; u < 4; ++u)
          acc[q][u] =
              vaddq_f32(vmulq_n_f32(vld1q_f32(line + m + 4 * u + t.offset[q][i]), t.coef[q][i]), acc[q][u]);
      }
    }
    for (int u = 0; u < 4; ++u) vst2q_f32(row + 2 * m + 8 * u, (float32x4x2_t{{acc[0][u], acc[1][u]}}));
  }
  return m;
}

}  // namespace

// Outputs 2m .. 2 * end - 1 of a sliding run: sixteen m, then four, then one
// at a time, each the plan's multiplies and adds in the plan's order.
void slide_neon(const SlidingRun &run, const float *line, float *row, int m, int end) {
  SlidingTaps t;
  for (std::size_t q = 0; q < 2; ++q) {
    t.count[q] = static_cast<int>(run.taps[q].size());
    for (std::size_t i = 0; i < run.taps[q].size(); ++i) {
      t.coef[q][i] = run.taps[q][i].coef;
      t.offset[q][i] = run.taps[q][i].pos;
    }
  }
  // The 9/7 pair every encoder here writes gives seven and nine taps.
  if (t.count[0] == 7 && t.count[1] == 9)
    m = slide_by_16<7, 9>(t, line, row, m, end);
  else if (t.count[0] == 9 && t.count[1] == 7)
    m = slide_by_16<9, 7>(t, line, row, m, end);
  else
    m = slide_by_16<0, 0>(t, line, row, m, end);
  for (; m + 4 <= end; m += 4) {
    float32x4_t acc[2];
    for (int q = 0; q < 2; ++q) {
      float32x4_t v = vmulq_n_f32(vld1q_f32(line + m + t.offset[q][0]), t.coef[q][0]);
      for (int i = 1; i < t.count[q]; ++i)
        v = vaddq_f32(vmulq_n_f32(vld1q_f32(line + m + t.offset[q][i]), t.coef[q][i]), v);
      acc[q] = v;
    }
    vst2q_f32(row + 2 * m, (float32x4x2_t{{acc[0], acc[1]}}));
  }
  slide_scalar(run, line, row, m, end);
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
