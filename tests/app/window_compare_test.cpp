// The compare view's three modes with zoom and pan locked together, the WSQ
// dialog's target file size and preview, and the File properties window.
#include "app_test_support.h"

#include "WSQ_properties_form_unit.h"
#include "compare_form.h"
#include "file_properties_form.h"

#include <whorlkit.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "synthetic_fingerprint.h"

namespace whorlview::testing {
namespace {

// Runs the event loop until the condition holds (at most 30 s).
template <typename Condition>
bool wait_for(Condition condition) {
  // Started once, so the 30 s limit covers the whole wait. QTest::qWait() keeps the event loop
  // running in each pause, so that work which reports back through events can finish.
  QElapsedTimer timer;
  timer.start();
  while (!condition() && timer.elapsed() < 30000) QTest::qWait(10);
  // Asked once more after the loop, so a condition that comes true during the last pause still
  // counts.
  return condition();
}

// For a gray pixel, with its three channels equal, qGray() gives back exactly that value, so
// differences of these are differences of gray levels.
int gray_at(const QImage &image, int x, int y) { return qGray(image.pixel(x, y)); }

// Fingerprint pixels written as WSQ, with a comment.
bool write_print(const QString &path, int width, int height, const char *comment) {
  const std::vector<unsigned char> gray = testsupport::synthetic_fingerprint(width, height, 3);
  // The comment may be null, which two of the tests use to write a file without a comment of their
  // own.
  const wk_wsq_options options{WK_WSQ_DEFAULT_BITRATE, WK_WSQ_DEFAULT_PPI, comment};
  std::uint8_t *stream = nullptr;
  std::size_t length = 0;
  // The rows lie one after the other without padding, so the row step is the width itself.
  if (wk_wsq_encode(gray.data(), width, height, std::size_t(width), &options, &stream, &length) != WK_OK) return false;
  const bool written = write_bytes(path, QByteArray(reinterpret_cast<const char *>(stream), qsizetype(length)));
  // The library allocated the stream and the caller must release it with wk_free(). The result of
  // the write is kept first, so the stream is freed whether or not writing worked.
  wk_free(stream);
  return written;
}

// Adds nothing to WindowTest and starts no window: each test first writes its WSQ file and then
// starts the window with it.
class CompareWindow : public WindowTest {};

TEST_F(CompareWindow, ThreeModesShowThePicturesWithZoomAndPanLocked) {
  ASSERT_TRUE(write_print(path("print.wsq"), 420, 400, nullptr));
  start_window({path("print.wsq")});
  // Set before the comparison is opened, which has to take its bitrate from these save settings.
  window->state().wsq_save.bitrate = 0.75;
  // An ASSERT inside the handler leaves only the handler, and a handler that is not called checks
  // nothing. This flag, set on its last line, proves that it ran to the end.
  bool checked = false;
  prompts.on_dialog = [&](QDialog &dialog) {
    auto *compare = qobject_cast<TCompareForm *>(&dialog);
    ASSERT_NE(compare, nullptr);
    // The form must be shown for its layout to take place; the scroll bars used further down have
    // no useful ranges before that.
    dialog.show();
    // The pictures and figures may be read once Ready() holds, so the handler runs the event loop
    // until then.
    ASSERT_TRUE(wait_for([&] { return compare->Ready(); }));
    const WsqComparison &c = compare->Comparison();
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c.bitrate, 0.75);

    // Original beside the round trip; the figures are those of these two.
    EXPECT_EQ(compare->LeftCaptionLabel->text(), "Original");
    EXPECT_EQ(compare->RightCaptionLabel->text(), "WSQ round trip");
    // Kept as copies, so they can be compared with what the panes show after the mode changes.
    const QImage original = compare->LeftPicture(), trip = compare->RightPicture();
    ASSERT_EQ(original.size(), QSize(420, 400));
    ASSERT_EQ(trip.size(), original.size());
    double squared = 0;
    int largest = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 420; ++x) {
        const int d = std::abs(gray_at(original, x, y) - gray_at(trip, x, y));
        squared += d * d;
        largest = std::max(largest, d);
      }
    // Worked out here again from the two pictures, apart from the form's own figures: 10
    // log10(255² / mean squared error) over 168000 pixels. A mean squared error of 65.025, for
    // example, gives 65025 / 65.025 = 1000 and so 30 dB.
    const double psnr = 10.0 * std::log10(255.0 * 255.0 / (squared / (420.0 * 400.0)));
    EXPECT_NEAR(c.figures.psnr(), psnr, 1e-9);
    EXPECT_EQ(c.figures.max_diff, largest);
    EXPECT_TRUE(compare->FiguresLabel->text().startsWith("PSNR " + QString::number(psnr, 'f', 4) + " dB"))
        << compare->FiguresLabel->text().toStdString();
    EXPECT_TRUE(compare->SizeLabel->text().contains(QString::number(c.stream_size) + " bytes at bitrate 0.7500"));
    // A whole-number factor that brings the largest difference close to 255, held within 1 to 64.
    // A largest difference of 20 gives 255 / 20 = 12; one of 3 would give 85 and is held at 64.
    EXPECT_EQ(c.scale, std::clamp(255 / largest, 1, 64));
    EXPECT_TRUE(compare->DifferenceScaleLabel->text().startsWith("Difference amplified x " +
                                                                 QString::number(c.scale)));

    // The difference, amplified by the scale stated, beside the original ...
    compare->CompareModeComboBox->setCurrentIndex(TCompareForm::OriginalAndDifference);
    EXPECT_EQ(compare->RightCaptionLabel->text(), "Difference x " + QString::number(c.scale));
    const QImage difference = compare->RightPicture();
    EXPECT_EQ(compare->LeftPicture(), original);
    // Two opposite corners, the middle and one more point. With the factor above no product passes
    // 255, for instance 20 x 12 = 240, so the amplified picture keeps the differences in
    // proportion.
    for (const QPoint p : {QPoint(0, 0), QPoint(210, 200), QPoint(419, 399), QPoint(100, 300)})
      EXPECT_EQ(gray_at(difference, p.x(), p.y()),
                std::min(255, std::abs(gray_at(original, p.x(), p.y()) - gray_at(trip, p.x(), p.y())) * c.scale));
    // ... and beside the round trip.
    compare->CompareModeComboBox->setCurrentIndex(TCompareForm::WsqAndDifference);
    EXPECT_EQ(compare->LeftCaptionLabel->text(), "WSQ round trip");
    EXPECT_EQ(compare->LeftPicture(), trip);
    EXPECT_EQ(compare->RightPicture(), difference);

    // One zoom for both panes, and panning one pans the other.
    const double zoom = compare->Zoom();
    compare->ZoomInButton->click();
    compare->ZoomInButton->click();
    // Each click doubles the zoom. Doubling a floating-point number is exact, so the values can be
    // compared without a tolerance.
    EXPECT_EQ(compare->Zoom(), zoom * 4);
    EXPECT_EQ(compare->LeftPictureLabel->size(), compare->RightPictureLabel->size());
    EXPECT_EQ(compare->LeftPictureLabel->width(), qRound(420 * zoom * 4));
    // Lets the layout settle after the zoom; until then the scroll bars may still have the ranges
    // of the smaller picture.
    QApplication::processEvents();
    QScrollBar *left = compare->LeftScrollArea->horizontalScrollBar();
    QScrollBar *right = compare->RightScrollArea->horizontalScrollBar();
    // A scroll bar clamps values beyond its maximum, so there must be room for the 37 set below.
    ASSERT_GT(left->maximum(), 40);
    left->setValue(37);
    EXPECT_EQ(right->value(), 37);
    // The other way round, from the right pane to the left and on the vertical bar, since the lock
    // must work from both sides.
    compare->RightScrollArea->verticalScrollBar()->setValue(21);
    EXPECT_EQ(compare->LeftScrollArea->verticalScrollBar()->value(), 21);
    checked = true;
  };
  // The handler above runs inside this call, so the flag can be checked as soon as it returns.
  window->MenuCompareWithWSQClick();
  EXPECT_TRUE(checked);
}

TEST_F(CompareWindow, TargetSizeSavesTheLargestFileWithinItAndPreviewShowsIt) {
  ASSERT_TRUE(write_print(path("print.wsq"), 600, 560, nullptr));
  start_window({path("print.wsq")});
  prompts.file_choices.push_back({path("sized.wsq"), 0});
  TWSQpropertiesForm *form = window->WSQpropertiesForm();
  std::size_t previewed_size = 0;
  // Called for two dialogs, one inside the other: the preview button pressed in the WSQ dialog
  // opens the compare form, which comes back into this handler and takes the first branch.
  prompts.on_dialog = [&](QDialog &dialog) {
    if (auto *preview = qobject_cast<TCompareForm *>(&dialog)) {
      ASSERT_TRUE(wait_for([&] { return preview->Ready(); }));
      previewed_size = preview->Comparison().stream_size;
      return;
    }
    ASSERT_EQ(&dialog, form);
    EXPECT_FALSE(form->TargetSizeEdit->isEnabled());
    // Bitrate and target size exclude each other: ticking the box enables one field and disables
    // the other.
    form->TargetSizeCheckBox->setChecked(true);
    EXPECT_TRUE(form->TargetSizeEdit->isEnabled());
    EXPECT_FALSE(form->BitrateEdit->isEnabled());
    form->TargetSizeEdit->setText("12");
    form->PreviewButton->click();
    form->SaveWSQpropertiesButton->click();
    // The search for a bitrate goes on after the click has returned, so the handler must not leave
    // before it has ended.
    ASSERT_TRUE(wait_for([&] { return !form->Searching(); }));
  };
  window->SaveButtonClick();
  const qint64 size = QFileInfo(path("sized.wsq")).size();
  EXPECT_LE(size, 12 * 1024);
  // The limit is 12288 bytes and the file may fall short of it by about 3 %, so its size must lie
  // between 11919 and 12288 bytes.
  EXPECT_GE(size, 12 * 1024 * 97 / 100);
  // The preview has to show the very size that is saved, not an estimate.
  EXPECT_EQ(static_cast<qint64>(previewed_size), size);
  // The bitrate found is what the save used, shown in the dialog.
  EXPECT_EQ(form->BitrateEdit->text(), QString::number(window->state().wsq_save.bitrate, 'f', 4));

  // A size no stream fits keeps the dialog open with the reason.
  form->TargetSizeEdit->setText("1");
  // Accepts the form directly, outside a running dialog, which starts the search again with the 1
  // KB target.
  form->done(QDialog::Accepted);
  ASSERT_TRUE(wait_for([&] { return !form->Searching(); }));
  EXPECT_TRUE(form->CompressionRatioLabel->text().startsWith("No WSQ file of 1 KB"))
      << form->CompressionRatioLabel->text().toStdString();
  form->TargetSizeCheckBox->setChecked(false);
}

TEST_F(CompareWindow, FilePropertiesListTheStructureAndEveryNistcomField) {
  // A comment in NISTCOM form: the 3 on its first line counts all three lines, that one included.
  ASSERT_TRUE(write_print(path("print.wsq"), 320, 300, "NIST_COM 3\nSOURCE desk scanner\nFINGER 2"));
  start_window({path("print.wsq")});
  QString text;
  prompts.on_dialog = [&](QDialog &dialog) {
    auto *properties = qobject_cast<TFilePropertiesForm *>(&dialog);
    ASSERT_NE(properties, nullptr);
    text = properties->PropertiesTextBrowser->toPlainText();
    EXPECT_TRUE(properties->PropertiesTextBrowser->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(properties->Report().subbands.size(), 60u);
    EXPECT_FALSE(properties->BinWidthChart->isHidden());
  };
  window->MenuFilePropertiesClick();
  // PIX_WIDTH and WSQ_BITRATE are not in the comment passed to write_print(), yet the report must
  // show them too.
  for (const char *expected :
       {"Frame header", "Segments", "NISTCOM comment", "SOURCE", "desk scanner", "FINGER", "PIX_WIDTH", "320",
        "WSQ_BITRATE", "Transform table", "Quantisation table", "Huffman tables", "Blocks", "DHT", "SOB"})
    EXPECT_TRUE(text.contains(expected)) << expected;

  ASSERT_TRUE(write_picture(test_picture(40, 30), path("small.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("small.png")));
  // Makes the PNG the current file, the one the properties command is to report on.
  window->state().CurrentFileName = path("small.png");
  // Replaces the first handler but fills the same text. Were it not called, the WSQ report would
  // still be there and the check for "Segments" would fail.
  prompts.on_dialog = [&](QDialog &dialog) {
    auto *properties = qobject_cast<TFilePropertiesForm *>(&dialog);
    ASSERT_NE(properties, nullptr);
    text = properties->PropertiesTextBrowser->toPlainText();
    EXPECT_TRUE(properties->BinWidthChart->isHidden());
  };
  window->MenuFilePropertiesClick();
  EXPECT_TRUE(text.contains("PNG")) << text.toStdString();
  EXPECT_TRUE(text.contains("Channels"));
  EXPECT_FALSE(text.contains("Segments"));
}

}  // namespace
}  // namespace whorlview::testing
