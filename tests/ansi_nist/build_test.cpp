// Building transactions from pictures: what the builder writes passes the
// check and reads back with the pixels it was given (WSQ: the very stream the
// encoder makes at the bitrate), and it refuses what it computes itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "built_sample.h"

namespace ansinist_test {
namespace {

TEST(Build, WritesAValidTransactionThatReadsBackWithItsPictures) {
  Sample sample = build_sample();
  // Comparing with an empty list makes a failure print the text of each finding, not just a count.
  EXPECT_EQ(findings_of(sample.bytes), std::vector<std::string>{});
  const Transaction transaction = open(sample.bytes);
  // The seven records added by build_sample follow the Type-1 record at index 0. This is an ASSERT
  // because the checks below index into them.
  ASSERT_EQ(wk_ansi_nist_record_count(transaction.get()), 8);

  struct Expected {
    int type, idc, width, height;
    const char *compression;
  };
  // The second column runs from 0 to 6 in the order of adding, since build_sample passes -1 and
  // leaves the numbering to the builder. The Type-2 record has no picture, hence its zeros.
  const Expected expected[] = {{2, 0, 0, 0, ""},        {4, 1, 96, 80, "WSQ20"}, {14, 2, 120, 72, "WSQ20"},
                               {14, 3, 21, 9, "PNG"},   {10, 4, 16, 12, "JPEGB"}, {8, 5, 37, 20, "G4"},
                               {8, 6, 37, 20, "RAW"}};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    wk_ansi_nist_record record{};
    ASSERT_EQ(wk_ansi_nist_record_at(transaction.get(), i + 1, &record), WK_OK);
    EXPECT_EQ(record.type, expected[i].type);
    EXPECT_EQ(record.idc, expected[i].idc);
    EXPECT_EQ(record.width, expected[i].width);
    EXPECT_EQ(record.height, expected[i].height);
    EXPECT_STREQ(record.compression, expected[i].compression);
  }
  EXPECT_EQ(field_text(transaction, 0, 2), "0400");
  // The first pair gives the 7 other records; then comes a type and IDC pair for each. \x1F
  // divides the two halves and \x1E the pairs. The literals are split because a hex escape would
  // otherwise swallow the digits after it.
  EXPECT_EQ(field_text(transaction, 0, 3), "1\x1F" "7\x1E" "2\x1F" "00\x1E" "4\x1F" "01\x1E" "14\x1F" "02\x1E"
                                           "14\x1F" "03\x1E" "10\x1F" "04\x1E" "8\x1F" "05\x1E" "8\x1F" "06");
  // 500 pixels per inch are 500 / 25.4 = 19.685 per millimetre, written with two decimals.
  EXPECT_EQ(field_text(transaction, 0, 12), "19.69");
  // Type-4's header: IMP 1, FGP 2 then unused, ISR 0, GCA 1.
  EXPECT_EQ(field_text(transaction, 2, 3), "1");
  EXPECT_EQ(field_text(transaction, 2, 4), "2");
  EXPECT_EQ(field_text(transaction, 2, 5), "0");
  EXPECT_EQ(field_text(transaction, 2, 8), "1");
  EXPECT_EQ(field_text(transaction, 3, 13), "13");
  EXPECT_EQ(field_text(transaction, 3, 9), "500");
  // build_sample never sets this field, so the builder must have supplied it.
  EXPECT_EQ(field_text(transaction, 5, 12), "YCC");

  // WSQ loses detail, so the stored stream is compared instead of the pixels. The bitrate must
  // equal the one build_sample sets.
  EXPECT_EQ(image_data(transaction, sample.bytes, 2), wsq_oracle(sample.index, 0.6));
  EXPECT_EQ(image_data(transaction, sample.bytes, 3), wsq_oracle(sample.flat, 0.6));
  EXPECT_EQ(pixels_of(transaction, 4), sample.plain.pixels);
  EXPECT_EQ(image_data(transaction, sample.bytes, 5), sample.face);
  // Both Type-8 forms must give the same two-level picture.
  EXPECT_EQ(pixels_of(transaction, 6), thresholded(sample.sign));
  EXPECT_EQ(pixels_of(transaction, 7), thresholded(sample.sign));
}

TEST(Build, RefusesWhatItComputesAndWhatARecordCannotHold) {
  wk_ansi_nist_builder *made = nullptr;
  ASSERT_EQ(wk_ansi_nist_builder_new("0400", &made), WK_OK);
  const Builder builder(made);
  int name = 0, print = 0, face = 0;
  ASSERT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 2, -1, &name), WK_OK);
  ASSERT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 4, -1, &print), WK_OK);
  ASSERT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 10, -1, &face), WK_OK);
  struct Case {
    int record, number;
    std::string value;
  };
  // Computed fields come first, then seven finger positions where a Type-4 header has room for
  // six, an empty value, and a value holding the separator \x1D.
  const Case computed[] = {{0, 1, "99"},   {0, 3, "1"},         {name, 2, "3"},  {name, 999, "x"},
                           {print, 6, "5"}, {print, 4, "1\x1E" "2\x1E" "3\x1E" "4\x1E" "5\x1E" "6\x1E" "7"},
                           {name, 18, ""},  {name, 18, "A\x1D" "B"}};
  for (const Case &c : computed) {
    SCOPED_TRACE(std::to_string(c.record) + ":" + std::to_string(c.number));
    EXPECT_EQ(wk_ansi_nist_builder_set_field(builder.get(), c.record, c.number, c.value.data(), c.value.size()),
              WK_ERR_ARGUMENT);
  }
  EXPECT_EQ(wk_ansi_nist_builder_add_record(builder.get(), 3, -1, nullptr), WK_ERR_UNSUPPORTED);
  // Reusing made loses nothing, as builder already owns the first object.
  EXPECT_EQ(wk_ansi_nist_builder_new("4", &made), WK_ERR_ARGUMENT);

  Gray gray = signature(8, 8);
  const wk_image picture = gray.image();
  EXPECT_EQ(wk_ansi_nist_builder_set_image(builder.get(), print, &picture, "PNG"), WK_ERR_UNSUPPORTED);
  const Bytes png = encoded(picture, "PNG");
  // PNG bytes under a JPEG label: the content is checked against the label, not just stored.
  EXPECT_EQ(wk_ansi_nist_builder_set_image_data(builder.get(), face, png.data(), png.size(), "JPEGB", nullptr),
            WK_ERR_CORRUPT);
  // Image records without their picture.
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  // The two refused images above left the Type-4 and Type-10 records empty, so writing must fail
  // and leave data null.
  EXPECT_EQ(wk_ansi_nist_builder_write(builder.get(), &data, &size), WK_ERR_ARGUMENT);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace ansinist_test
