#include "wsq/wsq_filter_kernels.h"

#include <algorithm>
#include <cstddef>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <vector>

#include "wsq/wsq_cpu.h"
#if defined(__aarch64__)
#include "wsq/wsq_neon.h"
#endif
#include "wsq/wsq_slide_kernels.h"

namespace whorlkit::wsq::detail {

namespace {

// Lines the narrower kernels filter side by side (kWideLanes the wider).
constexpr int kLanes = 16;

// Lines side by side: sample i of every line is contiguous (column filtering
// of a row-major image), so the work runs across lines, a chunk of lines at
// a time held in registers while all taps of one output are applied. Every
// lane does exactly the arithmetic of one line, in the same order: a
// multiply, then an add, each rounded to single precision.
void filter_tail(const LinePlan::Output &out, const Tap *taps, float *__restrict dst, const float *__restrict input,
                 std::ptrdiff_t stride, int lines) {
  float acc[kLanes];
  {
    const float *__restrict src = input + taps[out.begin].pos * stride;
    const float c = taps[out.begin].coef;
    for (int l = 0; l < lines; ++l) acc[l] = c * src[l];
  }
  for (int i = out.begin + 1; i < out.end; ++i) {
    const float *__restrict src = input + taps[i].pos * stride;
    const float c = taps[i].coef;
    for (int l = 0; l < lines; ++l) acc[l] = c * src[l] + acc[l];
  }
  for (int l = 0; l < lines; ++l) dst[l] = acc[l];
}

// One output sample of kLanes lines, in vectors as wide as the processor
// offers. Lane by lane the operations are the same IEEE single-precision
// multiply and add whatever the width.
using FilterFull = void (*)(const LinePlan::Output &, const Tap *, float *, const float *, std::ptrdiff_t);

#define WSQ_FILTER_FULL(NAME, LANES, VECTOR, WIDTH, SET1, LOAD, MUL, ADD, STORE)                                 \
  void NAME(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,              \
            std::ptrdiff_t stride) {                                                                    \
    constexpr int kCount = (LANES) / (WIDTH);                                                            \
    VECTOR acc[kCount];                                                                                 \
    const float *src = input + taps[out.begin].pos * stride;                                            \
    VECTOR c = SET1(taps[out.begin].coef);                                                              \
    for (int v = 0; v < kCount; ++v) acc[v] = MUL(c, LOAD(src + v * (WIDTH)));                          \
    for (int i = out.begin + 1; i < out.end; ++i) {                                                     \
      src = input + taps[i].pos * stride;                                                               \
      c = SET1(taps[i].coef);                                                                           \
      for (int v = 0; v < kCount; ++v) acc[v] = ADD(MUL(c, LOAD(src + v * (WIDTH))), acc[v]);           \
    }                                                                                                   \
    /* Unrolled early: a loop of stores from acc would become a copy through memory. */                \
    _Pragma("GCC unroll 16") for (int v = 0; v < kCount; ++v) STORE(dst + v * (WIDTH), acc[v]);         \
  }

// Each width in two sizes: kLanes lines (a block of rows), and kWideLanes
// (wide column strips, where the taps' bookkeeping is shared by more lanes).
#if defined(__x86_64__)
#define WSQ_SSE __m128, 4, _mm_set1_ps, _mm_loadu_ps, _mm_mul_ps, _mm_add_ps, _mm_storeu_ps
#define WSQ_AVX __m256, 8, _mm256_set1_ps, _mm256_loadu_ps, _mm256_mul_ps, _mm256_add_ps, _mm256_storeu_ps
#define WSQ_AVX512 __m512, 16, _mm512_set1_ps, _mm512_loadu_ps, _mm512_mul_ps, _mm512_add_ps, _mm512_storeu_ps
#define WSQ_KERNEL(NAME, LANES, ...) WSQ_FILTER_FULL(NAME, LANES, __VA_ARGS__)
WSQ_KERNEL(filter_16_sse, kLanes, WSQ_SSE)
WSQ_KERNEL(filter_64_sse, kWideLanes, WSQ_SSE)
[[gnu::target("avx")]] WSQ_KERNEL(filter_16_avx, kLanes, WSQ_AVX)
[[gnu::target("avx")]] WSQ_KERNEL(filter_64_avx, kWideLanes, WSQ_AVX)
[[gnu::target("avx512f")]] WSQ_KERNEL(filter_16_avx512, kLanes, WSQ_AVX512)
[[gnu::target("avx512f")]] WSQ_KERNEL(filter_64_avx512, kWideLanes, WSQ_AVX512)
#undef WSQ_SSE
#undef WSQ_AVX
#undef WSQ_AVX512
#undef WSQ_KERNEL
#endif
#undef WSQ_FILTER_FULL

// Plain loops, without vector intrinsics: the path for processors without
// them, and for SimdLevel::scalar.
void filter_16_generic(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                       std::ptrdiff_t stride) {
  filter_tail(out, taps, dst, input, stride, kLanes);
}

struct FilterKernels {
  FilterFull lanes;       // kLanes lines
  FilterFull wide_lanes;  // kWideLanes lines, or null
};

// The vectors of simd_level().
FilterKernels choose_filter_kernels() {
#if defined(__x86_64__)
  switch (simd_level()) {
    case SimdLevel::avx512:
      return {filter_16_avx512, filter_64_avx512};
    case SimdLevel::avx2:
      return {filter_16_avx, filter_64_avx};
    case SimdLevel::sse2:
      return {filter_16_sse, filter_64_sse};
    case SimdLevel::scalar:
    case SimdLevel::neon:
      break;
  }
#elif defined(__aarch64__)
  if (simd_level() == SimdLevel::neon) return {filter_16_neon, filter_64_neon};
#endif
  return {filter_16_generic, nullptr};
}

const FilterKernels filter_kernels = choose_filter_kernels();

}  // namespace

void apply_across_lines(const LinePlan &plan, float *output, const float *input, int lines, std::ptrdiff_t in_stride,
                        std::ptrdiff_t out_stride, std::size_t first_output, std::size_t end_output) {
  int first = 0;
  auto run = [&](int count, FilterFull kernel) {
    for (std::size_t o = first_output; o < end_output; ++o) {
      float *dst = output + static_cast<std::ptrdiff_t>(o - first_output) * out_stride + first;
      const auto [taps, range, shift] = plan.taps_of(o);
      const float *from = input + static_cast<std::ptrdiff_t>(shift) * in_stride + first;
      if (kernel)
        kernel(range, taps, dst, from, in_stride);
      else
        filter_tail(range, taps, dst, from, in_stride, count);
    }
    first += count;
  };
  if (filter_kernels.wide_lanes)
    while (lines - first >= kWideLanes) run(kWideLanes, filter_kernels.wide_lanes);
  while (lines - first >= kLanes) run(kLanes, filter_kernels.lanes);
  if (first < lines) run(lines - first, nullptr);
}

void apply_taps_across_lines(const Tap *taps, int count, float *output, const float *input, int lines,
                             std::ptrdiff_t stride) {
  const LinePlan::Output range{0, count};
  int first = 0;
  if (filter_kernels.wide_lanes)
    for (; lines - first >= kWideLanes; first += kWideLanes)
      filter_kernels.wide_lanes(range, taps, output + first, input + first, stride);
  for (; lines - first >= kLanes; first += kLanes) filter_kernels.lanes(range, taps, output + first, input + first, stride);
  if (first < lines) filter_tail(range, taps, output + first, input + first, stride, lines - first);
}

namespace {

void apply_across_lines(const LinePlan &plan, float *output, const float *input, int lines, std::ptrdiff_t in_stride,
                        std::ptrdiff_t out_stride) {
  apply_across_lines(plan, output, input, lines, in_stride, out_stride, 0, plan.outputs.size());
}

}  // namespace

void slide_scalar(const SlidingRun &run, const float *line, float *row, int m, int end) {
  // A chunk of m at a time, each sum built tap by tap across the chunk, so
  // that a compiler may keep the chunk in vectors of any width.
  constexpr int kChunk = 32;
  float sums[kChunk];
  for (; m < end; m += kChunk) {
    const int count = std::min(kChunk, end - m);
    for (std::size_t q = 0; q < 2; ++q) {
      const std::vector<Tap> &taps = run.taps[q];
      const float *first = line + m + taps[0].pos;
      for (int j = 0; j < count; ++j) sums[j] = taps[0].coef * first[j];
      for (std::size_t i = 1; i < taps.size(); ++i) {
        const float *tap = line + m + taps[i].pos;
        const float coef = taps[i].coef;
        for (int j = 0; j < count; ++j) sums[j] = coef * tap[j] + sums[j];
      }
      for (int j = 0; j < count; ++j) row[2 * (m + j) + static_cast<int>(q)] = sums[j];
    }
  }
}

void filter_column_block(const LinePlan &plan, float *lines_base, int first, int lines, int n, std::ptrdiff_t stride,
                         float *buffer) {
  const int count = std::min(kWideLanes, lines - first);
  // Rows far apart defeat the hardware's prefetching: ask for each row's
  // samples a few rows ahead.
  constexpr int kAhead = 8;
  constexpr int kLine = 64 / static_cast<int>(sizeof(float));
  for (int i = 0; i < n; ++i) {
    const float *row = lines_base + static_cast<std::ptrdiff_t>(i) * stride + first;
    if (i + kAhead < n)
      for (int c = 0; c < count; c += kLine) __builtin_prefetch(row + kAhead * stride + c);
    std::copy_n(row, count, buffer + static_cast<std::ptrdiff_t>(i) * kWideLanes);
  }
  apply_across_lines(plan, lines_base + first, buffer, count, kWideLanes, stride);
}

namespace {

// Block transposes between `count` rows of n samples and n groups of kRowBlock
// samples (sample i of row r at i * kRowBlock + r). Pure copies: the values are
// untouched.
#if defined(__x86_64__)
[[gnu::target("avx")]] inline void transpose8(__m256 (&m)[8]) {
  __m256 t[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_ps(m[2 * k], m[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_ps(m[2 * k], m[2 * k + 1]);
  }
  __m256 u[8];
  for (int k = 0; k < 2; ++k) {
    u[4 * k + 0] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * k + 1] = _mm256_shuffle_ps(t[4 * k], t[4 * k + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[4 * k + 2] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[4 * k + 3] = _mm256_shuffle_ps(t[4 * k + 1], t[4 * k + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int k = 0; k < 4; ++k) {
    m[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    m[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
}

// Rows to lanes (or back), 8 x 8 samples at a time; returns how many samples
// of each row were moved.
[[gnu::target("avx")]] int transpose_full_blocks(float *rows, std::ptrdiff_t pitch, float *lanes, int count, int n,
                                                 bool to_rows) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    for (int r = 0; r + 8 <= count; r += 8) {
      float *lane = lanes + i * kRowBlock + r;
      __m256 m[8];
      for (int k = 0; k < 8; ++k)
        m[k] = to_rows ? _mm256_loadu_ps(lane + k * kRowBlock) : _mm256_loadu_ps(rows + (r + k) * pitch + i);
      transpose8(m);
      for (int k = 0; k < 8; ++k) {
        if (to_rows)
          _mm256_storeu_ps(rows + (r + k) * pitch + i, m[k]);
        else
          _mm256_storeu_ps(lane + k * kRowBlock, m[k]);
      }
    }
  }
  return i;
}

#endif

void transpose_block(float *rows, std::ptrdiff_t pitch, float *lanes, int count, int n, bool to_rows) {
  // Samples [0, done) of rows [0, whole_rows) go in 8 x 8 blocks.
  int done = 0;
  int whole_rows = 0;
#if defined(__x86_64__)
  // The blocks have a 256-bit form only: sse2 and scalar copy sample by sample.
  if (simd_level() >= SimdLevel::avx2) {
    whole_rows = count / 8 * 8;
    if (whole_rows > 0) done = transpose_full_blocks(rows, pitch, lanes, whole_rows, n, to_rows);
  }
#endif
  for (int r = 0; r < count; ++r) {
    float *row = rows + r * pitch;
    for (int k = r < whole_rows ? done : 0; k < n; ++k) {
      if (to_rows)
        row[k] = lanes[k * kRowBlock + r];
      else
        lanes[k * kRowBlock + r] = row[k];
    }
  }
}

// Lines one after another (rows of a row-major image), one block of kRowBlock
// rows from `first`: the block is transposed so that the same sample of every
// row is contiguous, filtered across lines, and transposed back. `buffer`
// holds 2 * n * kRowBlock samples.
void filter_row_block(const LinePlan &plan, float *output, const float *input, int first, int lines, int n,
                      int pitch, float *buffer) {
  float *gathered = buffer;
  float *filtered = gathered + static_cast<std::ptrdiff_t>(n) * kRowBlock;
  const int count = std::min(kRowBlock, lines - first);
  const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(first) * pitch;
  // The input rows are only read: the gather direction never writes them.
  transpose_block(const_cast<float *>(input) + offset, pitch, gathered, count, n, false);
  apply_across_lines(plan, filtered, gathered, count, kRowBlock, kRowBlock);
  transpose_block(output + offset, pitch, filtered, count, n, true);
}

// One output of a line from the plan, sample by sample.
float plan_output(const LinePlan &plan, int output, const float *line) {
  const auto [taps, out, shift] = plan.taps_of(static_cast<std::size_t>(output));
  line += shift;
  float v = taps[out.begin].coef * line[taps[out.begin].pos];
  for (int i = out.begin + 1; i < out.end; ++i) v = taps[i].coef * line[taps[i].pos] + v;
  return v;
}

#if defined(__x86_64__)
// Indices that interleave sixteen even outputs (the first vector) with
// sixteen odd ones (the second): the first and the last sixteen of the 32.
[[gnu::target("avx512f")]] inline __m512i interleave_low_half() {
  return _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
}
[[gnu::target("avx512f")]] inline __m512i interleave_high_half() {
  return _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
}

using SlidingCoefficients = __m512[2][kMostSlidingTaps];
using SlidingOffsets = int[2][kMostSlidingTaps];

// Outputs 2m .. of a sliding run, sixty-four m at a time while they fit
// before `end`; returns the first m not done. Eight sums side by side,
// because each sum is a chain of adds that must stay in its order. Tap
// counts known when compiled (Fixed0, Fixed1 > 0) keep the taps in registers
// and unroll the loop over them.
template <int Fixed0, int Fixed1>
[[gnu::target("avx512f")]] int slide_by_64(const SlidingCoefficients &coef, const SlidingOffsets &offset,
                                           const int (&counts)[2], const float *line, float *row, int m, int end) {
  const int count[2] = {Fixed0 > 0 ? Fixed0 : counts[0], Fixed1 > 0 ? Fixed1 : counts[1]};
  const __m512i low_half = interleave_low_half();
  const __m512i high_half = interleave_high_half();
  const int most = std::max(count[0], count[1]);
  for (; m + 64 <= end; m += 64) {
    __m512 acc[2][4];
    for (int q = 0; q < 2; ++q)
      for (int u = 0; u < 4; ++u) acc[q][u] = _mm512_mul_ps(coef[q][0], _mm512_loadu_ps(line + m + 16 * u + offset[q][0]));
#pragma GCC unroll 12
    for (int i = 1; i < most; ++i) {
      for (int q = 0; q < 2; ++q) {
        if (i >= count[q]) continue;
        for (int u = 0; u < 4; ++u)
          acc[q][u] = _mm512_add_ps(_mm512_mul_ps(coef[q][i], _mm512_loadu_ps(line + m + 16 * u + offset[q][i])),
                                    acc[q][u]);
      }
    }
    for (int u = 0; u < 4; ++u) {
      _mm512_storeu_ps(row + 2 * m + 32 * u, _mm512_permutex2var_ps(acc[0][u], low_half, acc[1][u]));
      _mm512_storeu_ps(row + 2 * m + 32 * u + 16, _mm512_permutex2var_ps(acc[0][u], high_half, acc[1][u]));
    }
  }
  return m;
}

// Outputs 2m .. 2 * end - 1 of a sliding run: one vector of sixteen m per
// parity, each lane the plan's multiplies and adds in the plan's order,
// then interleaved into the row. The last vector is masked to the run.
[[gnu::target("avx512f")]] void slide_avx512(const SlidingRun &run, const float *line, float *row, int m, int end) {
  SlidingCoefficients coef;
  SlidingOffsets offset;
  int count[2];
  for (std::size_t q = 0; q < 2; ++q) {
    count[q] = static_cast<int>(run.taps[q].size());
    for (std::size_t i = 0; i < run.taps[q].size(); ++i) {
      coef[q][i] = _mm512_set1_ps(run.taps[q][i].coef);
      offset[q][i] = run.taps[q][i].pos;
    }
  }
  // The 9/7 pair every encoder here writes gives seven and nine taps.
  if (count[0] == 7 && count[1] == 9)
    m = slide_by_64<7, 9>(coef, offset, count, line, row, m, end);
  else if (count[0] == 9 && count[1] == 7)
    m = slide_by_64<9, 7>(coef, offset, count, line, row, m, end);
  else
    m = slide_by_64<0, 0>(coef, offset, count, line, row, m, end);
  const __m512i low_half = interleave_low_half();
  const __m512i high_half = interleave_high_half();
  for (; m < end; m += 16) {
    const int lanes = std::min(16, end - m);
    const auto mask = static_cast<__mmask16>((1u << lanes) - 1u);
    __m512 acc[2];
    for (std::size_t q = 0; q < 2; ++q) {
      __m512 v = _mm512_mul_ps(coef[q][0], _mm512_maskz_loadu_ps(mask, line + m + offset[q][0]));
      for (int i = 1; i < count[q]; ++i)
        v = _mm512_add_ps(_mm512_mul_ps(coef[q][i], _mm512_maskz_loadu_ps(mask, line + m + offset[q][i])), v);
      acc[q] = v;
    }
    const __m512 first = _mm512_permutex2var_ps(acc[0], low_half, acc[1]);
    const __m512 second = _mm512_permutex2var_ps(acc[0], high_half, acc[1]);
    if (lanes == 16) {
      _mm512_storeu_ps(row + 2 * m, first);
      _mm512_storeu_ps(row + 2 * m + 16, second);
    } else {
      const unsigned outputs = 2u * static_cast<unsigned>(lanes);
      _mm512_mask_storeu_ps(row + 2 * m, static_cast<__mmask16>(outputs >= 16 ? 0xFFFFu : (1u << outputs) - 1u),
                            first);
      if (outputs > 16)
        _mm512_mask_storeu_ps(row + 2 * m + 16, static_cast<__mmask16>((1u << (outputs - 16)) - 1u), second);
    }
  }
}
#endif

constexpr int kSlideStep = 16;

// The sliding row filter of simd_level().
SlideKernel choose_slide_kernel() {
  switch (simd_level()) {
#if defined(__x86_64__)
    case SimdLevel::avx512:
      return slide_avx512;
    case SimdLevel::avx2:
      return slide_avx2;
    case SimdLevel::sse2:
      return slide_sse2;
#elif defined(__aarch64__)
    case SimdLevel::neon:
      return slide_neon;
#endif
    default:
      return slide_scalar;
  }
}

const SlideKernel slide_kernel = choose_slide_kernel();

// Rows whose plan has no sliding run long enough go through transposes.
bool slides_rows(const LinePlan &plan) { return plan.sliding.end - plan.sliding.begin >= kSlideStep; }

// A block of kRowBlock rows from `first` filtered along the rows: when the
// output is the input, each input row is copied to `line` (n samples) first
// and its outputs are computed from the copy; the sliding run by the
// processor's kernel.
void filter_rows_sliding(const LinePlan &plan, float *output, const float *input, int first, int lines, int n,
                         int pitch, float *line) {
  const SlidingRun &run = plan.sliding;
  const int count = std::min(kRowBlock, lines - first);
  if (output != input) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(first) * pitch;
    for (int r = 0; r < count; ++r)
      slide_kernel(run, input + offset + r * pitch, output + offset + r * pitch, run.begin, run.end);
    // The outputs at the ends, each across the block's rows: sums side by
    // side, rather than one chain of adds after another.
    float sums[kRowBlock];
    auto end_output = [&](int o) {
      const auto [taps, out, shift] = plan.taps_of(static_cast<std::size_t>(o));
      const float *base = input + offset + shift;
      for (int r = 0; r < count; ++r) sums[r] = taps[out.begin].coef * base[r * pitch + taps[out.begin].pos];
      for (int i = out.begin + 1; i < out.end; ++i)
        for (int r = 0; r < count; ++r) sums[r] = taps[i].coef * base[r * pitch + taps[i].pos] + sums[r];
      for (int r = 0; r < count; ++r) output[offset + r * pitch + o] = sums[r];
    };
    for (int o = 0; o < 2 * run.begin; ++o) end_output(o);
    for (int o = 2 * run.end; o < n; ++o) end_output(o);
    return;
  }
  for (int r = 0; r < count; ++r) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(first + r) * pitch;
    float *row = output + offset;
    const float *source = input + offset;
    if (output == input) source = std::copy_n(source, n, line) - n;
    for (int o = 0; o < 2 * run.begin; ++o) row[o] = plan_output(plan, o, source);
    slide_kernel(run, source, row, run.begin, run.end);
    for (int o = 2 * run.end; o < n; ++o) row[o] = plan_output(plan, o, source);
  }
}

}  // namespace

void filter_rows(const LinePlan &plan, float *output, const float *input, int first, int lines, int n, int pitch,
                 float *buffer) {
  if (slides_rows(plan))
    filter_rows_sliding(plan, output, input, first, lines, n, pitch, buffer);
  else
    filter_row_block(plan, output, input, first, lines, n, pitch, buffer);
}

namespace {

void apply_along_lines(const LinePlan &plan, float *output, const float *input, int lines, int n, int pitch) {
  std::vector<float> buffer(row_buffer_size(n));
  for (int first = 0; first < lines; first += kRowBlock)
    filter_rows(plan, output, input, first, lines, n, pitch, buffer.data());
}

// Generic strides: used when lines are neither rows nor columns of an image.
void apply_strided(const LinePlan &plan, float *output, const float *input, int lines, int pitch, int stride) {
  for (int l = 0; l < lines; ++l) {
    float *dst = output + static_cast<std::ptrdiff_t>(l) * pitch;
    for (std::size_t o = 0; o < plan.outputs.size(); ++o) {
      const LinePlan::OutputTaps found = plan.taps_of(o);
      const Tap *taps = found.taps;
      const LinePlan::Output &out = found.range;
      const float *src =
          input + static_cast<std::ptrdiff_t>(l) * pitch + static_cast<std::ptrdiff_t>(found.shift) * stride;
      auto at = [&](int i) { return src[static_cast<std::ptrdiff_t>(taps[i].pos) * stride]; };
      float v = taps[out.begin].coef * at(out.begin);
      for (int i = out.begin + 1; i < out.end; ++i) v = taps[i].coef * at(i) + v;
      dst[static_cast<std::ptrdiff_t>(o) * stride] = v;
    }
  }
}

}  // namespace

void apply_plan(const LinePlan &plan, float *output, const float *input, int lines, int n, int pitch, int stride) {
  if (pitch == 1) {
    apply_across_lines(plan, output, input, lines, stride, stride);
  } else if (stride == 1) {
    apply_along_lines(plan, output, input, lines, n, pitch);
  } else {
    apply_strided(plan, output, input, lines, pitch, stride);
  }
}

}  // namespace whorlkit::wsq::detail
