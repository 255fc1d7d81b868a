// The sliding row filter of each instruction set, one file each: outputs
// 2m .. 2 * end - 1 of a line plan's sliding run, written to `row` from the
// line's samples `line`. Each lane does the plan's multiplies and adds in the
// plan's order, so every width gives the same bits.
#pragma once

#include "wsq/wsq_line_plan.h"

namespace whorlkit::wsq::detail {

using SlideKernel = void (*)(const SlidingRun &run, const float *line, float *row, int m, int end);

// One m at a time, without vectors: the scalar level's kernel, and the
// others' last few outputs.
void slide_scalar(const SlidingRun &run, const float *line, float *row, int m, int end);

#if defined(__x86_64__)
void slide_sse2(const SlidingRun &run, const float *line, float *row, int m, int end);
void slide_avx2(const SlidingRun &run, const float *line, float *row, int m, int end);
#elif defined(__aarch64__)
void slide_neon(const SlidingRun &run, const float *line, float *row, int m, int end);
#endif

}  // namespace whorlkit::wsq::detail
