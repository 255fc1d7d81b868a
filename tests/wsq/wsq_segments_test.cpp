/*
 * Checks the reading and writing of WSQ segments and entropy-coded bits byte by byte, comparing
 * writer output with literal bytes and failures with exact status codes. Table and frame tests
 * write into a bounded ByteSink, then read the same bytes back through a ByteCursor. The writers
 * emit the two-byte marker themselves, while the segment readers start at the length field, so the
 * round trips set the cursor two bytes in. Huffman, comment and skip tests build their input by
 * hand, without a marker, so that lengths and ids can be wrong.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_segments.h"

namespace whorlkit::wsq {
namespace {

std::vector<unsigned char> written(auto write) {
  std::vector<unsigned char> buffer(1024);
  ByteSink sink{buffer.data(), static_cast<int>(buffer.size()), 0};
  EXPECT_EQ(write(sink), 0);
  buffer.resize(static_cast<std::size_t>(sink.length));
  return buffer;
}

TEST(WsqSegments, TransformTableIsTheFixedSixtyBytesAndReadsBackAsSynthesisFilters) {
  // Marker, then length 0x003a = 58, which counts itself but not the marker, then the sizes 9 and
  // 7. Each coefficient takes six bytes: sign, scale, 32-bit number. Only the centre and one side
  // are stored, 5 + 4 = 9 coefficients, so 2 + 2 + 2 + 54 = 60 bytes. The first, 0x32d325cd at
  // scale 9, is 852698573 / 10^9, about 0.852699.
  const std::vector<unsigned char> expected = {
      0xff, 0xa4, 0x00, 0x3a, 0x09, 0x07, 0x00, 0x09, 0x32, 0xd3, 0x25, 0xcd, 0x00, 0x0a, 0xe0,
      0xf3, 0x19, 0x9a, 0x01, 0x0a, 0x41, 0xef, 0xf1, 0x9a, 0x01, 0x0b, 0x8e, 0x27, 0x64, 0xcd,
      0x00, 0x0b, 0xe1, 0x79, 0xa3, 0x33, 0x00, 0x09, 0x2e, 0xff, 0x56, 0x00, 0x01, 0x0a, 0xf9,
      0x33, 0xd3, 0x33, 0x01, 0x0b, 0xf2, 0x87, 0x21, 0x9a, 0x00, 0x0a, 0x26, 0x77, 0xda, 0x33};
  const auto bytes = written([](ByteSink &s) { return putc_transform_table(kAnalysisLowpass, kAnalysisHighpass, s); });
  ASSERT_EQ(bytes, expected);

  ByteCursor cursor{bytes.data() + 2, bytes.data() + bytes.size()};
  TransformTable dtt;
  ASSERT_EQ(getc_transform_table(dtt, cursor), 0);
  EXPECT_EQ(cursor.pos, bytes.data() + bytes.size());
  ASSERT_EQ(dtt.hisize(), 9);
  ASSERT_EQ(dtt.losize(), 7);
  // The reader has to rebuild the side that was not stored, so both filters must come back
  // symmetric about their centres, hifilt[4] and lofilt[3].
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dtt.hifilt[i], dtt.hifilt[8 - i]);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(dtt.lofilt[i], dtt.lofilt[6 - i]);
  EXPECT_NEAR(dtt.lofilt[3], 0.788486, 1e-6);
  EXPECT_NEAR(dtt.hifilt[4], 0.852699, 1e-6);
  EXPECT_TRUE(dtt.lodef && dtt.hidef);
}

TEST(WsqSegments, ScaledValuesWithSixteenBitNumbers) {
  struct Case {
    float value;
    int scale;
    int number;
  };
  // The scale is the largest power of ten that keeps the number within 16 bits: 127.5 gives 12750
  // at scale 2, because 127500 would exceed 65535. Zero and negative values both become number 0
  // at scale 0.
  for (const Case c : {Case{127.5f, 2, 12750}, Case{1.0f, 4, 10000}, Case{0.44f, 5, 44000}, Case{7.0f, 3, 7000},
                       Case{0.0f, 0, 0}, Case{-3.0f, 0, 0}}) {
    // Starting at 99 shows that both outputs are set even when the result is zero.
    unsigned char scale = 99;
    std::uint16_t number = 99;
    scale_value_16(c.value, scale, number);
    EXPECT_EQ(scale, c.scale) << c.value;
    EXPECT_EQ(number, c.number) << c.value;
  }
  EXPECT_FLOAT_EQ(read_scaled_value(2, 12750), 127.5f);
}

TEST(WsqSegments, FrameHeaderCarriesShiftAndScaleAsScaledValues) {
  FrameHeader frame;
  frame.white = 255;
  frame.width = 500;
  frame.height = 400;
  frame.m_shift = 127.5f;
  frame.r_scale = 1.0f;
  frame.wsq_encoder = 2;
  frame.software = 0x1234;
  const auto bytes = written([&](ByteSink &s) { return putc_sof_segment(frame, s); });
  // Length 0x0011 = 17 leaves out the marker. Black and white follow, then height 400 (0x0190)
  // before width 500 (0x01f4). The shift 127.5 is scale 2 with 0x31ce = 12750, and the scale 1.0
  // is scale 4 with 0x2710 = 10000.
  const std::vector<unsigned char> expected = {0xff, 0xa2, 0x00, 0x11, 0x00, 0xff, 0x01, 0x90, 0x01, 0xf4,
                                               0x02, 0x31, 0xce, 0x04, 0x27, 0x10, 0x02, 0x12, 0x34};
  ASSERT_EQ(bytes, expected);
  ByteCursor cursor{bytes.data() + 2, bytes.data() + bytes.size()};
  FrameHeader read;
  ASSERT_EQ(getc_sof_segment(read, cursor), 0);
  EXPECT_EQ(read.width, 500);
  EXPECT_EQ(read.height, 400);
  EXPECT_EQ(read.m_shift, 127.5f);
  EXPECT_EQ(read.r_scale, 1.0f);
  EXPECT_EQ(read.software, 0x1234);
}

TEST(WsqSegments, QuantizationTableWritesZerosForUnusedSubbands) {
  QuantizationTable dqt;
  dqt.q[0] = 1.5f;
  dqt.z[0] = 1.8f;
  dqt.q[61] = 9.0f;  // subbands 60-63 are never written
  const auto bytes = written([&](ByteSink &s) { return putc_quantization_table(dqt, s); });
  // The size does not depend on how many subbands are used: 2 for the marker, 2 for the length, 3
  // for the bin centre and 64 pairs of two 3-byte scaled values, 7 + 384 = 391. The length field
  // holds 389, or 0x0185.
  ASSERT_EQ(bytes.size(), 391u);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 7),
            (std::vector<unsigned char>{0xff, 0xa5, 0x01, 0x85, 0x02, 0x00, 0x2c}));
  ByteCursor cursor{bytes.data() + 2, bytes.data() + bytes.size()};
  QuantizationTable read;
  ASSERT_EQ(getc_dqt_segment(read, cursor), 0);
  EXPECT_FLOAT_EQ(read.bin_center, 0.44f);
  EXPECT_FLOAT_EQ(read.q[0], 1.5f);
  EXPECT_FLOAT_EQ(read.z[0], 1.8f);
  EXPECT_EQ(read.q[61], 0.0f);

  // 70000 does not fit in 16 bits even at scale 0, so the writer must refuse it. The 512-byte
  // buffer is large enough for the table, which rules out a capacity error.
  dqt.q[5] = 70000.0f;
  std::vector<unsigned char> buffer(512);
  ByteSink sink{buffer.data(), 512, 0};
  EXPECT_EQ(putc_quantization_table(dqt, sink), -86);
}

// Builds a Huffman table segment without its marker: two length bytes, the table id, 16 counts and
// the values. Value bytes wrap after 255, so 257 values end with a 0.
std::vector<unsigned char> dht_segment(int values) {
  std::vector<unsigned char> s = {0, 0, 0};  // length, then table id 0
  std::array<int, 16> counts{};
  // Fills the counts from the longest code length down, since one count byte holds at most 255.
  // For 257 values, counts[15] is 255 and counts[14] is 2.
  for (int remaining = values, i = 15; remaining > 0; --i) {
    counts[static_cast<std::size_t>(i)] = std::min(remaining, 255);
    remaining -= counts[static_cast<std::size_t>(i)];
  }
  for (int c : counts) s.push_back(static_cast<unsigned char>(c));
  for (int v = 0; v < values; ++v) s.push_back(static_cast<unsigned char>(v));
  const int length = static_cast<int>(s.size());
  s[0] = static_cast<unsigned char>(length >> 8);
  s[1] = static_cast<unsigned char>(length);
  return s;
}

TEST(WsqSegments, HuffmanTableSegments) {
  // The tables outlive each read, so slot 0 stays defined after the first successful one.
  std::array<HuffmanTable, kMaxHuffmanTables> tables{};
  auto read = [&](const std::vector<unsigned char> &bytes) {
    ByteCursor cursor{bytes.data(), bytes.data() + bytes.size()};
    return getc_huffman_table(tables, cursor);
  };
  EXPECT_EQ(read(dht_segment(257)), 0);
  EXPECT_TRUE(tables[0].defined);
  EXPECT_EQ(read(dht_segment(258)), -4);

  // A second table in one segment may not name a slot already defined.
  auto two = dht_segment(3);
  auto second = dht_segment(3);
  // Drops the second segment's length bytes so that its table continues the first segment. The
  // sizes are 22 + 20 = 42, which fits in the low length byte, so the high one stays 0.
  two.insert(two.end(), second.begin() + 2, second.end());
  two[1] = static_cast<unsigned char>(two.size());
  EXPECT_EQ(read(two), -2);

  auto bad_id = dht_segment(3);
  bad_id[2] = 8;
  EXPECT_LT(read(bad_id), 0);
  auto short_length = dht_segment(3);
  // The segment really has 22 bytes; a length of 10 ends inside the 16 counts.
  short_length[1] = 10;
  EXPECT_LT(read(short_length), 0);
}

TEST(WsqSegments, CommentsAndSkippedSegments) {
  // A length of 2 covers just the length field itself, the smallest valid value, and gives an
  // empty text rather than an error. A length of 1 below cannot even hold the field.
  const std::vector<unsigned char> empty = {0x00, 0x02};
  ByteCursor cursor{empty.data(), empty.data() + empty.size()};
  CText text;
  ASSERT_EQ(getc_comment(cursor, text), 0);
  EXPECT_STREQ(text.get(), "");

  const std::vector<unsigned char> too_short = {0x00, 0x01};
  cursor = {too_short.data(), too_short.data() + too_short.size()};
  EXPECT_LT(getc_comment(cursor, text), 0);

  // A skipped segment must end strictly before the end of the input.
  const std::vector<unsigned char> segment = {0x00, 0x04, 0xaa, 0xbb};
  cursor = {segment.data(), segment.data() + segment.size()};
  EXPECT_EQ(getc_skip_marker_segment(kDTT, cursor), -2);
  const std::vector<unsigned char> followed = {0x00, 0x04, 0xaa, 0xbb, 0xff};
  cursor = {followed.data(), followed.data() + followed.size()};
  EXPECT_EQ(getc_skip_marker_segment(kDTT, cursor), 0);
  EXPECT_EQ(*cursor.pos, 0xff);
}

TEST(WsqSegments, MarkerExpectations) {
  struct Case {
    std::uint16_t marker;
    MarkerExpectation expectation;
    int status;
  };
  // Each expectation has its own status for a marker it does not accept. Under Any, a first byte
  // other than 0xFF gives -91 and a code outside the known ones gives -92.
  const Case cases[] = {{0xFFA0, MarkerExpectation::SOI, 0},           {0xFFA1, MarkerExpectation::SOI, -88},
                        {0xFFA1, MarkerExpectation::TablesOrFrame, -89}, {0xFFA2, MarkerExpectation::TablesOrFrame, 0},
                        {0xFFA2, MarkerExpectation::TablesOrBlock, -90}, {0xFFA3, MarkerExpectation::TablesOrBlock, 0},
                        {0x12A0, MarkerExpectation::Any, -91},           {0xFFA9, MarkerExpectation::Any, -92},
                        {0xFFA7, MarkerExpectation::Any, 0}};
  for (const Case &c : cases) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(c.marker >> 8), static_cast<unsigned char>(c.marker)};
    ByteCursor cursor{bytes, bytes + 2};
    std::uint16_t marker = 0;
    EXPECT_EQ(getc_marker_wsq(cursor, c.expectation, marker), c.status) << std::hex << c.marker;
  }
  DecodeTables tables;
  // The cursor has no bytes at all, so -93 has to come from the marker alone: 0xFFA7 is a known
  // marker but introduces no table.
  ByteCursor none{nullptr, nullptr};
  EXPECT_EQ(getc_table_wsq(0xFFA7, tables, none), -93);
}

TEST(WsqSegments, BitsAreStuffedPaddedAndReadBack) {
  std::vector<unsigned char> buffer(16);
  ByteSink sink{buffer.data(), 16, 0};
  BitWriter writer{sink};
  ASSERT_EQ(emit_bits(writer, 0xFF, 8), 0);   // a whole 0xFF byte: stuffed
  ASSERT_EQ(emit_bits(writer, 0x5, 3), 0);    // 101 then padding 11111
  ASSERT_EQ(flush_bit_buffer(writer), 0);
  ASSERT_EQ(sink.length, 3);
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_EQ(buffer[2], 0xBF);

  // A block ending on a byte boundary gets no padding byte.
  ByteSink aligned{buffer.data(), 16, 0};
  BitWriter w2{aligned};
  ASSERT_EQ(emit_bits(w2, 0x12, 8), 0);
  ASSERT_EQ(flush_bit_buffer(w2), 0);
  EXPECT_EQ(aligned.length, 1);

  const std::vector<unsigned char> stream = {0xFF, 0x00, 0xBF, 0xFF, 0xA3};
  ByteCursor cursor{stream.data(), stream.data() + stream.size()};
  BitReader reader{cursor};
  std::uint16_t marker = 0;
  unsigned bits = 0;
  // The stuffed 0x00 after 0xFF must be dropped: the next three bits are 101 from 0xBF, and the
  // five after them are its padding.
  ASSERT_EQ(getc_nextbits_wsq(reader, 8, marker, bits), 0);
  EXPECT_EQ(bits, 0xFFu);
  ASSERT_EQ(getc_nextbits_wsq(reader, 3, marker, bits), 0);
  EXPECT_EQ(bits, 5u);
  ASSERT_EQ(getc_nextbits_wsq(reader, 5, marker, bits), 0);
  EXPECT_EQ(bits, 0x1Fu);
  // With the data used up, a request for a single bit that meets a marker succeeds and reports the
  // marker, which is how the end of a block is noticed.
  ASSERT_EQ(getc_nextbits_wsq(reader, 1, marker, bits), 0);
  EXPECT_EQ(marker, 0xFFA3);

  // A marker where more than one bit is wanted is an error.
  const std::vector<unsigned char> early = {0xFF, 0xA1};
  ByteCursor c2{early.data(), early.data() + early.size()};
  BitReader r2{c2};
  marker = 0;
  EXPECT_EQ(getc_nextbits_wsq(r2, 8, marker, bits), -41);
}

TEST(WsqSegments, WritersNeverPassTheirCapacity) {
  std::vector<unsigned char> buffer(3);
  ByteSink sink{buffer.data(), 3, 0};
  EXPECT_EQ(putc_u16(sink, 1), 0);
  // Two of three bytes are used, so the 16-bit value is refused whole. Had half of it been
  // written, the single byte that follows would no longer fit.
  EXPECT_EQ(putc_u16(sink, 2), -33);
  EXPECT_EQ(putc_byte(sink, 3), 0);
  EXPECT_EQ(putc_byte(sink, 4), -32);
  EXPECT_EQ(sink.length, 3);
}

}  // namespace
}  // namespace whorlkit::wsq
