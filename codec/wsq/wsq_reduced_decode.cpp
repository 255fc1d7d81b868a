#include "wsq/wsq_reduced_decode.h"

#include <array>
#include <cmath>
#include <cstring>

#include "whorlkit.h"
#include "wsq/wsq_error.h"
#include "wsq/wsq_status.h"
#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_memory.h"
#include "wsq/wsq_segments.h"

namespace whorlkit::wsq {
namespace {

// Per level: the subbands inside the low band's region and the node holding
// it. Node 1 is the top-left quarter of the picture; the details of the other
// quarters (subbands 52 to 59, nodes 2 and 3) lie outside it. Node 14 is the
// top-left quarter of node 1 (subbands 0 to 18), node 15 of node 14
// (subbands 0 to 6), node 19 of node 15 (subbands 0 to 3), and subband 0 the
// top-left quarter of node 19.
struct LevelBands {
  int bands;
  int node;
};
constexpr std::array<LevelBands, kMaxReduction> kLevels = {{{52, 1}, {19, 14}, {7, 15}, {4, 19}, {1, -1}}};

// Reads the stream on from inside a block's data up to EOI: the blocks'
// entropy-coded data skipped unread, the table segments between them read
// as the full decode reads them (a later table replaces an earlier one).
int read_past_blocks(ByteCursor &cursor, DecodeTables &tables) {
  while (true) {
    if (int ret = skip_to_marker(cursor)) return ret;
    std::uint16_t marker = 0;
    if (int ret = getc_marker_wsq(cursor, MarkerExpectation::Any, marker)) return ret;
    while (marker != kSOB) {
      if (marker == kEOI) return 0;
      if (int ret = getc_table_wsq(marker, tables, cursor)) return ret;
      if (int ret = getc_marker_wsq(cursor, MarkerExpectation::Any, marker)) return ret;
    }
    int huff_table = 0;
    if (int ret = getc_sob_segment(huff_table, cursor)) return ret;
  }
}

// What a sample of the level's low band is worth in picture units. The
// synthesis low-pass filter turns a constant low band c (and no detail) into
// c times the sum of its even taps on one output phase and of its odd taps
// on the other; a filter pair that reconstructs the picture makes both sums
// equal, the reciprocal of the analysis low-pass gain. The low band of level
// L has been through the analysis low-pass 2L times (rows and columns).
double low_band_gain(const TransformTable &dtt, int level) {
  double taps = 0.0;
  for (const float tap : dtt.lofilt) taps += static_cast<double>(tap);
  return std::pow(taps / 2.0, 2 * level);
}

}  // namespace

ReducedLayout reduced_layout(const WaveletTree &tree, const SubbandTable &subbands, int level) {
  const LevelBands &entry = kLevels[static_cast<std::size_t>(level - 1)];
  ReducedLayout layout{0, 0, entry.bands, entry.node};
  if (entry.node >= 0) {
    layout.width = tree[static_cast<std::size_t>(entry.node)].dx;
    layout.height = tree[static_cast<std::size_t>(entry.node)].dy;
  } else {
    layout.width = subbands[0].lx;
    layout.height = subbands[0].ly;
  }
  return layout;
}

int decode_reduced_stream(const unsigned char *data, std::size_t size, int level, const DecodeRequest &request,
                          const Destination &destination, DecodedInfo &info) {
  ByteCursor cursor{};
  DecodeTables tables;
  if (int ret = read_checked_frame(data, size, cursor, tables, info)) return ret;
  const FrameHeader &frame = info.frame;
  const int w = frame.width;
  const int h = frame.height;
  WaveletTree tree;
  SubbandTable subbands;
  build_trees(w, h, tree, subbands);
  const ReducedLayout layout = reduced_layout(tree, subbands, level);
  const std::size_t num_pixels = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
  if (num_pixels > request.max_pixels) return kOverLimit;
  const auto width = static_cast<std::size_t>(layout.width);
  if (destination.pixels == nullptr || destination.stride < width ||
      destination.size < destination.stride * static_cast<std::size_t>(layout.height - 1) + width)
    return kDestinationTooSmall;

  CoefficientRuns runs;
  long long expected = 0;
  int status = huffman_decode_data_mem(runs, tables, subbands, w, h, cursor, expected, layout.bands);
  // Stopped with every wanted coefficient: the rest of the stream may still
  // hold tables, and tells whether the stream is complete.
  if (status == 0 && runs.count >= expected) status = read_past_blocks(cursor, tables);
  const bool cut = status != 0 && premature_end(status);
  if (status != 0 && !(cut && request.truncation == Truncation::Any)) return status;
  if (!tables.dqt.defined) {
    if (cut) return kStreamTruncated;
    return unquantize(nullptr, tables.dqt, subbands, layout.width, runs, layout.bands);
  }
  info.truncated = cut || runs.count < expected;
  if (info.truncated && request.truncation == Truncation::Refuse) return kStreamTruncated;
  // The last level needs no synthesis, but the filters still give its gain.
  if (!tables.dtt.lodef || !tables.dtt.hidef)
    return fail(kLowPassFilterUndefined, "ERROR: decode_reduced_stream : transform filter coefficients not defined\n");

  auto image = allocate_work<float>(num_pixels);
  if (!image.get()) return fail_out_of_memory(kNoMemoryForSamples, "ERROR : decode_reduced_stream : calloc : fip\n");
  if (int ret = unquantize(image.get(), tables.dqt, subbands, layout.width, runs, layout.bands)) return ret;
  runs = CoefficientRuns{};
  if (layout.node >= 0)
    if (int ret = wsq_reconstruct(image.get(), layout.width, layout.height, tree, tables.dtt, layout.node))
      return ret;

  const auto scale = static_cast<float>(static_cast<double>(frame.r_scale) * low_band_gain(tables.dtt, level));
  for (int row = 0; row < layout.height; ++row)
    map_to_pixels(destination.pixels + static_cast<std::size_t>(row) * destination.stride,
                  image.get() + static_cast<std::size_t>(row) * width, width, scale, frame.m_shift);
  return 0;
}

}  // namespace whorlkit::wsq
