/*
 * Runs generated pictures through the encoder and back, and holds the results to quality floors,
 * exact hashes and an expected order of segments. Where a decoded picture cannot show a rule, the
 * stream is described instead, or an inner step (normalisation, symbol counts, Huffman design,
 * pixel mapping) is called alone with small inputs worked out by hand. The test helpers report
 * success as 0, but the stream entry points return 1 and hand out memory that the caller frees.
 * The implementation number is state kept between calls: the stream decoder sets it, and a failed
 * decode resets it to 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "synthetic_fingerprint.h"
#include "wsq/wsq_decoder.h"
#include "wsq/wsq_encoder.h"
#include "wsq/wsq_huffman.h"
#include "wsq/wsq_inspect.h"
#include "wsq_test_support.h"

namespace whorlkit::wsq {
namespace {

using test::decode;
using test::encode;
using test::psnr;
using whorlview::testsupport::synthetic_fingerprint;

// The coding is lossy, so pixels are compared by signal-to-noise ratio and not for equality. The
// floor rises from 26 to 30 when the bitrate triples.
TEST(WsqCodec, SyntheticFingerprintsRoundTripAboveAQualityFloor) {
  struct Case {
    int w, h;
    float bitrate;
    double min_psnr;
  };
  for (const Case c : {Case{800, 750, 0.75f, 26.0}, Case{800, 750, 2.25f, 30.0}, Case{545, 622, 0.75f, 26.0}}) {
    const auto pixels = synthetic_fingerprint(c.w, c.h);
    const auto stream = encode(pixels, c.w, c.h, c.bitrate);
    ASSERT_FALSE(stream.empty());
    const auto d = decode(stream);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.ppi, 500);
    EXPECT_EQ(d.lossy, 1);
    EXPECT_EQ(d.encoder, 2);
    EXPECT_EQ(d.software, wsq_build_implementation_number());
    EXPECT_GT(psnr(pixels, d.pixels), c.min_psnr) << c.w << "x" << c.h << " at " << c.bitrate;
  }
}

// Compares sizes only, so it holds through changes that alter the exact bytes.
TEST(WsqCodec, HigherBitratesSpendMoreBytes) {
  const auto pixels = synthetic_fingerprint(500, 500);
  const auto low = encode(pixels, 500, 500, 0.75f);
  const auto high = encode(pixels, 500, 500, 2.25f);
  EXPECT_LT(low.size(), high.size());
}

// Output must never change by accident (any change to the arithmetic shows
// up here): FNV-1a of the stream and of its decoded pixels.
TEST(WsqCodec, StreamAndPixelsAreUnchangedToTheBit) {
  const auto pixels = synthetic_fingerprint(1600, 1500);
  const auto stream = encode(pixels, 1600, 1500, 0.75f);
  const auto d = decode(stream);
  // Each byte is mixed in before the multiplication, so the order of bytes matters. The product
  // wraps at 64 bits, which is well defined for unsigned numbers.
  auto fnv = [](std::span<const unsigned char> bytes) {
    unsigned long long h = 1469598103934665603ull;
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
  };
  // The size is checked beside the hashes to tell a stream of another length from one with other
  // content. An intended change of the arithmetic means renewing these constants together.
  EXPECT_EQ(stream.size(), 47915u);
  EXPECT_EQ(fnv(stream), 0x72d8a5bf1f3c5510ull);
  EXPECT_EQ(fnv(d.pixels), 0x408fa7367a2ee51cull);
}

TEST(WsqCodec, StreamLayoutOfA500By500Image) {
  const auto stream = encode(synthetic_fingerprint(500, 500), 500, 500, 0.75f);
  StreamDescription description;
  ASSERT_EQ(describe_stream(stream, description), 0);
  std::vector<std::string> names;
  for (const auto &s : description.segments) names.push_back(s.name);
  // Three blocks share two Huffman tables: the second and third SOB follow one another with no DHT
  // between them, so the third block uses the table of the second.
  EXPECT_EQ(names, (std::vector<std::string>{"SOI", "COM", "DTT", "DQT", "SOF", "DHT", "SOB", "DHT", "SOB", "SOB",
                                             "EOI"}));
  // Entries 2 and 3 are the DTT and DQT segments in the order just checked, so a failure there
  // makes these two lines meaningless.
  EXPECT_EQ(description.segments[2].length, 58);
  EXPECT_EQ(description.segments[3].length, 389);
  EXPECT_EQ(description.frame.width, 500);
  EXPECT_EQ(description.frame.height, 500);
  EXPECT_EQ(description.frame.wsq_encoder, 2);
  EXPECT_EQ(description.ppi, 500);
  // The last four of the 64 subbands are not coded, which a bin width of 0 expresses.
  for (int k = 60; k < 64; ++k) EXPECT_EQ(description.q[k], 0.0f);
  // No text was passed to the encoder, so its own NISTCOM comment stands alone.
  ASSERT_EQ(description.comments.size(), 1u);
  EXPECT_EQ(description.comments[0].rfind("NIST_COM 9\n", 0), 0u);
}

// The extreme case of a picture with no detail: the stream keeps its full set of segments, but
// tables and blocks are empty and the mean carries the picture.
TEST(WsqCodec, AllEqualImageCodesNoCoefficients) {
  const std::vector<unsigned char> flat(100 * 90, 77);
  const auto stream = encode(flat, 100, 90, 0.75f);
  StreamDescription description;
  ASSERT_EQ(describe_stream(stream, description), 0);
  // The spread around the mean is 0 here, and a scale of 0 could not be divided by, so 1 stands
  // in.
  EXPECT_EQ(description.frame.r_scale, 1.0f);
  for (float q : description.q) EXPECT_EQ(q, 0.0f);
  for (const auto &s : description.segments) {
    if (s.name == "DHT") {
      // Two bytes of length, one of table id and sixteen code counts, with no symbols after them.
      EXPECT_EQ(s.length, 19);
    }
    if (s.name == "SOB") {
      EXPECT_EQ(s.data_length, 0);
    }
  }
  const auto d = decode(stream);
  ASSERT_EQ(d.status, 0);
  // Exact equality is possible because all coefficients are 0: each pixel is 0 * 1 + 77, with no
  // quantization error.
  EXPECT_EQ(d.pixels, flat);
}

TEST(WsqCodec, NormalisationShiftAndScale) {
  std::vector<unsigned char> raster = {10, 250, 130, 130};
  std::vector<float> image(4);
  const Normalisation n = conv_img_2_flt(image.data(), raster.data(), raster.size());
  // The shift is the mean, (10 + 250 + 130 + 130) / 4 = 130. The scale is the largest distance
  // from it, 120, over 128, so that samples fall within -128 to 128: the first becomes -120 /
  // 0.9375 = -128.
  EXPECT_EQ(n.m_shift, 130.0f);
  EXPECT_EQ(n.r_scale, 120.0f / 128.0f);
  EXPECT_EQ(image[0], (10.0f - 130.0f) / n.r_scale);
}

TEST(WsqCodec, SymbolsOfValuesAndRuns) {
  // 74, -73, -74, 75, 256, -256, 100 zeros, 1, 101 zeros, 1, 65536 zeros.
  std::vector<std::int16_t> c(6 + 100 + 1 + 101 + 1 + 65536, 0);
  // The values sit on both sides of each border: 74 and -73 are the last to have a symbol of their
  // own, -74 and 75 the first to need an escape, and 256 the first positive value too large for 8
  // bits.
  const std::int16_t values[] = {74, -73, -74, 75, 256, -256};
  std::copy(std::begin(values), std::end(values), c.begin());
  // Index 106 follows the 6 values and 100 zeros, and 208 follows that 1 and 101 zeros. The zeros
  // behind it run to the end of the block.
  c[106] = 1;
  c[208] = 1;
  const std::span<const std::int16_t> blocks[] = {c};
  const auto counts = count_block(blocks);
  // A small value v has the symbol v + 180: 74 gives 254, -73 gives 107 and 1 gives 181.
  EXPECT_EQ(counts[254], 1);  // 74
  EXPECT_EQ(counts[107], 1);  // -73
  EXPECT_EQ(counts[102], 1);  // -74, magnitude in 8 bits
  EXPECT_EQ(counts[101], 1);  // 75
  EXPECT_EQ(counts[103], 1);  // 256
  EXPECT_EQ(counts[104], 1);  // -256
  // Runs of up to 100 zeros are their own symbol. A run of 101 needs symbol 105 with a length
  // byte, and 106 carries 16 bits, so 65536 zeros split into 65535 and 1.
  EXPECT_EQ(counts[100], 1);  // 100 zeros
  EXPECT_EQ(counts[105], 1);  // 101 zeros
  EXPECT_EQ(counts[106], 1);  // 65535 zeros ...
  EXPECT_EQ(counts[1], 1);    // ... and one more
  EXPECT_EQ(counts[181], 2);  // the two 1s
  EXPECT_EQ(counts[256], 1);  // reserved
}

TEST(WsqCodec, HuffmanTablesNeverUseTheAllOnesCodeAndStayWithin16Bits) {
  // Counts growing like Fibonacci numbers force code lengths above 16 that
  // must be folded back.
  std::array<int, kHuffSymbols> counts{};
  // Symbol 30 ends up with a count of 832040. Such counts make each merge join the sum so far with
  // the next symbol, giving a tree that is nearly a chain.
  int a = 1, b = 1;
  for (int s = 1; s <= 30; ++s) {
    counts[static_cast<std::size_t>(s)] = a;
    const int next = a + b;
    a = b;
    b = next;
  }
  // A placeholder that takes part in the design so that the all-ones code falls to it. It is
  // dropped afterwards, which is why the codes add up to 30 and not 31.
  counts[256] = 1;
  DesignedTable table;
  ASSERT_EQ(design_huffman_table(counts, table), 0);
  int total = 0;
  for (unsigned char n : table.bits) total += n;
  EXPECT_EQ(total, 30);
  for (int s = 1; s <= 30; ++s) {
    const int size = table.codes.size[static_cast<std::size_t>(s)];
    // Stops the test before the shift below, which expects a sensible length. A code of length 3
    // must not be 7, that is 111 in binary.
    ASSERT_GT(size, 0) << s;
    ASSERT_LE(size, 16) << s;
    EXPECT_NE(table.codes.code[static_cast<std::size_t>(s)], (1u << size) - 1u) << s;
  }
}

TEST(WsqCodec, ResolutionAndCommentsSeenByTheStreamDecoder) {
  const auto pixels = synthetic_fingerprint(200, 180);
  const auto stream = encode(pixels, 200, 180, 0.75f, "B", 1000);
  // A comment "A" in front: the last comment before the first block wins.
  auto with_a = test::StreamBuilder().marker(kSOI).comment("A").bytes();
  // Leaves out the first two bytes of the stream, its start marker, because the builder has
  // already written one.
  with_a.insert(with_a.end(), stream.begin() + 2, stream.end());

  unsigned char *out = nullptr;
  int w = 0, h = 0, ppi = 0;
  char *comment = nullptr;
  ASSERT_EQ(wsq_decode_stream(with_a.data(), static_cast<int>(with_a.size()), &out, &w, &h, &ppi, &comment), 1);
  std::free(out);
  EXPECT_EQ(ppi, 1000);
  ASSERT_NE(comment, nullptr);
  EXPECT_STREQ(comment, "B");
  EXPECT_EQ(get_wsq_implementation_number(), wsq_build_implementation_number());

  // Failure clears the outputs and keeps the caller's comment.
  const std::vector<unsigned char> broken = {0xff, 0xa0, 0xff, 0xa1};
  // A start marker followed at once by the end marker. The variables still hold values from the
  // decode above, so the checks after this show that they are cleared.
  ASSERT_EQ(wsq_decode_stream(broken.data(), 4, &out, &w, &h, &ppi, &comment), -89);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(ppi, -1);
  // The comment remains the caller's through the failed call, so it is freed once, at the end.
  EXPECT_STREQ(comment, "B");
  EXPECT_EQ(get_wsq_implementation_number(), 0);
  std::free(comment);
}

TEST(WsqCodec, NistcomWithoutResolution) {
  const auto stream = encode(synthetic_fingerprint(100, 100), 100, 100, 0.75f);
  // Puts a comment ahead of the encoder's own NISTCOM comment, which stays in the stream with its
  // resolution of 500.
  auto with_front = [&](const std::string &text) {
    auto s = test::StreamBuilder().marker(kSOI).comment(text).bytes();
    s.insert(s.end(), stream.begin() + 2, stream.end());
    return s;
  };
  // The front NISTCOM comment decides although a complete one follows. Without a PPI field the
  // decode fails with -2; with the field but no value it succeeds and reports the resolution as
  // unknown, -1.
  EXPECT_EQ(decode(with_front("NIST_COM 1\nSOURCE x")).status, -2);
  const auto no_value = decode(with_front("NIST_COM 2\nPPI"));
  ASSERT_EQ(no_value.status, 0);
  EXPECT_EQ(no_value.ppi, -1);
}

// The smallest side accepted is 65. The pixel array has just 4900 bytes, so the call with a width
// of 32768 must be refused before any pixel is read.
TEST(WsqCodec, SizesOutsideTheFilterBankAreRefused) {
  const std::vector<unsigned char> pixels(70 * 70, 100);
  unsigned char *out = nullptr;
  int length = 0;
  EXPECT_LT(wsq_encode_1(&out, &length, pixels.data(), 64, 70, 8, 0.75f, 500, nullptr), 0);
  EXPECT_LT(wsq_encode_1(&out, &length, pixels.data(), 70, 64, 8, 0.75f, 500, nullptr), 0);
  EXPECT_LT(wsq_encode_1(&out, &length, pixels.data(), 32768, 1, 8, 0.75f, 500, nullptr), 0);
  EXPECT_EQ(out, nullptr);
}

// Sides from 65 to 80 give the lowest subbands windows too small for a
// variance; those subbands must still be coded.
TEST(WsqCodec, SmallestImagesKeepTheirLowestSubbands) {
  // The height is 3 more than the width, so that the two directions split differently.
  for (const int side : {65, 70, 80}) {
    const auto pixels = synthetic_fingerprint(side, side + 3);
    const auto stream = encode(pixels, side, side + 3, 2.25f);
    StreamDescription description;
    ASSERT_EQ(describe_stream(stream, description), 0);
    for (int k = 0; k < 4; ++k) EXPECT_NE(description.q[k], 0.0f) << side << " subband " << k;
    const auto d = decode(stream);
    ASSERT_EQ(d.status, 0);
    EXPECT_GT(psnr(pixels, d.pixels), 25.0) << side;
  }
}

// Smooth images drive bin widths below what 16-bit coefficients can carry.
TEST(WsqCodec, SmoothImagesKeepTheirQuality) {
  // Each row rises from 0 to exactly 255, since x * 255 / 299 reaches 255 at x = 299, and all rows
  // are alike. The higher bitrates ask for ever finer bins on the same picture.
  const int w = 300, h = 200;
  std::vector<unsigned char> ramp(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ramp[static_cast<std::size_t>(y * w + x)] = static_cast<unsigned char>((x * 255) / (w - 1));
  for (const float bitrate : {0.75f, 2.25f, 8.0f}) {
    const auto stream = encode(ramp, w, h, bitrate);
    ASSERT_FALSE(stream.empty()) << bitrate;
    const auto d = decode(stream);
    ASSERT_EQ(d.status, 0);
    EXPECT_GT(psnr(ramp, d.pixels), 35.0) << bitrate;
  }
}

// A short noise pattern repeated across a small picture leaves one subband
// nearly flat, and the bitrate would give it bins wider than the quantization
// table can hold.
TEST(WsqCodec, BinsTooWideForTheTableAreNarrowedToFit) {
  struct Case {
    unsigned seed;
    int width;
    int period;
  };
  for (const Case c : {Case{2, 65, 52}, Case{710, 72, 360}}) {
    const int height = 70;
    std::vector<unsigned char> pattern(static_cast<std::size_t>(c.period));
    unsigned state = c.seed;
    // A generator written out here gives the same noise on every platform. The state wraps at 32
    // bits by design, and the top byte is used because the low bits of such a generator repeat
    // quickly.
    for (auto &p : pattern) p = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(c.width * height));
    // The pattern runs on across row ends. With width 65 and period 52 each row starts 13 places
    // further on, while with width 72 and period 360 the picture repeats every 5 rows.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = pattern[i % pattern.size()];
    const auto stream = encode(pixels, c.width, height, 0.75f);
    ASSERT_FALSE(stream.empty()) << c.seed;
    StreamDescription description;
    ASSERT_EQ(describe_stream(stream, description), 0);
    // An exact match shows that the limit was really reached; a smaller maximum would mean that
    // the picture no longer tests the narrowing.
    EXPECT_EQ(*std::max_element(std::begin(description.q), std::end(description.q)), 54612.0f) << c.seed;
    const auto d = decode(stream);
    ASSERT_EQ(d.status, 0);
    EXPECT_GT(psnr(pixels, d.pixels), 10.0) << c.seed;
  }
}

TEST(WsqCodec, StreamThatDoesNotFitTheOutputFails) {
  // Noise at a very high bitrate cannot be coded into width x height bytes.
  std::vector<unsigned char> noise(100 * 100);
  unsigned state = 1;
  for (auto &p : noise) p = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
  unsigned char *out = nullptr;
  int length = 0;
  // The output may take 100 * 100 = 10000 bytes. Where the space runs out decides between the two
  // codes, so both are accepted, and in either case no buffer is handed out.
  const int ret = wsq_encode_1(&out, &length, noise.data(), 100, 100, 8, 40.0f, 500, nullptr);
  EXPECT_TRUE(ret == -32 || ret == -33) << ret;
  EXPECT_EQ(out, nullptr);
}

TEST(WsqCodec, EncodeStreamEntry) {
  const auto pixels = synthetic_fingerprint(120, 100);
  unsigned char *out = nullptr;
  int length = 0;
  // This entry takes the bitrate as a double and returns 1 on success, unlike the 0 of the
  // helper's status. The bytes must still be the same.
  ASSERT_EQ(wsq_encode_stream(pixels.data(), 120, 100, 500, nullptr, &out, 0.75, &length), 1);
  std::vector<unsigned char> stream(out, out + length);
  std::free(out);
  EXPECT_EQ(stream, encode(pixels, 120, 100, 0.75f));
}

}  // namespace
}  // namespace whorlkit::wsq

namespace whorlkit::wsq {
namespace {

// Every lane of the vector paths maps a sample as the one-at-a-time rule
// does: (f * scale + shift) + 0.5, cut to 0..255, NaN black. The samples sit
// at every position of a 16- and a 4-wide vector and of the tail.
TEST(WsqPixels, VectorLanesMapAsTheScalarRule) {
  // Values around the rounding and clamping borders: 254.4 becomes 254 and 254.6 becomes 255,
  // while -0.6 stays below 0 after the 0.5 is added.
  const float specials[] = {0.0f, -1.0f, 254.4f, 254.6f, 300.0f, -0.6f, 127.49f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.5f, 65.25f};
  const float scale = 1.5f, shift = 7.25f;
  std::vector<float> in;
  // Applies the inverse mapping, so that each sample lands near its special value again. The 53
  // samples make three vectors of 16, one of 4 and a tail of 1.
  for (int i = 0; i < 53; ++i) in.push_back((specials[static_cast<std::size_t>(i) % std::size(specials)] - shift) / scale);
  std::vector<unsigned char> out(in.size());
  map_to_pixels(out.data(), in.data(), in.size(), scale, shift);
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Computed from the stored sample and not from the special value, so rounding in the inverse
    // mapping does not matter.
    const float rounded = (in[i] * scale + shift) + 0.5f;
    // NaN is handled and the range cut before the conversion, because turning NaN or 1e30 into an
    // int is undefined in C++.
    const float clamped = std::isnan(rounded) ? 0.0f : std::min(std::max(0.0f, rounded), 255.0f);
    EXPECT_EQ(out[i], static_cast<unsigned char>(static_cast<int>(clamped))) << i << " " << in[i];
  }
}

}  // namespace
}  // namespace whorlkit::wsq
