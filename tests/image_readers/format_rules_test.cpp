// The format rules of the record readers on small hand-made files: run
// lengths, palettes, row order, transparency, the picture's depth, and the
// options each reader refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "image/memory_readers.h"
#include "reader_test_support.h"

namespace reader_tests {
namespace {

using namespace whorlkit::image;

// Builds tiny PCX, PSD, IFF, Animator and GIF files in memory, byte by byte, and passes them to
// the readers. Each family has builder functions that write its header or chunks, and the tests
// vary those to check either decoded pixels or an exact error code. Results are checked in two
// forms: the record's own stored bytes, whose rows run bottom-up, and the picture from shown(),
// compared top row first as red, green, blue. The table-driven refusal tests use a fresh Record
// for each case, so a null pixel pointer belongs to that call alone. Only the last GIF test goes
// through files on disk.
std::vector<uint8_t> rgb_row(std::initializer_list<uint8_t> values) { return values; }

// ---------------------------------------------------------------- PCX

struct PcxShape {
  // The defaults describe a run-length coded 8-bit picture of one pixel, so a test names just the
  // fields it varies. Designated initializers must keep the order of these fields.
  unsigned bits = 8;
  unsigned planes = 1;
  unsigned width = 1;
  unsigned height = 1;
  unsigned bytes_per_line = 0;  // 0: the row's own length
  unsigned encoding = 1;
  unsigned version = 5;
  unsigned palette_info = 1;
};

// The fields add up to the fixed 128 bytes of a PCX header, so whatever a test appends next is
// read as pixel data. Changing a field's size means changing the closing fill too.
Bytes pcx_header(const PcxShape &s, std::span<const uint8_t> colour_table = {}) {
  Bytes b;
  // The length covers one plane of one row, rounded up to whole bytes: 2 pixels of 1 bit give (2 +
  // 7) / 8 = 1.
  const unsigned bpl = s.bytes_per_line ? s.bytes_per_line : (s.width * s.bits + 7) / 8;
  // PCX stores the last column and row, not the size, hence the minus 1. A width or height of 0
  // would wrap and be written as 65535.
  b.u8(10).u8(s.version).u8(s.encoding).u8(s.bits).le16(0).le16(0).le16(s.width - 1).le16(s.height - 1);
  b.le16(72).le16(72);
  std::vector<uint8_t> table(48, 0);
  // The copy has no bound of its own, so a caller may pass at most 48 bytes (16 triples). Entries
  // it leaves out stay black.
  std::copy(colour_table.begin(), colour_table.end(), table.begin());
  b.append(table).u8(0).u8(s.planes).le16(bpl).le16(s.palette_info).fill(58);
  return b;
}

// Appends the marker and 256 triples, 769 bytes in all, and must come last because the palette
// sits at the end of the file. Each component follows a different formula, so swapped channels or
// a shifted entry would show in the colours.
Bytes &pcx_trailer(Bytes &b, unsigned marker = 12) {
  b.u8(marker);
  for (unsigned i = 0; i < 256; ++i) b.u8(i).u8(255 - i).u8(i / 2);
  return b;
}

TEST(Pcx, RunsRepeatTheirByteAndMayCarryIntoTheNextLine) {
  // 0xC3 0x07: three pixels of index 7; then a run of 4 that fills the rest
  // of line 1 and carries into line 2, and a run passing the picture's end.
  Bytes b = pcx_header({.width = 4, .height = 2});
  b.u8(0xC3).u8(7).u8(0xC4).u8(9).u8(0xC5).u8(3);
  pcx_trailer(b);
  Record r;
  ASSERT_EQ(read_pcx_memory(b.data, r.get()), NoError);
  ASSERT_EQ(r->bits_per_pixel, 8);
  const uint8_t *top = r->pixels + r->scan_width;  // rows are stored bottom-up
  EXPECT_EQ(std::vector<uint8_t>(top, top + 4), (std::vector<uint8_t>{7, 7, 7, 9}));
  EXPECT_EQ(std::vector<uint8_t>(r->pixels, r->pixels + 4), (std::vector<uint8_t>{9, 9, 9, 3}));
  // Entry 7 of the trailing palette: red 7, green 248, blue 3.
  EXPECT_EQ(shown(r.image).pixels[0], 7);
  EXPECT_EQ(shown(r.image).pixels[1], 248);
  EXPECT_EQ(shown(r.image).pixels[2], 3);
}

TEST(Pcx, UncompressedPlanesAndLinePaddingFillOnlyTheRow) {
  // Three 8-bit planes of 3 pixels, each padded to 4 bytes per line.
  Bytes b = pcx_header({.planes = 3, .width = 3, .height = 1, .bytes_per_line = 4, .encoding = 0});
  // The 99 at the end of each plane line is padding. If it were taken for a pixel, the next plane
  // would start one byte early and 99 would turn up in the result.
  b.append(rgb_row({10, 11, 12, 99})).append(rgb_row({20, 21, 22, 99})).append(rgb_row({30, 31, 32, 99}));
  Record r;
  ASSERT_EQ(read_pcx_memory(b.data, r.get()), NoError);
  EXPECT_EQ(r->bits_per_pixel, 24);
  EXPECT_EQ(shown(r.image).pixels, (std::vector<uint8_t>{10, 20, 30, 11, 21, 31, 12, 22, 32}));
}

TEST(Pcx, TwoColourPicturesWithoutAPaletteAreBlackAndWhite) {
  // Entry 0 is red and entry 1 blue. The second pixel's red component therefore tells the cases
  // apart: 255 means white was used, 0 means the header's blue was.
  const std::vector<uint8_t> red_blue = {255, 0, 0, 0, 0, 255};
  // The header table counts only when palette information is 1 and the table is not all zero; the
  // first two cases each miss one of these conditions and expect white.
  for (const auto &[palette_info, table, second] :
       {std::tuple{0u, red_blue, uint8_t{255}}, std::tuple{1u, std::vector<uint8_t>(6, 0), uint8_t{255}},
        std::tuple{1u, red_blue, uint8_t{0}}}) {
    Bytes b = pcx_header({.bits = 1, .width = 2, .height = 1, .version = 2, .palette_info = palette_info}, table);
    b.u8(0x40);  // pixels 0, 1
    Record r;
    ASSERT_EQ(read_pcx_memory(b.data, r.get()), NoError);
    EXPECT_EQ(r->bits_per_pixel, 1);
    const Rgb rgb = shown(r.image);
    EXPECT_EQ(rgb.pixels[3], second) << "red of the second pixel, palette information " << palette_info;
  }
}

TEST(Pcx, SixteenColoursInFourPlanesUseTheHeaderTable) {
  std::vector<uint8_t> table(48);
  // Entry n starts at byte 3n, so its red is 15n: index 13 gives 195, 200, 205 and index 2 gives
  // 30, 35, 40.
  for (unsigned i = 0; i < 48; ++i) table[i] = static_cast<uint8_t>(i * 5);
  // Pixel 0: bits from planes 0..3 = 1, 0, 1, 1 -> index 13; pixel 1: index 2.
  Bytes b = pcx_header({.bits = 1, .planes = 4, .width = 2, .height = 1, .version = 2}, table);
  // One byte per plane, lowest plane first. All four are below 0xC0, so they stand for themselves
  // although the file is marked as run-length coded.
  b.u8(0x80).u8(0x40).u8(0x80).u8(0x80);
  Record r;
  ASSERT_EQ(read_pcx_memory(b.data, r.get()), NoError);
  EXPECT_EQ(shown(r.image).pixels, (std::vector<uint8_t>{195, 200, 205, 30, 35, 40}));
}

TEST(Pcx, RefusesWhatDoesNotFit) {
  Bytes bad_trailer = pcx_header({.width = 2, .height = 1});
  bad_trailer.u8(1).u8(2);
  pcx_trailer(bad_trailer, 11);
  // Nine 8-bit pixels need 9 bytes, but the header claims 8 per line. The 16 bytes that follow are
  // more than the row needs, so it is the line length that is refused.
  Bytes short_lines = pcx_header({.width = 9, .height = 1, .bytes_per_line = 8});
  short_lines.fill(16);
  Bytes reversed = pcx_header({.width = 1, .height = 1});
  reversed.data[4] = 5;  // xmin 5 > xmax 0
  // Only a header follows this size, so the expected InvalidSize has to come from the dimensions
  // rather than from the lack of pixel data.
  Bytes huge = pcx_header({.width = 65535, .height = 65535});
  Bytes not_pcx = pcx_header({});
  not_pcx.data[0] = 11;
  Bytes depth_16 = pcx_header({.bits = 16});
  for (const auto &[b, code] : {std::pair{bad_trailer, UnsupportedOption}, std::pair{short_lines, CorruptFile},
                                std::pair{reversed, InvalidSize}, std::pair{huge, InvalidSize},
                                std::pair{not_pcx, UnsupportedOption}, std::pair{depth_16, UnsupportedOption}}) {
    Record r;
    EXPECT_EQ(read_pcx_memory(b.data, r.get()), code);
    EXPECT_EQ(get_last_error(), code);
    EXPECT_EQ(r->pixels, nullptr);
  }
}

// ---------------------------------------------------------------- PSD

Bytes psd_header(unsigned channels, uint32_t width, uint32_t height, unsigned mode, unsigned version = 1) {
  Bytes b;
  // Height is written before width, the reverse of the parameter order. The header comes to 26
  // bytes, and the first section length must follow directly.
  b.text("8BPS").be16(version).fill(6).be16(channels).be32(height).be32(width).be16(8).be16(mode);
  return b;
}

TEST(Psd, IndexedColourTableGivesPlanesOfRedGreenBlue) {
  Bytes b = psd_header(1, 2, 1, 2);
  // The table is 256 reds, then 256 greens, then 256 blues, 768 bytes in all. Read as triples
  // instead, entry 1 would come out black rather than green 77.
  b.be32(768).u8(255).fill(255).u8(0).u8(77).fill(254).fill(256);  // entry 0 red, entry 1 green 77
  b.be32(0).be32(0).be16(0).u8(0).u8(1);
  Record r;
  ASSERT_EQ(read_psd_memory(b.data, r.get()), NoError);
  EXPECT_EQ(shown(r.image).pixels, (std::vector<uint8_t>{255, 0, 0, 0, 77, 0}));
}

TEST(Psd, RunLengthRgbFillsEveryRowTopFirst) {
  // 3 x 2 RGB: every channel row is one run (n = -2: 3 bytes) or literals.
  Bytes b = psd_header(3, 3, 2, 3);
  // Three empty sections (colour data, resources, layers) come before the compression word, where
  // 1 selects run lengths.
  b.be32(0).be32(0).be32(0).be16(1);
  // The byte counts of all rows come before any row data, ordered by channel and then by row.
  // Count 1 is red's bottom row, the only literal one: a length byte plus 3 values makes 4.
  for (int i = 0; i < 6; ++i) b.be16(i == 1 ? 4 : 2);
  b.u8(0xFE).u8(10).u8(2).u8(1).u8(2).u8(3);   // red: top row 10 10 10, bottom 1 2 3
  b.u8(0xFE).u8(20).u8(0xFE).u8(21);           // green
  b.u8(0xFE).u8(30).u8(0xFE).u8(31);           // blue
  Record r;
  ASSERT_EQ(read_psd_memory(b.data, r.get()), NoError);
  EXPECT_EQ(shown(r.image).pixels,
            (std::vector<uint8_t>{10, 20, 30, 10, 20, 30, 10, 20, 30, 1, 21, 31, 2, 21, 31, 3, 21, 31}));
}

TEST(Psd, FourRgbChannelsKeepTheirAlpha) {
  Bytes b = psd_header(4, 1, 1, 3);
  b.be32(0).be32(0).be32(0).be16(0).u8(1).u8(2).u8(3).u8(4);
  Record r;
  ASSERT_EQ(read_psd_memory(b.data, r.get()), NoError);
  ASSERT_EQ(r->bits_per_pixel, 32);
  // The file holds red, green, blue, alpha as 1, 2, 3, 4, while the record stores blue first, with
  // alpha last.
  EXPECT_EQ(std::vector<uint8_t>(r->pixels, r->pixels + 4), (std::vector<uint8_t>{3, 2, 1, 4}));
}

TEST(Psd, RefusesWhatDoesNotFit) {
  // Builds a 3-pixel, one-row gray picture whose row count and row bytes are chosen separately, so
  // a case can break the match between the count, the packed bytes and the row length.
  auto rle_gray = [](std::vector<uint8_t> row, unsigned count) {
    Bytes b = psd_header(1, 3, 1, 1);
    b.be32(0).be32(0).be32(0).be16(1).be16(count).append(row);
    return b;
  };
  Bytes cmyk = psd_header(4, 1, 1, 4);
  Bytes zip = psd_header(3, 1, 1, 3);
  zip.be32(0).be32(0).be32(0).be16(2);
  const std::pair<Bytes, int> cases[] = {
      {psd_header(3, 1, 1, 3, 2), CorruptFile},         // version 2
      {cmyk, UnsupportedOption},
      {psd_header(5, 1, 1, 3), UnsupportedOption},     // five channels
      {psd_header(3, 300000, 300000, 3), InvalidSize},
      {psd_header(3, 0, 5, 3), InvalidSize},
      {zip, UnsupportedOption},
      {rle_gray({0xFC, 1}, 2), CorruptFile},            // a run of 5 in a row of 3
      {rle_gray({0x03, 1, 2, 3, 4}, 5), CorruptFile},   // 4 literals in a row of 3
      {rle_gray({0xFE, 1, 0x00, 5}, 4), CorruptFile},   // the count holds more than the row
      {rle_gray({0xFF, 1}, 2), CorruptFile},            // the row comes out short
  };
  // A negative length byte n means 1 - n copies: 0xFC is -4 and gives 5 copies, while 0xFF is -1
  // and gives just 2 for a row of 3. Each refusal must also leave the record without pixels.
  for (const auto &[b, code] : cases) {
    Record r;
    EXPECT_EQ(read_psd_memory(b.data, r.get()), code);
    EXPECT_EQ(r->pixels, nullptr);
  }
}

// ---------------------------------------------------------------- IFF

Bytes iff_chunk(const char *id, const std::vector<uint8_t> &data) {
  Bytes b;
  b.text(id).be32(static_cast<uint32_t>(data.size())).append(data);
  // Chunks start on even offsets. The pad byte is not counted in the length field, so data of 5
  // bytes takes 8 + 5 + 1 = 14 bytes.
  if (data.size() % 2) b.u8(0);
  return b;
}

// Returns only the 20 bytes of chunk data; iff_chunk adds the name and length.
std::vector<uint8_t> bmhd(unsigned width, unsigned height, unsigned planes, unsigned compression,
                          unsigned masking = 0, unsigned transparent = 0) {
  Bytes b;
  b.be16(width).be16(height).be16(0).be16(0).u8(planes).u8(masking).u8(compression).u8(0);
  b.be16(transparent).u8(1).u8(1).be16(width).be16(height);
  return b.data;
}

std::vector<uint8_t> grey_cmap(unsigned entries) {
  std::vector<uint8_t> cmap;
  for (unsigned i = 0; i < entries; ++i) cmap.insert(cmap.end(), 3, static_cast<uint8_t>(i * 4));
  return cmap;
}

Bytes iff_form(const char *type, std::initializer_list<Bytes> chunks) {
  Bytes inner;
  inner.text(type);
  for (const Bytes &c : chunks) inner.append(c.data);
  Bytes b;
  // The FORM length counts the 4-byte type and the chunks with their padding, but not the 8 bytes
  // of FORM and the length itself.
  b.text("FORM").be32(static_cast<uint32_t>(inner.size())).append(inner.data);
  return b;
}

TEST(Iff, InterleavedPlanesMakeIndicesAndMaskingTwoMakesTransparency) {
  // 5 planes, 3 pixels: pixel 0 index 0, pixel 1 index 31, pixel 2 index 5.
  std::vector<uint8_t> body;
  for (unsigned p = 0; p < 5; ++p) {
    // The bit 0x80 stays clear in every plane, so pixel 0 is 0. The bit 0x40 is set in all five,
    // giving 31 for pixel 1. The bit 0x20 takes bit p of 5, so it is set in planes 0 and 2 and
    // gives pixel 2 the index 5.
    const uint8_t bits = static_cast<uint8_t>(0x40 | ((5u >> p) & 1u) << 5);
    // The second byte is padding: each plane row is rounded up to a 16-bit word, even for 3
    // pixels.
    body.insert(body.end(), {bits, 0});
  }
  const Bytes file =
      iff_form("ILBM", {iff_chunk("BMHD", bmhd(3, 1, 5, 0, 2, 0)), iff_chunk("CMAP", grey_cmap(32)),
                        iff_chunk("BODY", body)});
  Record r;
  ASSERT_EQ(read_iff_memory(file.data, r.get()), NoError);
  EXPECT_EQ(r->palette_count, 32);
  EXPECT_EQ(r->transparency_index, 0);
  EXPECT_EQ(std::vector<uint8_t>(r->pixels, r->pixels + 3), (std::vector<uint8_t>{0, 31, 5}));
  Record converted;
  // Converting an image with a transparent index yields 4 bytes per pixel, so bytes 3 and 7 are
  // the alpha of pixels 0 and 1.
  ASSERT_EQ(convert_to_rgb(converted.get(), &r.image), NoError);
  EXPECT_EQ(converted->bits_per_pixel, 32);
  EXPECT_EQ(converted->pixels[3], 0);    // index 0: transparent
  EXPECT_EQ(converted->pixels[7], 255);  // index 31: opaque
}

TEST(Iff, ByteRunRepeatsAreCutAtThePlaneRowAndExtraHalfbriteHalvesTheColours) {
  // One 16-pixel row of 6 planes; each plane row (2 bytes) is one repeat of
  // 3 bytes, cut to 2. Pixel bits: planes 3 and 5 set -> index 40 = 8 + 32.
  std::vector<uint8_t> body;
  for (unsigned p = 0; p < 6; ++p) body.insert(body.end(), {0xFE, static_cast<uint8_t>(p == 3 || p == 5 ? 0xFF : 0)});
  const Bytes file = iff_form("ILBM", {iff_chunk("BMHD", bmhd(16, 1, 6, 1)), iff_chunk("CAMG", {0, 0, 0, 0x80}),
                                       iff_chunk("CMAP", grey_cmap(32)), iff_chunk("BODY", body)});
  Record r;
  ASSERT_EQ(read_iff_memory(file.data, r.get()), NoError);
  // The file lists 32 colours; the other 32 are derived, entry 32 + n being entry n at half
  // brightness. Index 40 thus shows entry 8, whose gray 8 * 4 = 32 becomes 16.
  EXPECT_EQ(r->palette_count, 64);
  EXPECT_EQ(r->pixels[15], 40);
  EXPECT_EQ(shown(r.image).pixels[0], 16);  // entry 8 (gray 32) at half brightness
}

TEST(Iff, IndicesPastTheColourMapShowBlack) {
  // Two planes, a 2-entry CMAP: pixel 0 has index 1, pixel 1 index 3.
  const Bytes file = iff_form("ILBM", {iff_chunk("BMHD", bmhd(2, 1, 2, 0)), iff_chunk("CMAP", {9, 9, 9, 200, 100, 50}),
                                       iff_chunk("BODY", {0xC0, 0, 0x40, 0})});
  Record r;
  ASSERT_EQ(read_iff_memory(file.data, r.get()), NoError);
  EXPECT_EQ(shown(r.image).pixels, (std::vector<uint8_t>{200, 100, 50, 0, 0, 0}));
}

TEST(Iff, RefusesWhatDoesNotFit) {
  // One plane of 8 pixels still takes 2 bytes per row. That makes a literal of 3 bytes too long,
  // and a literal of 2 complete with any further byte left over.
  const auto header = iff_chunk("BMHD", bmhd(8, 1, 1, 1));
  const auto cmap = iff_chunk("CMAP", grey_cmap(2));
  const std::pair<Bytes, int> cases[] = {
      {iff_form("ILBM", {header, iff_chunk("BODY", {0, 0xFF}), cmap}), CorruptFile},  // BODY before CMAP
      {iff_form("ILBM", {cmap, iff_chunk("BODY", {0, 0xFF})}), CorruptFile},          // no BMHD
      {iff_form("ILBM", {header, cmap}), CorruptFile},                                // no BODY
      {iff_form("ILBM", {header, cmap, iff_chunk("BODY", {2, 1, 2, 3})}), CorruptFile},      // literal passes the row
      {iff_form("ILBM", {header, cmap, iff_chunk("BODY", {1, 1, 2, 0})}), CorruptFile},      // bytes left over
      {iff_form("ILBM", {header, cmap, iff_chunk("BODY", {0})}), CorruptFile},               // body cut short
      {iff_form("ILBM", {iff_chunk("BMHD", bmhd(8, 1, 9, 1)), cmap}), UnsupportedOption},    // 9 planes
      {iff_form("ILBM", {iff_chunk("BMHD", bmhd(8, 1, 4, 2)), cmap}), UnsupportedOption},    // compression 2
      {iff_form("ILBM", {iff_chunk("BMHD", bmhd(0, 1, 4, 1))}), InvalidSize},
      {iff_form("ILBM", {header, iff_chunk("CAMG", {0, 0, 8, 0})}), UnsupportedOption},     // hold-and-modify
      {iff_form("RGBN", {header}), CorruptFile},
  };
  for (const auto &[b, code] : cases) {
    Record r;
    EXPECT_EQ(read_iff_memory(b.data, r.get()), code);
    EXPECT_EQ(r->pixels, nullptr);
  }
}

// ---------------------------------------------------------------- Animator

Bytes flic(unsigned magic, unsigned width, unsigned height, std::initializer_list<Bytes> sub_chunks) {
  Bytes frame_data;
  for (const Bytes &c : sub_chunks) frame_data.append(c.data);
  Bytes b;
  // The Animator header is 128 bytes, of which the fields written here take 14. The total size at
  // the front stays 0, so these tests do not depend on it.
  b.le32(0).le16(magic).le16(1).le16(width).le16(height).le16(8).fill(128 - 14);
  // The frame's size includes its own 16-byte header, just as sub_chunk counts its 6 header bytes.
  b.le32(static_cast<uint32_t>(16 + frame_data.size())).le16(0xF1FA).le16(static_cast<unsigned>(sub_chunks.size()));
  b.fill(8).append(frame_data.data);
  return b;
}

Bytes sub_chunk(unsigned type, const Bytes &data) {
  Bytes b;
  b.le32(static_cast<uint32_t>(6 + data.size())).le16(type).append(data.data);
  return b;
}

TEST(Animator, ColourPacketsPastTheLastEntryAndRunsPastTheRowAreCut) {
  Bytes colours;  // skip 250 entries, then 10 triples: entries 250-255 set, the rest dropped
  colours.le16(1).u8(250).u8(10);
  for (unsigned i = 0; i < 10; ++i) colours.u8(200 + i).u8(1).u8(2);
  Bytes runs;  // a 4-pixel row: a run of 3, then a literal of 3 of which 1 fits
  // Here a positive count repeats and a negative one copies, the opposite of PSD and IFF: 3
  // repeats 250, and 0xFD (-3) copies 255, 1, 1, of which only the 255 fits.
  runs.u8(2).u8(3).u8(250).u8(0xFD).u8(255).u8(1).u8(1);
  Record r;
  ASSERT_EQ(read_flic_memory(flic(0xAF12, 4, 1, {sub_chunk(4, colours), sub_chunk(15, runs)}).data, r.get()),
            NoError);
  EXPECT_EQ(std::vector<uint8_t>(r->pixels, r->pixels + 4), (std::vector<uint8_t>{250, 250, 250, 255}));
  EXPECT_EQ(shown(r.image).pixels, (std::vector<uint8_t>{200, 1, 2, 200, 1, 2, 200, 1, 2, 205, 1, 2}));
}

TEST(Animator, ChoosesTheReaderByMagicAndRefusesWhatDoesNotFit) {
  Bytes copy_short;
  copy_short.fill(3, 1);
  Bytes cel;
  // The cel header takes 32 bytes, followed by 768 palette bytes and the two pixels. The
  // compression byte is at offset 11, which the next case sets to 1.
  cel.le16(0x9119).le16(2).le16(1).le16(0).le16(0).u8(8).u8(0).le32(2).fill(16).fill(768, 63).u8(0).u8(1);
  Bytes cel_compressed = cel;
  cel_compressed.data[11] = 1;
  Bytes unknown;
  unknown.fill(16, 0x11);
  const std::pair<Bytes, int> cases[] = {
      {cel, NoError},
      {cel_compressed, UnsupportedOption},
      {flic(0xAF11, 2, 2, {sub_chunk(13, {})}), NoError},
      {flic(0xAF13, 2, 2, {sub_chunk(13, {})}), UnsupportedOption},
      {flic(0xAF11, 2, 2, {sub_chunk(16, copy_short)}), CorruptFile},  // copy of 3 bytes for 4 pixels
      {flic(0xAF11, 2, 2, {sub_chunk(99, {})}), UnsupportedOption},
      {flic(0xAF11, 0, 2, {}), InvalidSize},
      {unknown, UnsupportedOption},
  };
  // Every case goes through the cel entry point, including the FLI and FLC files, so the choice by
  // magic number is tested along with the refusals.
  for (const auto &[b, code] : cases) {
    Record r;
    EXPECT_EQ(read_cel_memory(b.data, r.get()), code);
  }
}

// ---------------------------------------------------------------- GIF

// A GIF whose LZW data hold every index as a 9-bit literal code (a clear
// code every 250 codes keeps the code width at 9).
struct GifImage {
  unsigned left = 0, top = 0, width = 1, height = 1;
  bool interlaced = false;
  std::vector<uint8_t> indices;
};

Bytes gif(unsigned width, unsigned height, unsigned background, unsigned map_entries, std::vector<GifImage> images,
          int transparent = -1) {
  // Finds the smallest power of two that holds the entries, at least 2 because a GIF map cannot be
  // smaller. For 16 entries the result is 4, and the header stores it less 1.
  auto map_bits = [](unsigned entries) {
    unsigned bits = 1;
    while ((1u << bits) < entries) ++bits;
    return bits;
  };
  Bytes b;
  b.text("GIF89a").le16(width).le16(height).u8(0xF0 | (map_bits(map_entries) - 1)).u8(background).u8(0);
  for (unsigned i = 0; i < (1u << map_bits(map_entries)); ++i) b.u8(i).u8(i / 2).u8(255 - i);
  // The extension is written once, ahead of the images. A negative argument leaves it out, so
  // index 0 can still be made transparent.
  if (transparent >= 0) b.u8(0x21).u8(0xF9).u8(4).u8(1).le16(0).u8(transparent).u8(0);
  for (const GifImage &image : images) {
    b.u8(0x2C).le16(image.left).le16(image.top).le16(image.width).le16(image.height).u8(image.interlaced ? 0x40 : 0);
    std::vector<unsigned> codes;
    for (size_t i = 0; i < image.indices.size(); ++i) {
      // A decoder adds a table entry for each code after the first, starting at 258. After 250
      // indices it has reached 258 + 249 = 507, still below 512, where codes would grow to 10
      // bits.
      if (i % 250 == 0) codes.push_back(256);
      codes.push_back(image.indices[i]);
    }
    codes.push_back(257);
    std::vector<uint8_t> packed;
    uint32_t bits = 0;
    unsigned count = 0;
    for (unsigned code : codes) {
      bits |= code << count;
      // Codes are packed lowest bit first. At most 7 bits wait between codes, so the buffer never
      // holds more than 16. A leading 256 gives the byte 0x00 and leaves a single 1 bit for the
      // next code.
      for (count += 9; count >= 8; count -= 8, bits >>= 8) packed.push_back(static_cast<uint8_t>(bits));
    }
    if (count) packed.push_back(static_cast<uint8_t>(bits));
    b.u8(8);
    // Each block carries a one-byte length, so the data are split at 255 bytes; a block of length
    // 0 ends them.
    for (size_t at = 0; at < packed.size(); at += 255) {
      const size_t n = std::min<size_t>(255, packed.size() - at);
      b.u8(static_cast<unsigned>(n)).append(std::span(packed).subspan(at, n));
    }
    b.u8(0);
  }
  b.u8(0x3B);
  return b;
}

TEST(Gif, SmallPalettesArePackedToFourOrOneBits) {
  for (const auto &[entries, bits] : {std::pair{2u, 1}, std::pair{16u, 4}, std::pair{256u, 8}}) {
    Record r;
    // Nine pixels make the row spill into a second byte at 1 bit and end on half a byte at 4 bits.
    ASSERT_EQ(read_gif_memory(gif(9, 1, 0, entries, {{.width = 9, .indices = {0, 1, 1, 0, 1, 0, 0, 1, 1}}}).data,
                              r.get()),
              NoError);
    EXPECT_EQ(r->bits_per_pixel, bits);
    EXPECT_EQ(r->palette_count, entries);
    EXPECT_EQ(shown(r.image).pixels[3], 1);  // red of entry 1
  }
}

TEST(Gif, InterlacedRowsLandOnTheirPassRows) {
  GifImage image{.width = 1, .height = 8, .interlaced = true, .indices = {}};
  for (uint8_t k = 0; k < 8; ++k) image.indices.push_back(k);  // raster row k holds index k
  Record r;
  ASSERT_EQ(read_gif_memory(gif(1, 8, 0, 256, {image}).data, r.get()), NoError);
  std::vector<uint8_t> canvas_rows;
  // Canvas row y is stored at 7 - y because the record is bottom-up. Raster row 1 lands on canvas
  // row 4, which is why the expected list holds 1 at position 4.
  for (unsigned y = 0; y < 8; ++y) canvas_rows.push_back(r->pixels[(7 - y) * r->scan_width]);
  // Raster rows 0-7 go to canvas rows 0, 4, 2, 6, 1, 3, 5, 7.
  EXPECT_EQ(canvas_rows, (std::vector<uint8_t>{0, 4, 2, 5, 1, 6, 3, 7}));
}

TEST(Gif, TransparentIndexReachesTheRecord) {
  Record r;
  ASSERT_EQ(read_gif_memory(gif(2, 1, 0, 256, {{.width = 2, .indices = {200, 3}}}, 200).data, r.get()), NoError);
  EXPECT_EQ(r->transparency_index, 200);
  Record converted;
  ASSERT_EQ(convert_to_rgb(converted.get(), &r.image), NoError);
  EXPECT_EQ(converted->bits_per_pixel, 32);
  EXPECT_EQ(converted->pixels[3], 0);
  EXPECT_EQ(converted->pixels[7], 255);
}

TEST(Gif, IndicesAndBackgroundPastThePaletteShowBlack) {
  // A 4-entry map; the image uses index 9 and leaves background 7 around it.
  Record r;
  ASSERT_EQ(read_gif_memory(gif(3, 1, 7, 4, {{.width = 2, .indices = {1, 9}}}).data, r.get()), NoError);
  // Entry 1 is 1, 0, 254 by the builder's formula. The second pixel has index 9 and the third is
  // uncovered background 7, both past the 4 entries.
  EXPECT_EQ(shown(r.image).pixels, (std::vector<uint8_t>{1, 0, 254, 0, 0, 0, 0, 0, 0}));
}

TEST(Gif, RefusesFilesWithoutAnImageOrNotGif) {
  Record r;
  EXPECT_EQ(read_gif_memory(gif(4, 4, 0, 2, {}).data, r.get()), InvalidFormat);
  EXPECT_EQ(read_gif_memory(gif(0, 4, 0, 2, {{}}).data, r.get()), InvalidSize);
  EXPECT_EQ(read_gif_memory(gif(65535, 65535, 0, 2, {{}}).data, r.get()), InvalidSize);
  const std::string text = testing::TempDir() + "not_a_picture.gif";
  std::FILE *f = std::fopen(text.c_str(), "w");
  std::fputs("just some text, not a picture\n", f);
  // Closing the file flushes the text to disk, so it must happen before read_gif opens the path.
  std::fclose(f);
  EXPECT_EQ(read_gif(text.c_str(), r.get()), OpenFailed);
  std::remove(text.c_str());
  EXPECT_EQ(read_gif((testing::TempDir() + "missing.gif").c_str(), r.get()), OpenFailed);
  // The path names a real fixture, so the missing record is the only reason left to refuse the
  // call.
  EXPECT_EQ(read_gif(fixture_path("gif_pillow_16.gif").c_str(), nullptr), InvalidImagePointer);
}

}  // namespace
}  // namespace reader_tests
