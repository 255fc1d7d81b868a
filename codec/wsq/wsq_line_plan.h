// Line plans: the walks of the two-channel filters' taps over a line, with
// its mirrored ends, recorded once for a line length and the flags.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace whorlkit::wsq::detail {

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

// The plans of the analysis and of the synthesis filters for lines of n
// samples; a plan is not valid when a walk would leave the line (filters
// too long for n).
LinePlan analysis_plan(int n, bool reverse, std::span<const float> hifilt, std::span<const float> lofilt);
LinePlan synthesis_plan(int n, bool reverse, std::span<const float> hifilt, std::span<const float> lofilt);

}  // namespace whorlkit::wsq::detail
