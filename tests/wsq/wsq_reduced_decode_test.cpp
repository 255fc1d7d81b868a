// The reduced-resolution decode: the low band of each level against the
// full picture averaged down, its size by the tree's (n + 1) / 2 rule, and
// streams cut or damaged in the parts it reads and in the parts it skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "synthetic_fingerprint.h"
#include "wsq_test_support.h"

namespace whorlkit::wsq {
namespace {

using test::decode;
using test::encode;
using whorlview::testsupport::synthetic_fingerprint;

struct Picture {
  int status = WK_OK;
  int truncated = 0;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

Picture decode_reduced(const std::vector<unsigned char> &stream, int level, bool allow_truncated = false) {
  wk_wsq_header header{};
  Picture out;
  out.status = wk_wsq_read_header(stream.data(), stream.size(), &header);
  if (out.status != WK_OK) return out;
  EXPECT_EQ(wk_wsq_reduced_size(header.width, header.height, level, &out.width, &out.height), WK_OK);
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
  wk_wsq_decode_options options{};
  options.allow_truncated = allow_truncated ? 1 : 0;
  out.status = wk_wsq_decode_reduced(stream.data(), stream.size(), &options, level, out.pixels.data(),
                                     out.pixels.size(), static_cast<std::size_t>(out.width), nullptr,
                                     &out.truncated);
  return out;
}

// The full picture averaged over the area a low-band sample stands for: a
// 2^level square centred on the sample's own position, 2^level x (its index),
// the edge rows and columns at half weight; mirrored at the picture's edges.
std::vector<double> area_means(const test::Decoded &full, int level, int width, int height) {
  const int side = 1 << level;
  const auto mirrored = [](int i, int n) { return i < 0 ? -i : (i >= n ? 2 * (n - 1) - i : i); };
  const auto weight = [side](int d) { return std::abs(d) == side / 2 ? 0.5 : 1.0; };
  std::vector<double> means(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      double sum = 0.0, total = 0.0;
      for (int dy = -side / 2; dy <= side / 2; ++dy)
        for (int dx = -side / 2; dx <= side / 2; ++dx) {
          const int row = mirrored(y * side + dy, full.height), column = mirrored(x * side + dx, full.width);
          const double w = weight(dy) * weight(dx);
          sum += w * full.pixels[static_cast<std::size_t>(row) * full.width + column];
          total += w;
        }
      means[static_cast<std::size_t>(y) * width + x] = sum / total;
    }
  return means;
}

int halved(int side, int level) {
  for (int i = 0; i < level; ++i) side = (side + 1) / 2;
  return side;
}

// The low band is the analysis low-pass applied 2 x level times, not a box,
// so on ridges of about 9 pixels' period it differs from the area mean by a
// few grey levels (measured: 3.3 at most, 4.5 on 33 x 36); its mean agrees
// within a grey level, which shows the gain taken from the filter taps. A
// sample misplaced by half its area, or a gain off by a level, gives
// differences of 9 grey levels and more. Pictures under 16 samples a side
// are mostly border, where the filters mirror, and are checked for size.
TEST(WsqReducedDecode, EachLevelIsTheFullPictureAveragedDown) {
  struct Fixture {
    int width, height;
  };
  for (const Fixture f : {Fixture{517, 389}, Fixture{300, 260}, Fixture{65, 71}, Fixture{803, 642}}) {
    const auto stream = encode(synthetic_fingerprint(f.width, f.height, 3), f.width, f.height, 0.75f);
    const auto full = decode(stream);
    ASSERT_EQ(full.status, 0);
    for (int level = 1; level <= WK_WSQ_MAX_REDUCTION; ++level) {
      SCOPED_TRACE(testing::Message() << f.width << " x " << f.height << " level " << level);
      const Picture reduced = decode_reduced(stream, level);
      ASSERT_EQ(reduced.status, WK_OK);
      EXPECT_EQ(reduced.width, halved(f.width, level));
      EXPECT_EQ(reduced.height, halved(f.height, level));
      if (std::min(reduced.width, reduced.height) < 16) continue;
      const auto means = area_means(full, level, reduced.width, reduced.height);
      double difference = 0.0, absolute = 0.0;
      for (std::size_t i = 0; i < means.size(); ++i) {
        difference += reduced.pixels[i] - means[i];
        absolute += std::abs(reduced.pixels[i] - means[i]);
      }
      const auto n = static_cast<double>(means.size());
      EXPECT_LT(std::abs(difference / n), 1.0);
      EXPECT_LT(absolute / n, 5.0);
    }
  }
}

TEST(WsqReducedDecode, SizesLimitsAndBuffers) {
  int w = 0, h = 0;
  EXPECT_EQ(wk_wsq_reduced_size(7559, 4634, 0, &w, &h), WK_OK);
  EXPECT_EQ(w * 10000 + h, 7559 * 10000 + 4634);
  EXPECT_EQ(wk_wsq_reduced_size(7559, 4634, 4, &w, &h), WK_OK);
  EXPECT_EQ(w * 10000 + h, 473 * 10000 + 290);
  for (const auto [width, height, level] : {std::array{0, 100, 1}, std::array{100, 100, -1},
                                            std::array{100, 100, WK_WSQ_MAX_REDUCTION + 1},
                                            std::array{WSQ_MAX_SIDE + 1, 100, 1}})
    EXPECT_EQ(wk_wsq_reduced_size(width, height, level, &w, &h), WK_ERR_ARGUMENT);

  const auto stream = encode(synthetic_fingerprint(517, 389), 517, 389, 0.75f);
  std::vector<unsigned char> pixels(259 * 195);
  wk_wsq_decode_options options{};
  wk_wsq_header header{};
  auto call = [&](int level, std::size_t size, std::size_t stride) {
    return wk_wsq_decode_reduced(stream.data(), stream.size(), &options, level, pixels.data(), size, stride,
                                 &header, nullptr);
  };
  EXPECT_EQ(call(WK_WSQ_MAX_REDUCTION + 1, pixels.size(), 259), WK_ERR_ARGUMENT);
  EXPECT_EQ(call(1, pixels.size() - 1, 259), WK_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(call(1, pixels.size(), 258), WK_ERR_BUFFER_TOO_SMALL);
  // The limit counts the pixels decoded: the reduced picture's.
  options.limits.max_pixels = 259 * 195 - 1;
  EXPECT_EQ(call(1, pixels.size(), 259), WK_ERR_LIMIT);
  options.limits.max_pixels = 259 * 195;
  EXPECT_EQ(call(1, pixels.size(), 259), WK_OK);
  EXPECT_EQ(header.width, 517);
  EXPECT_EQ(header.height, 389);
  // Level 0 is the full decode, which this buffer cannot hold.
  options.limits.max_pixels = 0;
  EXPECT_EQ(call(0, pixels.size(), 517), WK_ERR_BUFFER_TOO_SMALL);
}

// Offsets of the data of each block (after its SOB segment). Inside
// entropy-coded data 0xFF is always followed by 0x00, so FF A3 is a marker.
std::vector<std::size_t> block_data_offsets(const std::vector<unsigned char> &stream) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xA3) offsets.push_back(i + 5);
  return offsets;
}

// The encoder writes subbands 0-18, 19-51 and 52-59 in three blocks; level 1
// needs the first two, the other levels the first alone.
TEST(WsqReducedDecode, DamagedAndCutStreams) {
  const auto stream = encode(synthetic_fingerprint(517, 389, 5), 517, 389, 0.75f);
  const auto blocks = block_data_offsets(stream);
  ASSERT_EQ(blocks.size(), 3u);
  std::vector<Picture> intact;
  for (int level = 1; level <= WK_WSQ_MAX_REDUCTION; ++level) intact.push_back(decode_reduced(stream, level));

  // Block 3's data overwritten (no 0xFF, so no marker appears): the full
  // decode cannot use it, the reduced decode does not read it.
  auto damaged = stream;
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(blocks[2]), damaged.end() - 2, 0x55);
  EXPECT_NE(decode(damaged).pixels, decode(stream).pixels);
  for (int level = 1; level <= WK_WSQ_MAX_REDUCTION; ++level) {
    const Picture picture = decode_reduced(damaged, level);
    EXPECT_EQ(picture.status, WK_OK) << level;
    EXPECT_EQ(picture.pixels, intact[static_cast<std::size_t>(level - 1)].pixels) << level;
  }

  struct Case {
    const char *what;
    std::vector<unsigned char> bytes;
    int complete_from_level;  // levels from here get every coefficient they need
    bool cut;                 // no EOI
  };
  const auto cut_at = [&](std::size_t end) {
    return std::vector<unsigned char>(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(end));
  };
  const auto ended_at = [&](std::size_t end) {
    auto bytes = cut_at(end);
    bytes.insert(bytes.end(), {0xFF, 0xA1});
    return bytes;
  };
  const std::vector<Case> cases = {
      {"cut in block 1", cut_at(blocks[0] + 40), 6, true},
      {"cut in block 2", cut_at(blocks[1] + 40), 2, true},
      {"cut in block 3", cut_at(blocks[2] + 40), 1, true},
      {"cut before EOI", cut_at(stream.size() - 2), 1, true},
      {"EOI in block 2", ended_at(blocks[1] + 40), 2, false},
      {"EOI in block 3", ended_at(blocks[2] + 40), 1, false},
  };
  for (const Case &c : cases) {
    for (int level = 1; level <= WK_WSQ_MAX_REDUCTION; ++level) {
      SCOPED_TRACE(testing::Message() << c.what << ", level " << level);
      const bool complete = level >= c.complete_from_level;
      const Picture strict = decode_reduced(c.bytes, level);
      EXPECT_EQ(strict.status, c.cut || !complete ? WK_ERR_TRUNCATED : WK_OK);
      const Picture lenient = decode_reduced(c.bytes, level, true);
      ASSERT_EQ(lenient.status, WK_OK);
      EXPECT_EQ(lenient.truncated, c.cut || !complete ? 1 : 0);
      if (complete) {
        EXPECT_EQ(lenient.pixels, intact[static_cast<std::size_t>(level - 1)].pixels);
      }
    }
  }
}

}  // namespace
}  // namespace whorlkit::wsq
