// The images inside a transaction: each record kind decodes to the pixels
// written into it (WSQ and JPEG: what their own decoders give for the same
// data), and damaged or oversized images are refused with their status.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "synthetic_fingerprint.h"
#include "transaction_writer.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace ansinist_test {
namespace {

// Writes images into transactions, reads them back through the transaction reader and compares
// pixels. One test takes a sound record of each kind, the other takes records that must be refused
// or that depend on the read options. encoded() and wsq_stream() make the compressed data, while
// decoded_by_registry() and the direct WSQ decoder supply the expected pixels for lossy codings,
// where the source pixels would not match. read_record() checks the status itself and returns the
// image even on failure, so that callers can look at what was left in it.
struct TransactionCloser {
  void operator()(wk_ansi_nist_transaction *transaction) const { wk_ansi_nist_close(transaction); }
};
using Transaction = std::unique_ptr<wk_ansi_nist_transaction, TransactionCloser>;

// Two allocations are involved: wk_image_free releases what the struct holds and delete releases
// the struct itself, which read_record() made with new. The order matters, as the first call still
// reads the struct.
struct ImageFreer {
  void operator()(wk_image *image) const {
    wk_image_free(image);
    delete image;
  }
};
using Image = std::unique_ptr<wk_image, ImageFreer>;

// A failed open is recorded but does not stop the test, so callers assert the returned pointer
// before using it.
Transaction open(const Bytes &bytes) {
  wk_ansi_nist_transaction *transaction = nullptr;
  EXPECT_EQ(wk_ansi_nist_open(bytes.data(), bytes.size(), &transaction), WK_OK);
  return Transaction(transaction);
}

// A picture as its rows' bytes, without the stride's padding.
Bytes pixels_of(const wk_image &image) {
  Bytes pixels;
  const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  for (int y = 0; y < image.height; ++y) {
    // Rows start stride bytes apart, which can be more than the row length in bytes; comparing
    // whole buffers would compare padding as well. The casts keep the product in size_t rather
    // than int.
    const std::uint8_t *start = image.pixels + static_cast<std::size_t>(y) * image.stride;
    pixels.insert(pixels.end(), start, start + row);
  }
  return pixels;
}

Image read_record(const Transaction &transaction, int index, int expected_status = WK_OK,
                  const wk_read_options *options = nullptr, int *truncated = nullptr) {
  // The braces zero the struct, so after a refused read a null pixels pointer means that nothing
  // was handed out.
  Image image(new wk_image{});
  EXPECT_EQ(wk_ansi_nist_read_image(transaction.get(), index, options, image.get(), truncated), expected_status);
  return image;
}

Bytes encoded(const Bytes &pixels, int width, int height, const char *format_name, int channels = 1) {
  // Rows are packed, so the stride is width * channels, 60 bytes for 20 RGB pixels. The const_cast
  // is there because wk_image holds a non-const pixel pointer.
  wk_image image{width, height, channels, static_cast<std::size_t>(width * channels),
                 const_cast<std::uint8_t *>(pixels.data()), -1, nullptr};
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(wk_write_memory(&image, wk_format_by_name(format_name), nullptr, &data, &size), WK_OK);
  // The library's buffer is copied first, since wk_free ends its life.
  Bytes bytes(data, data + size);
  wk_free(data);
  return bytes;
}

Bytes wsq_stream(const Bytes &pixels, int width, int height) {
  std::uint8_t *stream = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(wk_wsq_encode(pixels.data(), width, height, static_cast<std::size_t>(width), nullptr, &stream, &size),
            WK_OK);
  Bytes bytes(stream, stream + size);
  wk_free(stream);
  return bytes;
}

// What a format's own reader makes of the data: the reference for lossy codings.
struct Decoded {
  int channels;
  Bytes pixels;
};
// The format is named rather than detected, and the channel count is taken from the decoder, so
// the expected values make no assumption about either.
Decoded decoded_by_registry(const Bytes &data, const char *format_name) {
  wk_image image{};
  EXPECT_EQ(wk_read_memory(data.data(), data.size(), wk_format_by_name(format_name), nullptr, &image, nullptr), WK_OK);
  Decoded decoded{image.channels, pixels_of(image)};
  wk_image_free(&image);
  return decoded;
}

Bytes gray_pattern(int width, int height) {
  Bytes pixels(static_cast<std::size_t>(width) * height);
  // Values go 0, 7, 14 and so on, modulo 256. As 7 and 256 share no factor, the 32 pixels of an 8
  // x 4 picture all differ, and a shifted or swapped row shows up.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 % 256);
  return pixels;
}

TEST(AnsiNistRecordImage, EveryKindOfRecordGivesItsPixels) {
  const int fw = 96, fh = 80;
  const std::vector<unsigned char> fingerprint_raster = whorlview::testsupport::synthetic_fingerprint(fw, fh);
  const Bytes fingerprint(fingerprint_raster.begin(), fingerprint_raster.end());
  const Bytes wsq = wsq_stream(fingerprint, fw, fh);
  Bytes wsq_decoded(fingerprint.size());
  ASSERT_EQ(wk_wsq_decode(wsq.data(), wsq.size(), nullptr, wsq_decoded.data(), wsq_decoded.size(), fw, nullptr),
            WK_OK);

  const Bytes small = gray_pattern(8, 4);
  // A signature of vertical stripes three pixels wide.
  Bytes signature(16 * 8);
  // Column / 3 is even for black and odd for white: columns 0-2 give 0, 3-5 give 255, and the last
  // column, 15, gives 255 as a stripe one pixel wide.
  for (std::size_t i = 0; i < signature.size(); ++i) signature[i] = (i % 16) / 3 % 2 ? 255 : 0;
  unsigned char *g4 = nullptr;
  int g4_length = 0;
  ASSERT_EQ(image_to_type8_g4(signature.data(), 16, 8, &g4, &g4_length), 1);
  const Bytes group4(g4, g4 + g4_length);

  Bytes colour(20 * 10 * 3);
  // The cast wraps modulo 256: byte 0 is 0, byte 1 is 254, and byte 300, a first channel, is 44.
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i % 3 == 0 ? i : 255 - i);
  const Bytes jpeg = encoded(colour, 20, 10, "JPG", 3);
  const Bytes png = encoded(small, 8, 4, "PNG");
  const Bytes jp2 = encoded(small, 8, 4, "JP2");
  const Decoded from_jpeg = decoded_by_registry(jpeg, "JPG");
  const Decoded from_jp2 = decoded_by_registry(jp2, "JP2");
  const Bytes rgb_pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};

  struct Case {
    const char *name;
    Record record;
    int channels;
    Bytes expected;
  };
  const Case cases[] = {
      {"Type-4 uncompressed", {4, 1, type4_record(1, 2, 8, 4, 0, small)}, 1, small},
      {"Type-4 WSQ", {4, 2, type4_record(2, 3, fw, fh, 1, wsq)}, 1, wsq_decoded},
      {"Type-8 raw", {8, 3, type8_record(3, 0, 16, 2, {0xFF, 0x00, 0x00, 0xFF})}, 1,
       [] {
         // Two rows of 16 pixels: a set bit becomes 255 and a clear bit 0, so FF 00 is eight white
         // pixels then eight black, and 00 FF the reverse.
         Bytes rows(32, 0);
         std::fill(rows.begin(), rows.begin() + 8, 255);
         std::fill(rows.begin() + 24, rows.end(), 255);
         return rows;
       }()},
      {"Type-8 Group 4", {8, 4, type8_record(4, 1, 16, 8, group4)}, 1, signature},
      {"Type-10 JPEG", {10, 5, image_record(10, 5, 20, 10, "JPEGB", 24, jpeg)}, from_jpeg.channels, from_jpeg.pixels},
      {"Type-14 WSQ", {14, 6, image_record(14, 6, fw, fh, "WSQ20", 8, wsq, 2)}, 1, wsq_decoded},
      {"Type-14 PNG", {14, 7, image_record(14, 7, 8, 4, "PNG", 8, png, 3)}, 1, small},
      {"Type-14 JPEG 2000", {14, 10, image_record(14, 10, 8, 4, "JP2", 8, jp2, 6)}, from_jp2.channels,
       from_jp2.pixels},
      {"Type-14 uncompressed", {14, 8, image_record(14, 8, 8, 4, "NONE", 8, small, 4)}, 1, small},
      {"Type-14 uncompressed RGB", {14, 9, image_record(14, 9, 2, 2, "NONE", 24, rgb_pixels, 5)}, 3, rgb_pixels},
  };
  std::vector<Record> records;
  for (const Case &c : cases) records.push_back(c.record);
  const Transaction transaction = open(transaction_bytes(records));
  ASSERT_TRUE(transaction);
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The header record takes index 0, so case i sits at record i + 1.
    const Image image = read_record(transaction, i + 1);
    EXPECT_EQ(image->channels, cases[i].channels);
    EXPECT_EQ(image->ppi, 500);
    EXPECT_EQ(pixels_of(*image), cases[i].expected);
  }
}

TEST(AnsiNistRecordImage, RefusesWhatCannotBeDecoded) {
  const Bytes small = gray_pattern(8, 4);
  const Bytes wsq = wsq_stream(gray_pattern(96, 80), 96, 80);
  // The indexes in the cases below are list positions plus one, because of the header record. The
  // last entry, index 7, is sound and serves the limit checks further down.
  const Transaction transaction = open(transaction_bytes({
      {2, 0, type2_record(0, "DOE,JOHN")},
      {14, 1, image_record(14, 1, 96, 81, "WSQ20", 8, wsq)},
      {4, 2, type4_record(2, 1, 8, 4, 0, Bytes(small.begin(), small.end() - 8))},
      {8, 3, type8_record(3, 2, 0, 0, {1, 2, 3})},
      {14, 4, image_record(14, 4, 8, 4, "PNG", 8, Bytes(20, 0x55))},
      {8, 5, type8_record(5, 1, 8, 4, {0x26, 0xA2, 0xE0})},  // two rows, then cut off
      {14, 6, image_record(14, 6, 8, 4, "NONE", 8, small)},
  }));
  ASSERT_TRUE(transaction);
  struct Case {
    const char *name;
    int index;
    int status;
  };
  // A stream of 96 x 80 in a record that claims 96 x 81 is corrupt, whereas 24 bytes for 8 x 4
  // pixels are merely truncated. Index 8 is one past the last of eight records.
  const Case cases[] = {
      {"the header record has no image", 0, WK_ERR_ARGUMENT},
      {"a Type-2 record has no image", 1, WK_ERR_ARGUMENT},
      {"WSQ stream of another size than HLL x VLL", 2, WK_ERR_CORRUPT},
      {"Type-4 data shorter than HLL x VLL", 3, WK_ERR_TRUNCATED},
      {"Type-8 vectors", 4, WK_ERR_UNSUPPORTED},
      {"PNG record holding no PNG", 5, WK_ERR_CORRUPT},
      {"Group 4 data without an end", 6, WK_ERR_TRUNCATED},
      {"beyond the last record", 8, WK_ERR_ARGUMENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = read_record(transaction, c.index, c.status);
    EXPECT_EQ(image->pixels, nullptr);
  }

  wk_read_options options{};
  // The picture has 8 * 4 = 32 pixels, so 31 is the largest limit that refuses it and 32, the
  // exact count, must still pass.
  options.limits.max_pixels = 31;
  EXPECT_EQ(read_record(transaction, 7, WK_ERR_LIMIT, &options)->pixels, nullptr);
  options.limits.max_pixels = 32;
  EXPECT_EQ(pixels_of(*read_record(transaction, 7, WK_OK, &options)), small);

  // Short data decode when the caller allows it: the missing pixels are black.
  options.allow_truncated = 1;
  int truncated = 0;
  // 24 of the 32 bytes are present, so the first three rows stay as written and the fourth is
  // filled with zeros. This is the record that was refused as truncated above.
  Bytes expected(small.begin(), small.end() - 8);
  expected.resize(small.size(), 0);
  EXPECT_EQ(pixels_of(*read_record(transaction, 3, WK_OK, &options, &truncated)), expected);
  EXPECT_EQ(truncated, 1);
}

}  // namespace
}  // namespace ansinist_test
