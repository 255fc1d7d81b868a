// Group 4 coder: fixed code streams, round trips, the compressor's bound and
// capacity, and what the decompressor does with damaged streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bilevel_rasters.h"
#include "whorlkit/compat/fax.h"

namespace {

using faxtest::PackedRaster;

// Bytes from a string of '0' and '1' (spaces ignored), the last byte
// completed with 0 bits.
std::vector<unsigned char> bytes_from_bits(const std::string &text) {
  std::vector<unsigned char> bytes;
  int count = 0;
  for (const char c : text) {
    if (c != '0' && c != '1') {
      continue;
    }
    // A zero byte is added at every eighth digit, so back() below has a byte to work on and the
    // unused low bits of the last one stay 0. "0000011" becomes 0x06.
    if (count % 8 == 0) {
      bytes.push_back(0);
    }
    if (c == '1') {
      bytes.back() = static_cast<unsigned char>(bytes.back() | (0x80u >> (count % 8)));
    }
    ++count;
  }
  return bytes;
}

// Two end-of-line codes of 12 bits in a row, which close a Group 4 stream.
const std::string kEndOfBlock = "000000000001 000000000001";

struct Compressed {
  int status;
  std::vector<unsigned char> bytes;
};

// Hands the status back for the test to judge. The buffer has exactly the size of the bound, so
// success also shows that the stream fitted within it.
Compressed compress(const PackedRaster &raster) {
  std::vector<unsigned char> output(static_cast<std::size_t>(grp4_compress_bound(raster.width, raster.height)));
  int length = -1;
  const int status = grp4_compress(raster.bits.data(), static_cast<int>(raster.bits.size()), raster.width,
                                   raster.height, output.data(), static_cast<int>(output.size()), &length);
  output.resize(static_cast<std::size_t>(length));
  return {status, output};
}

// The length starts at -1 in decompress, so a decoder that does not set it is noticed.
struct Decompressed {
  int status;
  int length;
  std::vector<unsigned char> bits;
};

// Decodes into a buffer pre-filled with `fill`, so that untouched bytes show.
Decompressed decompress(const std::vector<unsigned char> &stream, int width, int height, unsigned char fill = 0) {
  Decompressed result{0, -1, std::vector<unsigned char>((static_cast<std::size_t>(width) + 7) / 8 * height, fill)};
  result.status = grp4_decompress(stream.data(), static_cast<int>(stream.size()), width, height,
                                  result.bits.data(), &result.length);
  return result;
}

// Holds the compressor to exact bytes, then decodes them into a patterned buffer to see that the
// pixels come back.
TEST(Grp4Compress, CodesTheFixedExamples) {
  struct Case {
    const char *name;
    PackedRaster raster;
    std::vector<unsigned char> expected;
  };
  // A row that begins black is coded as a white run of 0 and then black 8, as lines are taken to
  // start in white.
  PackedRaster black_row(8, 1);
  black_row.fill_rect(0, 0, 8, 1);
  // A run longer than the longest make-up code needs a horizontal mode: the
  // black pixels after it keep a1 far from b1 (the width).
  PackedRaster run_3000(3008, 1);
  run_3000.fill_rect(3000, 0, 8, 1);
  // Exactly 2560 still needs a terminating code, here the one for 0, after the make-up code.
  PackedRaster run_2560(2568, 1);
  run_2560.fill_rect(2560, 0, 8, 1);
  // Eight white rows are eight V0 codes, each a single 1 bit, so the first stream starts with
  // 0xFF; the two 12-bit end codes follow as 00 10 01. The second is 001, white 0 (00110101),
  // black 8 (000101) and the end codes, filled up with 0 bits to six bytes.
  const Case cases[] = {
      {"all white 8x8", PackedRaster(8, 8), {0xFF, 0x00, 0x10, 0x01}},
      {"one black row", black_row, {0x26, 0xA2, 0x80, 0x08, 0x00, 0x80}},
      {"white run 3000",
       run_3000,
       // horizontal, 2560, make-up 384, terminating 56, black 8
       bytes_from_bits("001 000000011111 00110111 01011001 000101" + kEndOfBlock)},
      {"white run 2560",
       run_2560,
       // horizontal, 2560, terminating 0, black 8
       bytes_from_bits("001 000000011111 00110101 000101" + kEndOfBlock)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Compressed compressed = compress(c.raster);
    ASSERT_EQ(compressed.status, FAX_OK);
    EXPECT_EQ(compressed.bytes, c.expected);
    const Decompressed decoded = decompress(compressed.bytes, c.raster.width, c.raster.height, 0xA5);
    EXPECT_EQ(decoded.status, FAX_OK);
    EXPECT_EQ(decoded.bits, c.raster.bits);
  }
}

TEST(Grp4Compress, RoundTripsEveryWidthIgnoringPadBits) {
  for (const int width : {1, 2, 7, 8, 9, 15, 31, 63, 64, 65, 127, 200, 333}) {
    SCOPED_TRACE(width);
    // The width is also the seed, so the noise differs from width to width.
    const PackedRaster raster = faxtest::noise_raster(width, 9, 30, static_cast<std::uint32_t>(width));
    // Pad bits set in the input must neither change the stream nor come back.
    PackedRaster dirty = raster;
    // Widths that fill their last byte are left out: the mask would be 0xFF there and would
    // blacken real pixels.
    if (width % 8 != 0) {
      for (int y = 0; y < raster.height; ++y) {
        // The index is that of the row's last byte. For width 9 the mask is 0xFF >> 1 = 0x7F,
        // which sets the seven pad bits and leaves pixel 8 alone.
        dirty.bits[(y + 1) * raster.stride() - 1] |= static_cast<unsigned char>(0xFFu >> (width % 8));
      }
    }
    const Compressed clean_stream = compress(raster);
    const Compressed dirty_stream = compress(dirty);
    ASSERT_EQ(clean_stream.status, FAX_OK);
    ASSERT_EQ(dirty_stream.status, FAX_OK);
    EXPECT_EQ(dirty_stream.bytes, clean_stream.bytes);
    // The buffer starts as all 1 bits, so the comparison also shows that the decoder clears the
    // pad bits.
    const Decompressed decoded = decompress(clean_stream.bytes, width, raster.height, 0xFF);
    EXPECT_EQ(decoded.status, FAX_OK);
    EXPECT_EQ(decoded.length, static_cast<int>(raster.bits.size()));
    EXPECT_EQ(decoded.bits, raster.bits);
  }
}

// Every raster of a few small sizes, and dense noise, stays within the bound.
TEST(Grp4Compress, NeverExceedsItsBound) {
  // The work doubles with each pixel: 6 x 3 alone has 2^18 = 262144 patterns, so a slightly larger
  // size would lengthen the test greatly.
  for (const auto &[width, height] : {std::pair{1, 3}, {2, 4}, {3, 4}, {5, 3}, {6, 3}}) {
    const int pixels = width * height;
    for (int pattern = 0; pattern < (1 << pixels); ++pattern) {
      PackedRaster raster(width, height);
      for (int i = 0; i < pixels; ++i) {
        // Bit i of the pattern is pixel i counted row by row; at width 5, bit 7 is x = 2, y = 1.
        raster.set(i % width, i / width, (pattern >> i) & 1);
      }
      const Compressed compressed = compress(raster);
      ASSERT_EQ(compressed.status, FAX_OK);
      ASSERT_LE(compressed.bytes.size(), static_cast<std::size_t>(grp4_compress_bound(width, height)));
      ASSERT_EQ(decompress(compressed.bytes, width, height).bits, raster.bits) << width << "x" << height << " " << pattern;
    }
  }
  for (const int percent : {10, 50, 90}) {
    const PackedRaster raster = faxtest::noise_raster(301, 40, percent, 3);
    const Compressed compressed = compress(raster);
    ASSERT_EQ(compressed.status, FAX_OK);
    EXPECT_LE(compressed.bytes.size(), static_cast<std::size_t>(grp4_compress_bound(301, 40)));
  }
}

// Encodes once with ample room to learn the true length, then offers less, down to one byte short.
TEST(Grp4Compress, StopsAtTheOutputCapacity) {
  const PackedRaster raster = faxtest::noise_raster(100, 20, 40, 5);
  const Compressed full = compress(raster);
  ASSERT_EQ(full.status, FAX_OK);
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{3}, full.bytes.size() / 2, full.bytes.size() - 1}) {
    SCOPED_TRACE(capacity);
    // The 16 bytes after the capacity are guards. They also keep data() from being null at
    // capacity 0, so that case tests the capacity and not the null check.
    std::vector<unsigned char> output(capacity + 16, 0xEE);
    int length = -1;
    EXPECT_EQ(grp4_compress(raster.bits.data(), static_cast<int>(raster.bits.size()), raster.width, raster.height,
                            output.data(), static_cast<int>(capacity), &length),
              FAX_OUTPUT_TOO_SMALL);
    // The length is 0 on failure, not the number of bytes already written.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::vector<unsigned char>(output.begin() + static_cast<long>(capacity), output.end()),
              std::vector<unsigned char>(16, 0xEE));
  }
  // A buffer of exactly the stream's length must do, so the compressor may not ask for spare room.
  std::vector<unsigned char> exact(full.bytes.size());
  int length = -1;
  EXPECT_EQ(grp4_compress(raster.bits.data(), static_cast<int>(raster.bits.size()), raster.width, raster.height,
                          exact.data(), static_cast<int>(exact.size()), &length),
            FAX_OK);
  EXPECT_EQ(exact, full.bytes);
}

// Calls differ from a usable one in a null pointer, a size out of range or an input too short. One
// buffer can serve as both input and output because the calls are refused.
TEST(Grp4Coder, RejectsBadArguments) {
  unsigned char buffer[64] = {};
  int length = 0;
  EXPECT_EQ(grp4_compress(nullptr, 8, 8, 8, buffer, 64, &length), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_compress(buffer, 8, 8, 8, nullptr, 64, &length), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_compress(buffer, 8, 8, 8, buffer, 64, nullptr), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_compress(buffer, 8, 0, 8, buffer, 64, &length), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_decompress(buffer, 4, (1 << 30) + 1, 1, buffer, &length), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_compress(buffer, 8, 8, -1, buffer, 64, &length), FAX_BAD_ARGUMENT);
  // Eight rows of 1 byte need 8 bytes and 7 are announced.
  EXPECT_EQ(grp4_compress(buffer, 7, 8, 8, buffer, 64, &length), FAX_BAD_ARGUMENT);  // input shorter than the rows
  // Width 9 takes 2 bytes a row, so 33 rows need 66 bytes, above the 64 given.
  EXPECT_EQ(grp4_compress(buffer, 64, 9, 33, buffer, 64, &length), FAX_BAD_ARGUMENT);  // 2-byte rows
  EXPECT_EQ(grp4_decompress(nullptr, 4, 8, 8, buffer, &length), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_decompress(buffer, 4, 8, 8, nullptr, &length), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_decompress(buffer, -1, 8, 8, buffer, &length), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_decompress(buffer, 4, 8, 8, buffer, nullptr), FAX_BAD_ARGUMENT);
  // Each side alone looks large but representable; together they need 2^57 bytes, far more than
  // the int length can report.
  EXPECT_EQ(grp4_decompress(buffer, 4, 1 << 30, 1 << 30, buffer, &length), FAX_BAD_ARGUMENT);
  // Checked after the whole series, so none of the refused calls may leave another value in
  // length.
  EXPECT_EQ(length, 0);
  // The bound has no separate status: the error code comes back in place of the size.
  EXPECT_EQ(grp4_compress_bound(0, 5), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_compress_bound(1 << 20, 1 << 12), FAX_BAD_ARGUMENT);
  EXPECT_EQ(grp4_compress_bound(8, 8), 8 * 11 + 4);
}

// Damaged streams stop with a status; the rows decoded before the damage and
// the decoded part of the row in progress are kept, everything else keeps
// the buffer's content (0xA5 here).
TEST(Grp4Decompress, StopsAtDamageKeepingDecodedPixels) {
  struct Case {
    const char *name;
    std::string bits;
    int width;
    int height;
    int status;
    // Expected rows: 'X' black, '.' white, '?' untouched.
    std::vector<std::string> rows;
  };
  // Row of width 16 with black pixels 6 and 7: horizontal (white 6, black 2), then V0.
  const std::string row_6_7 = "001 1110 11 1";
  // In the backwards case a0 stands at 5 and VL3 asks for 6 - 3 = 3, which lies behind it, so the
  // pixels up to 4 stay and the rest is untouched. A run that crosses the line's end paints
  // nothing of itself: white 7 is kept and black 2 would reach 9 of 8. One complete end code after
  // the last row is enough for FAX_OK, while any other code there counts as a line too many.
  const Case cases[] = {
      {"empty input", "", 8, 2, FAX_TRUNCATED_STREAM, {"????????", "????????"}},
      // (A last byte ending in six 0 bits would itself read as the end code.)
      {"input ends before the end code", "11111111", 8, 10, FAX_TRUNCATED_STREAM,
       {"........", "........", "........", "........", "........", "........", "........", "........",
        "????????", "????????"}},
      {"input ends inside the end code", "1 1 000000000001 000", 8, 2, FAX_OK, {"........", "........"}},
      {"end code before the first row", "000000000001 000000000001", 8, 2, FAX_EARLY_END, {"????????", "????????"}},
      {"end code inside a row",
       "0000010" /* VL3: black from 13 */ + kEndOfBlock,
       16, 1, FAX_EARLY_END, {".............???"}},
      {"eight 0 bits for a run", "001 00000000 1111", 8, 1, FAX_INVALID_CODE, {"????????"}},
      {"vertical mode moving a0 backwards",
       row_6_7 + " 001 1011 010" /* white 4, black 1: a0 = 5 */ + " 0000010" /* VL3 from b1 = 6 */,
       16, 2, FAX_BAD_POSITION, {"......XX........", "....X???????????"}},
      {"vertical mode past the width", "0000011", 8, 1, FAX_BAD_POSITION, {"????????"}},
      {"run crossing the line's end", "001 1111 11" /* white 7, black 2 */, 8, 1, FAX_BAD_POSITION,
       {".......?"}},
      {"make-up runs beyond the width", "001 11011 11011 0111", 8, 1, FAX_BAD_POSITION, {"????????"}},
      {"more lines than the height", "1 1 1 1", 8, 2, FAX_TOO_MANY_LINES, {"........", "........"}},
      {"only V0 codes", "11111111 11111111", 8, 3, FAX_TOO_MANY_LINES, {"........", "........", "........"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Decompressed decoded = decompress(bytes_from_bits(c.bits), c.width, c.height, 0xA5);
    EXPECT_EQ(decoded.status, c.status) << fax_status_message(decoded.status);
    // The length is that of the whole raster even when decoding stops early: 16 x 2 gives 4.
    EXPECT_EQ(decoded.length, static_cast<int>((c.width + 7) / 8 * c.height));
    // A raster of the fill pattern gives the bit expected under each '?'. Touched and untouched
    // pixels can share a byte, so the comparison goes pixel by pixel, not by byte.
    const PackedRaster untouched = [&] {
      PackedRaster r(c.width, c.height);
      std::fill(r.bits.begin(), r.bits.end(), 0xA5);
      return r;
    }();
    PackedRaster got(c.width, c.height);
    got.bits = decoded.bits;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Relies on the table giving one string per row and one character per pixel.
        const char want = c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        const bool expected_black = want == '?' ? untouched.black(x, y) : want == 'X';
        EXPECT_EQ(got.black(x, y), expected_black) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(Grp4Decompress, TruncatedStreamKeepsTheRowsBeforeTheCut) {
  const PackedRaster page = faxtest::text_page(400, 120);
  const Compressed compressed = compress(page);
  ASSERT_EQ(compressed.status, FAX_OK);
  const std::size_t stride = page.stride();
  // The end codes and the fill bits after them take at most 24 + 7 = 31 bits, so dropping 4 bytes
  // also removes at least one bit of the rows' codes.
  for (const std::size_t cut : {compressed.bytes.size() / 3, compressed.bytes.size() - 4}) {
    SCOPED_TRACE(cut);
    const std::vector<unsigned char> head(compressed.bytes.begin(), compressed.bytes.begin() + static_cast<long>(cut));
    const Decompressed decoded = decompress(head, page.width, page.height, 0xA5);
    EXPECT_EQ(decoded.status, FAX_TRUNCATED_STREAM);
    // Rows are either decoded exactly, or (from the cut on) untouched or partly painted.
    std::size_t exact_rows = 0;
    // The height is tested first, so that the comparison does not run past the last row.
    while (exact_rows < static_cast<std::size_t>(page.height) &&
           std::equal(page.bits.begin() + static_cast<long>(exact_rows * stride),
                      page.bits.begin() + static_cast<long>((exact_rows + 1) * stride),
                      decoded.bits.begin() + static_cast<long>(exact_rows * stride))) {
      ++exact_rows;
    }
    EXPECT_GT(exact_rows, 0u);
    // Skips the first row that differs, since it may be partly painted; from the next row on the
    // fill must be intact.
    for (std::size_t i = (exact_rows + 1) * stride; i < decoded.bits.size(); ++i) {
      ASSERT_EQ(decoded.bits[i], 0xA5) << "byte " << i;
    }
  }
}

}  // namespace
