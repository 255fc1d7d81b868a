/*
 * Checks the PBM, PGM, PPM and JPEG 2000 readers and writers on files held in memory. Readers
 * return 0 or -1 and hand out a malloc'd buffer with the whole red plane, then green, then blue;
 * the decode helpers copy it into a Decoded and free it, so tests compare plain values. The anymap
 * tests mostly spell out file bytes by hand, while the JPEG 2000 tests encode a picture first and
 * then decode it or damage the encoded bytes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "image/jpeg2000.h"
#include "image_test_support.h"

namespace {

using namespace image_test;

// Turns a header into bytes that operator+ can join to a raster. A literal ends at its first zero
// byte, so binary samples go into a Bytes list instead.
Bytes text(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Reader = int (*)(const unsigned char *, int, unsigned char **, int *, int *);

// The status starts at -99, which no test expects, so it cannot pass for a result. The planes stay
// empty unless the read succeeded.
struct Decoded {
  int status = -99;
  int width = 0;
  int height = 0;
  Bytes planes;
};

Decoded decode(Reader reader, const Bytes &file) {
  Decoded d;
  unsigned char *planes = nullptr;
  d.status = reader(file.data(), static_cast<int>(file.size()), &planes, &d.width, &d.height);
  if (d.status == 0) d.planes.assign(planes, planes + 3 * static_cast<std::size_t>(d.width) * d.height);
  // Freed whatever the status was: the pointer starts as null, and freeing null does nothing.
  std::free(planes);
  return d;
}

// The gray plane a reader made, after checking that all three planes agree.
Bytes gray_plane(const Decoded &d) {
  // A failed decode has three empty planes, which agree with each other, so callers must assert
  // the status first.
  const std::size_t plane = d.planes.size() / 3;
  const Bytes red(d.planes.begin(), d.planes.begin() + plane);
  EXPECT_EQ(Bytes(d.planes.begin() + plane, d.planes.begin() + 2 * plane), red);
  EXPECT_EQ(Bytes(d.planes.begin() + 2 * plane, d.planes.end()), red);
  return red;
}

TEST(Anymap, BitmapRowsArePaddedAndSetBitsAreBlack) {
  // Each row starts a new byte. 0xA0 begins with bits 101, giving 0, 255, 0; 0x40 begins with 010,
  // giving 255, 0, 255.
  const Decoded d = decode(read_pbm, text("P4\n3 2\n") + Bytes{0xA0, 0x40});
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.width, 3);
  EXPECT_EQ(d.height, 2);
  EXPECT_EQ(gray_plane(d), (Bytes{0, 255, 0, 255, 0, 255}));
}

TEST(Anymap, HeadersFollowTheNetpbmRules) {
  struct Case {
    const char *what;
    Reader reader;
    Bytes file;
    Bytes gray;
  };
  // Samples are scaled to 255 and rounded: 7 of 15 gives 119, 500 of 1000 gives 127.5 and so 128.
  // A sample above maxval is capped at 255. Missing samples are black even in a bitmap, where a 0
  // bit would mean white: the 9-wide file holds just one of its two 2-byte rows, so the second
  // comes out as 0. With no raster at all, the header may end right after maxval.
  const Case cases[] = {
      {"comment line", read_pgm, text("P5\n# made by hand\n2 2\n255\n") + Bytes{1, 2, 3, 4}, {1, 2, 3, 4}},
      {"comments between all tokens", read_pgm,
       text("P5#a\n2# b\r 1\t#c\n\n255\n") + Bytes{9, 8}, {9, 8}},
      {"blanks and tabs", read_pgm, text("P5 \t2\t 1  255 ") + Bytes{7, 6}, {7, 6}},
      {"carriage returns", read_pbm, text("P4\r\n8\r\n1\n") + Bytes{0x0F}, {255, 255, 255, 255, 0, 0, 0, 0}},
      {"maxval 15 scaled", read_pgm, text("P5 3 1 15\n") + Bytes{0, 7, 15}, {0, 119, 255}},
      {"maxval 1", read_pgm, text("P5 2 1 1\n") + Bytes{0, 1}, {0, 255}},
      {"samples above maxval", read_pgm, text("P5 2 1 100\n") + Bytes{50, 200}, {128, 255}},
      {"two-byte samples", read_pgm, text("P5 3 1 65535\n") + Bytes{0, 0, 0x80, 0x00, 0xFF, 0xFF}, {0, 128, 255}},
      {"two-byte, maxval 1000", read_pgm, text("P5 1 1 1000\n") + Bytes{0x01, 0xF4}, {128}},
      {"short raster stays black", read_pgm, text("P5 2 2 255\n") + Bytes{5, 6, 7}, {5, 6, 7, 0}},
      {"no raster at all", read_pgm, text("P5 2 1 255"), {0, 0}},
      {"short bitmap stays black", read_pbm, text("P4 9 2\n") + Bytes{0x00, 0x00}, Bytes(9, 255) + Bytes(9, 0)},
  };
  for (const Case &c : cases) {
    const Decoded d = decode(c.reader, c.file);
    ASSERT_EQ(d.status, 0) << c.what;
    EXPECT_EQ(gray_plane(d), c.gray) << c.what;
  }
}

TEST(Anymap, ColourSamplesGoToTheirPlanes) {
  const Decoded d = decode(read_ppm, text("P6\n2 1\n255\n") + Bytes{1, 2, 3, 4, 5, 6});
  ASSERT_EQ(d.status, 0);
  // The file interleaves the pixels (1, 2, 3) and (4, 5, 6); the planes hold 1, 4, then 2, 5, then
  // 3, 6.
  EXPECT_EQ(d.planes, (Bytes{1, 4, 2, 5, 3, 6}));
  const Decoded wide = decode(read_ppm, text("P6 1 1 65535\n") + Bytes{0xFF, 0xFF, 0x00, 0x00, 0x80, 0x00});
  ASSERT_EQ(wide.status, 0);
  EXPECT_EQ(wide.planes, (Bytes{255, 0, 128}));
}

TEST(Anymap, MalformedFilesAreRefused) {
  struct Case {
    const char *what;
    Reader reader;
    Bytes file;
  };
  // Unlike a short raster, a header fault refuses the whole file. 65536 is one more than two bytes
  // can hold, 100000 x 100000 asks for 30 billion bytes of planes, and the 20-digit width does not
  // even fit 64 bits, so digits cannot simply be accumulated.
  const Case cases[] = {
      {"two bytes", read_pgm, text("P5")},
      {"P6 as PGM", read_pgm, text("P6 1 1 255\n") + Bytes{1, 2, 3}},
      {"P5 as PPM", read_ppm, text("P5 1 1 255\n") + Bytes{1}},
      {"plain P2", read_pgm, text("P2 1 1 255\n1\n")},
      {"no width", read_pgm, text("P5\n# only a comment\n")},
      {"letters for a size", read_pgm, text("P5 a 1 255\n")},
      {"zero width", read_pgm, text("P5 0 1 255\n")},
      {"zero maxval", read_pgm, text("P5 1 1 0\n") + Bytes{0}},
      {"maxval above 65535", read_pgm, text("P5 1 1 65536\n") + Bytes{0, 0}},
      {"no white space after maxval", read_pgm, text("P5 1 1 255x") + Bytes{0}},
      {"size over the limit", read_ppm, text("P6 100000 100000 255\n")},
      {"size of 20 digits", read_pbm, text("P4 99999999999999999999 1\n")},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(decode(c.reader, c.file).status, -1) << c.what;
  }
  unsigned char *untouched = nullptr;
  int w = 5, h = 5;
  EXPECT_EQ(read_pgm(nullptr, 0, &untouched, &w, &h), -1);
}

TEST(Anymap, ReaderReplacesTheBufferInItsSlot) {
  unsigned char *slot = nullptr;
  int w = 0, h = 0;
  const Bytes file = text("P5 1 1 255\n") + Bytes{42};
  ASSERT_EQ(read_pgm(file.data(), static_cast<int>(file.size()), &slot, &w, &h), 0);
  unsigned char *first = slot;
  // The slot goes in still holding the first buffer and comes out holding the new one. From here
  // on the old pointer must not be dereferenced, and only the slot's buffer is freed at the end.
  ASSERT_EQ(read_pgm(file.data(), static_cast<int>(file.size()), &slot, &w, &h), 0);
  EXPECT_EQ(slot[0], 42);
  const Bytes bad = text("P6");
  ASSERT_EQ(read_pgm(bad.data(), static_cast<int>(bad.size()), &slot, &w, &h), -1);
  EXPECT_NE(slot, nullptr);  // a failed read leaves the slot as it was
  (void)first;
  std::free(slot);
}

TEST(Anymap, WritersProduceTheDocumentedBytes) {
  // 2 x 1: (10, 20, 31) and (200, 100, 0).
  const Bytes planes = {10, 200, 20, 100, 31, 0};
  Malloced ppm, pgm;
  ASSERT_EQ(write_ppm(planes.data(), 2, 1, &ppm.bytes, &ppm.length), 0);
  EXPECT_EQ(ppm.vector(), text("P6\n# Created by Tessarine Whorlkit\n2 1\n255\n") + Bytes({10, 20, 31, 200, 100, 0}));
  ASSERT_EQ(write_pgm(planes.data(), 2, 1, &pgm.bytes, &pgm.length), 0);
  // The gray values equal the channel means in whole numbers: (10 + 20 + 31) / 3 = 20.33 gives 20,
  // and 300 / 3 gives 100. Weights of 0.299, 0.587 and 0.114 would make the first 18.
  EXPECT_EQ(pgm.vector(), text("P5\n# Created by Tessarine Whorlkit\n2 1\n255\n") + Bytes({20, 100}));

  // 10 wide: rows of 2 bytes, the 6 bits past the width 0; gray < 128 is black.
  const Bytes row = planes_of(10, 1, [](int x, int, unsigned char rgb[3]) {
    // Even columns are just below the threshold and become 1 bits, odd ones sit on it and become
    // 0. Eight columns make 10101010 = 0xAA; the last two make 10 and six pad bits, 0x80.
    rgb[0] = rgb[1] = rgb[2] = static_cast<unsigned char>(x % 2 == 0 ? 127 : 128);
  });
  Malloced pbm;
  ASSERT_EQ(write_pbm(row.data(), 10, 1, &pbm.bytes, &pbm.length), 0);
  EXPECT_EQ(pbm.vector(), text("P4\n# Created by Tessarine Whorlkit\n10 1\n") + Bytes({0xAA, 0x80}));

  Malloced none;
  EXPECT_EQ(write_ppm(planes.data(), 0, 1, &none.bytes, &none.length), -1);
  EXPECT_EQ(none.bytes, nullptr);
}

TEST(Anymap, WrittenFilesReadBack) {
  const Bytes planes = pattern_planes();
  Malloced ppm;
  ASSERT_EQ(write_ppm(planes.data(), kPatternWidth, kPatternHeight, &ppm.bytes, &ppm.length), 0);
  const Decoded d = decode(read_ppm, ppm.vector());
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(d.planes, planes);
}

// The pixel count decides, not the sides: up to 2500 pixels the rate is 1. Above that it is 4/9 +
// 834 / (9 * pixels), so 51 x 50 = 2550 pixels drops straight to about 0.481, and large pictures
// approach 4/9. The tolerance of 5e-7 leaves room for a rate rounded to six decimals.
TEST(Jpeg2000, RateRule) {
  EXPECT_EQ(whorlkit::image::jpeg2000_rate(50, 50), 1.0);
  EXPECT_EQ(whorlkit::image::jpeg2000_rate(1, 2500), 1.0);
  const double expected = 4.0 / 9.0 + 834.0 / 22950.0;
  EXPECT_NEAR(whorlkit::image::jpeg2000_rate(51, 50), expected, 5e-7);
  EXPECT_NEAR(whorlkit::image::jpeg2000_rate(1600, 1500), 4.0 / 9.0 + 834.0 / (9.0 * 2400000), 5e-7);
}

// Same contract as decode, kept apart because the extra format argument does not fit the Reader
// type.
Decoded decode_jpeg2000(const Bytes &file, const char *format) {
  Decoded d;
  unsigned char *planes = nullptr;
  d.status = read_jpeg2000(file.data(), static_cast<int>(file.size()), &planes, &d.width, &d.height, format);
  if (d.status == 0) d.planes.assign(planes, planes + 3 * static_cast<std::size_t>(d.width) * d.height);
  std::free(planes);
  return d;
}

// Peak signal-to-noise ratio in decibels over all samples. Both inputs must have the same length,
// as only the first one's size bounds the loop. Equal inputs return 99, since the formula would
// divide by zero. An error of 2 in every sample gives 10 * log10(65025 / 4), about 42.
double psnr(const Bytes &a, const Bytes &b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squared += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (squared == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squared);
}

TEST(Jpeg2000, SmallPicturesRoundTripLosslessly) {
  const Bytes planes = pattern_planes();
  for (const char *format : {"jp2", "jpc"}) {
    Malloced encoded;
    ASSERT_EQ(write_jpeg2000(planes.data(), kPatternWidth, kPatternHeight, &encoded.bytes, &encoded.length, format), 0);
    const Bytes bytes = encoded.vector();
    // A JP2 file starts with its signature box; a code stream with SOC, SIZ.
    if (std::string(format) == "jp2") {
      // The box type follows a 4-byte box length, hence the offset of 4.
      EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), text("jP  "));
    } else {
      EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{0xFF, 0x4F, 0xFF, 0x51}));
    }
    const Decoded d = decode_jpeg2000(bytes, format);
    ASSERT_EQ(d.status, 0) << format;
    EXPECT_EQ(d.width, kPatternWidth);
    EXPECT_EQ(d.height, kPatternHeight);
    EXPECT_EQ(d.planes, planes) << format;
  }
}

TEST(Jpeg2000, LargerPicturesKeepAPsnrFloorAtTheRate) {
  const int w = 96, h = 80;
  const Bytes planes = planes_of(w, h, [](int x, int y, unsigned char rgb[3]) {
    // The factors keep the ramps within a byte: at most 95 * 2 = 190 and 79 * 3 = 237. Blue adds
    // hard diagonal edges, which are harder to compress than the ramps.
    rgb[0] = static_cast<unsigned char>(x * 2);
    rgb[1] = static_cast<unsigned char>(y * 3);
    rgb[2] = static_cast<unsigned char>((x + y) % 64 < 32 ? 40 : 220);
  });
  Malloced encoded;
  ASSERT_EQ(write_jpeg2000(planes.data(), w, h, &encoded.bytes, &encoded.length, "jp2"), 0);
  // The rate asks for about 4/9 of the raw 24 bits a pixel.
  EXPECT_LT(encoded.length, static_cast<int>(w * h * 3 * 0.5));
  const Decoded d = decode_jpeg2000(encoded.vector(), "jp2");
  ASSERT_EQ(d.status, 0);
  // 40 dB allows a mean squared error of about 6.5, or roughly 2.5 levels a sample.
  EXPECT_GT(psnr(d.planes, planes), 40.0);
}

TEST(Jpeg2000, BadInputsAreRefused) {
  const Bytes planes = pattern_planes();
  Malloced encoded;
  ASSERT_EQ(write_jpeg2000(planes.data(), kPatternWidth, kPatternHeight, &encoded.bytes, &encoded.length, "jp2"), 0);
  const Bytes file = encoded.vector();

  // The colour box says sYCC instead of sRGB: refused.
  Bytes ycc = file;
  const Bytes colr = text("colr");
  // Finds the box by its type, so at[4] is the method byte, at[5] and at[6] are precedence and
  // approximation, and at[7] to at[10] hold the colour space, high byte first.
  auto at = std::search(ycc.begin(), ycc.end(), colr.begin(), colr.end());
  ASSERT_NE(at, ycc.end());
  ASSERT_EQ(at[4], 1);  // enumerated colour space
  at[10] = 18;          // sYCC (low byte of the 32-bit enumeration)
  EXPECT_EQ(decode_jpeg2000(ycc, "jp2").status, -1);

  EXPECT_EQ(decode_jpeg2000(file, "jpc").status, -1);  // a JP2 file is no code stream
  // The format name has to be a known one; valid contents do not make up for it.
  EXPECT_EQ(decode_jpeg2000(file, "png").status, -1);
  // Losing even the last three bytes refuses the file, whereas the anymap readers fill in what is
  // missing.
  for (std::size_t cut : {std::size_t{3}, std::size_t{40}, file.size() / 2, file.size() - 3}) {
    EXPECT_EQ(decode_jpeg2000(Bytes(file.begin(), file.begin() + static_cast<long>(cut)), "jp2").status, -1) << cut;
  }
  Malloced none;
  EXPECT_EQ(write_jpeg2000(planes.data(), 0, 5, &none.bytes, &none.length, "jp2"), -1);
  EXPECT_EQ(write_jpeg2000(planes.data(), 7, 5, &none.bytes, &none.length, "gif"), -1);
  EXPECT_EQ(none.bytes, nullptr);
}

TEST(Jpeg2000, HugeDeclaredSizeRefusedBeforeDecoding) {
  const Bytes planes = pattern_planes();
  Malloced encoded;
  ASSERT_EQ(write_jpeg2000(planes.data(), kPatternWidth, kPatternHeight, &encoded.bytes, &encoded.length, "jpc"), 0);
  Bytes file = encoded.vector();
  // SIZ: marker, length, capabilities, then Xsiz and Ysiz (32-bit each).
  ASSERT_EQ(file[2], 0xFF);
  ASSERT_EQ(file[3], 0x51);
  // The two-byte SOC comes first, so the SIZ marker sits at 2, its length at 4, the capabilities
  // at 6, and the sizes at 8 and 12. 60000 x 60000 is 3.6 billion pixels, more than a signed
  // 32-bit int holds, while the file itself stays small.
  put32be(file, 8, 60000);
  put32be(file, 12, 60000);
  EXPECT_EQ(decode_jpeg2000(file, "jpc").status, -1);
}

}  // namespace
