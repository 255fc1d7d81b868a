/*
 * Checks ImageRecord, the in-memory picture, from allocation through conversion, packing and
 * copying. A record is used in a fixed order: set size, depth and layout, call allocate_image to
 * derive the row length, palette and zeroed pixels, then fill the buffers and run an operation on
 * them. Conversions write into a second record and leave the source usable for another run.
 * Refused allocations return an error code and also store it as the last error, which is shared
 * between tests and so is set back to NoError.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_record_support.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace {

using whorlview::testsupport::Record;

TEST(ImageRecord, InitSetsNoTransparency) {
  Record r;
  EXPECT_EQ(r->width, 0u);
  EXPECT_EQ(r->pixels, nullptr);
  // Index 0 is a valid palette entry, so -1 stands for no transparency.
  EXPECT_EQ(r->transparency_index, -1);
}

TEST(ImageRecord, AllocationFollowsTheLayoutRules) {
  struct Case {
    unsigned bits, width;
    int layout;
    unsigned expected_scan, expected_palette, expected_entry;
  };
  // Layout 0 rounds a row up to whole bytes; 1 and -1 round it further to a multiple of four. Ten
  // 1-bit pixels thus take 2 or 4 bytes, five 24-bit pixels 15 or 16. Depths up to 8 get a palette
  // of 2^bits entries, with 4-byte entries under layout 1 and 3-byte ones otherwise.
  const Case cases[] = {
      {1, 10, 0, 2, 2, 3},    {1, 10, 1, 4, 2, 4},   {4, 3, 0, 2, 16, 3},
      {8, 5, 0, 5, 256, 3},   {8, 5, -1, 8, 256, 3}, {24, 5, 0, 15, 0, 0},
      {24, 5, 1, 16, 0, 0},   {16, 3, 0, 6, 0, 0},   {32, 3, 0, 12, 0, 0},
  };
  for (const Case &c : cases) {
    Record r;
    r->width = c.width;
    r->height = 3;
    r->bits_per_pixel = static_cast<uint8_t>(c.bits);
    r->bitmap_layout = c.layout;
    ASSERT_EQ(allocate_image(r.get()), NoError) << c.bits << " " << c.width;
    EXPECT_EQ(r->scan_width, c.expected_scan) << c.bits << " " << c.width << " " << c.layout;
    EXPECT_EQ(r->palette_count, c.expected_palette) << c.bits;
    EXPECT_EQ(r->palette_entry_size, c.expected_entry) << c.bits;
    EXPECT_EQ(r->palette == nullptr, c.expected_palette == 0);
    // Covers the three rows including their padding, which must be zeroed too.
    for (unsigned i = 0; i < c.expected_scan * 3; ++i) ASSERT_EQ(r->pixels[i], 0);
  }
}

TEST(ImageRecord, AllocationRefusesBadSizesAndDepths) {
  struct Case {
    uint32_t width, height;
    unsigned bits;
    int expected;
  };
  const Case cases[] = {
      {0, 5, 8, InvalidSize},
      {5, 0, 8, InvalidSize},
      {65536, 65536, 8, InvalidSize},  // wraps to 0 in 32 bits
      {40000, 40000, 24, InvalidSize},  // over 1 GiB
      {4, 4, 2, InvalidBitsPerPixel},
      {4, 4, 0, InvalidBitsPerPixel},
  };
  for (const Case &c : cases) {
    Record r;
    r->width = c.width;
    r->height = c.height;
    r->bits_per_pixel = static_cast<uint8_t>(c.bits);
    // A refusal shows in three places: the return code, the last error and a pixel pointer that is
    // still null.
    EXPECT_EQ(allocate_image(r.get()), c.expected) << c.width << "x" << c.height;
    EXPECT_EQ(get_last_error(), c.expected);
    EXPECT_EQ(r->pixels, nullptr);
  }
  set_last_error(NoError);
  EXPECT_STREQ(get_error_message(), "No Error");
}

TEST(ImageRecord, ReallocationReplacesBuffers) {
  Record r;
  r->width = 4;
  r->height = 4;
  r->bits_per_pixel = 8;
  ASSERT_EQ(allocate_image(r.get()), NoError);
  // Marks the first buffer; reading 0 after the second allocation shows that the old contents are
  // gone.
  r->pixels[0] = 9;
  // Going from 8 to 24 bits has to drop the palette as well as lengthen the rows from 4 to 12
  // bytes.
  r->bits_per_pixel = 24;
  ASSERT_EQ(allocate_image(r.get()), NoError);
  EXPECT_EQ(r->palette, nullptr);
  EXPECT_EQ(r->palette_count, 0);
  EXPECT_EQ(r->pixels[0], 0);
  EXPECT_EQ(r->scan_width, 12u);
}

TEST(ImageRecord, FourBitWithTransparencyConvertsToThirtyTwoBits) {
  Record r;
  r->width = 3;
  r->height = 1;
  r->bits_per_pixel = 4;
  r->transparency_index = 3;
  ASSERT_EQ(allocate_image(r.get()), NoError);
  for (int i = 0; i < 16; ++i) {
    r->palette[i * 3 + 0] = static_cast<unsigned char>(i);        // blue
    r->palette[i * 3 + 1] = static_cast<unsigned char>(i + 100);  // green
    r->palette[i * 3 + 2] = static_cast<unsigned char>(i + 200);  // red
  }
  // The high nibble is the left pixel. The low nibble of the second byte lies outside the 3-pixel
  // row.
  r->pixels[0] = 0x31;  // indices 3, 1
  r->pixels[1] = 0x50;  // index 5
  Record out;
  ASSERT_EQ(convert_to_rgb(out.get(), r.get()), NoError);
  EXPECT_EQ(out->bits_per_pixel, 32);
  // Four bytes per pixel: blue, green, red, alpha. Transparent index 3 keeps its colour 3, 103,
  // 203 and gets alpha 0; the others get 255.
  const unsigned char expected[] = {3, 103, 203, 0, 1, 101, 201, 255, 5, 105, 205, 255};
  EXPECT_EQ(std::memcmp(out->pixels, expected, sizeof expected), 0);

  // Without a transparent index the same source needs no alpha and becomes 24-bit. The output
  // record is reused, so the conversion must replace its earlier buffers.
  r->transparency_index = -1;
  ASSERT_EQ(convert_to_rgb(out.get(), r.get()), NoError);
  EXPECT_EQ(out->bits_per_pixel, 24);
}

TEST(ImageRecord, IndexBeyondPaletteShowsBlack) {
  Record r;
  r->width = 2;
  r->height = 1;
  r->bits_per_pixel = 8;
  // Set before the allocation, so the palette has two entries rather than the 256 that 8 bits
  // would otherwise get.
  r->palette_count = 2;
  ASSERT_EQ(allocate_image(r.get()), NoError);
  std::memset(r->palette, 0x77, 6);
  r->pixels[0] = 1;
  // Index 200 lies far beyond the two entries and must give black instead of a read past the
  // palette.
  r->pixels[1] = 200;
  Record out;
  ASSERT_EQ(convert_to_rgb(out.get(), r.get()), NoError);
  const unsigned char expected[] = {0x77, 0x77, 0x77, 0, 0, 0};
  EXPECT_EQ(std::memcmp(out->pixels, expected, sizeof expected), 0);
}

TEST(ImageRecord, OneBitRowsUnpackWithinWidth) {
  Record r;
  r->width = 10;
  r->height = 2;
  r->bits_per_pixel = 1;
  ASSERT_EQ(allocate_image(r.get()), NoError);
  // The highest bit is the leftmost pixel: A5 is 1 0 1 0 0 1 0 1.
  r->pixels[0] = 0xA5;
  r->pixels[1] = 0xFF;  // only the first two bits fall inside the row
  r->pixels[2] = 0x00;
  r->pixels[3] = 0x40;
  // One byte per pixel with no row padding, so 10 x 2 takes 20 bytes.
  std::vector<unsigned char> out(20);
  unpack_1bit_indices(out.data(), r.get());
  const std::vector<unsigned char> expected = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1,
                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(out, expected);
}

TEST(ImageRecord, Rgb555ExpandsIntoTheTopBits) {
  Record r;
  r->width = 2;
  r->height = 1;
  r->bits_per_pixel = 16;
  r->bitmap_layout = 1;
  ASSERT_EQ(allocate_image(r.get()), NoError);
  // Pixels are 16-bit words with the low byte first.
  r->pixels[0] = 0xFF;  // 0x7FFF
  r->pixels[1] = 0x7F;
  r->pixels[2] = 0x1F;  // 0x001F: blue only
  r->pixels[3] = 0x80;  // bit 15 is ignored
  Record out;
  ASSERT_EQ(convert_to_rgb(out.get(), r.get()), NoError);
  EXPECT_EQ(out->bits_per_pixel, 24);
  // Two pixels take 6 bytes, which layout 1 rounds up to 8.
  EXPECT_EQ(out->scan_width, 8u);
  // A 5-bit value is shifted up by three, so the full 31 becomes 248 and not 255. Blue comes first
  // in the output.
  const unsigned char expected[] = {248, 248, 248, 248, 0, 0};
  EXPECT_EQ(std::memcmp(out->pixels, expected, sizeof expected), 0);
  // The record is already 24-bit, and expanding accepts 16-bit input.
  EXPECT_EQ(expand_rgb555(out.get()), InvalidBitsPerPixel);
}

TEST(ImageRecord, PackIndicesNarrowsSmallPalettes) {
  struct Case {
    uint16_t palette_count;
    std::vector<unsigned char> indices;
    uint8_t bits;
    unsigned scan_width;
    std::vector<unsigned char> packed;
  };
  // The palette size decides the depth: 2 colours fit in 1 bit, 5 need 4 bits, and 17 are one too
  // many for 4 bits and stay at 8. Nine 1-bit indices 1,0,1,1,0,0,0,1,1 pack into B1 80, with
  // unused low bits zero.
  const Case cases[] = {
      {2, {1, 0, 1, 1, 0, 0, 0, 1, 1}, 1, 2, {0xB1, 0x80}},
      {5, {4, 2, 3}, 4, 2, {0x42, 0x30}},
      {17, {16, 0, 1, 2, 3, 4, 5, 6, 7}, 8, 9, {16, 0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case &c : cases) {
    Record r;
    r->width = static_cast<uint32_t>(c.indices.size());
    r->height = 1;
    r->bits_per_pixel = 8;
    r->palette_count = c.palette_count;
    ASSERT_EQ(allocate_image(r.get()), NoError);
    std::memcpy(r->pixels, c.indices.data(), c.indices.size());
    ASSERT_EQ(pack_indices(r.get()), NoError) << c.palette_count;
    EXPECT_EQ(r->bits_per_pixel, c.bits) << c.palette_count;
    EXPECT_EQ(r->scan_width, c.scan_width) << c.palette_count;
    EXPECT_EQ(std::vector<unsigned char>(r->pixels, r->pixels + c.packed.size()), c.packed) << c.palette_count;
  }
}

TEST(ImageRecord, CopyIsDeepAndKeepsPaletteEntrySize) {
  Record r;
  r->width = 2;
  r->height = 2;
  r->bits_per_pixel = 8;
  r->palette_count = 4;
  // An entry size chosen before the allocation is kept, where this layout would otherwise use 3.
  // Four entries of 4 bytes make the 16 bytes filled below.
  r->palette_entry_size = 4;
  ASSERT_EQ(allocate_image(r.get()), NoError);
  ASSERT_EQ(r->palette_entry_size, 4);
  std::memset(r->palette, 0x11, 16);
  r->pixels[3] = 2;
  Record copy;
  ASSERT_EQ(copy_image(copy.get(), r.get()), NoError);
  // The pointers must differ, or a change to one record would show up in the other.
  ASSERT_NE(copy->pixels, r->pixels);
  EXPECT_EQ(copy->pixels[3], 2);
  EXPECT_EQ(copy->palette_entry_size, 4);
  EXPECT_EQ(std::memcmp(copy->palette, r->palette, 16), 0);
}

TEST(ImageRecord, ErrorMessagesAndByteSwaps) {
  set_last_error(CorruptFile);
  EXPECT_STREQ(get_error_message(), "Corrupt File");
  set_last_error(UnsupportedOption);
  EXPECT_STREQ(get_error_message(), "Unsupported file format option");
  set_last_error(NoError);
  EXPECT_EQ(swap_bytes16u(0x1234), 0x3412);
  // 0x80FF is negative as a 16-bit integer, so this catches a swap that lets the sign bits spill
  // into the result.
  EXPECT_EQ(swap_bytes16(static_cast<int16_t>(0x80FF)), static_cast<int16_t>(0xFF80));
  EXPECT_EQ(swap_bytes32(0x12345678u), 0x78563412u);
}

}  // namespace
