/*
 * Checks the wavelet side of the codec: how an image is cut into nodes and subbands, and how lines
 * are split into and rebuilt from low and high bands. build_trees must run first, since
 * wsq_decompose and wsq_reconstruct both follow the tree it fills. Forward and inverse are tested
 * against each other within a tolerance. The different routes to the same synthesis (rows or
 * columns, in place or handed out, one thread or two) must agree in each bit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <random>
#include <vector>

#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_segments.h"
#include "wsq/wsq_threads.h"

namespace whorlkit::wsq {
namespace {

TEST(WaveletTree, NodesAndSubbandsOfA500By500Image) {
  WaveletTree tree;
  SubbandTable bands;
  build_trees(500, 500, tree, bands);
  auto node = [&](int i) { return std::vector<int>{tree[i].x, tree[i].y, tree[i].dx, tree[i].dy}; };
  auto band = [&](int i) { return std::vector<int>{bands[i].x, bands[i].y, bands[i].lx, bands[i].ly}; };
  // Odd sides show the order of the split. 125 becomes 63 + 62 in the low part, but node 6 starts
  // at 125 with the 62, because there the high band lies first. Likewise 63 is cut 32 + 31 for
  // band 4, yet bands 23 and 24 are 31 then 32 wide, starting at 187 = 125 + 62 and 218 = 187 +
  // 31.
  EXPECT_EQ(node(19), (std::vector<int>{0, 0, 32, 32}));
  EXPECT_EQ(node(4), (std::vector<int>{125, 0, 125, 125}));
  EXPECT_EQ(node(6), (std::vector<int>{125, 0, 62, 63}));
  EXPECT_EQ(band(0), (std::vector<int>{0, 0, 16, 16}));
  EXPECT_EQ(band(4), (std::vector<int>{32, 0, 31, 32}));
  EXPECT_EQ(band(23), (std::vector<int>{187, 0, 31, 32}));
  EXPECT_EQ(band(24), (std::vector<int>{218, 0, 32, 32}));
  EXPECT_EQ(band(51), (std::vector<int>{125, 125, 125, 125}));
  EXPECT_EQ(band(52), (std::vector<int>{250, 0, 125, 125}));
  EXPECT_EQ(band(63), (std::vector<int>{375, 375, 125, 125}));
}

TEST(WaveletTree, SubbandsTileTheImageExactly) {
  for (const auto &[w, h] : {std::pair{500, 500}, std::pair{65, 80}, std::pair{545, 622}, std::pair{1001, 77}}) {
    WaveletTree tree;
    SubbandTable bands;
    build_trees(w, h, tree, bands);
    // Counts how many subbands claim each pixel: 0 would be a gap and 2 an overlap. Either would
    // break coding, as coefficients would be lost or written twice.
    std::vector<int> cover(static_cast<std::size_t>(w * h), 0);
    for (const Subband &b : bands)
      for (int y = b.y; y < b.y + b.ly; ++y)
        for (int x = b.x; x < b.x + b.lx; ++x) ++cover[static_cast<std::size_t>(y * w + x)];
    for (int c : cover) ASSERT_EQ(c, 1) << w << "x" << h;
  }
}

TEST(FilterBank, OddLinesSplitIntoMoreLowThanHighSamples) {
  // A constant line has only low-pass content: the high band is (nearly) 0,
  // so the band positions show which samples went where.
  const int n = 9;
  std::vector<float> line(n, 1.0f), out(n);
  // Nine samples give five low and four high. With the last argument false the low band fills 0 to
  // 4; with true the high band comes first, in 0 to 3, and the low band follows in 4 to 8.
  ASSERT_EQ(analyze_lines(out.data(), line.data(), 1, n, n, 1, kAnalysisHighpass, kAnalysisLowpass, false), 0);
  for (int i = 0; i < 5; ++i) EXPECT_GT(out[i], 0.5f) << i;
  for (int i = 5; i < 9; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-6) << i;
  ASSERT_EQ(analyze_lines(out.data(), line.data(), 1, n, n, 1, kAnalysisHighpass, kAnalysisLowpass, true), 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], 0.0f, 1e-6) << i;
  for (int i = 4; i < 9; ++i) EXPECT_GT(out[i], 0.5f) << i;
}

// Writes the encoder's filters as a table segment and reads them back, so the synthesis tests use
// filters in the form a decoder gets from a stream.
TransformTable encoder_dtt() {
  std::vector<unsigned char> bytes(64);
  ByteSink sink{bytes.data(), 64, 0};
  EXPECT_EQ(putc_transform_table(kAnalysisLowpass, kAnalysisHighpass, sink), 0);
  // Skips the two marker bytes, since getc_transform_table starts at the segment's length.
  ByteCursor cursor{bytes.data() + 2, bytes.data() + sink.length};
  TransformTable dtt;
  EXPECT_EQ(getc_transform_table(dtt, cursor), 0);
  return dtt;
}

TEST(FilterBank, InverseUndoesForwardForImagesOfAtLeast81) {
  const TransformTable dtt = encoder_dtt();
  std::mt19937 random(7);
  std::uniform_real_distribution<float> sample(-100.0f, 100.0f);
  for (const auto &[w, h] : {std::pair{81, 81}, std::pair{96, 130}, std::pair{257, 100}}) {
    std::vector<float> image(static_cast<std::size_t>(w * h));
    for (float &v : image) v = sample(random);
    // Both transforms work in place, so the input has to be kept for the comparison.
    const std::vector<float> original = image;
    WaveletTree tree;
    SubbandTable bands;
    build_trees(w, h, tree, bands);
    ASSERT_EQ(wsq_decompose(image.data(), w, h, tree, kAnalysisHighpass, kAnalysisLowpass), 0);
    ASSERT_EQ(wsq_reconstruct(image.data(), w, h, tree, dtt), 0);
    float worst = 0.0f;
    for (std::size_t i = 0; i < image.size(); ++i) worst = std::max(worst, std::fabs(image[i] - original[i]));
    // Float rounding through all levels prevents an exact return; the bound is small against
    // samples of up to 100 either way.
    EXPECT_LT(worst, 2e-4f) << w << "x" << h;
  }
}

// Rows filtered along the line (vectors over neighbouring outputs, or
// transposes) and the same lines laid out as columns (vectors across lines)
// must give the same bits: every sample takes the same multiplies and adds.
TEST(FilterBank, SynthesisAlongRowsMatchesAcrossColumnsBitForBit) {
  const TransformTable standard = encoder_dtt();
  // Eight taps each, the low filter symmetric and the high one antisymmetric, so that filters of
  // even length are covered beside the standard ones.
  const std::vector<float> even_low{0.05f, -0.1f, 0.3f, 0.8f, 0.8f, 0.3f, -0.1f, 0.05f};
  const std::vector<float> even_high{-0.02f, 0.07f, -0.4f, 0.6f, -0.6f, 0.4f, -0.07f, 0.02f};
  std::mt19937 random(11);
  std::uniform_real_distribution<float> sample(-300.0f, 300.0f);
  const int lines = 5;
  for (const bool even : {false, true}) {
    const std::span<const float> low = even ? std::span<const float>(even_low) : standard.lofilt;
    const std::span<const float> high = even ? std::span<const float>(even_high) : standard.hifilt;
    // Odd and even lengths leave different remainders after whole vectors: with eight lanes, 63,
    // 64 and 65 leave 7, 0 and 1.
    for (const int n : {63, 64, 65, 97, 100, 161, 334}) {
      for (const bool reverse : {false, true}) {
        std::vector<float> rows(static_cast<std::size_t>(n * lines));
        for (float &v : rows) v = sample(random);
        std::vector<float> columns(rows.size());
        for (int l = 0; l < lines; ++l)
          for (int i = 0; i < n; ++i) columns[static_cast<std::size_t>(i * lines + l)] = rows[static_cast<std::size_t>(l * n + i)];
        std::vector<float> along(rows.size()), across(rows.size());
        // The fifth argument is the distance between lines and the sixth that between samples of a
        // line: n and 1 for rows, 1 and lines for columns. Swapping them in only one call would
        // filter different data.
        ASSERT_EQ(synthesize_lines(along.data(), rows.data(), lines, n, n, 1, high, low, reverse), 0);
        ASSERT_EQ(synthesize_lines(across.data(), columns.data(), lines, n, 1, lines, high, low, reverse), 0);
        // Bits are compared rather than floats, because 0.0 == -0.0 would hide a difference in
        // sign.
        for (int l = 0; l < lines; ++l)
          for (int i = 0; i < n; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(along[static_cast<std::size_t>(l * n + i)]),
                      std::bit_cast<std::uint32_t>(across[static_cast<std::size_t>(i * lines + l)]))
                << "even " << even << " n " << n << " reverse " << reverse << " line " << l << " sample " << i;
      }
    }
  }
}

// The decoder takes the last step's rows as they are made, in strips shared
// by a team; they must be the bits the in-place transform leaves.
TEST(FilterBank, RowsHandedOutAreTheInPlaceSynthesisBitForBit) {
  const TransformTable dtt = encoder_dtt();
  std::mt19937 random(5);
  std::uniform_real_distribution<float> sample(-200.0f, 200.0f);
  for (const auto &[w, h] : {std::pair{81, 81}, std::pair{257, 100}, std::pair{1001, 707}}) {
    for (const int threads : {1, 2}) {
      std::vector<float> coefficients(static_cast<std::size_t>(w * h));
      for (float &v : coefficients) v = sample(random);
      WaveletTree tree;
      SubbandTable bands;
      build_trees(w, h, tree, bands);
      // Copied before either transform runs, so both start from the same coefficients.
      std::vector<float> in_place = coefficients;
      ASSERT_EQ(wsq_reconstruct(in_place.data(), w, h, tree, dtt), 0);
      ThreadTeam team(threads);
      // NaN marks samples never handed out; a row left unwritten cannot pass for a result, not
      // even one of zeros.
      std::vector<float> rows(coefficients.size(), std::nanf(""));
      std::vector<int> emitted(static_cast<std::size_t>(h), 0);
      // The callback may run on several threads of the team. It needs no lock because each row
      // touches only its own counter and its own w samples, which holds as long as no row is
      // handed out twice.
      ASSERT_EQ(wsq_reconstruct_rows(coefficients.data(), w, h, tree, dtt, &team,
                                     [&](int row, const float *samples) {
                                       ++emitted[static_cast<std::size_t>(row)];
                                       std::copy_n(samples, w, rows.begin() + static_cast<std::ptrdiff_t>(row) * w);
                                     }),
                0);
      // Counts the rows emitted exactly once; a total of h rules out both missing and repeated
      // rows.
      EXPECT_EQ(std::count(emitted.begin(), emitted.end(), 1), h);
      for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[i]), std::bit_cast<std::uint32_t>(in_place[i]))
            << w << "x" << h << " threads " << threads << " sample " << i;
    }
  }
}

TEST(FilterBank, FiltersTooLongForALineAreRefused) {
  TransformTable dtt;
  dtt.lofilt.assign(7, 0.1f);
  dtt.hifilt.assign(31, 0.1f);
  // Marks both filters as present, leaving the 31 taps as the reason for the refusal.
  dtt.lodef = dtt.hidef = true;
  WaveletTree tree;
  SubbandTable bands;
  build_trees(65, 65, tree, bands);
  std::vector<float> image(65 * 65, 1.0f);
  EXPECT_EQ(wsq_reconstruct(image.data(), 65, 65, tree, dtt), -64);
  int emitted = 0;
  // The refusal has to come before the first row is handed out, as a caller could not take rows
  // back. A null team is accepted here.
  EXPECT_EQ(wsq_reconstruct_rows(image.data(), 65, 65, tree, dtt, nullptr, [&](int, const float *) { ++emitted; }),
            -64);
  EXPECT_EQ(emitted, 0);
  std::vector<float> line(2, 1.0f), out(2);
  // The same refusal is required of the line function itself, for one line of a single sample;
  // only a nonzero status is asked for.
  EXPECT_NE(synthesize_lines(out.data(), line.data(), 1, 1, 1, 1, dtt.hifilt, dtt.lofilt, false), 0);
}

}  // namespace
}  // namespace whorlkit::wsq
