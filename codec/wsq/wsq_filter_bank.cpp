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

// What fills each quarter of a node (top left, top right, bottom left,
// bottom right): another node, one subband, or four subbands split as a node
// with both flags set splits (node 0's bottom right, which is never coded).
// A node's flags follow its quarter: the right ones reverse their rows, the
// bottom ones their columns. Children come after their parents.
struct Quarter {
  enum class Kind : std::uint8_t { Node, Band, FourBands } kind;
  std::uint8_t index;
};
using NodeQuarters = std::array<Quarter, 4>;

constexpr Quarter node(int index) { return {Quarter::Kind::Node, static_cast<std::uint8_t>(index)}; }
constexpr Quarter band(int index) { return {Quarter::Kind::Band, static_cast<std::uint8_t>(index)}; }
constexpr NodeQuarters nodes(int first) { return {node(first), node(first + 1), node(first + 2), node(first + 3)}; }
constexpr NodeQuarters bands(int first) { return {band(first), band(first + 1), band(first + 2), band(first + 3)}; }

constexpr std::array<NodeQuarters, kNumTreeNodes> kTreeLayout = {{
    {node(1), node(2), node(3), {Quarter::Kind::FourBands, 60}},
    {node(14), node(4), node(5), band(51)},
    bands(52), bands(56), nodes(6), nodes(10),
    bands(19), bands(23), bands(27), bands(31), bands(35), bands(39), bands(43), bands(47),
    nodes(15),
    {node(19), band(4), band(5), band(6)},
    bands(7), bands(11), bands(15),
    bands(0),
}};

// Calls place(quarter, region) for each quarter of node `index`, in order.
template <typename Place>
void for_each_quarter(const WaveletTree &tree, int index, Place place) {
  const WaveletTreeNode &parent = tree[static_cast<std::size_t>(index)];
  for (int q = 0; q < 4; ++q)
    place(kTreeLayout[static_cast<std::size_t>(index)][static_cast<std::size_t>(q)],
          quadrant(region_of(parent), parent.ir, parent.ic, static_cast<Quadrant>(q)));
}

}  // namespace

void build_trees(int width, int height, WaveletTree &tree, SubbandTable &subbands) {
  auto set_band = [&](int index, const Region &r) {
    subbands[static_cast<std::size_t>(index)] = {static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                                                 static_cast<std::int16_t>(r.dx), static_cast<std::int16_t>(r.dy)};
  };
  tree[0] = {0, 0, width, height, 0, 0};
  for (int index = 0; index < kNumTreeNodes; ++index) {
    int q = 0;
    for_each_quarter(tree, index, [&](const Quarter &part, const Region &r) {
      switch (part.kind) {
        case Quarter::Kind::Node:
          tree[part.index] = {r.x, r.y, r.dx, r.dy, q & 1, q >> 1};
          break;
        case Quarter::Kind::Band:
          set_band(part.index, r);
          break;
        case Quarter::Kind::FourBands:
          for (int i = 0; i < 4; ++i) set_band(part.index + i, quadrant(r, 1, 1, static_cast<Quadrant>(i)));
          break;
      }
      ++q;
    });
  }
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

// Synthesizes the nodes within node `top_node`'s region, that node last.
int synthesize_nodes(PlanCache &plans, float *image, int width, const WaveletTree &tree, int top_node) {
  const WaveletTreeNode &top = tree[static_cast<std::size_t>(top_node)];
  for (int index = kNumTreeNodes - 1; index >= top_node; --index) {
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
  return synthesize_nodes(plans, image, width, tree, top_node);
}

namespace {

using detail::ColumnSpans;
using detail::JoinedRows;
using detail::kStripRows;
using detail::LevelRows;
using detail::LinePlan;
using detail::PlaneRows;
using detail::Quarters;

// What the strip-wise step over a node's region filters with.
struct StepPlans {
  const ColumnSpans *columns;
  const LinePlan *rows;
};

// Every step of the synthesis for one thread, a strip of rows at a time:
// each node's rows are made from its quarters' rows, those of its child
// nodes or straight from the subbands.
class StripSynthesis {
 public:
  StripSynthesis(const WaveletTree &tree, const std::array<StepPlans, kNumTreeNodes> &steps, const SubbandRows &bands) {
    for (std::size_t k = 0; k < bands_.size(); ++k) bands_[k] = bands.open(static_cast<int>(k));
    for (int index = kNumTreeNodes - 1; index >= 0; --index) {
      const WaveletTreeNode &node = tree[static_cast<std::size_t>(index)];
      const Region top_left = quadrant(region_of(node), node.ir, node.ic, Quadrant::TL);
      Quarters quarters{{}, top_left.dx, top_left.dy};
      auto source = quarters.sources.begin();
      for_each_quarter(tree, index, [&](const Quarter &part, const Region &r) {
        *source++ = part.kind == Quarter::Kind::Node   ? levels_[part.index].get()
                    : part.kind == Quarter::Kind::Band ? bands_[part.index].get()
                                                       : four_bands(part.index, r);
      });
      const StepPlans &step = steps[static_cast<std::size_t>(index)];
      levels_[static_cast<std::size_t>(index)] =
          std::make_unique<LevelRows>(*step.columns, *step.rows, node.dx, quarters);
    }
  }

  std::size_t buffer_size() const {
    std::size_t size = 0;
    for (const auto &level : levels_) size += level->buffer_size();
    return size;
  }
  // The levels share the row filter's buffer: each uses it only while it
  // filters a strip's rows.
  void use_buffer(float *buffer, float *row_buffer) {
    for (const auto &level : levels_) {
      level->use_buffer(buffer, row_buffer);
      buffer += level->buffer_size();
    }
  }
  RowSource &picture() { return *levels_[0]; }

 private:
  RowSource *four_bands(std::size_t first, const Region &r) {
    const Region split = quadrant(r, 1, 1, Quadrant::TL);
    four_bands_ = std::make_unique<JoinedRows>(
        r.dx, Quarters{{bands_[first].get(), bands_[first + 1].get(), bands_[first + 2].get(), bands_[first + 3].get()},
                       split.dx,
                       split.dy});
    return four_bands_.get();
  }

  std::array<std::unique_ptr<RowSource>, kNumSubbands> bands_;
  std::unique_ptr<JoinedRows> four_bands_;  // node 0's bottom right
  std::array<std::unique_ptr<LevelRows>, kNumTreeNodes> levels_;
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

int wsq_reconstruct_rows(int width, int height, const WaveletTree &tree, const TransformTable &dtt, ThreadTeam *team,
                         const SubbandRows &bands, RowSink emit) {
  if (int ret = check_filters(dtt)) return ret;
  PlanCache plans(synthesis_plan, dtt.hifilt, dtt.lofilt, std::max(width, height), team);
  plans.prepare(tree);
  // The plans are checked in the order the in-place synthesis meets the
  // nodes, so a failure names the same node.
  std::array<StepPlans, kNumTreeNodes> steps{};
  for (int index = kNumTreeNodes - 1; index >= 0; --index) {
    const WaveletTreeNode &node = tree[static_cast<std::size_t>(index)];
    StepPlans &step = steps[static_cast<std::size_t>(index)];
    step.columns = plans.column_spans(node.dy, node.ic != 0);
    step.rows = plans.find(node.dx, node.ir != 0);
    if (step.columns == nullptr || step.rows == nullptr) return filters_do_not_fit(node);
  }

  // The picture's rows in one run of strips per thread.
  const int threads = team != nullptr ? team->size() : 1;
  const int strips = (height + kStripRows - 1) / kStripRows;
  const int rows_each = (strips + threads - 1) / threads * kStripRows;
  const int parts = (height + rows_each - 1) / rows_each;
  std::vector<std::unique_ptr<StripSynthesis>> synthesis_of;
  for (int part = 0; part < parts; ++part)
    synthesis_of.push_back(std::make_unique<StripSynthesis>(tree, steps, bands));
  const std::size_t each = synthesis_of.front()->buffer_size();
  auto buffer = allocate_work<float>(each * static_cast<std::size_t>(parts));
  if (!buffer) throw std::bad_alloc();
  plans.line_buffer(0);  // taken here, before the team runs
  run_parts(team, parts, [&](int part, int member) {
    StripSynthesis &synthesis = *synthesis_of[static_cast<std::size_t>(part)];
    synthesis.use_buffer(buffer.get() + each * static_cast<std::size_t>(part), plans.line_buffer(member));
    RowSource &picture = synthesis.picture();
    const int first = part * rows_each;
    picture.seek(first);
    for (int row = first; row < std::min(height, first + rows_each); ++row) emit(row, picture.next(nullptr));
  });
  return 0;
}

int wsq_reconstruct_rows(const float *image, int width, int height, const WaveletTree &tree,
                         const TransformTable &dtt, ThreadTeam *team, RowSink emit) {
  WaveletTree layout;
  SubbandTable subbands;
  build_trees(width, height, layout, subbands);
  const PictureBands bands(image, width, subbands);
  return wsq_reconstruct_rows(width, height, tree, dtt, team, bands, emit);
}

}  // namespace whorlkit::wsq
