// Pictures, a transaction built from them and the checks the builder and
// editor tests share: what a record holds, its pixels, its bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "synthetic_fingerprint.h"
#include "transaction_writer.h"
#include "whorlkit.h"

namespace ansinist_test {

// Lets unique_ptr close the transaction, so a test that returns early at a failed ASSERT does not
// leak it.
struct TransactionCloser {
  void operator()(wk_ansi_nist_transaction *transaction) const { wk_ansi_nist_close(transaction); }
};
using Transaction = std::unique_ptr<wk_ansi_nist_transaction, TransactionCloser>;

struct BuilderFree {
  void operator()(wk_ansi_nist_builder *builder) const { wk_ansi_nist_builder_free(builder); }
};
using Builder = std::unique_ptr<wk_ansi_nist_builder, BuilderFree>;

// A gray picture that owns its pixels.
struct Gray {
  // fingerprint() and signature() fill this struct by position, so the order of the members
  // matters.
  int width, height;
  std::vector<std::uint8_t> pixels;
  // Borrows the pixels: the result is valid only while this Gray lives and its vector is not
  // resized. Rows are packed, so the stride is the width. The default of -1 leaves the resolution
  // unstated.
  wk_image image(int ppi = -1) {
    return {width, height, 1, static_cast<std::size_t>(width), pixels.data(), ppi, nullptr};
  }
};

inline Gray fingerprint(int width, int height, std::uint32_t seed) {
  return {width, height, whorlview::testsupport::synthetic_fingerprint(width, height, seed)};
}

// Gray levels around the Type-8 threshold: 128 is black, 129 white.
inline Gray signature(int width, int height) {
  Gray gray{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The remainder gives an uneven mix: in row 0 the columns 0 to 3 yield 0, 3, 6 and 2, hence
      // 128, 129, 129, 128. As the two levels are neighbours, a threshold that is off by one
      // changes the picture.
      gray.pixels[static_cast<std::size_t>(y) * width + x] = (x * 3 + y * 5) % 7 < 3 ? 128 : 129;
    }
  }
  return gray;
}

// The expected result of storing a picture with two levels: 128 turns into 0 and 129 into 255.
inline std::vector<std::uint8_t> thresholded(const Gray &gray) {
  std::vector<std::uint8_t> out(gray.pixels.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = gray.pixels[i] > 128 ? 255 : 0;
  return out;
}

// Copies a buffer the library allocated and frees it, so the pointer must not be used afterwards.
inline Bytes taken(std::uint8_t *data, std::size_t size) {
  Bytes out(data, data + size);
  wk_free(data);
  return out;
}

inline Bytes wsq_oracle(Gray &gray, double bitrate) {
  // Pictures without a resolution are compared with this stream too, which therefore also expects
  // the builder to write them at 500.
  const wk_wsq_options options{bitrate, 500, nullptr};
  std::uint8_t *stream = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(wk_wsq_encode(gray.pixels.data(), gray.width, gray.height, static_cast<std::size_t>(gray.width), &options,
                          &stream, &size),
            WK_OK);
  return taken(stream, size);
}

inline Bytes encoded(const wk_image &image, const char *format) {
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  // Null options leave the settings to the library.
  EXPECT_EQ(wk_write_memory(&image, wk_format_by_name(format), nullptr, &data, &size), WK_OK);
  return taken(data, size);
}

inline void set(wk_ansi_nist_builder *builder, int record, int number, const std::string &value) {
  // ASSERT_EQ works only in a function returning void. It leaves this helper alone, so the calling
  // test carries on after a failure.
  ASSERT_EQ(wk_ansi_nist_builder_set_field(builder, record, number, value.data(), value.size()), WK_OK)
      << record << ":" << number;
}

// For transactions expected to be whole: damage found while opening fails the test as well. The
// checks are EXPECTs because an ASSERT cannot stand in a function that returns a value.
inline Transaction open(const Bytes &bytes) {
  wk_ansi_nist_transaction *transaction = nullptr;
  EXPECT_EQ(wk_ansi_nist_open(bytes.data(), bytes.size(), &transaction), WK_OK);
  EXPECT_EQ(wk_ansi_nist_damage(transaction, nullptr), WK_OK);
  return Transaction(transaction);
}

inline std::vector<std::string> findings_of(const Bytes &bytes) {
  wk_ansi_nist_findings *findings = nullptr;
  EXPECT_EQ(wk_ansi_nist_validate(bytes.data(), bytes.size(), nullptr, &findings), WK_OK);
  std::vector<std::string> out;
  for (int i = 0; i < wk_ansi_nist_finding_count(findings); ++i) {
    wk_ansi_nist_finding finding{};
    wk_ansi_nist_finding_at(findings, i, &finding);
    // Record, field and message joined by spaces. The text is copied here because the findings are
    // freed before returning.
    out.push_back(std::to_string(finding.record) + " " + finding.field + " " + finding.message);
  }
  wk_ansi_nist_findings_free(findings);
  return out;
}

inline std::vector<std::uint8_t> pixels_of(const Transaction &transaction, int index, int *channels = nullptr) {
  wk_image image{};
  EXPECT_EQ(wk_ansi_nist_read_image(transaction.get(), index, nullptr, &image, nullptr), WK_OK) << index;
  std::vector<std::uint8_t> out;
  for (int y = 0; y < image.height; ++y) {
    // Steps by the stride but copies only width times channels bytes, so padding is dropped and
    // the result compares directly with a packed vector.
    const std::uint8_t *row = image.pixels + static_cast<std::size_t>(y) * image.stride;
    out.insert(out.end(), row, row + static_cast<std::size_t>(image.width) * image.channels);
  }
  if (channels != nullptr) *channels = image.channels;
  wk_image_free(&image);
  return out;
}

inline Bytes image_data(const Transaction &transaction, const Bytes &bytes, int index) {
  wk_ansi_nist_record record{};
  EXPECT_EQ(wk_ansi_nist_record_at(transaction.get(), index, &record), WK_OK);
  // The offset counts from the start of the whole transaction, so bytes must be the very data the
  // transaction was opened from.
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(record.image_offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(record.image_offset + record.image_size));
}

// Each record's bytes, in file order.
inline std::vector<Bytes> records_of(const Bytes &bytes) {
  const Transaction transaction = open(bytes);
  std::vector<Bytes> out;
  for (int i = 0; i < wk_ansi_nist_record_count(transaction.get()); ++i) {
    wk_ansi_nist_record record{};
    wk_ansi_nist_record_at(transaction.get(), i, &record);
    // Offset and length give a half-open range covering the whole record, not just its image.
    out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(record.offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(record.offset + record.length));
  }
  return out;
}

inline std::string field_text(const Transaction &transaction, int record, int number) {
  int count = 0;
  wk_ansi_nist_field_count(transaction.get(), record, &count);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_field field{};
    wk_ansi_nist_field_at(transaction.get(), record, i, &field);
    // The first field with the number wins, and its length decides the end of the text.
    if (field.number == number) return std::string(field.value, field.length);
  }
  // Differs from an empty string, so a test can tell a missing field from an empty one.
  return "(none)";
}

// The pictures of one built transaction, kept for comparing.
struct Sample {
  // The pictures differ in size, so one that ends up in the wrong record shows in its width and
  // height.
  Gray index = fingerprint(96, 80, 3);
  Gray flat = fingerprint(120, 72, 5);
  Gray plain = signature(21, 9);
  // 37 pixels are 4 full bytes and 5 bits when packed one bit to a pixel, which exercises the end
  // of each row.
  Gray sign = signature(37, 20);  // a width that is no multiple of 8
  Bytes face;                     // JPEG, stored unchanged
  Bytes bytes;                    // the transaction
};

// Adds seven records after the Type-1 record. Their order fixes the record indexes 1 to 7 that the
// tests use, so a new record belongs at the end, together with an update of the expected tables.
inline Sample build_sample() {
  Sample sample;
  std::vector<std::uint8_t> colour(16 * 12 * 3);
  // The cast wraps at 256, so sample 24 (264) becomes 8 and the values keep varying over the whole
  // picture.
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<std::uint8_t>(i * 11);
  // The stride of 48 is 16 pixels of 3 samples.
  const wk_image face{16, 12, 3, 48, colour.data(), 300, nullptr};
  sample.face = encoded(face, "JPG");

  wk_ansi_nist_builder *made = nullptr;
  EXPECT_EQ(wk_ansi_nist_builder_new("0400", &made), WK_OK);
  const Builder builder(made);
  // The tests give the same 0.6 to wsq_oracle; changing one without the other breaks the
  // comparison of streams.
  EXPECT_EQ(wk_ansi_nist_builder_set_bitrate(builder.get(), 0.6), WK_OK);
  // Only fields the caller has to provide. The version comes from builder_new, and the list of
  // contents is computed by the builder, which refuses to have it set.
  const std::vector<std::pair<int, std::string>> type1 = {
      {4, "CAR"}, {5, "20261215"}, {7, "DEST00000"}, {8, "ORIG00000"}, {9, "TCN0042"}};
  for (const auto &[number, value] : type1) set(builder.get(), 0, number, value);
  int record = 0;
  // record is overwritten by each add, so the calls that follow refer to the record added last.
  EXPECT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 2, -1, &record), WK_OK);
  set(builder.get(), record, 18, "DOE,JANE");
  EXPECT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 4, -1, &record), WK_OK);
  set(builder.get(), record, 4, "2");
  // Passed without a resolution, unlike the flat print below, so both ways of giving a picture to
  // a WSQ record are covered.
  wk_image picture = sample.index.image();
  EXPECT_EQ(wk_ansi_nist_builder_set_image(builder.get(), record, &picture, "WSQ20"), WK_OK);
  EXPECT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 14, -1, &record), WK_OK);
  set(builder.get(), record, 13, "13");
  picture = sample.flat.image(500);
  EXPECT_EQ(wk_ansi_nist_builder_set_image(builder.get(), record, &picture, "WSQ20"), WK_OK);
  EXPECT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 14, -1, &record), WK_OK);
  picture = sample.plain.image();
  EXPECT_EQ(wk_ansi_nist_builder_set_image(builder.get(), record, &picture, "PNG"), WK_OK);
  EXPECT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 10, -1, &record), WK_OK);
  // Hands over finished JPEG bytes instead of pixels, which is why the test can expect them back
  // unchanged.
  EXPECT_EQ(wk_ansi_nist_builder_set_image_data(builder.get(), record, sample.face.data(), sample.face.size(), "JPEGB",
                                                nullptr),
            WK_OK);
  // The same picture in both forms, so their decoded pixels can be held against one expected
  // result.
  for (const char *form : {"G4", "RAW"}) {
    EXPECT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 8, -1, &record), WK_OK);
    picture = sample.sign.image();
    EXPECT_EQ(wk_ansi_nist_builder_set_image(builder.get(), record, &picture, form), WK_OK);
  }
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(wk_ansi_nist_builder_write(builder.get(), &data, &size), WK_OK);
  // The transaction is copied into the sample, which then depends on neither the builder nor the
  // library's buffer.
  sample.bytes = taken(data, size);
  return sample;
}

}  // namespace ansinist_test
