#include "wsq/wsq_plan_cache.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "wsq/wsq_filter_kernels.h"
#include "wsq/wsq_threads.h"

namespace whorlkit::wsq::detail {

namespace {

// Passes smaller than this many samples run on the calling thread alone.
constexpr std::int64_t kSmallestSharedPass = 32 * 1024;

// The plans a thread's last transform made, with what they were made from,
// kept for its next picture: prints of one scanner share their sizes, and
// every stream of one encoder its filters.
struct KeptPlans {
  PlanBuilder build = nullptr;
  std::vector<float> hifilt, lofilt;
  PlanMap plans;
  SpansMap spans;  // of plans in `plans`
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

}  // namespace

PlanCache::PlanCache(PlanBuilder build, std::span<const float> hifilt, std::span<const float> lofilt,
                     int longest_line, ThreadTeam *team)
    : build_(build), hifilt_(hifilt), lofilt_(lofilt), team_(team),
      buffer_size_(std::max(row_buffer_size(longest_line), column_buffer_size(longest_line))) {
  KeptPlans &kept = kept_plans(build);
  if (kept.build == build && same_filters(kept.hifilt, hifilt) && same_filters(kept.lofilt, lofilt)) {
    plans_ = std::move(kept.plans);
    spans_ = std::move(kept.spans);
  }
  kept.spans.clear();
  kept.plans.clear();
}

PlanCache::~PlanCache() {
  std::size_t entries = 0;
  for (const auto &[key, plan] : plans_) entries += plan.taps.size() + plan.outputs.size();
  for (const auto &[key, spans] : spans_) entries += spans.size();
  if (entries > kMostKeptPlanEntries) return;
  KeptPlans &kept = kept_plans(build_);
  try {
    kept.hifilt.assign(hifilt_.begin(), hifilt_.end());
    kept.lofilt.assign(lofilt_.begin(), lofilt_.end());
    kept.build = build_;
    kept.plans = std::move(plans_);
    kept.spans = std::move(spans_);
  } catch (const std::bad_alloc &) {
    kept.build = nullptr;  // nothing kept
  }
}

const LinePlan *PlanCache::find(int n, bool reverse) {
  auto [it, fresh] = plans_.try_emplace({n, reverse});
  if (fresh) it->second = build_(n, reverse, hifilt_, lofilt_);
  return it->second.valid ? &it->second : nullptr;
}

const ColumnSpans *PlanCache::column_spans(int n, bool reverse) {
  const LinePlan *plan = find(n, reverse);
  if (plan == nullptr) return nullptr;
  // The low band's samples come first in a line unless it is reversed.
  const int top = reverse ? n / 2 : (n + 1) / 2;
  return &spans_.try_emplace({n, reverse}, *plan, n, top).first->second;
}

template <typename Filter>
void PlanCache::for_each_block(int lines, int block, int n, Filter filter) {
  const bool shared = team_ != nullptr && static_cast<std::int64_t>(lines) * n >= kSmallestSharedPass;
  line_buffer(0);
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

float *PlanCache::line_buffer(int member) {
  if (!buffers_) {
    // One buffer per thread, for the longest line, taken once: every
    // sample is written before it is read, so it needs no clearing.
    buffers_ = allocate_work<float>(buffer_size_ * static_cast<std::size_t>(team_ != nullptr ? team_->size() : 1));
    if (!buffers_) throw std::bad_alloc();
  }
  return buffers_.get() + static_cast<std::size_t>(member) * buffer_size_;
}

bool PlanCache::apply(float *output, const float *input, int lines, int n, int pitch, int stride, bool reverse) {
  const LinePlan *plan = find(n, reverse);
  if (plan == nullptr) return false;
  apply_plan(*plan, output, input, lines, n, pitch, stride);
  return true;
}

bool PlanCache::apply_to_columns(float *columns, int lines, int n, int stride, bool reverse) {
  const LinePlan *plan = find(n, reverse);
  if (plan == nullptr) return false;
  for_each_block(lines, kWideLanes, n, [&](int first, float *buffer) {
    filter_column_block(*plan, columns, first, lines, n, stride, buffer);
  });
  return true;
}

bool PlanCache::apply_to_rows(float *rows, int lines, int n, int pitch, bool reverse) {
  const LinePlan *plan = find(n, reverse);
  if (plan == nullptr) return false;
  for_each_block(lines, kRowBlock, n, [&](int first, float *buffer) {
    filter_rows(*plan, rows, rows, first, lines, n, pitch, buffer);
  });
  return true;
}

void PlanCache::prepare(const WaveletTree &tree) {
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

}  // namespace whorlkit::wsq::detail
