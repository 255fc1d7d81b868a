#include "wsq/wsq_line_plan.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace whorlkit::wsq::detail {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace whorlkit::wsq::detail
