#include <arm_neon.h>

#include <cstddef>

#include "wsq/wsq_neon.h"

namespace whorlkit::wsq::detail {

// Sixteen pixels at a time: the scalar multiply and two adds, then the clamps.
// maxnm gives the number, 0, for a NaN lane, as the scalar max(0, NaN) does;
// after it no lane is NaN, so min and the truncation match the scalar ones.
std::size_t map_to_pixels_neon(unsigned char *out, const float *in, std::size_t count, float scale, float shift) {
  const float32x4_t vscale = vdupq_n_f32(scale), vshift = vdupq_n_f32(shift), half = vdupq_n_f32(0.5f);
  const float32x4_t zero = vdupq_n_f32(0.0f), top = vdupq_n_f32(255.0f);
  auto convert = [&](const float *p) {
    const float32x4_t rounded = vaddq_f32(vaddq_f32(vmulq_f32(vld1q_f32(p), vscale), vshift), half);
    return vmovn_u32(vcvtq_u32_f32(vminq_f32(vmaxnmq_f32(rounded, zero), top)));
  };
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const uint16x8_t low = vcombine_u16(convert(in + i), convert(in + i + 4));
    const uint16x8_t high = vcombine_u16(convert(in + i + 8), convert(in + i + 12));
    vst1q_u8(out + i, vcombine_u8(vmovn_u16(low), vmovn_u16(high)));
  }
  return i;
}

}  // namespace whorlkit::wsq::detail
