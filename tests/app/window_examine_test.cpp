// Examining prints: the shortcuts, actual size on a screen of known density,
// measuring a line in pixels, millimetres and inches, and view adjustments
// that change the picture on show and never the picture saved.
#include "app_test_support.h"

#include "core/image_io.h"
#include "core/key_map.h"
#include "core/view_adjustments.h"
#include "image_page.h"
#include "picture_box.h"
#include "view_adjust_panel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <map>

namespace whorlview::testing {
namespace {

// 500 pixels per inch, as Qt keeps it: dots per metre.
constexpr int k500PpiDotsPerMetre = 19685;

class WindowExamine : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  // A picture that states 500 ppi.
  void open_500_ppi(const QString &name, int width, int height) {
    QImage picture = gray_picture(width, height);
    picture.setDotsPerMeterX(k500PpiDotsPerMetre);
    picture.setDotsPerMeterY(k500PpiDotsPerMetre);
    ASSERT_TRUE(write_picture(picture, path(name), "png"));
    ASSERT_TRUE(window->OpenFileAndWait(path(name)));
  }

  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
    finish_open();
  }

  PictureBox *output() { return find<PictureBox>("OutputImage"); }
  QSize shown_size() { return output()->size(); }

  void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, at, output()->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, modifiers);
    QApplication::sendEvent(output(), &event);
  }
  void drag(const QPoint &from, const QPoint &to, Qt::KeyboardModifiers modifiers) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, modifiers);
    mouse(QEvent::MouseMove, to, Qt::LeftButton, modifiers);
    mouse(QEvent::MouseButtonRelease, to, Qt::NoButton, modifiers);
  }
};

// No shortcut takes a key of the key map: a bare key is never one, and a
// modified letter the map answers (it ignores modifiers) runs the same command.
TEST_F(WindowExamine, ShortcutsLeaveTheKeyMapAlone) {
  const std::map<KeyCommand, QString> same_command{{KeyCommand::Open, "MenuOpenImage"},
                                                   {KeyCommand::Save, "MenuSaveImage"}};
  int shortcuts = 0;
  for (const QAction *action : window->findChildren<QAction *>()) {
    for (const QKeySequence &sequence : action->shortcuts()) {
      ++shortcuts;
      SCOPED_TRACE(sequence.toString().toStdString());
      ASSERT_EQ(sequence.count(), 1);
      const QKeyCombination combination = sequence[0];
      const KeyCommand mapped = key_action(combination.key(), true, true).command;
      if (mapped == KeyCommand::None) continue;
      EXPECT_NE(combination.keyboardModifiers(), Qt::NoModifier);
      ASSERT_TRUE(same_command.count(mapped));
      EXPECT_EQ(action->objectName(), same_command.at(mapped));
    }
  }
  EXPECT_GT(shortcuts, 0);
}

TEST_F(WindowExamine, ShortcutsRunTheirCommandsOnce) {
  const QImage first = test_picture(300, 200);
  ASSERT_TRUE(write_picture(first, path("first.png"), "png"));
  ASSERT_TRUE(write_picture(test_picture(120, 110), path("second.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("first.png")));

  key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(prompts.file_dialogs_run, 1) << "one open dialog";
  key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(prompts.file_dialogs_run, 2) << "one save dialog";
  EXPECT_TRUE(prompts.suggested_file.endsWith("first.wsq"));

  QString dialog;
  prompts.on_dialog = [&](QDialog &shown) { dialog = shown.windowTitle(); };
  key(Qt::Key_I, Qt::ControlModifier);
  EXPECT_EQ(dialog, "File properties - first.png");

  key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(same_pixels(QGuiApplication::clipboard()->image(), first));
  ASSERT_TRUE(window->OpenFileAndWait(path("second.png")));
  key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(same_pixels(window->workBitmap(), first));

  // Zoom steps of 1.3 and back to the original size.
  key(Qt::Key_Plus, Qt::ControlModifier);
  EXPECT_EQ(shown_size(), QSize(390, 260));
  key(Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(shown_size(), QSize(507, 338));
  key(Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(shown_size(), QSize(390, 260));
  key(Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(shown_size(), QSize(300, 200));

  key(Qt::Key_F11);
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_TRUE(find<QAction>("MenuFullScreen")->isChecked());
  key(Qt::Key_F11);
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_FALSE(find<QAction>("MenuFullScreen")->isChecked());
  EXPECT_TRUE(window->isVisible());
}

// Actual size: the file's pixels per inch against the screen's dots per inch.
TEST_F(WindowExamine, ActualSizeAtAGivenScreenDensity) {
  double density = 0;
  window->TabSheetImage->SetScreenDensity([&](const QScreen *) { return density; });
  open_500_ppi("print.png", 800, 600);
  struct Case {
    double screen_dpi;
    QSize shown;
  };
  const Case cases[] = {{100, {160, 120}}, {250, {400, 300}}, {96, {154, 115}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.screen_dpi);
    density = c.screen_dpi;
    find<QAction>("MenuActualSize")->trigger();
    EXPECT_EQ(shown_size(), c.shown);
  }
  // A WSQ file's resolution counts as well.
  ASSERT_TRUE(write_wsq_fingerprint(path("scan.wsq"), 545, 622));
  ASSERT_TRUE(window->OpenFileAndWait(path("scan.wsq")));
  density = 250;
  find<QAction>("MenuActualSize")->trigger();
  EXPECT_EQ(shown_size(), QSize(273, 311));

  // A screen without a physical size: its logical density, and a note.
  density = 0;
  find<QAction>("MenuActualSize")->trigger();
  const double logical = window->screen()->logicalDotsPerInch();
  EXPECT_TRUE(status_line().startsWith("The screen does not report its physical size")) << qPrintable(status_line());
  EXPECT_EQ(shown_size(), QSize(int(std::lround(545 * logical / 500)), int(std::lround(622 * logical / 500))));

  // A file that states no resolution: nothing changes but the note.
  ASSERT_TRUE(write_picture(test_picture(90, 80), path("plain.pgm"), "pgm"));
  ASSERT_TRUE(window->OpenFileAndWait(path("plain.pgm")));
  density = 100;
  find<QAction>("MenuActualSize")->trigger();
  EXPECT_EQ(shown_size(), QSize(90, 80));
  EXPECT_TRUE(status_line().startsWith("Actual size needs the picture's resolution"));
}

TEST_F(WindowExamine, AMeasuredLineInPixelsMillimetresAndInches) {
  open_500_ppi("print.png", 600, 500);
  const QString info = status_line();
  const QPoint placed = output()->pos();
  // A 3-4-5 triangle of 100 pixels: 500 pixels, one inch at 500 ppi.
  drag({50, 50}, {350, 450}, Qt::ShiftModifier);
  EXPECT_EQ(status_line(), "Length: 500.0 pixels, 25.40 mm, 1.000 in at 500 ppi");
  ASSERT_TRUE(output()->line().has_value());
  EXPECT_EQ(output()->pos(), placed) << "the drag did not pan";

  // Zoomed in, the line keeps its place on the print and its length.
  key(Qt::Key_Plus, Qt::ControlModifier);
  ASSERT_EQ(shown_size(), QSize(780, 650));
  EXPECT_NEAR(output()->line()->length(), 500 * 1.3, 0.01);
  // While measuring is on, a drag without Shift measures too.
  find<QAction>("MenuMeasure")->trigger();
  EXPECT_TRUE(window->TabSheetImage->Measuring());
  const QPoint position = output()->pos();
  drag({65, 65}, {455, 585}, Qt::NoModifier);
  EXPECT_EQ(status_line(), "Length: 500.0 pixels, 25.40 mm, 1.000 in at 500 ppi");
  EXPECT_EQ(output()->pos(), position);

  // Esc clears the line and gives the status line back; then it quits again.
  key(Qt::Key_Escape);
  EXPECT_FALSE(output()->line().has_value());
  EXPECT_EQ(status_line(), info);
  EXPECT_TRUE(window->isVisible());

  // Without a stated resolution the length is in pixels only.
  ASSERT_TRUE(write_picture(test_picture(200, 200), path("plain.pgm"), "pgm"));
  ASSERT_TRUE(window->OpenFileAndWait(path("plain.pgm")));
  EXPECT_FALSE(output()->line().has_value()) << "a new picture drops the line";
  drag({10, 10}, {10, 110}, Qt::NoModifier);
  EXPECT_EQ(status_line(), "Length: 100.0 pixels (the file gives no resolution for millimetres and inches)");
  key(Qt::Key_Escape);
  key(Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

// The adjustments change the picture on show only: saving, copying and
// comparing take the file's pixels, and Reset gives the plain view back.
TEST_F(WindowExamine, AnAdjustedViewSavesTheOriginalBytes) {
  const QImage picture = gray_picture(160, 150);
  ASSERT_TRUE(write_picture(picture, path("print.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("print.png")));
  ASSERT_TRUE(window->SaveFile(path("plain.png"), 4));
  ASSERT_TRUE(window->SaveFile(path("plain.wsq"), 1));
  ASSERT_TRUE(window->SaveFile(path("plain.pgm"), 11));

  find<QAction>("MenuAdjustView")->trigger();
  auto *panel = find<ViewAdjustPanel>("ViewAdjustPanel");
  ASSERT_TRUE(panel->isVisible());
  quint64 counted = 0;
  for (const std::uint64_t count : panel->HistogramView->Counts()) counted += count;
  EXPECT_EQ(counted, 160u * 150u);

  panel->InvertCheckBox->setChecked(true);
  panel->BrightnessSlider->setValue(30);
  panel->ContrastSlider->setValue(20);
  panel->GammaSlider->setValue(150);
  const LevelTable table = level_table({true, 30, 20, 1.5});
  const QImage shown = output()->picture();
  for (const QPoint at : {QPoint(0, 0), QPoint(17, 3), QPoint(159, 149)})
    EXPECT_EQ(qGray(shown.pixel(at)), table[std::size_t(qGray(picture.pixel(at)))]) << at.x() << "," << at.y();

  ASSERT_TRUE(window->SaveFile(path("adjusted.png"), 4));
  ASSERT_TRUE(window->SaveFile(path("adjusted.wsq"), 1));
  ASSERT_TRUE(window->SaveFile(path("adjusted.pgm"), 11));
  for (const char *format : {"png", "wsq", "pgm"}) {
    SCOPED_TRACE(format);
    const QByteArray plain = read_bytes(path(QString("plain.") + format));
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_EQ(read_bytes(path(QString("adjusted.") + format)), plain);
  }
  window->CopyButtonClick();
  EXPECT_TRUE(same_pixels(QGuiApplication::clipboard()->image(), picture));

  // Zooming keeps the adjustments; Reset drops them all at once.
  find<QAction>("MenuZoomIn")->trigger();
  ASSERT_EQ(output()->size(), QSize(208, 195));
  EXPECT_EQ(qGray(output()->picture().pixel(0, 0)), table[std::size_t(qGray(picture.pixel(0, 0)))]);
  panel->ResetButton->click();
  EXPECT_FALSE(panel->InvertCheckBox->isChecked());
  EXPECT_EQ(panel->GammaSlider->value(), 100);
  find<QAction>("MenuOriginalSize")->trigger();
  EXPECT_TRUE(same_pixels(output()->picture(), picture));
}

}  // namespace
}  // namespace whorlview::testing
