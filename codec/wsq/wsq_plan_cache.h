// The line plans one transform call uses, made once for each line length and
// flag and kept for the thread's next call, with the line buffers of the
// team's threads.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <utility>

#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_line_plan.h"
#include "wsq/wsq_memory.h"
#include "wsq/wsq_strip_synthesis.h"
#include "wsq/wsq_types.h"

namespace whorlkit::wsq::detail {

using PlanBuilder = LinePlan (*)(int, bool, std::span<const float>, std::span<const float>);
using PlanMap = std::map<std::pair<int, bool>, LinePlan>;
using SpansMap = std::map<std::pair<int, bool>, ColumnSpans>;

// Plans of one transform call, by line length and reverse flag: the nodes of
// the tree share few distinct sizes. Plans are made on the calling thread,
// or by the team in prepare() before any pass; the passes only read them.
class PlanCache {
 public:
  // Lines are at most `longest_line` samples long (for the line buffers).
  PlanCache(PlanBuilder build, std::span<const float> hifilt, std::span<const float> lofilt, int longest_line = 0,
            ThreadTeam *team = nullptr);
  ~PlanCache();

  PlanCache(const PlanCache &) = delete;
  PlanCache &operator=(const PlanCache &) = delete;

  // Filters the lines with the plan for (n, reverse); false when the filters
  // do not fit lines of n samples.
  bool apply(float *output, const float *input, int lines, int n, int pitch, int stride, bool reverse);

  // Filters `lines` columns of n samples, `stride` apart, over themselves, a
  // block of kWideLanes columns at a time.
  bool apply_to_columns(float *columns, int lines, int n, int stride, bool reverse);

  // Filters `lines` rows of n samples, `pitch` apart, over themselves, a
  // block of kRowBlock rows at a time.
  bool apply_to_rows(float *rows, int lines, int n, int pitch, bool reverse);

  // Makes the plans every node of the tree needs at once, shared by the
  // team: made one by one as the nodes come, a fresh process's plans keep
  // the helpers waiting on the calling thread.
  void prepare(const WaveletTree &tree);

  // Thread `member`'s line buffer (row_buffer_size(longest_line) samples at
  // least), for passes of the team's threads outside this cache. Taken on
  // the calling thread if new: before the team runs.
  float *line_buffer(int member);

  // The plan for lines of n samples, null when the filters do not fit them.
  // Made on the calling thread if new: not while the team runs.
  const LinePlan *find(int n, bool reverse);

  // The rows each output of the plan for (n, reverse) reads when it filters
  // columns a strip at a time, made once and kept with the plans; null when
  // the filters do not fit lines of n samples. Made on the calling thread if
  // new: not while the team runs.
  const ColumnSpans *column_spans(int n, bool reverse);

 private:

  // Calls filter(first line, the thread's buffer) for each block of `block`
  // lines; the blocks are independent, so the team shares large passes.
  template <typename Filter>
  void for_each_block(int lines, int block, int n, Filter filter);

  PlanBuilder build_;
  std::span<const float> hifilt_, lofilt_;
  PlanMap plans_;
  SpansMap spans_;  // of plans in plans_
  ThreadTeam *team_;
  std::size_t buffer_size_;  // samples of each thread's line buffer
  WorkBuffer<float> buffers_;
};

}  // namespace whorlkit::wsq::detail
