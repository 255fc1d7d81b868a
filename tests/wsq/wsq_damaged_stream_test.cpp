/*
 * Builds small WSQ streams segment by segment, breaks them in one chosen way and checks the status
 * or pixels that decode returns. block_stream supplies the usual prefix up to the block header,
 * and each test appends the coded bits and, where wanted, the EOI marker. Most cases are tiny and
 * synthetic, so the expected status follows from a single fault. The last test instead cuts and
 * flips bits in a really encoded print, where only general promises about the result can be
 * checked.
 */
#include <gtest/gtest.h>

#include "synthetic_fingerprint.h"
#include "wsq_test_support.h"

namespace whorlkit::wsq {
namespace {

using test::decode;
using test::StreamBuilder;

// The decoder takes a 65 x 65 frame, while a side of 64 is refused with -22 in the table below.
constexpr int kSide = 65;

// Only subband 0 coded, with bin width 1.
QuantizationTable one_subband() {
  QuantizationTable dqt;
  dqt.q[0] = 1.0f;
  dqt.z[0] = 1.2f;
  return dqt;
}

// Most significant bit first, to match the order in which bits() is read: 5 gives
// 0000000000000101. Only the low 16 bits of a larger value would survive.
std::string binary16(int value) {
  std::string text;
  for (int bit = 15; bit >= 0; --bit) text += ((value >> bit) & 1) ? '1' : '0';
  return text;
}

// Taken from build_trees for the same side as the frame in block_stream, so the run lengths below
// sit exactly on or just past the limit even if kSide changes.
int subband0_area() {
  WaveletTree tree;
  SubbandTable bands;
  build_trees(kSide, kSide, tree, bands);
  return bands[0].lx * bands[0].ly;
}

// Tables, frame and one block header with Huffman table 0 = {codes 0: first
// value, 10: second value, 110: third ...}.
StreamBuilder block_stream(std::vector<unsigned char> values, int sob_table = 0) {
  // bits[i] counts the codes of i + 1 bits, and the counts must add up to the number of values.
  // Two values give {1, 1}, hence codes 0 and 10. An empty list would still declare one code.
  std::array<unsigned char, 16> bits{};
  bits[0] = 1;
  if (values.size() > 1) bits[1] = 1;
  if (values.size() > 2) bits[2] = static_cast<unsigned char>(values.size() - 2);
  StreamBuilder b;
  b.marker(kSOI).transform_table().quantization_table(one_subband()).frame(kSide, kSide);
  // The table is always defined in slot 0; sob_table changes only the slot that the block header
  // names, so 3 or 9 points at a table never defined.
  b.huffman_table(0, bits, values).block(sob_table);
  return b;
}

TEST(WsqDamagedStreams, StructuralFaultsGiveTheirStatus) {
  std::array<unsigned char, 16> one_code{};
  one_code[0] = 1;
  struct Case {
    const char *what;
    std::vector<unsigned char> stream;
    int status;
  };
  // Symbol 106 is a zero run whose length follows in 16 bits. A run filling subband 0 and then
  // code 10 (value 181) is one coefficient too many, just as a run of area + 1 is. In the 16-bit
  // case the only code is sixteen zeros, so the stuffed FF 00 bytes, read as ones, never match it.
  // Symbol 105 also needs extra bits, but the EOI marker arrives before them.
  const std::vector<Case> cases = {
      {"empty", {}, -40},
      {"SOI then EOI", StreamBuilder().marker(kSOI).marker(kEOI).bytes(), -89},
      {"no SOI", StreamBuilder().marker(kEOI).bytes(), -88},
      {"invalid symbol 255", block_stream({255}).bits("0").marker(kEOI).bytes(), -52},
      {"undefined table", block_stream({180}, 3).raw({0x00}).marker(kEOI).bytes(), -51},
      {"table id beyond the slots", block_stream({180}, 9).raw({0x00}).marker(kEOI).bytes(), -51},
      {"value past the coefficients",
       block_stream({106, 181}).bits("0" + binary16(subband0_area()) + "10").marker(kEOI).bytes(), -51},
      {"run past the coefficients",
       block_stream({106}).bits("0" + binary16(subband0_area() + 1)).marker(kEOI).bytes(), -51},
      {"no code within 16 bits",
       StreamBuilder()
           .marker(kSOI).transform_table().quantization_table(one_subband()).frame(kSide, kSide)
           .huffman_table(0, [] { std::array<unsigned char, 16> b{}; b[15] = 1; return b; }(), {180})
           .block(0).raw({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}).marker(kEOI).bytes(),
       -53},
      {"no quantization table",
       StreamBuilder().marker(kSOI).transform_table().frame(kSide, kSide).huffman_table(0, one_code, {180})
           .block(0).marker(kEOI).bytes(),
       -92},
      {"no transform table",
       StreamBuilder().marker(kSOI).quantization_table(one_subband()).frame(kSide, kSide)
           .huffman_table(0, one_code, {180}).block(0).marker(kEOI).bytes(),
       -95},
      {"filter of one tap",
       StreamBuilder().marker(kSOI).marker(kDTT).raw({0x00, 0x10, 0x01, 0x07}).bytes(), -98},
      {"frame too small for the filter bank",
       StreamBuilder().marker(kSOI).transform_table().quantization_table(one_subband()).frame(64, 100)
           .huffman_table(0, one_code, {180}).block(0).marker(kEOI).bytes(),
       -22},
      {"marker inside extra bits", block_stream({105}).bits("0").marker(kEOI).bytes(), -41},
      {"truncated block", block_stream({180}).raw({0x00}).bytes(), -39},
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.stream).status, c.status) << c.what;
}

TEST(WsqDamagedStreams, RunEndingExactlyAtTheLimitIsAccepted) {
  // The boundary partner of the -51 cases above: a run equal to the area fills the subband, and
  // one more would be refused.
  const auto stream = block_stream({106}).bits("0" + binary16(subband0_area())).marker(kEOI).bytes();
  EXPECT_EQ(decode(stream).status, 0);
}

TEST(WsqDamagedStreams, EarlyEndDecodesMissingCoefficientsAsZero) {
  // The block header is followed at once by EOI, with no coded data. The marker is what makes this
  // acceptable; a block that simply runs out of bytes gives -39.
  const auto d = decode(block_stream({180}).marker(kEOI).bytes());
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.pixels, std::vector<unsigned char>(kSide * kSide, 100));  // all at the frame's shift
}

TEST(WsqDecoder, PixelsAreRoundedAndClamped) {
  for (const auto &[shift, pixel] : {std::pair{254.5f, 255}, std::pair{254.49f, 254}, std::pair{300.0f, 255},
                                     std::pair{0.4f, 0}, std::pair{0.5f, 1}}) {
    // With no coefficients coded, each pixel is the shift alone, so the shift drives the rounding
    // directly: 254.5 goes up to 255, 254.49 down to 254, and 300 is clamped to 255.
    StreamBuilder b;
    b.marker(kSOI).transform_table().quantization_table(one_subband()).frame(kSide, kSide, shift);
    const auto d = decode(b.huffman_table(0, {1}, {180}).block(0).marker(kEOI).bytes());
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.pixels[0], pixel) << shift;
  }
}

TEST(WsqDamagedStreams, TruncatedAndCorruptedStreamsNeverCrash) {
  const auto pixels = whorlview::testsupport::synthetic_fingerprint(160, 140);
  const auto stream = test::encode(pixels, 160, 140, 0.75f);
  ASSERT_FALSE(stream.empty());
  // cut stays below the full size, so each prefix lacks at least the last byte of EOI and has to
  // fail, the empty one included.
  for (std::size_t cut = 0; cut < stream.size(); cut += 7) {
    const std::vector<unsigned char> prefix(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_LT(decode(prefix).status, 0) << cut;
  }
  // A fixed seed and wrapping unsigned arithmetic repeat the same 300 damages on each run, so a
  // failing trial can be reproduced.
  unsigned state = 12345;
  for (int trial = 0; trial < 300; ++trial) {
    auto damaged = stream;
    for (int flips = 0; flips < 3; ++flips) {
      state = state * 1103515245u + 12345u;
      damaged[(state >> 8) % damaged.size()] ^= static_cast<unsigned char>(1u << (state % 8));
    }
    const auto d = decode(damaged);
    // Flipped bits may still form a decodable stream, so success is allowed. The picture must then
    // match the size in its own, possibly altered, header.
    if (d.status == 0) {
      EXPECT_EQ(d.pixels.size(), static_cast<std::size_t>(d.width) * d.height);
    }
  }
}

}  // namespace
}  // namespace whorlkit::wsq
