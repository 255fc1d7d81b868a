// An ANSI/NIST-ITL transaction in the window: the record list beside the
// picture, a chosen record's picture, the stepping keys moving from record to
// record, Save Image writing the shown record.
#include "app_test_support.h"

#include "picture_box.h"
#include "transaction_fixture.h"

#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QTest>

namespace whorlview::testing {
namespace {

class WindowTransaction : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
    ASSERT_TRUE(write_bytes(path("case.EFT"), fixture.data()));
  }

  QTableWidget *records() { return find<QTableWidget>("TransactionRecordList"); }
  QWidget *panel() { return find<QWidget>("TransactionPanel"); }
  const QImage &shown_picture() { return find<PictureBox>("OutputImage")->picture(); }
  bool field_shown(const QString &tag) {
    const QTableWidget *fields = find<QTableWidget>("TransactionFieldTable");
    for (int row = 0; row < fields->rowCount(); ++row)
      if (fields->item(row, 0)->text() == tag) return true;
    return false;
  }

  TransactionFixture fixture;
};

TEST_F(WindowTransaction, ListsRecordsShowsTheChosenOneAndStepsOn) {
  ASSERT_TRUE(window->OpenFileAndWait(path("case.EFT")));
  ASSERT_TRUE(panel()->isVisible());
  ASSERT_EQ(records()->rowCount(), 5);
  EXPECT_EQ(records()->item(3, 0)->text(), "Type-14");
  EXPECT_EQ(records()->item(3, 2)->text(), "Right thumb");
  EXPECT_TRUE(field_shown("1.009"));
  // The first record with an image is shown first: the WSQ print.
  EXPECT_EQ(shown_picture().size(), QSize(fixture.kWsqWidth, fixture.kWsqHeight));
  EXPECT_EQ(window->windowTitle(), "case.EFT - Tessarine Whorlview");

  records()->selectRow(3);
  EXPECT_EQ(window->workBitmap().size(), QSize(fixture.kGrayWidth, fixture.kGrayHeight));
  EXPECT_EQ(shown_picture().size(), QSize(fixture.kGrayWidth, fixture.kGrayHeight));
  EXPECT_EQ(qGray(window->workBitmap().pixel(5, 7)), fixture.gray[7 * fixture.kGrayWidth + 5]);
  EXPECT_TRUE(field_shown("14.013"));
  EXPECT_TRUE(without_loading_time(status_line())
                  .endsWith("compression = NONE, record 4 of 5: Type-14, Right thumb, loading time = T ms"))
      << status_line().toStdString();

  QTest::keyClick(window->windowHandle(), Qt::Key_Right);
  EXPECT_EQ(records()->currentRow(), 4);
  EXPECT_EQ(window->workBitmap().size(), QSize(fixture.kColourWidth, fixture.kColourHeight));
  QTest::keyClick(window->windowHandle(), Qt::Key_Right);
  EXPECT_EQ(records()->currentRow(), 2) << "wraps around to the first print";

  // Save Image writes the record on show.
  QTest::keyClick(window->windowHandle(), Qt::Key_End);
  prompts.file_choices.push_back({path("face.png"), 3});
  find<QAction>("MenuSaveImage")->trigger();
  const QImage saved(path("face.png"));
  ASSERT_FALSE(saved.isNull());
  const QImage expected(fixture.colour.data(), fixture.kColourWidth, fixture.kColourHeight,
                        fixture.kColourWidth * 3, QImage::Format_RGB888);
  EXPECT_TRUE(same_pixels(saved, expected));

  // A record without an image leaves no picture of another behind.
  records()->selectRow(1);
  EXPECT_FALSE(window->PictureShown());
  EXPECT_TRUE(status_line().startsWith("Record 2 of 5: Type-2, Descriptive text, holds no image"));

  // Any other file puts the list away and gives the keys back to the directory.
  ASSERT_TRUE(write_picture(test_picture(20, 10), path("plain.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("plain.png")));
  EXPECT_FALSE(panel()->isVisible());
}

TEST_F(WindowTransaction, DamageIsShownAndForeignFilesAreRefused) {
  ASSERT_TRUE(write_bytes(path("cut.an2"), fixture.data().chopped(40)));
  ASSERT_TRUE(window->OpenFileAndWait(path("cut.an2")));
  EXPECT_EQ(records()->rowCount(), 4);
  const QLabel *damage = find<QLabel>("TransactionDamageLabel");
  EXPECT_TRUE(damage->isVisible());
  EXPECT_TRUE(damage->text().startsWith("Record 5 cannot be read"));

  ASSERT_TRUE(write_bytes(path("photo.nist"), "not a transaction"));
  EXPECT_FALSE(window->OpenFileAndWait(path("photo.nist")));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages.front().title, "Whorlkit error");
  EXPECT_EQ(records()->rowCount(), 4) << "the open transaction stays";
}

}  // namespace
}  // namespace whorlview::testing
