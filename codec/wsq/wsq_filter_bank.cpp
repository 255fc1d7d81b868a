// The tree of the decomposition and the transforms over it. A transform's
// lines go by plans (wsq_line_plan.h), made once per line length and kept in
// a cache (wsq_plan_cache.h), and applied by vector kernels chosen for the
// processor (wsq_filter_kernels.h).
#include "wsq/wsq_filter_bank.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>
#include <span>

#include "wsq/wsq_error.h"
#include "wsq/wsq_line_plan.h"
#include "wsq/wsq_memory.h"
#include "wsq/wsq_plan_cache.h"
#include "wsq/wsq_status.h"
#include "wsq/wsq_strip_synthesis.h"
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

using detail::analysis_plan;
using detail::PlanCache;
using detail::synthesis_plan;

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
      return fail(kAnalysisFiltersDoNotFit, "ERROR : wsq_decompose : filters do not fit a %d x %d region\n", node.dx,
                  node.dy);
  }
  return 0;
}

namespace {

int filters_do_not_fit(const WaveletTreeNode &node) {
  return fail(kSynthesisFiltersDoNotFit, "ERROR : wsq_reconstruct : transform filters do not fit a %d x %d region\n",
              node.dx, node.dy);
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
  if (!dtt.lodef)
    return fail(kLowPassFilterUndefined, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
  if (!dtt.hidef)
    return fail(kHighPassFilterUndefined, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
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

namespace {

using detail::JoinedRows;
using detail::kStripRows;
using detail::LevelRows;
using detail::LinePlan;
using detail::PlaneRows;
using detail::Quarters;

// The plans of one strip-wise step.
struct StepPlans {
  const LinePlan *columns = nullptr, *rows = nullptr;
};

// The steps outside node 1 for one thread: node 2 from subbands 52 to 55,
// node 3 from 56 to 59, and node 0 from node 1's region, nodes 2 and 3 and
// subbands 60 to 63.
class LastSteps {
 public:
  LastSteps(const WaveletTree &tree, const SubbandTable &subbands, const std::array<StepPlans, 4> &plans,
            const float *low, int low_pitch, const SubbandRows &bands)
      : bands_(open_all(bands)),
        top_left_(low, low_pitch),
        bottom_right_(tree[0].dx - tree[1].dx, quarters(subbands, 60)),
        node2_(tree[2], *plans[2].columns, *plans[2].rows, quarters(subbands, 52)),
        node3_(tree[3], *plans[3].columns, *plans[3].rows, quarters(subbands, 56)),
        node0_(tree[0], *plans[0].columns, *plans[0].rows,
               Quarters{{&top_left_, &node2_, &node3_, &bottom_right_}, tree[1].dx, tree[1].dy}) {}

  std::size_t buffer_size() const { return node2_.buffer_size() + node3_.buffer_size() + node0_.buffer_size(); }
  // The levels share the row filter's buffer: each uses it only while it
  // filters a strip's rows.
  void use_buffer(float *buffer, float *row_buffer) {
    node2_.use_buffer(buffer, row_buffer);
    buffer += node2_.buffer_size();
    node3_.use_buffer(buffer, row_buffer);
    node0_.use_buffer(buffer + node3_.buffer_size(), row_buffer);
  }
  RowSource &picture() { return node0_; }

 private:
  static constexpr int kFirstBand = kNodeOneSubbands;
  using Bands = std::array<std::unique_ptr<RowSource>, kNumSubbands - kFirstBand>;
  static Bands open_all(const SubbandRows &bands) {
    Bands open;
    for (std::size_t i = 0; i < open.size(); ++i) open[i] = bands.open(kFirstBand + static_cast<int>(i));
    return open;
  }
  Quarters quarters(const SubbandTable &subbands, int first) const {
    const auto index = static_cast<std::size_t>(first - kFirstBand);
    const Subband &top_left = subbands[static_cast<std::size_t>(first)];
    return {{bands_[index].get(), bands_[index + 1].get(), bands_[index + 2].get(), bands_[index + 3].get()},
            top_left.lx,
            top_left.ly};
  }

  Bands bands_;
  PlaneRows top_left_;
  JoinedRows bottom_right_;
  LevelRows node2_, node3_, node0_;
};

// Subband rows read from a whole picture of coefficients.
class PictureBands final : public SubbandRows {
 public:
  PictureBands(const float *image, int width, const SubbandTable &subbands)
      : image_(image), width_(width), subbands_(subbands) {}
  std::unique_ptr<RowSource> open(int band) const override {
    const Subband &b = subbands_[static_cast<std::size_t>(band)];
    return std::make_unique<PlaneRows>(image_ + static_cast<std::ptrdiff_t>(b.y) * width_ + b.x, width_);
  }

 private:
  const float *image_;
  int width_;
  const SubbandTable &subbands_;
};

}  // namespace

int wsq_reconstruct_rows(float *low, int low_pitch, int width, int height, const WaveletTree &tree,
                         const TransformTable &dtt, ThreadTeam *team, const SubbandRows &bands, RowSink emit) {
  if (int ret = check_filters(dtt)) return ret;
  PlanCache plans(synthesis_plan, dtt.hifilt, dtt.lofilt, std::max(width, height), team);
  plans.prepare(tree);
  if (int ret = synthesize_nodes(plans, low, low_pitch, tree, 1, 1)) return ret;
  std::array<StepPlans, 4> steps{};
  for (const std::size_t index : {3, 2, 0}) {
    const WaveletTreeNode &node = tree[index];
    steps[index] = {plans.find(node.dy, node.ic != 0), plans.find(node.dx, node.ir != 0)};
    if (steps[index].columns == nullptr || steps[index].rows == nullptr) return filters_do_not_fit(node);
  }
  WaveletTree layout;
  SubbandTable subbands;
  build_trees(width, height, layout, subbands);

  // The picture's rows in one run of strips per thread.
  const int threads = team != nullptr ? team->size() : 1;
  const int strips = (height + kStripRows - 1) / kStripRows;
  const int rows_each = (strips + threads - 1) / threads * kStripRows;
  const int parts = (height + rows_each - 1) / rows_each;
  std::vector<std::unique_ptr<LastSteps>> steps_of;
  for (int part = 0; part < parts; ++part)
    steps_of.push_back(std::make_unique<LastSteps>(layout, subbands, steps, low, low_pitch, bands));
  const std::size_t each = steps_of.front()->buffer_size();
  auto buffer = allocate_work<float>(each * static_cast<std::size_t>(parts));
  if (!buffer) throw std::bad_alloc();
  plans.line_buffer(0);  // taken here, before the team runs
  run_parts(team, parts, [&](int part, int member) {
    LastSteps &last = *steps_of[static_cast<std::size_t>(part)];
    last.use_buffer(buffer.get() + each * static_cast<std::size_t>(part), plans.line_buffer(member));
    RowSource &picture = last.picture();
    const int first = part * rows_each;
    picture.seek(first);
    for (int row = first; row < std::min(height, first + rows_each); ++row) emit(row, picture.next(nullptr));
  });
  return 0;
}

int wsq_reconstruct_rows(float *image, int width, int height, const WaveletTree &tree, const TransformTable &dtt,
                         ThreadTeam *team, RowSink emit) {
  WaveletTree layout;
  SubbandTable subbands;
  build_trees(width, height, layout, subbands);
  const PictureBands bands(image, width, subbands);
  return wsq_reconstruct_rows(image, width, width, height, tree, dtt, team, bands, emit);
}

}  // namespace whorlkit::wsq
