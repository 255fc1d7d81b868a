#include "wsq/wsq_filter_bank.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <map>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "wsq/wsq_cpu.h"
#include "wsq/wsq_error.h"
#include "wsq/wsq_memory.h"
#include "wsq/wsq_threads.h"

namespace whorlkit::wsq {

const std::array<float, 9> kAnalysisLowpass = {0.037828457f, -0.023849465f, -0.1106244f,
                                                0.37740284f,  0.8526987f,    0.37740284f,
                                                -0.1106244f,  -0.023849465f, 0.037828457f};
const std::array<float, 7> kAnalysisHighpass = {0.06453888f, -0.040689416f, -0.41809228f, 0.7884856f,
                                                 -0.41809228f, -0.040689416f, 0.06453888f};

namespace {

struct Region {
  int x, y, dx, dy;
};

enum class Quadrant { TL, TR, BL, BR };

// Splits a region the way the analysis filter lays out its output: low-pass
// samples first (ceil), unless the node's flag puts the high-pass first.
Region quadrant(const Region &r, int ir, int ic, Quadrant which) {
  const int left = ir ? r.dx / 2 : (r.dx + 1) / 2;
  const int top = ic ? r.dy / 2 : (r.dy + 1) / 2;
  switch (which) {
    case Quadrant::TL:
      return {r.x, r.y, left, top};
    case Quadrant::TR:
      return {r.x + left, r.y, r.dx - left, top};
    case Quadrant::BL:
      return {r.x, r.y + top, left, r.dy - top};
    case Quadrant::BR:
      break;
  }
  return {r.x + left, r.y + top, r.dx - left, r.dy - top};
}

Region region_of(const WaveletTreeNode &node) { return {node.x, node.y, node.dx, node.dy}; }

// ---- line plans ----
//
// A walk of the filter taps over a line depends only on the line length, the
// filter lengths and the flags, never on the samples. A plan records it once:
// for every output sample, the taps of its stored value (v = c0*x[p0], then
// v = c*x[p] + v) and the taps added afterwards (v = v + (c*x[p])*sign), in
// the order the filter applies them. A sign is -1, 0 or +1, so it is folded
// into the coefficient: (c*x)*sign and (c*sign)*x round identically. Applying a plan to many lines repeats
// exactly the same arithmetic on each sample, so lines can be processed side
// by side.

struct Tap {
  int pos;
  float coef;
};

// The taps of every output as a walk records them, in two pools (stored
// taps, added taps) with each output's range, so that recording costs no
// allocation per output. Starting an output's stored taps drops whatever it
// had, as storing a value replaces it.
class OutputOps {
 public:
  // Room for n outputs of at most `stored` and `added` taps each, so that
  // the pools never move while they fill.
  OutputOps(int n, int stored, int added) : ranges_(static_cast<std::size_t>(n)) {
    store_.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(stored));
    adds_.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(added));
  }
  void start_store(int output) {
    Range &r = ranges_[static_cast<std::size_t>(output)];
    r.store = {size(store_), size(store_)};
    r.adds = {};
  }
  void store(int output, Tap tap) {
    store_.push_back(tap);
    ranges_[static_cast<std::size_t>(output)].store.end = size(store_);
  }
  // Added taps of one output are recorded in one run.
  void start_adds(int output) { ranges_[static_cast<std::size_t>(output)].adds = {size(adds_), size(adds_)}; }
  void add(int output, Tap tap) {
    adds_.push_back(tap);
    ranges_[static_cast<std::size_t>(output)].adds.end = size(adds_);
  }

  struct Span {
    int begin = 0, end = 0;
  };
  struct Range {
    Span store, adds;
  };
  const std::vector<Range> &ranges() const { return ranges_; }
  const std::vector<Tap> &stored() const { return store_; }
  const std::vector<Tap> &added() const { return adds_; }

 private:
  static int size(const std::vector<Tap> &pool) { return static_cast<int>(pool.size()); }
  std::vector<Range> ranges_;
  std::vector<Tap> store_, adds_;
};

// Inside a synthesis line, outputs 2m and 2m + 1 apply the same taps slid
// along by m: tap i of output 2m + q reads sample m + taps[q][i].pos. Over
// such a run, sixteen values of m fill one vector per parity straight from
// the line, with no transposes.
constexpr std::size_t kMostSlidingTaps = 12;

struct SlidingRun {
  int begin = 0, end = 0;  // values of m
  std::array<std::vector<Tap>, 2> taps;
};

struct LinePlan {
  std::vector<Tap> taps;  // of the outputs outside the sliding run
  struct Output {
    int begin, end;  // taps; the first one stores, the others add
  };
  std::vector<Output> outputs;  // indexed by output position
  bool valid = true;
  SlidingRun sliding;  // empty unless found

  struct OutputTaps {
    const Tap *taps;
    Output range;
    int shift;  // tap positions are relative to sample `shift`
  };
  // The taps of one output: from `taps`, or for an output of the sliding
  // run the run's, slid along by m.
  OutputTaps taps_of(std::size_t output) const {
    const int o = static_cast<int>(output);
    if (o >= 2 * sliding.begin && o < 2 * sliding.end) {
      const std::vector<Tap> &model = sliding.taps[output % 2];
      return {model.data(), {0, static_cast<int>(model.size())}, o / 2};
    }
    return {taps.data(), outputs[output], 0};
  }
};

LinePlan flatten(const OutputOps &ops) {
  LinePlan plan;
  plan.outputs.reserve(ops.ranges().size());
  plan.taps.reserve(ops.stored().size() + ops.added().size());
  auto append = [&](const std::vector<Tap> &pool, OutputOps::Span span) {
    plan.taps.insert(plan.taps.end(), pool.begin() + span.begin, pool.begin() + span.end);
  };
  for (const OutputOps::Range &range : ops.ranges()) {
    LinePlan::Output out{};
    out.begin = static_cast<int>(plan.taps.size());
    append(ops.stored(), range.store);
    append(ops.added(), range.adds);
    out.end = static_cast<int>(plan.taps.size());
    if (range.store.begin == range.store.end) plan.valid = false;
    plan.outputs.push_back(out);
  }
  return plan;
}

struct Walker {
  int pos;
  int step;
  bool start;
  bool end;
};

// One move of the mirror walk over samples 0..n-1.
void move(Walker &w, int n) {
  if (w.pos == 0) {
    w.step = 1;
    if (w.start) {
      w.step = 0;
      w.start = false;
    }
  }
  if (w.pos == n - 1) {
    w.step = -1;
    if (w.end) {
      w.step = 0;
      w.end = false;
    }
  }
  w.pos += w.step;
}

// A base advances with the lower boundary rule only.
void advance_base(Walker &w) {
  if (w.pos == 0) {
    w.step = 1;
    if (w.start) {
      w.step = 0;
      w.start = false;
    }
  }
  w.pos += w.step;
}

LinePlan analysis_plan(int n, bool reverse, std::span<const float> hifilt, std::span<const float> lofilt) {
  const int g_len = static_cast<int>(lofilt.size());
  const int h_len = static_cast<int>(hifilt.size());
  int lo_start = 0, hi_start = 0;
  bool lo_flag = false, hi_flag = false, end_flag = false;
  float h_sign = 1.0f;
  if (g_len % 2 == 0) {
    lo_start = g_len / 2 - 2;
    hi_start = h_len / 2 - 2;
    lo_flag = lo_start != -1;
    hi_flag = hi_start != -1;
    if (lo_start == -1) lo_start = 0;
    if (hi_start == -1) hi_start = 0;
    end_flag = true;
    h_sign = -1.0f;
  } else {
    lo_start = (g_len - 1) / 2;
    hi_start = (h_len - 1) / 2 - 1;
  }
  const int n_lo = (n + 1) / 2;
  const int n_hi = n / 2;
  const int lo_out = reverse ? n_hi : 0;
  const int hi_out = reverse ? 0 : n_lo;

  OutputOps ops(n, std::max(g_len, h_len), 0);
  bool inside = true;
  auto filter_output = [&](const Walker &base, std::span<const float> filter, float sign, int output) {
    Walker w{base.pos, base.step, base.start, end_flag};
    ops.start_store(output);
    for (int k = 0; k < static_cast<int>(filter.size()); ++k) {
      if (k > 0) move(w, n);
      inside = inside && w.pos >= 0 && w.pos < n;
      ops.store(output, {w.pos, sign * filter[static_cast<std::size_t>(k)]});
    }
  };
  Walker lo_base{lo_start, -1, lo_flag, false};
  Walker hi_base{hi_start, -1, hi_flag, false};
  for (int j = 0; j < n_hi; ++j) {
    filter_output(lo_base, lofilt, 1.0f, lo_out + j);
    filter_output(hi_base, hifilt, h_sign, hi_out + j);
    advance_base(lo_base);
    advance_base(lo_base);
    advance_base(hi_base);
    advance_base(hi_base);
  }
  if (n % 2 == 1) filter_output(lo_base, lofilt, 1.0f, lo_out + n_hi);
  LinePlan plan = flatten(ops);
  plan.valid = plan.valid && inside;
  return plan;
}

// The longest run of m around the middle of the line over which outputs
// 2m and 2m + 1 both keep their taps, slid along by m, coefficients equal.
SlidingRun find_sliding_run(const LinePlan &plan) {
  const int n = static_cast<int>(plan.outputs.size());
  SlidingRun run;
  if (!plan.valid || n < 64) return run;
  const int middle = n / 4;
  auto taps_of = [&](int output) {
    const LinePlan::Output &out = plan.outputs[static_cast<std::size_t>(output)];
    return std::span<const Tap>(plan.taps.data() + out.begin, static_cast<std::size_t>(out.end - out.begin));
  };
  for (int q = 0; q < 2; ++q) {
    for (const Tap &tap : taps_of(2 * middle + q)) run.taps[static_cast<std::size_t>(q)].push_back({tap.pos - middle, tap.coef});
  }
  auto slides = [&](int m) {
    for (int q = 0; q < 2; ++q) {
      const int output = 2 * m + q;
      if (m < 0 || output >= n) return false;
      const std::vector<Tap> &model = run.taps[static_cast<std::size_t>(q)];
      const std::span<const Tap> taps = taps_of(output);
      if (taps.size() != model.size()) return false;
      for (std::size_t i = 0; i < taps.size(); ++i)
        if (taps[i].pos != model[i].pos + m || !(taps[i].coef == model[i].coef)) return false;
    }
    return true;
  };
  if (run.taps[0].size() > kMostSlidingTaps || run.taps[1].size() > kMostSlidingTaps || !slides(middle)) return {};
  run.begin = middle;
  run.end = middle + 1;
  while (slides(run.begin - 1)) --run.begin;
  while (slides(run.end)) ++run.end;
  return run;
}

// Keeps the taps of the outputs outside the sliding run only: the run's
// outputs are made from its taps when they are needed, so a plan takes a few
// kilobytes instead of one tap list per sample.
void drop_sliding_taps(LinePlan &plan) {
  const SlidingRun &run = plan.sliding;
  if (run.end <= run.begin) return;
  std::vector<Tap> kept;
  kept.reserve(plan.taps.size() - static_cast<std::size_t>(run.end - run.begin) * (run.taps[0].size() + run.taps[1].size()));
  for (std::size_t o = 0; o < plan.outputs.size(); ++o) {
    LinePlan::Output &out = plan.outputs[o];
    const int output = static_cast<int>(o);
    if (output >= 2 * run.begin && output < 2 * run.end) {
      out = {0, 0};
      continue;
    }
    const int begin = static_cast<int>(kept.size());
    kept.insert(kept.end(), plan.taps.begin() + out.begin, plan.taps.begin() + out.end);
    out = {begin, static_cast<int>(kept.size())};
  }
  plan.taps = std::move(kept);
}

LinePlan synthesis_plan(int n, bool reverse, std::span<const float> hifilt, std::span<const float> lofilt) {
  const int g_len = static_cast<int>(lofilt.size());
  const int h_len = static_cast<int>(hifilt.size());
  const int n_lo = (n + 1) / 2;
  const int n_hi = n / 2;
  const bool g_even = g_len % 2 == 0;
  const bool n_odd = n % 2 == 1;

  int lo_offset = 0, hi_offset = 0, lo_phase = 0, hi_phase = 0, initial_counter = 0;
  bool lo_flag = false, hi_flag = false, hi_end = false;
  float initial_sign = 1.0f;
  float h_sign = 1.0f;
  if (g_even) {
    lo_offset = g_len / 4 - 1;
    hi_offset = h_len / 4 - 1;
    lo_flag = lo_offset != -1;
    hi_flag = hi_offset != -1;
    if (lo_offset == -1) lo_offset = 0;
    if (hi_offset == -1) hi_offset = 0;
    lo_phase = (g_len / 2) % 2;
    hi_phase = (h_len / 2) % 2;
    hi_end = true;
    initial_sign = -1.0f;
    initial_counter = 2;
    h_sign = -1.0f;
  } else {
    lo_offset = (g_len - 1) / 4;
    hi_offset = (h_len + 1) / 4 - 1;
    lo_phase = ((g_len - 1) / 2) % 2;
    hi_phase = ((h_len + 1) / 2) % 2;
    lo_flag = false;
    hi_flag = true;
    hi_end = n_odd;
  }
  // Where each band sits in the input line.
  const int lo_in = reverse ? n_hi : 0;
  const int hi_in = reverse ? 0 : n_lo;

  OutputOps ops(n, (g_len + 1) / 2, (h_len + 1) / 2);
  bool inside = true;
  int lo_out = 0;
  int hi_out = 0;

  struct HighBase {
    Walker walker;
    float sign;
  };

  auto low_output = [&](const Walker &base, int k0) {
    inside = inside && lo_out < n;
    if (!inside) return;
    Walker w{base.pos, base.step, base.start, !n_odd};
    const int output = lo_out++;
    ops.start_store(output);
    for (int k = k0; k < g_len; k += 2) {
      if (k > k0) move(w, n_lo);
      inside = inside && w.pos >= 0 && w.pos < n_lo;
      ops.store(output, {lo_in + w.pos, lofilt[static_cast<std::size_t>(k)]});
    }
  };

  auto high_output = [&](const HighBase &base, int k0, int counter) {
    inside = inside && hi_out < n;
    if (!inside) return;
    Walker w{base.walker.pos, base.walker.step, base.walker.start, hi_end};
    float sign = base.sign;
    const int output = hi_out++;
    ops.start_adds(output);
    for (int k = k0; k < h_len; k += 2) {
      if (w.pos == 0) {
        if (w.start) {
          w.step = 0;
          w.start = false;
        } else {
          sign = 1.0f;
          w.step = 1;
        }
      }
      if (w.pos == n_hi - 1) {
        if (w.end) {
          w.step = 0;
          w.end = false;
          if (g_even && n_odd) {
            w.end = true;
            --counter;
            sign = static_cast<float>(counter);
            if (counter == 0) w.end = false;
          }
        } else {
          w.step = -1;
          if (g_even) sign = -1.0f;
        }
      }
      inside = inside && w.pos >= 0 && w.pos < n_hi;
      ops.add(output, {hi_in + w.pos, (h_sign * hifilt[static_cast<std::size_t>(k)]) * sign});
      w.pos += w.step;
    }
  };

  Walker lo_base{lo_offset, -1, lo_flag, false};
  HighBase hi_base{{hi_offset, -1, hi_flag, false}, initial_sign};
  int lo_phase_now = lo_phase;
  int hi_phase_now = hi_phase;
  for (int j = 0; j < n_hi && inside; ++j) {
    for (int k0 = lo_phase_now; k0 >= 0; --k0) low_output(lo_base, k0);
    lo_phase_now = 1;
    advance_base(lo_base);

    for (int k0 = hi_phase_now; k0 >= 0; --k0) high_output(hi_base, k0, initial_counter);
    hi_phase_now = 1;
    Walker &hb = hi_base.walker;
    if (hb.pos == 0) {
      if (hb.start) {
        hb.step = 0;
        hb.start = false;
      } else {
        hi_base.sign = 1.0f;
        hb.step = 1;
      }
    }
    hb.pos += hb.step;
  }

  // Tails: the outputs past the last full pair.
  auto tail_count = [&](int phase) { return n_odd ? (phase == 0 ? 2 : 1) : (phase == 0 ? 1 : 0); };
  const int lo_tail = tail_count(lo_phase);
  for (int t = 0; t < lo_tail && inside; ++t) low_output(lo_base, 1 - t);
  const int hi_tail = tail_count(hi_phase);
  if (hi_tail > 0 && inside) {
    int counter = initial_counter;
    if (n_odd && h_len == 2) {
      hi_base.walker.pos -= hi_base.walker.step;
      counter = 1;
    }
    for (int t = 0; t < hi_tail && inside; ++t) high_output(hi_base, 1 - t, counter);
  }

  LinePlan plan = flatten(ops);
  plan.valid = plan.valid && inside;
  plan.sliding = find_sliding_run(plan);
  drop_sliding_taps(plan);
  return plan;
}

// ---- applying plans ----

constexpr int kLanes = 16;
constexpr int kWideLanes = 64;
// Rows are filtered in blocks of this many, exchanged into lanes.
constexpr int kRowBlock = 64;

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
    for (int v = 0; v < kCount; ++v) STORE(dst + v * (WIDTH), acc[v]);                                  \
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
#else
void filter_16_generic(const LinePlan::Output &out, const Tap *taps, float *dst, const float *input,
                       std::ptrdiff_t stride) {
  filter_tail(out, taps, dst, input, stride, kLanes);
}
#endif
#undef WSQ_FILTER_FULL

struct FilterKernels {
  FilterFull lanes;       // kLanes lines
  FilterFull wide_lanes;  // kWideLanes lines, or null
};

// The widest vectors this processor has.
FilterKernels choose_filter_kernels() {
#if defined(__x86_64__)
  if (cpu_has_avx512f()) return {filter_16_avx512, filter_64_avx512};
  if (cpu_has_avx()) return {filter_16_avx, filter_64_avx};
  return {filter_16_sse, filter_64_sse};
#else
  return {filter_16_generic, nullptr};
#endif
}

const FilterKernels filter_kernels = choose_filter_kernels();

// Lines side by side (columns of a row-major image): the same sample of
// neighbouring lines is contiguous. Input samples are `in_stride` apart,
// output samples `out_stride` apart.
// Outputs [first_output, end_output) only, the first stored at `output`.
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

void apply_across_lines(const LinePlan &plan, float *output, const float *input, int lines, std::ptrdiff_t in_stride,
                        std::ptrdiff_t out_stride) {
  apply_across_lines(plan, output, input, lines, in_stride, out_stride, 0, plan.outputs.size());
}

// The same over the lines in place, one block of kWideLanes lines: the block
// is copied to `buffer` (n * kWideLanes samples) first, so no second
// full-size picture is needed.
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
  if (cpu_has_avx()) {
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

constexpr int kSlideStep = 16;

bool slides_rows(const LinePlan &plan) { return cpu_has_avx512f() && plan.sliding.end - plan.sliding.begin >= kSlideStep; }

// A block of kRowBlock rows from `first` filtered along the rows: each
// input row is copied to `line` (n samples), so the output may be the input,
// then its outputs are computed from the copy, the sliding run sixteen m at
// a time.
void filter_rows_sliding(const LinePlan &plan, float *output, const float *input, int first, int lines, int n,
                         int pitch, float *line) {
  const SlidingRun &run = plan.sliding;
  const int count = std::min(kRowBlock, lines - first);
  for (int r = 0; r < count; ++r) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(first + r) * pitch;
    float *row = output + offset;
    std::copy_n(input + offset, n, line);
    for (int o = 0; o < 2 * run.begin; ++o) row[o] = plan_output(plan, o, line);
    slide_avx512(run, line, row, run.begin, run.end);
    for (int o = 2 * run.end; o < n; ++o) row[o] = plan_output(plan, o, line);
  }
}
#else
bool slides_rows(const LinePlan &) { return false; }
void filter_rows_sliding(const LinePlan &, float *, const float *, int, int, int, int, float *) {}
#endif

// A block of kRowBlock rows from `first`, by the sliding run where the
// processor and the plan allow, else through transposes.
void filter_rows(const LinePlan &plan, float *output, const float *input, int first, int lines, int n, int pitch,
                 float *buffer) {
  if (slides_rows(plan))
    filter_rows_sliding(plan, output, input, first, lines, n, pitch, buffer);
  else
    filter_row_block(plan, output, input, first, lines, n, pitch, buffer);
}

constexpr std::size_t row_buffer_size(int n) { return 2 * static_cast<std::size_t>(n) * kRowBlock; }
constexpr std::size_t column_buffer_size(int n) { return static_cast<std::size_t>(n) * kWideLanes; }

// The last synthesis step of a picture goes a strip of this many rows at a
// time, small enough to stay in cache between its column and row passes.
constexpr int kStripRows = 16;
constexpr std::size_t strip_size(int n) { return static_cast<std::size_t>(n) * kStripRows; }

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

void apply_plan(const LinePlan &plan, float *output, const float *input, int lines, int n, int pitch, int stride) {
  if (pitch == 1) {
    apply_across_lines(plan, output, input, lines, stride, stride);
  } else if (stride == 1) {
    apply_along_lines(plan, output, input, lines, n, pitch);
  } else {
    apply_strided(plan, output, input, lines, pitch, stride);
  }
}


}  // namespace

void build_trees(int width, int height, WaveletTree &tree, SubbandTable &subbands) {
  auto set_node = [&](int index, const Region &r, int ir, int ic) {
    tree[static_cast<std::size_t>(index)] = {r.x, r.y, r.dx, r.dy, ir, ic};
  };
  auto child = [&](int parent, Quadrant which) {
    const WaveletTreeNode &p = tree[static_cast<std::size_t>(parent)];
    return quadrant(region_of(p), p.ir, p.ic, which);
  };
  // Four children of a node, with the flag pattern (0,0) (1,0) (0,1) (1,1).
  auto set_four = [&](int first, int parent) {
    set_node(first, child(parent, Quadrant::TL), 0, 0);
    set_node(first + 1, child(parent, Quadrant::TR), 1, 0);
    set_node(first + 2, child(parent, Quadrant::BL), 0, 1);
    set_node(first + 3, child(parent, Quadrant::BR), 1, 1);
  };

  set_node(0, {0, 0, width, height}, 0, 0);
  set_node(1, child(0, Quadrant::TL), 0, 0);
  set_node(2, child(0, Quadrant::TR), 1, 0);
  set_node(3, child(0, Quadrant::BL), 0, 1);
  set_node(4, child(1, Quadrant::TR), 1, 0);
  set_node(5, child(1, Quadrant::BL), 0, 1);
  set_four(6, 4);
  set_four(10, 5);
  set_node(14, child(1, Quadrant::TL), 0, 0);
  set_four(15, 14);
  set_node(19, child(15, Quadrant::TL), 0, 0);

  auto set_band = [&](int index, const Region &r) {
    subbands[static_cast<std::size_t>(index)] = {static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                                                 static_cast<std::int16_t>(r.dx), static_cast<std::int16_t>(r.dy)};
  };
  auto set_bands = [&](int first, int node, std::initializer_list<Quadrant> which) {
    int index = first;
    for (Quadrant q : which) set_band(index++, child(node, q));
  };
  const auto all = {Quadrant::TL, Quadrant::TR, Quadrant::BL, Quadrant::BR};
  set_bands(0, 19, all);
  set_bands(4, 15, {Quadrant::TR, Quadrant::BL, Quadrant::BR});
  set_bands(7, 16, all);
  set_bands(11, 17, all);
  set_bands(15, 18, all);
  for (int node = 6; node <= 13; ++node) set_bands(19 + 4 * (node - 6), node, all);
  set_bands(51, 1, {Quadrant::BR});
  set_bands(52, 2, all);
  set_bands(56, 3, all);
  const Region high_high = child(0, Quadrant::BR);
  for (int i = 0; i < 4; ++i) set_band(60 + i, quadrant(high_high, 1, 1, static_cast<Quadrant>(i)));
}

namespace {

// Passes smaller than this many samples run on the calling thread alone.
constexpr std::int64_t kSmallestSharedPass = 32 * 1024;

using PlanBuilder = LinePlan (*)(int, bool, std::span<const float>, std::span<const float>);
using PlanMap = std::map<std::pair<int, bool>, LinePlan>;

// The plans a thread's last transform made, with what they were made from,
// kept for its next picture: prints of one scanner share their sizes, and
// every stream of one encoder its filters.
struct KeptPlans {
  PlanBuilder build = nullptr;
  std::vector<float> hifilt, lofilt;
  PlanMap plans;
};

// Plans this large (in taps and outputs) are not kept.
constexpr std::size_t kMostKeptPlanEntries = std::size_t{1} << 20;

KeptPlans &kept_plans(PlanBuilder build) {
  static thread_local std::array<KeptPlans, 2> kept;  // analysis, synthesis
  return kept[build == analysis_plan ? 0 : 1];
}

bool same_filters(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size_bytes()) == 0;
}

// Plans of one transform call, by line length and reverse flag: the nodes of
// the tree share few distinct sizes. Plans are made on the calling thread,
// or by the team in prepare() before any pass; the passes only read them.
class PlanCache {
 public:
  // Lines are at most `longest_line` samples long (for the line buffers).
  PlanCache(PlanBuilder build, std::span<const float> hifilt, std::span<const float> lofilt, int longest_line = 0,
            ThreadTeam *team = nullptr)
      : build_(build), hifilt_(hifilt), lofilt_(lofilt), team_(team),
        buffer_size_(std::max(row_buffer_size(longest_line), column_buffer_size(longest_line)) +
                     strip_size(longest_line)) {
    KeptPlans &kept = kept_plans(build);
    if (kept.build == build && same_filters(kept.hifilt, hifilt) && same_filters(kept.lofilt, lofilt))
      plans_ = std::move(kept.plans);
    kept.plans.clear();
  }

  ~PlanCache() {
    std::size_t entries = 0;
    for (const auto &[key, plan] : plans_) entries += plan.taps.size() + plan.outputs.size();
    if (entries > kMostKeptPlanEntries) return;
    KeptPlans &kept = kept_plans(build_);
    try {
      kept.hifilt.assign(hifilt_.begin(), hifilt_.end());
      kept.lofilt.assign(lofilt_.begin(), lofilt_.end());
      kept.build = build_;
      kept.plans = std::move(plans_);
    } catch (const std::bad_alloc &) {
      kept.build = nullptr;  // nothing kept
    }
  }

  PlanCache(const PlanCache &) = delete;
  PlanCache &operator=(const PlanCache &) = delete;

  // Filters the lines with the plan for (n, reverse); false when the filters
  // do not fit lines of n samples.
  bool apply(float *output, const float *input, int lines, int n, int pitch, int stride, bool reverse) {
    const LinePlan *plan = find(n, reverse);
    if (plan == nullptr) return false;
    apply_plan(*plan, output, input, lines, n, pitch, stride);
    return true;
  }

  // Filters `lines` columns of n samples, `stride` apart, over themselves, a
  // block of kWideLanes columns at a time.
  bool apply_to_columns(float *columns, int lines, int n, int stride, bool reverse) {
    const LinePlan *plan = find(n, reverse);
    if (plan == nullptr) return false;
    for_each_block(lines, kWideLanes, n, [&](int first, float *buffer) {
      filter_column_block(*plan, columns, first, lines, n, stride, buffer);
    });
    return true;
  }

  // Filters `lines` rows of n samples, `pitch` apart, over themselves, a
  // block of kRowBlock rows at a time.
  bool apply_to_rows(float *rows, int lines, int n, int pitch, bool reverse) {
    const LinePlan *plan = find(n, reverse);
    if (plan == nullptr) return false;
    for_each_block(lines, kRowBlock, n, [&](int first, float *buffer) {
      filter_rows(*plan, rows, rows, first, lines, n, pitch, buffer);
    });
    return true;
  }

  // The last step of a synthesis, over a whole width x height picture (rows
  // `width` apart): its columns, then its rows, a strip of kStripRows rows at
  // a time from `image` (left as it is) to `emit`. A strip is never stored
  // back, and stays in cache between the passes.
  bool synthesize_to_rows(const float *image, int width, int height, bool column_reverse, bool row_reverse,
                          RowSink emit) {
    const LinePlan *columns = find(height, column_reverse);
    const LinePlan *rows = find(width, row_reverse);
    if (columns == nullptr || rows == nullptr) return false;
    for_each_block(height, kStripRows, width, [&](int first, float *buffer) {
      const int count = std::min(kStripRows, height - first);
      float *strip = buffer;
      apply_across_lines(*columns, strip, image, width, width, width, static_cast<std::size_t>(first),
                         static_cast<std::size_t>(first + count));
      filter_rows(*rows, strip, strip, 0, count, width, width, strip + strip_size(width));
      for (int r = 0; r < count; ++r) emit(first + r, strip + static_cast<std::ptrdiff_t>(r) * width);
    });
    return true;
  }

  // Makes the plans every node of the tree needs at once, shared by the
  // team: made one by one as the nodes come, a fresh process's plans keep
  // the helpers waiting on the calling thread.
  void prepare(const WaveletTree &tree) {
    if (team_ == nullptr || team_->size() == 1) return;
    std::vector<std::pair<PlanMap::key_type, LinePlan *>> fresh;
    for (const WaveletTreeNode &node : tree)
      for (const PlanMap::key_type &key : {PlanMap::key_type{node.dx, node.ir != 0}, PlanMap::key_type{node.dy, node.ic != 0}})
        if (auto [it, inserted] = plans_.try_emplace(key); inserted) fresh.emplace_back(key, &it->second);
    try {
      team_->run(static_cast<int>(fresh.size()), [&](int index, int /*member*/) {
        auto &[key, plan] = fresh[static_cast<std::size_t>(index)];
        *plan = build_(key.first, key.second, hifilt_, lofilt_);
      });
    } catch (...) {
      for (const auto &entry : fresh) plans_.erase(entry.first);  // none half made stays
      throw;
    }
  }

 private:
  const LinePlan *find(int n, bool reverse) {
    auto [it, fresh] = plans_.try_emplace({n, reverse});
    if (fresh) it->second = build_(n, reverse, hifilt_, lofilt_);
    return it->second.valid ? &it->second : nullptr;
  }

  // Calls filter(first line, the thread's buffer) for each block of `block`
  // lines; the blocks are independent, so the team shares large passes.
  template <typename Filter>
  void for_each_block(int lines, int block, int n, Filter filter) {
    const bool shared = team_ != nullptr && static_cast<std::int64_t>(lines) * n >= kSmallestSharedPass;
    if (!buffers_) {
      // One buffer per thread, for the longest line, taken once: every
      // sample is written before it is read, so it needs no clearing.
      buffers_ = allocate_work<float>(buffer_size_ * static_cast<std::size_t>(team_ != nullptr ? team_->size() : 1));
      if (!buffers_) throw std::bad_alloc();
    }
    const int blocks = (lines + block - 1) / block;
    auto run_block = [&](int index, int member) {
      filter(index * block, buffers_.get() + static_cast<std::size_t>(member) * buffer_size_);
    };
    if (shared) {
      team_->run(blocks, run_block);
    } else {
      for (int index = 0; index < blocks; ++index) run_block(index, 0);
    }
  }

  PlanBuilder build_;
  std::span<const float> hifilt_, lofilt_;
  PlanMap plans_;
  ThreadTeam *team_;
  std::size_t buffer_size_;  // samples of each thread's line buffer
  WorkBuffer<float> buffers_;
};

}  // namespace

int analyze_lines(float *output, const float *input, int lines, int n, int pitch, int stride,
                  std::span<const float> hifilt, std::span<const float> lofilt, bool reverse) {
  PlanCache plans(analysis_plan, hifilt, lofilt);
  return plans.apply(output, input, lines, n, pitch, stride, reverse) ? 0 : -1;
}

int synthesize_lines(float *output, const float *input, int lines, int n, int pitch, int stride,
                     std::span<const float> hifilt, std::span<const float> lofilt, bool reverse) {
  PlanCache plans(synthesis_plan, hifilt, lofilt);
  return plans.apply(output, input, lines, n, pitch, stride, reverse) ? 0 : -1;
}

int wsq_decompose(float *image, int width, int /*height*/, const WaveletTree &tree, std::span<const float> hifilt,
                  std::span<const float> lofilt, ThreadTeam *team) {
  PlanCache plans(analysis_plan, hifilt, lofilt, std::max(tree[0].dx, tree[0].dy), team);
  plans.prepare(tree);
  for (const WaveletTreeNode &node : tree) {
    float *region = image + static_cast<std::ptrdiff_t>(node.y) * width + node.x;
    if (!plans.apply_to_rows(region, node.dy, node.dx, width, node.ir != 0) ||
        !plans.apply_to_columns(region, node.dx, node.dy, width, node.ic != 0))
      return fail(-65, "ERROR : wsq_decompose : filters do not fit a %d x %d region\n", node.dx, node.dy);
  }
  return 0;
}

namespace {

int filters_do_not_fit(const WaveletTreeNode &node) {
  return fail(-64, "ERROR : wsq_reconstruct : transform filters do not fit a %d x %d region\n", node.dx, node.dy);
}

// Synthesizes the nodes within node `top_node`'s region, down to index
// `last_node` (`top_node` itself, or the one after it).
int synthesize_nodes(PlanCache &plans, float *image, int width, const WaveletTree &tree, int top_node,
                     int last_node) {
  const WaveletTreeNode &top = tree[static_cast<std::size_t>(top_node)];
  for (int index = kNumTreeNodes - 1; index >= last_node; --index) {
    const WaveletTreeNode &node = tree[static_cast<std::size_t>(index)];
    if (node.x < top.x || node.y < top.y || node.x + node.dx > top.x + top.dx || node.y + node.dy > top.y + top.dy)
      continue;
    float *region = image + static_cast<std::ptrdiff_t>(node.y) * width + node.x;
    if (!plans.apply_to_columns(region, node.dx, node.dy, width, node.ic != 0) ||
        !plans.apply_to_rows(region, node.dy, node.dx, width, node.ir != 0))
      return filters_do_not_fit(node);
  }
  return 0;
}

int check_filters(const TransformTable &dtt) {
  if (!dtt.lodef) return fail(-95, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
  if (!dtt.hidef) return fail(-96, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
  return 0;
}

}  // namespace

int wsq_reconstruct(float *image, int width, int /*height*/, const WaveletTree &tree, const TransformTable &dtt,
                    int top_node, ThreadTeam *team) {
  if (int ret = check_filters(dtt)) return ret;
  const WaveletTreeNode &top = tree[static_cast<std::size_t>(top_node)];
  PlanCache plans(synthesis_plan, dtt.hifilt, dtt.lofilt, std::max(top.dx, top.dy), team);
  return synthesize_nodes(plans, image, width, tree, top_node, top_node);
}

int wsq_reconstruct_rows(float *image, int width, int height, const WaveletTree &tree, const TransformTable &dtt,
                         ThreadTeam *team, RowSink emit) {
  if (int ret = check_filters(dtt)) return ret;
  PlanCache plans(synthesis_plan, dtt.hifilt, dtt.lofilt, std::max(width, height), team);
  plans.prepare(tree);
  if (int ret = synthesize_nodes(plans, image, width, tree, 0, 1)) return ret;
  const WaveletTreeNode &whole = tree[0];
  if (!plans.synthesize_to_rows(image, width, height, whole.ic != 0, whole.ir != 0, emit))
    return filters_do_not_fit(whole);
  return 0;
}

}  // namespace whorlkit::wsq
