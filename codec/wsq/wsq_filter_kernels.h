// Applying line plans to many lines at once: the vector kernels, chosen for
// the processor, that filter lines side by side, the block transposes that
// put rows side by side, and the sliding row filter. Whatever the path, each
// sample gets the plan's multiplies and adds in the plan's order.
#pragma once

#include <cstddef>

#include "wsq/wsq_line_plan.h"

namespace whorlkit::wsq::detail {

// Columns are filtered in blocks of this many, side by side.
constexpr int kWideLanes = 64;
// Rows are filtered in blocks of this many, exchanged into lanes.
constexpr int kRowBlock = 64;

// The buffers, in samples, that filter_rows and filter_column_block need
// for lines of n samples.
constexpr std::size_t row_buffer_size(int n) { return 2 * static_cast<std::size_t>(n) * kRowBlock; }
constexpr std::size_t column_buffer_size(int n) { return static_cast<std::size_t>(n) * kWideLanes; }

// Filters `lines` lines of n samples: line i starts at i * pitch and its
// samples are `stride` apart.
void apply_plan(const LinePlan &plan, float *output, const float *input, int lines, int n, int pitch, int stride);

// Lines side by side (columns of a row-major image): the same sample of
// neighbouring lines is contiguous. Input samples are `in_stride` apart,
// output samples `out_stride` apart.
// Outputs [first_output, end_output) only, the first stored at `output`.
void apply_across_lines(const LinePlan &plan, float *output, const float *input, int lines, std::ptrdiff_t in_stride,
                        std::ptrdiff_t out_stride, std::size_t first_output, std::size_t end_output);

// One output sample of `lines` lines side by side from `count` taps, whose
// positions count rows of `input`, `stride` apart: lines whose samples lie
// in rows of a buffer in any order.
void apply_taps_across_lines(const Tap *taps, int count, float *output, const float *input, int lines,
                             std::ptrdiff_t stride);

// Lines side by side over themselves, one block of kWideLanes lines from
// `first`: the block is copied to `buffer` (n * kWideLanes samples) first, so
// no second full-size picture is needed.
void filter_column_block(const LinePlan &plan, float *lines_base, int first, int lines, int n, std::ptrdiff_t stride,
                         float *buffer);

// A block of kRowBlock rows from `first`, by the sliding run where the
// processor and the plan allow, else through transposes. `buffer` holds
// row_buffer_size(n) samples. The output is the input or apart from it.
void filter_rows(const LinePlan &plan, float *output, const float *input, int first, int lines, int n, int pitch,
                 float *buffer);

}  // namespace whorlkit::wsq::detail
