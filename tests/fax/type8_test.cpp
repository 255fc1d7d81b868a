// Type-8 conversions between gray rasters and the two data forms.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bilevel_rasters.h"
#include "whorlkit/compat/fax.h"

namespace {

using faxtest::PackedRaster;

// One string per row: 'X' for 0 (black), '.' for 255 (white), '?' otherwise.
std::vector<std::string> rows_of(const unsigned char *raster, int width, int height) {
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) {
      // One byte per pixel and no padding between rows, unlike the packed form.
      const unsigned char v = raster[y * width + x];
      row += v == 0 ? 'X' : v == 255 ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// A gray raster from a bilevel one, with grays on both sides of the threshold.
std::vector<unsigned char> gray_from(const PackedRaster &raster) {
  std::vector<unsigned char> gray(static_cast<std::size_t>(raster.width) * raster.height);
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      // Every third diagonal gets the values next to the threshold, 128 for black and 129 for
      // white; the other pixels get 0 or 255. At (0, 0) the sum 0 is divisible by 3, so a black
      // pixel there becomes 128.
      const bool shade = (x + y) % 3 == 0;
      gray[static_cast<std::size_t>(y) * raster.width + x] =
          raster.black(x, y) ? (shade ? 128 : 0) : (shade ? 129 : 255);
    }
  }
  return gray;
}

// The decoders' expected output: only 0 and 255 remain. An image from gray_from must come back as
// this one, since its 128s count as black and its 129s as white.
std::vector<unsigned char> bilevel_gray(const PackedRaster &raster) {
  std::vector<unsigned char> gray(static_cast<std::size_t>(raster.width) * raster.height);
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      gray[static_cast<std::size_t>(y) * raster.width + x] = raster.black(x, y) ? 0 : 255;
    }
  }
  return gray;
}

TEST(Type8Raw, DecodesUncompressedData) {
  struct Case {
    const char *name;
    std::vector<unsigned char> data;
    int width;
    int height;
    std::vector<std::string> rows;
  };
  // A set bit is white, the high bit is the leftmost pixel, and missing bytes read as 0, which is
  // black. For width 5, 0xA8 is 10101 and three pad bits, giving ".X.X."; 0x07 is 00000 with all
  // pad bits set, and still gives five black pixels.
  const Case cases[] = {
      {"16x2", {0xFF, 0x00, 0x00, 0xFF}, 16, 2, {"........XXXXXXXX", "XXXXXXXX........"}},
      {"16x2 missing the last byte", {0xFF, 0x00, 0x00}, 16, 2, {"........XXXXXXXX", "XXXXXXXXXXXXXXXX"}},
      {"bytes beyond the image ignored", {0xF0, 0x0F, 0xAA}, 8, 2, {"....XXXX", "XXXX...."}},
      // Rows start on a byte boundary; the pad bits are not pixels.
      {"width 5", {0xA8, 0x07, 0x50}, 5, 3, {".X.X.", "XXXXX", "X.X.X"}},
      {"no data", {}, 3, 1, {"XXX"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned char *raster =
        type8_raw_to_image(c.data.data(), static_cast<int>(c.data.size()), c.width, c.height);
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(rows_of(raster, c.width, c.height), c.rows);
  }
}

TEST(Type8Encode, ThresholdAt128InBothForms) {
  // 128 is the last black value and 129 the first white one. The ninth pixel is there to spill
  // into a second byte, where its white bit lands on top as 0x80.
  const std::vector<unsigned char> gray = {128, 129, 0, 255, 127, 130, 200, 1, 129};
  unsigned char *bytes = nullptr;
  int length = 0;
  ASSERT_EQ(image_to_type8_raw(gray.data(), 9, 1, &bytes, &length), 1);
  ASSERT_EQ(length, 2);
  EXPECT_EQ(bytes[0], 0x56);  // 0 1 0 1 0 1 1 0: white is 1
  EXPECT_EQ(bytes[1], 0x80);  // pad bits 0
  const std::vector<std::string> expected = {"X.X.X..X."};
  EXPECT_EQ(rows_of(type8_raw_to_image(bytes, length, 9, 1), 9, 1), expected);

  ASSERT_EQ(image_to_type8_g4(gray.data(), 9, 1, &bytes, &length), 1);
  EXPECT_EQ(rows_of(type8_g4_to_image(bytes, length, 9, 1), 9, 1), expected);
}

TEST(Type8, RoundTripsBothFormsForAnyWidth) {
  // Widths 8 and 640 fill their last byte exactly; 13, 100 and 1001 leave 3, 4 and 7 pad bits in
  // each row.
  for (const auto &[width, height] : {std::pair{8, 8}, {13, 7}, {100, 60}, {640, 480}, {1001, 33}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const PackedRaster raster = faxtest::signature(width, height);
    const std::vector<unsigned char> gray = gray_from(raster);
    const std::vector<unsigned char> expected = bilevel_gray(raster);
    // Rows are rounded up to whole bytes before multiplying: 13x7 takes (13 + 7) / 8 = 2 bytes a
    // row, 14 in all.
    const std::size_t packed_length = (static_cast<std::size_t>(width) + 7) / 8 * height;

    unsigned char *raw = nullptr;
    int raw_length = 0;
    ASSERT_EQ(image_to_type8_raw(gray.data(), width, height, &raw, &raw_length), 1);
    EXPECT_EQ(static_cast<std::size_t>(raw_length), packed_length);
    const unsigned char *from_raw = type8_raw_to_image(raw, raw_length, width, height);
    ASSERT_NE(from_raw, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(from_raw, from_raw + gray.size()), expected);

    unsigned char *g4 = nullptr;
    int g4_length = 0;
    ASSERT_EQ(image_to_type8_g4(gray.data(), width, height, &g4, &g4_length), 1);
    // The size of a Group 4 stream depends on the picture, so there is no exact length to expect.
    EXPECT_GT(g4_length, 0);
    // Each encoder keeps its own buffer: the raw bytes are still valid.
    EXPECT_EQ(type8_raw_to_image(raw, raw_length, width, height) != nullptr, true);
    const unsigned char *from_g4 = type8_g4_to_image(g4, g4_length, width, height);
    ASSERT_NE(from_g4, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(from_g4, from_g4 + gray.size()), expected);
  }
}

TEST(Type8Raw, EncodesSixHundredFortyByFourHundredEightyInto38400Bytes) {
  // 200 lies above the threshold, so every bit is 1 and every byte 0xFF. A row takes 640 / 8 = 80
  // bytes, and 80 * 480 = 38400.
  const std::vector<unsigned char> gray(640 * 480, 200);
  unsigned char *first = nullptr;
  unsigned char *second = nullptr;
  int length = 0;
  ASSERT_EQ(image_to_type8_raw(gray.data(), 640, 480, &first, &length), 1);
  EXPECT_EQ(length, 38400);
  ASSERT_EQ(image_to_type8_raw(gray.data(), 640, 480, &second, &length), 1);
  EXPECT_EQ(length, 38400);
  EXPECT_EQ(std::vector<unsigned char>(second, second + length), std::vector<unsigned char>(38400, 0xFF));
}

TEST(Type8G4, DamagedStreamKeepsDecodedRowsAndLeavesTheRestWhite) {
  // Two all-black rows of width 8 (horizontal: white 0, black 8; then V0 V0),
  // cut off before the other two rows and the end code.
  const std::vector<unsigned char> stream = {0x26, 0xA2, 0xE0};
  // The bits read 001 (horizontal), 00110101 (white 0), 000101 (black 8), then 1 and 1 for the
  // second row's two V0 codes. The five 0 bits left over form no whole code, so rows three and
  // four stay white.
  const unsigned char *raster = type8_g4_to_image(stream.data(), static_cast<int>(stream.size()), 8, 4);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(rows_of(raster, 8, 4), (std::vector<std::string>{"XXXXXXXX", "XXXXXXXX", "........", "........"}));
  // A null pointer is accepted when the length is 0. An empty Group 4 stream gives white, whereas
  // empty uncompressed data gives black.
  raster = type8_g4_to_image(nullptr, 0, 3, 2);
  ASSERT_NE(raster, nullptr);
  EXPECT_EQ(rows_of(raster, 3, 2), (std::vector<std::string>{"...", "..."}));
}

TEST(Type8, RejectsBadArguments) {
  const unsigned char data[4] = {};
  // Both decoders have the same signature, so one loop holds them to the same argument rules; the
  // encoders below are paired likewise.
  for (auto *decode : {type8_raw_to_image, type8_g4_to_image}) {
    EXPECT_EQ(decode(data, 4, 0, 4), nullptr);
    EXPECT_EQ(decode(data, 4, 4, -1), nullptr);
    EXPECT_EQ(decode(data, -1, 4, 4), nullptr);
    EXPECT_EQ(decode(nullptr, 4, 4, 4), nullptr);
    // 65536 * 65536 is 2^32, which wraps to 0 in 32-bit arithmetic, so a size check on a wrapped
    // product would let it through.
    EXPECT_EQ(decode(data, 4, 65536, 65536), nullptr);
  }
  for (auto *encode : {image_to_type8_raw, image_to_type8_g4}) {
    // Starting from a non-null pointer and a length of 7 proves that a refused call clears both
    // outputs itself. The pointer is only compared and must not be dereferenced.
    unsigned char *result = reinterpret_cast<unsigned char *>(1);
    int length = 7;
    EXPECT_EQ(encode(nullptr, 2, 2, &result, &length), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(encode(data, 0, 2, &result, &length), 0);
    EXPECT_EQ(encode(data, 2, 2, nullptr, &length), 0);
    EXPECT_EQ(encode(data, 2, 2, &result, nullptr), 0);
    // The buffer has just 4 bytes, so the refusal has to come before any pixel is read. In int
    // arithmetic both INT_MAX + 7 and INT_MAX * 2 would overflow.
    EXPECT_EQ(encode(data, INT_MAX, 2, &result, &length), 0);
  }
}

}  // namespace
