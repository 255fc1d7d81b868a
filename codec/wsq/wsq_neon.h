// The 64-bit Arm vector kernels (SimdLevel::neon), in 128-bit vectors of four
// samples. Lane by lane they do the scalar path's single-precision multiplies
// and adds in the same order, each rounded on its own (never fused), so every
// path writes the same bytes.
#pragma once

#include <cstddef>

#include "wsq/wsq_line_plan.h"

namespace whorlkit::wsq::detail {

// One output sample of 16 (filter_16_neon) or 64 (filter_64_neon) lines side
// by side, as the other widths' kernels of wsq_filter_kernels.cpp.
void filter_16_neon(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                    std::ptrdiff_t stride);
void filter_64_neon(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                    std::ptrdiff_t stride);

// map_to_pixels' vector part: pixels [0, returned) of `count`.
std::size_t map_to_pixels_neon(unsigned char *out, const float *in, std::size_t count, float scale, float shift);

}  // namespace whorlkit::wsq::detail
