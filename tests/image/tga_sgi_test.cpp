/*
 * Checks the TGA and SGI RGB readers and writers against files built byte by byte. Small builders
 * put a header in front of hand-written pixel data, and a memory reader decodes the result. What
 * it gives is turned into planar bytes, red, green, blue with the top row first, so expected
 * values stand in that order whatever the file's own was. Damaged files must give their status and
 * leave the record without pixels. The writer tests fill a record, save it in a temporary folder
 * and compare the file's bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "image/memory_readers.h"
#include "image_test_support.h"

namespace {

using namespace image_test;
using whorlkit::image::read_sgi_rgb_memory;
using whorlkit::image::read_tga_memory;

// An 18-byte TGA header followed by the given bytes.
Bytes tga(unsigned type, unsigned width, unsigned height, unsigned depth, unsigned descriptor,
          const Bytes &body, unsigned map_type = 0, unsigned map_length = 0, unsigned map_bits = 0) {
  // Fields without a parameter stay zero, among them the image ID length in byte 0. The body
  // therefore starts right behind the header, with the colour map first if there is one.
  Bytes file(18, 0);
  file[1] = static_cast<unsigned char>(map_type);
  file[2] = static_cast<unsigned char>(type);
  put16le(file, 5, map_length);
  file[7] = static_cast<unsigned char>(map_bits);
  put16le(file, 12, width);
  put16le(file, 14, height);
  file[16] = static_cast<unsigned char>(depth);
  file[17] = static_cast<unsigned char>(descriptor);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

using MemoryReader = int (*)(std::span<const std::uint8_t>, ImageRecord *);

// The planes of what a memory reader makes of the file.
Bytes planes_read(MemoryReader reader, const Bytes &file) {
  Record record;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns Bytes.
  EXPECT_EQ(reader(file, record.get()), NoError);
  return planes_of_record(record.image);
}

Bytes tga_planes(const Bytes &file) { return planes_read(read_tga_memory, file); }

TEST(Tga, RunPacketRepeatsOnePixel) {
  // 0x82 has the high bit set, so it is a run of 0x02 + 1 = 3 pixels with one value behind it.
  // That value is stored as blue 1, green 2, red 3, so the threes come first in the planes.
  const Bytes file = tga(10, 3, 1, 24, 0, {0x82, 1, 2, 3});
  EXPECT_EQ(tga_planes(file), (Bytes{3, 3, 3, 2, 2, 2, 1, 1, 1}));
}

TEST(Tga, ThirtyTwoBitsWithoutAlphaBitsReadAsTwentyFour) {
  // The low four descriptor bits count the alpha bits, here 0, so the fourth byte of a pixel (4
  // and 8) must be dropped. In the second file 0x01 starts a raw packet of 1 + 1 = 2 pixels.
  for (const Bytes &file : {tga(2, 2, 1, 32, 0, {1, 2, 3, 4, 5, 6, 7, 8}),
                            tga(10, 2, 1, 32, 0, {0x01, 1, 2, 3, 4, 5, 6, 7, 8})}) {
    Record record;
    ASSERT_EQ(read_tga_memory(file, record.get()), NoError);
    EXPECT_EQ(record->bits_per_pixel, 24);
    EXPECT_EQ(planes_of_record(record.image), (Bytes{3, 7, 2, 6, 1, 5}));
  }
  Record alpha;
  ASSERT_EQ(read_tga_memory(tga(2, 1, 1, 32, 8, {1, 2, 3, 4}), alpha.get()), NoError);
  EXPECT_EQ(alpha->bits_per_pixel, 32);
}

TEST(Tga, DescriptorBitsChooseOriginAndDirection) {
  // Two file rows of two pixels: (a b) then (c d), each pixel one gray index.
  const Bytes body = {10, 20, 30, 40};
  struct Case {
    unsigned descriptor;
    Bytes top_row_first;
  };
  // Bit 0x20 says that the first file row is the top one, bit 0x10 that pixels run from right to
  // left. With 0x10 alone the second file row is on top and mirrored: 40 30, then 20 10.
  const Case cases[] = {
      {0x00, {30, 40, 10, 20}},
      {0x20, {10, 20, 30, 40}},
      {0x10, {40, 30, 20, 10}},
      {0x30, {20, 10, 40, 30}},
  };
  for (const Case &c : cases) {
    const Bytes planes = tga_planes(tga(3, 2, 2, 8, c.descriptor, body));
    ASSERT_EQ(planes.size(), 12u);
    EXPECT_EQ(Bytes(planes.begin(), planes.begin() + 4), c.top_row_first) << c.descriptor;
  }
}

TEST(Tga, ColourMapsAndGrayRamps) {
  // 24-bit entries are stored blue, green, red and shown unchanged.
  const Bytes mapped = tga(1, 2, 1, 8, 0, {10, 20, 30, 40, 50, 60, 1, 0}, 1, 2, 24);
  // The map holds entry 0 (red 30, green 20, blue 10) and entry 1 (red 60, green 50, blue 40). The
  // indices 1, 0 pick entry 1 first.
  EXPECT_EQ(tga_planes(mapped), (Bytes{60, 30, 50, 20, 40, 10}));

  // 16-bit entries put each 5-bit field in the top of its byte.
  const Bytes mapped16 = tga(1, 1, 1, 8, 0, {0x1F, 0x7C, 0}, 1, 1, 16);
  EXPECT_EQ(tga_planes(mapped16), (Bytes{248, 0, 248}));

  Record gray;
  ASSERT_EQ(read_tga_memory(tga(3, 1, 1, 8, 0, {77}), gray.get()), NoError);
  ASSERT_EQ(gray->palette_count, 256);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(gray->palette[i * 3 + 1], i);
}

TEST(Tga, RefusedHeadersAndDamagedData) {
  struct Case {
    const char *what;
    Bytes file;
    int expected;
  };
  const Bytes valid = tga(2, 2, 2, 24, 0, Bytes(12, 9));
  Bytes huge = tga(2, 65535, 65535, 24, 0, Bytes(12, 9));
  // The cut files hold less than their fields announce: an image ID of 200 bytes has 3, a map of 2
  // x 3 = 6 bytes has 3, and the raw packet 0x03 needs 4 x 3 = 12 bytes and has 3. The huge
  // picture would take about 12.9 GB, yet the status must be ReadFailed, not a memory error.
  const Case cases[] = {
      {"type 0", tga(0, 1, 1, 8, 0, {0}), UnsupportedOption},
      {"type 4", tga(4, 1, 1, 8, 0, {0}), UnsupportedOption},
      {"depth 12", tga(2, 1, 1, 12, 0, {0, 0}), UnsupportedOption},
      {"map of 257", tga(1, 1, 1, 8, 0, {0}, 1, 257, 24), UnsupportedOption},
      {"16-bit gray", tga(3, 1, 1, 16, 0, {0, 0}), UnsupportedOption},
      {"mapped 16-bit pixels", tga(1, 1, 1, 16, 0, {0, 0, 0, 0}, 1, 1, 16), UnsupportedOption},
      {"map entries of 8 bits", tga(1, 1, 1, 8, 0, {0, 0}, 1, 1, 8), UnsupportedOption},
      {"zero width", tga(2, 0, 1, 24, 0, {}), InvalidSize},
      {"header cut", Bytes(valid.begin(), valid.begin() + 10), ReadFailed},
      {"pixels cut", Bytes(valid.begin(), valid.end() - 1), ReadFailed},
      {"image ID cut", [] { Bytes b = tga(2, 1, 1, 24, 0, {1, 2, 3}); b[0] = 200; return b; }(), ReadFailed},
      {"colour map cut", tga(1, 1, 1, 8, 0, {1, 2, 3}, 1, 2, 24), ReadFailed},
      {"huge size, few bytes", huge, ReadFailed},
      {"run packet cut", tga(10, 4, 1, 24, 0, {0x83, 1, 2}), ReadFailed},
      {"raw packet cut", tga(10, 4, 1, 24, 0, {0x03, 1, 2, 3}), ReadFailed},
  };
  for (const Case &c : cases) {
    Record record;
    EXPECT_EQ(read_tga_memory(c.file, record.get()), c.expected) << c.what;
    EXPECT_EQ(get_last_error(), c.expected) << c.what;
    EXPECT_EQ(record->pixels, nullptr) << c.what;
  }
}

TEST(Tga, RunPastThePictureIsCut) {
  // A 128-pixel run into a 2-pixel picture, then a raw packet too long.
  EXPECT_EQ(tga_planes(tga(10, 2, 1, 24, 0, {0xFF, 1, 2, 3})), (Bytes{3, 3, 2, 2, 1, 1}));
  // 0x7F announces 128 raw pixels and the file holds three. The picture needs two, so neither the
  // surplus 7 nor the absent rest is an error. The SGI reader is stricter and gives CorruptFile
  // for a run past the row.
  EXPECT_EQ(tga_planes(tga(11, 2, 1, 8, 0, {0x7F, 5, 6, 7})), (Bytes{5, 6, 5, 6, 5, 6}));
}

TEST(Tga, WriterStoresTopRowFirstWithoutPadding) {
  TempDir dir;
  Record record;
  record->width = 3;
  record->height = 2;
  record->bits_per_pixel = 24;
  record->bitmap_layout = 1;
  ASSERT_EQ(allocate_image(record.get()), NoError);
  // Three 24-bit pixels take 9 bytes and the row is padded to 12. The loop below relies on this
  // when it places the top row at offset 12.
  ASSERT_EQ(record->scan_width, 12u);
  for (int i = 0; i < 9; ++i) {
    record->pixels[i] = static_cast<unsigned char>(i);            // bottom row
    record->pixels[12 + i] = static_cast<unsigned char>(100 + i);  // top row
  }
  const auto path = dir / "out.tga";
  ASSERT_EQ(write_tga(path.c_str(), record.get()), NoError);
  // Type 2, 3 x 2 pixels, 24 bits, and descriptor 0x20 for a top-down file. The rows therefore
  // follow in the reverse of their order in memory.
  Bytes expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 24, 0x20};
  for (int i = 0; i < 9; ++i) expected.push_back(static_cast<unsigned char>(100 + i));
  for (int i = 0; i < 9; ++i) expected.push_back(static_cast<unsigned char>(i));
  EXPECT_EQ(read_file(path), expected);

  Record back;
  ASSERT_EQ(read_tga(path.c_str(), back.get()), NoError);
  // In the record read back the rows are 9 bytes apart, so the top row starts at 9 there and at 12
  // in the source.
  EXPECT_EQ(std::memcmp(back->pixels + 9, record->pixels + 12, 9), 0);
}

TEST(Tga, FailedSaveKeepsTheExistingFile) {
  TempDir dir;
  const auto path = dir / "keep.tga";
  write_file(path, {1, 2, 3});
  Record empty;
  EXPECT_EQ(write_tga(path.c_str(), empty.get()), InvalidImagePointer);
  EXPECT_EQ(read_file(path), (Bytes{1, 2, 3}));
  // The folder does not exist either, yet the status names the record: an unusable record is
  // reported ahead of an unusable path.
  EXPECT_EQ(write_tga((dir / "missing" / "x.tga").c_str(), empty.get()), InvalidImagePointer);
  EXPECT_EQ(read_tga((dir / "absent.tga").c_str(), empty.get()), OpenFailed);
  EXPECT_EQ(read_tga(path.c_str(), nullptr), InvalidImagePointer);
}

TEST(TgaAndSgiRgb, WritersRefuseRecordsTheirHeadersCannotHold) {
  struct Case {
    const char *what;
    std::uint32_t width, height;
    std::uint8_t bits;
    std::uint32_t scan_width;  // 0: as allocated
    int expected;
  };
  // Both headers hold width and height in 16 bits, so 70000 is over the maximum of 65535. In the
  // last case four 32-bit pixels need 16 bytes while the record claims rows of 12.
  const Case cases[] = {
      {"8 bits", 2, 2, 8, 0, InvalidBitsPerPixel},
      {"16 bits", 2, 2, 16, 0, InvalidBitsPerPixel},
      {"70000 wide", 70000, 1, 24, 0, InvalidSize},
      {"70000 high", 1, 70000, 32, 0, InvalidSize},
      {"rows narrower than their pixels", 4, 1, 32, 12, InvalidImagePointer},
  };
  TempDir dir;
  struct Writer {
    const char *name;
    int (*write)(const char *, const ImageRecord *);
  };
  for (const auto &[name, writer] : {Writer{"out.tga", write_tga}, Writer{"out.rgb", write_sgi_rgb}}) {
    const auto path = dir / name;
    for (const Case &c : cases) {
      Record record;
      record->width = c.width;
      record->height = c.height;
      record->bits_per_pixel = c.bits;
      ASSERT_EQ(allocate_image(record.get()), NoError) << c.what;
      // Changed only after the allocation, so the buffer keeps its full size and just the record's
      // claim is wrong.
      if (c.scan_width != 0) record->scan_width = c.scan_width;
      EXPECT_EQ(writer(path.c_str(), record.get()), c.expected) << name << ", " << c.what;
      EXPECT_EQ(get_last_error(), c.expected) << name << ", " << c.what;
      EXPECT_FALSE(std::filesystem::exists(path)) << name << ", " << c.what;
    }
    Record empty;
    EXPECT_EQ(writer(path.c_str(), empty.get()), InvalidImagePointer) << name;
    EXPECT_EQ(writer(path.c_str(), nullptr), InvalidImagePointer) << name;
  }
}

// A 512-byte SGI header.
Bytes sgi(unsigned storage, unsigned bpc, unsigned dimension, unsigned x, unsigned y, unsigned z,
          std::uint32_t colour_map = 0) {
  Bytes file(512, 0);
  put16be(file, 0, 474);
  file[2] = static_cast<unsigned char>(storage);
  file[3] = static_cast<unsigned char>(bpc);
  put16be(file, 4, dimension);
  put16be(file, 6, x);
  put16be(file, 8, y);
  put16be(file, 10, z);
  put32be(file, 104, colour_map);
  return file;
}

// A run-length SGI file of one channel whose rows are given encoded.
Bytes sgi_rle(unsigned width, const std::vector<Bytes> &rows) {
  Bytes file = sgi(1, 1, 2, width, static_cast<unsigned>(rows.size()), 1);
  // Behind the header come two tables of 4-byte entries, first the row starts, then the row
  // lengths, which makes 8 bytes a row. Starts count from the beginning of the file: with two rows
  // of 5 bytes the tables fill 512 to 527 and the rows start at 528 and 533.
  const std::size_t tables = file.size();
  file.resize(tables + rows.size() * 8);
  std::uint32_t at = static_cast<std::uint32_t>(file.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    put32be(file, tables + 4 * i, at);
    put32be(file, tables + 4 * (rows.size() + i), static_cast<std::uint32_t>(rows[i].size()));
    at += static_cast<std::uint32_t>(rows[i].size());
  }
  for (const Bytes &row : rows) file.insert(file.end(), row.begin(), row.end());
  return file;
}

Bytes sgi_planes(const Bytes &file) { return planes_read(read_sgi_rgb_memory, file); }

TEST(SgiRgb, RunLengthRowsBottomFirst) {
  // Bottom row: a run of 2 and a literal 9; top row: literals 1 2 3.
  const Bytes file = sgi_rle(3, {{0x02, 7, 0x81, 9, 0}, {0x83, 1, 2, 3, 0}});
  // Here the high bit marks literals, the reverse of TGA. 0x02 7 gives 7 7, 0x81 9 gives one 9,
  // and 0 ends the row. The single channel fills all three planes.
  EXPECT_EQ(sgi_planes(file), (Bytes{1, 2, 3, 7, 7, 9, 1, 2, 3, 7, 7, 9, 1, 2, 3, 7, 7, 9}));
}

TEST(SgiRgb, VerbatimChannelsAndGrayWithAlpha) {
  Bytes rgb = sgi(0, 1, 3, 2, 1, 3);
  rgb.insert(rgb.end(), {10, 11, 20, 21, 30, 31});
  EXPECT_EQ(sgi_planes(rgb), (Bytes{10, 11, 20, 21, 30, 31}));

  Bytes gray_alpha = sgi(0, 1, 3, 2, 1, 2);
  gray_alpha.insert(gray_alpha.end(), {50, 60, 255, 0});
  Record record;
  ASSERT_EQ(read_sgi_rgb_memory(gray_alpha, record.get()), NoError);
  EXPECT_EQ(record->bits_per_pixel, 8);
  EXPECT_EQ(planes_of_record(record.image), (Bytes{50, 60, 50, 60, 50, 60}));

  Bytes single_row = sgi(0, 1, 1, 2, 9, 1);  // dimension 1: one row, whatever y says
  single_row.insert(single_row.end(), {4, 5});
  EXPECT_EQ(sgi_planes(single_row), (Bytes{4, 5, 4, 5, 4, 5}));
}

TEST(SgiRgb, RefusedHeadersAndDamagedData) {
  struct Case {
    const char *what;
    Bytes file;
    int expected;
  };
  Bytes bad_magic = sgi(0, 1, 3, 1, 1, 1);
  bad_magic[1] = 0;
  Bytes verbatim = sgi(0, 1, 3, 2, 2, 3);
  verbatim.resize(verbatim.size() + 12, 1);
  Bytes table_out_of_file = sgi_rle(2, {{0x82, 1, 2, 0}});
  put32be(table_out_of_file, 512, 100000);
  // A row whose last byte is not 0 counts as unsupported, while a count that does not fit is
  // CorruptFile, such as 5 pixels into a width of 2. In the last case the only byte behind the
  // count is the end mark, which must not serve as the run's value.
  const Case cases[] = {
      {"wrong magic", bad_magic, UnsupportedOption},
      {"2 bytes per channel", sgi(0, 2, 3, 1, 1, 1), UnsupportedOption},
      {"colour map 1", sgi(0, 1, 3, 1, 1, 1, 1), UnsupportedOption},
      {"5 channels", sgi(0, 1, 3, 1, 1, 5), InvalidBitsPerPixel},
      {"zero width", sgi(0, 1, 3, 0, 1, 1), InvalidSize},
      {"header cut", Bytes(300, 0), ReadFailed},
      {"planes cut", Bytes(verbatim.begin(), verbatim.end() - 1), ReadFailed},
      {"huge size, few bytes", sgi(0, 1, 3, 65535, 65535, 4), ReadFailed},
      {"tables cut", Bytes(table_out_of_file.begin(), table_out_of_file.begin() + 515), ReadFailed},
      {"row outside the file", table_out_of_file, ReadFailed},
      {"row not ending in 0", sgi_rle(2, {{0x82, 1, 2, 5}}), UnsupportedOption},
      {"run past the row", sgi_rle(2, {{0x05, 1, 0}}), CorruptFile},
      {"literals past the row", sgi_rle(2, {{0x83, 1, 2, 3, 0}}), CorruptFile},
      {"literals past the data", sgi_rle(4, {{0x84, 1, 0}}), CorruptFile},
      {"run without its value", sgi_rle(2, {{0x02, 0}}), CorruptFile},
  };
  for (const Case &c : cases) {
    Record record;
    EXPECT_EQ(read_sgi_rgb_memory(c.file, record.get()), c.expected) << c.what;
    EXPECT_EQ(record->pixels, nullptr) << c.what;
  }
}

TEST(SgiRgb, WriterStoresPlanesBottomRowFirst) {
  TempDir dir;
  Record record;
  record->width = 3;
  record->height = 2;
  record->bits_per_pixel = 24;
  record->bitmap_layout = 1;
  ASSERT_EQ(allocate_image(record.get()), NoError);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      // Rows are padded, so they are addressed through scan_width. The values tell their place:
      // 104 is green, second stored row, middle pixel (100 + 3 + 1).
      unsigned char *p = record->pixels + row * record->scan_width + x * 3;
      p[0] = static_cast<unsigned char>(200 + row * 3 + x);  // blue
      p[1] = static_cast<unsigned char>(100 + row * 3 + x);  // green
      p[2] = static_cast<unsigned char>(row * 3 + x);        // red
    }
  }
  // 90 letters make the path longer than the name field's 79 bytes, however short the temporary
  // folder's path is.
  const std::string name = std::string(90, 'n') + ".rgb";
  const auto path = dir / name;
  ASSERT_EQ(write_sgi_rgb(path.c_str(), record.get()), NoError);
  const Bytes file = read_file(path);
  ASSERT_EQ(file.size(), 512u + 18u);
  const Bytes head(file.begin(), file.begin() + 24);
  EXPECT_EQ(head, (Bytes{0x01, 0xDA, 0, 1, 0, 3, 0, 3, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0}));
  // The name field holds the path cut to 79 bytes and a zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&file[24]), 79), path.string().substr(0, 79));
  EXPECT_EQ(file[24 + 79], 0);
  EXPECT_EQ(Bytes(file.begin() + 512, file.end()),
            (Bytes{0, 1, 2, 3, 4, 5, 100, 101, 102, 103, 104, 105, 200, 201, 202, 203, 204, 205}));

  Record back;
  ASSERT_EQ(read_sgi_rgb(path.c_str(), back.get()), NoError);
  EXPECT_EQ(planes_of_record(back.image), planes_of_record(record.image));
}

}  // namespace
