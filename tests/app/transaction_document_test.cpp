// The viewer's view of an ANSI/NIST-ITL transaction: the record list's and
// field tables' texts, each record's image as a picture, stepping between
// image records, and damaged or foreign files.
#include "core/transaction_document.h"

#include "qt_printers.h"
#include "transaction_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

namespace whorlview::testing {
namespace {

// Writes transaction bytes into a temporary directory, opens them as a TransactionDocument and
// checks what the viewer would show. open() reports a failure but lets the test run on, so its
// callers assert the returned pointer before using it. Expected values come from the fixture,
// which is built afresh for each test. Record indexes count from 0: 0 is the Type-1 record, 1 the
// text record, and 2 to 4 hold images. The path test at the end works on names alone and needs no
// file.
class TransactionDocumentTest : public ::testing::Test {
 protected:
  std::unique_ptr<TransactionDocument> open(const QByteArray &bytes, const QString &name = "case.eft") {
    const QString file = dir.filePath(name);
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
    // Closing flushes QFile's buffer, so the whole file is there before the document reads it.
    out.close();
    TransactionDocument::Opened opened = TransactionDocument::open(file);
    // An ASSERT cannot stand here, because it returns without a value and this method must return
    // a pointer.
    EXPECT_TRUE(opened.document) << opened.error.toStdString();
    // A member of a local variable is not moved on return by itself, hence the explicit move.
    return std::move(opened.document);
  }

  // QImage pads its scan lines to a multiple of 4 bytes while the fixture's pixels are packed, so
  // rows are compared one by one over bytes_per_row. That is the packed width in bytes: 24 x 3 =
  // 72 for the RGB picture. An image without rows would match, so callers first check that it
  // loaded.
  static bool same_rows(const QImage &image, const ansinist_test::Bytes &pixels, int bytes_per_row) {
    for (int y = 0; y < image.height(); ++y)
      if (std::memcmp(image.constScanLine(y), pixels.data() + std::size_t(y) * std::size_t(bytes_per_row),
                      std::size_t(bytes_per_row)) != 0)
        return false;
    return true;
  }

  QTemporaryDir dir;
  TransactionFixture fixture;
};

TEST_F(TransactionDocumentTest, RecordRowsNameEachRecord) {
  const auto document = open(fixture.data());
  ASSERT_TRUE(document);
  struct Row {
    const char *type, *idc, *kind, *size, *compression;
  };
  // Rows follow the order in the file, not the type numbers: Type-14 stands before Type-10. Type-1
  // has no IDC, and only image records have a size and a compression.
  const Row expected[] = {{"Type-1", "", "Transaction information", "", ""},
                          {"Type-2", "0", "Descriptive text", "", ""},
                          {"Type-4", "1", "Right index finger", "96 \u00d7 80", "WSQ20"},
                          {"Type-14", "2", "Right thumb", "40 \u00d7 30", "NONE"},
                          {"Type-10", "3", "Face", "24 \u00d7 16", "PNG"}};
  ASSERT_EQ(document->record_count(), 5);
  for (int i = 0; i < 5; ++i) {
    const TransactionRecordRow &row = document->record_rows()[std::size_t(i)];
    const Row &want = expected[i];
    EXPECT_EQ(QStringList({row.type_text, row.idc, row.kind, row.size, row.compression}),
              QStringList({want.type, want.idc, want.kind, QString::fromUtf8(want.size), want.compression}));
  }
  EXPECT_TRUE(document->damage_text().isEmpty());
}

TEST_F(TransactionDocumentTest, HeaderFieldsThenTheChosenRecordsFields) {
  const auto document = open(fixture.data());
  ASSERT_TRUE(document);
  const auto contains = [](const std::vector<TransactionFieldRow> &rows, const QString &tag, const QString &name,
                           const QString &value) {
    return std::any_of(rows.begin(), rows.end(), [&](const TransactionFieldRow &row) {
      return row.tag == tag && row.name == name && row.value == value;
    });
  };
  const std::vector<TransactionFieldRow> header = document->header_field_rows();
  // The first pair counts the four records after Type-1; each later pair is a record's type and
  // its IDC.
  EXPECT_TRUE(contains(header, "1.003", "CNT", "1, 4; 2, 0; 4, 1; 14, 2; 10, 3"));
  EXPECT_TRUE(contains(header, "1.009", "TCN", "TCN-0001"));
  // Field 2.018 is listed with its tag and value but an empty name.
  EXPECT_TRUE(contains(header, "2.018", "", "DOE, JANE"));
  // The header rows cover Type-1 and Type-2 only; an image record's fields come from field_rows()
  // with that record's index.
  EXPECT_FALSE(std::any_of(header.begin(), header.end(),
                           [](const TransactionFieldRow &row) { return row.tag.startsWith("14."); }));
  EXPECT_TRUE(contains(document->field_rows(3), "14.013", "FGP", "1"));
  EXPECT_TRUE(contains(document->field_rows(2), "4.004", "FGP", "2"));
}

TEST_F(TransactionDocumentTest, RecordImagesBecomePictures) {
  const auto document = open(fixture.data());
  ASSERT_TRUE(document);

  // Index 3 is the fourth record, which is why the details below say record 4 of 5.
  const LoadResult gray = document->load_record_image(3);
  ASSERT_TRUE(gray.loaded()) << gray.reason.toStdString();
  EXPECT_EQ(gray.image.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(gray.image.size(), QSize(fixture.kGrayWidth, fixture.kGrayHeight));
  EXPECT_TRUE(same_rows(gray.image, fixture.gray, fixture.kGrayWidth));
  EXPECT_EQ(gray.details, ", depth = 8 bits, ppi = 500, compression = NONE, record 4 of 5: Type-14, Right thumb");
  EXPECT_EQ(gray.wsq_ppi, 500) << "the stated resolution, for the WSQ save settings";
  EXPECT_FALSE(gray.wsq_comment.has_value());

  const LoadResult colour = document->load_record_image(4);
  ASSERT_TRUE(colour.loaded()) << colour.reason.toStdString();
  EXPECT_EQ(colour.image.format(), QImage::Format_RGB888);
  EXPECT_TRUE(same_rows(colour.image, fixture.colour, fixture.kColourWidth * 3));
  EXPECT_EQ(colour.depth_text, "24 bits");

  // WSQ is lossy, so the decoded pixels differ from the fixture's and only size and format can be
  // compared.
  const LoadResult wsq = document->load_record_image(2);
  ASSERT_TRUE(wsq.loaded()) << wsq.reason.toStdString();
  EXPECT_EQ(wsq.image.size(), QSize(fixture.kWsqWidth, fixture.kWsqHeight));
  EXPECT_EQ(wsq.image.format(), QImage::Format_Grayscale8);

  EXPECT_EQ(document->load_record_image(1).failure, LoadFailure::LibraryReadFailed) << "Type-2 holds no image";
  // An index past the five records fails in the same way as a record without an image.
  EXPECT_EQ(document->load_record_image(9).failure, LoadFailure::LibraryReadFailed);
  // The picture needs at least 40 x 30 = 1200 bytes, above the limit of 100, and the result
  // reports the need.
  const LoadResult over = document->load_record_image(3, LoadOptions{100});
  EXPECT_EQ(over.failure, LoadFailure::OverLimit);
  EXPECT_GE(over.needed_bytes, fixture.kGrayWidth * fixture.kGrayHeight);
}

TEST_F(TransactionDocumentTest, SteppingVisitsImageRecordsWithWrapAround) {
  const auto document = open(fixture.data());
  ASSERT_TRUE(document);
  EXPECT_EQ(document->first_image_record(), 2);
  EXPECT_EQ(document->step(2, StepCommand::Next), 3);
  // The image records are 2, 3 and 4, so Next from 4 wraps to 2 and Previous from 2 wraps to 4.
  EXPECT_EQ(document->step(4, StepCommand::Next), 2);
  EXPECT_EQ(document->step(2, StepCommand::Previous), 4);
  EXPECT_EQ(document->step(1, StepCommand::Next), 2) << "from a text record to the next image";
  // No image lies before record 1, so Previous wraps to the last one.
  EXPECT_EQ(document->step(1, StepCommand::Previous), 4);
  EXPECT_EQ(document->step(2, StepCommand::Last), 4);
  EXPECT_EQ(document->step(4, StepCommand::Last), -1) << "already there";

  // The writer puts the Type-1 record first, which leaves the only image at index 1. With no other
  // image to go to, a step gives -1 instead of wrapping onto itself.
  const ansinist_test::Bytes single = ansinist_test::transaction_bytes(
      {{14, 1, ansinist_test::image_record(14, 1, 40, 30, "NONE", 8, fixture.gray)}});
  const auto one = open(QByteArray(reinterpret_cast<const char *>(single.data()), qsizetype(single.size())));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->step(1, StepCommand::Next), -1);
}

TEST_F(TransactionDocumentTest, ADamagedRecordKeepsTheRecordsBeforeIt) {
  // The file ends inside the last record (the Type-10 face).
  const QByteArray cut = fixture.data().chopped(40);
  const auto document = open(cut);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->record_count(), 4);
  // The message counts from 1, so its record 5 is the one that would have had index 4.
  EXPECT_EQ(document->damage_text(),
            "Record 5 cannot be read: the file ends before it does; the records before it are usable.");
  const LoadResult gray = document->load_record_image(3);
  ASSERT_TRUE(gray.loaded());
  EXPECT_TRUE(same_rows(gray.image, fixture.gray, fixture.kGrayWidth));
}

TEST_F(TransactionDocumentTest, FilesThatAreNoTransactionSayWhy) {
  const QString foreign = dir.filePath("photo.eft");
  QFile out(foreign);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  // The name ends in .eft but the content starts with a PNG signature, so the failure must come
  // from reading the bytes.
  out.write("\x89PNG\r\n\x1a\n not a transaction");
  out.close();
  TransactionDocument::Opened opened = TransactionDocument::open(foreign);
  EXPECT_FALSE(opened.document);
  EXPECT_TRUE(
      opened.error.startsWith("Error: the file\n" + foreign + "\nis not a readable ANSI/NIST-ITL transaction: "))
      << opened.error.toStdString();

  opened = TransactionDocument::open(dir.filePath("missing.an2"));
  EXPECT_FALSE(opened.document);
  EXPECT_TRUE(opened.error.startsWith("Error: cannot read the file\n")) << opened.error.toStdString();
}

TEST(TransactionPath, ExtensionsInAnyLetterCase) {
  for (const char *name : {"a.eft", "B.EFT", "c.An2", "/x.y/d.nist", "e.NIST"})
    EXPECT_TRUE(is_transaction_path(name)) << name;
  // Only the suffix of the file name counts: not an earlier one as in g.eft.png, a bare eft
  // without a dot, or a directory's suffix as in /x.eft/h.
  for (const char *name : {"f.bin", "g.eft.png", "eft", "/x.eft/h", ""})
    EXPECT_FALSE(is_transaction_path(name)) << name;
}

}  // namespace
}  // namespace whorlview::testing
