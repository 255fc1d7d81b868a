#include "wsq/wsq_line_plan.h"

#include <algorithm>
#include <array>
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

// The synthesis walk's taps of each output, handed to `commit(output, taps)`
// (its stored taps, then its added ones; none when nothing was stored) once
// the walk can no longer change them; commit returns whether the walk is to
// go on. The low and the high band's walks each start their outputs in
// order, so an output is done once both have started a later one: only a
// few outputs are ever pending, and no tap list of the whole line is made.
template <typename Commit>
class OutputStream {
 public:
  explicit OutputStream(Commit commit) : commit_(commit), pending_(8) {}
  // Storing a value replaces whatever was added before.
  void start_store(int output) {
    Pending &p = begin(output, low_started_);
    p.store.clear();
    p.adds.clear();
  }
  void store(int output, Tap tap) { slot(output).store.push_back(tap); }
  void start_adds(int output) { begin(output, high_started_).adds.clear(); }
  void add(int output, Tap tap) { slot(output).adds.push_back(tap); }
  // Hands on the outputs still pending.
  void finish() {
    while (going_ && first_ < end_) commit_first();
  }
  bool going() const { return going_; }

 private:
  struct Pending {
    std::vector<Tap> store, adds;
  };
  Pending &begin(int output, int &started) {
    while (going_ && first_ < std::min(low_started_, high_started_)) commit_first();
    started = output + 1;
    return at(output);
  }
  // Pending outputs live in a ring, its entries' room kept for later ones.
  // The two walks stay within a few outputs of each other, so the ring
  // grows only if a walk is ever changed to run further ahead.
  Pending &at(int output) {
    if (first_ == end_) first_ = end_ = output;
    for (; end_ <= output; ++end_) {
      if (end_ - first_ == static_cast<int>(pending_.size())) grow();
      Pending &fresh = slot(end_);
      fresh.store.clear();
      fresh.adds.clear();
    }
    return slot(output);
  }
  // The ring's size is a power of two.
  Pending &slot(int output) { return pending_[static_cast<std::size_t>(output) & (pending_.size() - 1)]; }
  void grow() {
    std::vector<Pending> larger(2 * pending_.size());
    for (int output = first_; output < end_; ++output)
      larger[static_cast<std::size_t>(output) & (larger.size() - 1)] = std::move(slot(output));
    pending_ = std::move(larger);
  }
  void commit_first() {
    Pending &p = slot(first_);
    if (p.store.empty()) {
      going_ = commit_(first_, std::span<const Tap>());
    } else {
      p.store.insert(p.store.end(), p.adds.begin(), p.adds.end());
      going_ = commit_(first_, std::span<const Tap>(p.store));
    }
    ++first_;
  }

  Commit commit_;
  std::vector<Pending> pending_;
  int first_ = 0, end_ = 0;  // the outputs pending
  int low_started_ = 0, high_started_ = 0;
  bool going_ = true;
};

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

// The synthesis filters' walk over a line of n samples, each output's taps
// going to `ops` as the walk meets them, until ops.going() turns false;
// false when a walk would leave the line.
template <typename Ops>
bool synthesis_walk(int n, bool reverse, std::span<const float> hifilt, std::span<const float> lofilt, Ops &ops) {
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
  for (int j = 0; j < n_hi && inside && ops.going(); ++j) {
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
  if (!ops.going()) return inside;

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

  ops.finish();
  return inside;
}

}  // namespace

// Two walks: the first finds the taps of the outputs in the middle of the
// line, the model of a sliding run; the second keeps the taps of only the
// outputs that do not slide along with the model. The run is then the
// longest one around the middle over which outputs 2m and 2m + 1 both keep
// the model's taps, slid along by m, coefficients equal; outside it, the
// outputs that matched get the model's taps written out.
LinePlan synthesis_plan(int n, bool reverse, std::span<const float> hifilt, std::span<const float> lofilt) {
  const int middle = n / 4;
  std::array<std::vector<Tap>, 2> model;
  bool slides_at_all = n >= 64;
  if (slides_at_all) {
    OutputStream probe([&](int output, std::span<const Tap> taps) {
      if (output / 2 != middle) return true;
      for (const Tap &tap : taps) model[static_cast<std::size_t>(output % 2)].push_back({tap.pos - middle, tap.coef});
      return output % 2 == 0;
    });
    synthesis_walk(n, reverse, hifilt, lofilt, probe);
    slides_at_all = !probe.going() && !model[0].empty() && !model[1].empty() && model[0].size() <= kMostSlidingTaps &&
                    model[1].size() <= kMostSlidingTaps;
  }

  LinePlan plan;
  plan.outputs.assign(static_cast<std::size_t>(n), {0, 0});
  std::vector<bool> slid(static_cast<std::size_t>(n));
  int committed = 0;
  auto matches_model = [&](int output, std::span<const Tap> taps) {
    const std::vector<Tap> &like = model[static_cast<std::size_t>(output % 2)];
    if (taps.size() != like.size()) return false;
    for (std::size_t i = 0; i < taps.size(); ++i)
      if (taps[i].pos != like[i].pos + output / 2 || !(taps[i].coef == like[i].coef)) return false;
    return true;
  };
  OutputStream record([&](int output, std::span<const Tap> taps) {
    ++committed;
    if (taps.empty()) plan.valid = false;
    if (slides_at_all && matches_model(output, taps)) {
      slid[static_cast<std::size_t>(output)] = true;
      return true;
    }
    const int begin = static_cast<int>(plan.taps.size());
    plan.taps.insert(plan.taps.end(), taps.begin(), taps.end());
    plan.outputs[static_cast<std::size_t>(output)] = {begin, static_cast<int>(plan.taps.size())};
    return true;
  });
  plan.valid = synthesis_walk(n, reverse, hifilt, lofilt, record) && plan.valid && committed == n;

  SlidingRun &run = plan.sliding;
  auto slides = [&](int m) {
    return m >= 0 && 2 * m + 1 < n && slid[static_cast<std::size_t>(2 * m)] && slid[static_cast<std::size_t>(2 * m + 1)];
  };
  if (plan.valid && slides_at_all && slides(middle)) {
    run.begin = middle;
    run.end = middle + 1;
    while (slides(run.begin - 1)) --run.begin;
    while (slides(run.end)) ++run.end;
    run.taps = model;
  }
  // The taps of every output outside the run, in output order.
  std::vector<Tap> taps;
  for (int output = 0; output < n; ++output) {
    LinePlan::Output &out = plan.outputs[static_cast<std::size_t>(output)];
    if (output >= 2 * run.begin && output < 2 * run.end) {
      out = {0, 0};
      continue;
    }
    const int begin = static_cast<int>(taps.size());
    if (slid[static_cast<std::size_t>(output)]) {
      for (const Tap &tap : model[static_cast<std::size_t>(output % 2)]) taps.push_back({tap.pos + output / 2, tap.coef});
    } else {
      taps.insert(taps.end(), plan.taps.begin() + out.begin, plan.taps.begin() + out.end);
    }
    out = {begin, static_cast<int>(taps.size())};
  }
  plan.taps = std::move(taps);
  return plan;
}

}  // namespace whorlkit::wsq::detail
