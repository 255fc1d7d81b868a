// Zoom, fit, pan and the zoom panel, with their numbers.
#include "app_test_support.h"

#include "picture_box.h"
#include "scroll_box.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

namespace whorlview::testing {
namespace {

class WindowZoom : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
  }

  // The size is part of the file name, so a test can show several pictures without one overwriting
  // another.
  void show_picture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(qRgb(90, 120, 150));
    const QString name = path(QString("picture_%1x%2.png").arg(width).arg(height));
    ASSERT_TRUE(write_picture(picture, name, "png"));
    ASSERT_TRUE(window->OpenFileAndWait(name));
  }

  void set_factor(int track_bar_position) { find<QSlider>("ZoomTrackBar")->setValue(track_bar_position); }
  void click(const char *button) { find<QToolButton>(button)->click(); }
  QSize shown() { return find<PictureBox>("OutputImage")->size(); }
  QPoint position() { return find<PictureBox>("OutputImage")->pos(); }
};

TEST_F(WindowZoom, StepsScaleFromTheShownSize) {
  show_picture(500, 400);
  click("ZoomInSpeedButton");
  // The starting factor is 1.3: 500 x 1.3 = 650 and 400 x 1.3 = 520. The next step multiplies the
  // shown size again, giving 845 x 676, and zooming out divides by the same factor.
  EXPECT_EQ(shown(), QSize(650, 520));
  // The picture itself is rescaled, not just the widget that draws it.
  EXPECT_EQ(find<PictureBox>("OutputImage")->picture().size(), QSize(650, 520));
  click("ZoomInSpeedButton");
  EXPECT_EQ(shown(), QSize(845, 676));
  click("ZoomOutSpeedButton");
  EXPECT_EQ(shown(), QSize(650, 520));
  click("ZoomOutSpeedButton");
  EXPECT_EQ(shown(), QSize(500, 400));
  EXPECT_EQ(window->state().ShownWidth, 500);
}

TEST_F(WindowZoom, StepsBeyondTheLimitsAreRefused) {
  show_picture(3000, 3000);
  set_factor(5);
  // One step would give 3000 x 1.5 = 4500 pixels. A step past the limit is dropped whole and not
  // cut down to the limit.
  click("ZoomInSpeedButton");
  EXPECT_EQ(shown(), QSize(3000, 3000));
  show_picture(120, 120);
  set_factor(3);
  // One step out would give 120 / 1.3, about 92 pixels, which is below the lower limit.
  click("ZoomOutSpeedButton");
  EXPECT_EQ(shown(), QSize(120, 120));
}

TEST_F(WindowZoom, ZoomKeepsTheCentrePointInPlace) {
  set_scroll_box_size(636, 558);
  show_picture(500, 400);
  // Half of the 636 x 558 scroll box set above.
  const QPoint centre(318, 279);
  // The point under the centre is expressed as a share of the picture's width, on both axes. That
  // works for y too because zooming keeps the proportions. The tolerance of 0.01 allows for
  // rounding to whole pixels.
  const QPointF before = QPointF(centre - position()) / 500.0;
  click("ZoomInSpeedButton");
  click("ZoomInSpeedButton");
  const QPointF after = QPointF(centre - position()) / double(shown().width());
  EXPECT_NEAR(before.x(), after.x(), 0.01);
  EXPECT_NEAR(before.y(), after.y(), 0.01);
}

TEST_F(WindowZoom, FitViewLeavesATwentyPixelMargin) {
  set_scroll_box_size(636, 558);
  show_picture(1000, 500);
  click("FitViewSpeedButton");
  // The wide picture is bound by the width: 636 - 20 = 616, and half of that is 308. It is
  // centred, at (636 - 616) / 2 = 10 and (558 - 308) / 2 = 125.
  EXPECT_EQ(shown(), QSize(616, 308));
  EXPECT_EQ(position(), QPoint(10, 125));
  show_picture(500, 1000);
  click("FitViewSpeedButton");
  // The tall picture is bound by the height: 558 - 20 = 538, and half of that is 269. Its left
  // edge is (636 - 269) / 2 = 183.5, cut to 183.
  EXPECT_EQ(shown(), QSize(269, 538));
  EXPECT_EQ(position(), QPoint(183, 10));
  click("OriginalSizeSpeedButton");
  EXPECT_EQ(shown(), QSize(500, 1000));
  EXPECT_EQ(window->state().ShownHeight, 1000);
}

TEST_F(WindowZoom, ViewCommandsWaitForAPicture) {
  click("ZoomInSpeedButton");
  click("FitViewSpeedButton");
  EXPECT_FALSE(window->PictureShown());
  EXPECT_EQ(shown(), QSize(0, 0));
  EXPECT_TRUE(find<QFrame>("ZoomPanel")->isEnabled());
}

TEST_F(WindowZoom, StepFactorFromTrackBarAndScaleBox) {
  // The scale box is hidden until the zoom panel is shown and More is pressed, and a hidden box
  // cannot take the focus or keys.
  find<QAction>("MenuZoomToolbar")->trigger();
  find<QPushButton>("MoreLessCornerButton")->click();
  auto *edit = find<QLineEdit>("ZoomEdit");
  auto *bar = find<QSlider>("ZoomTrackBar");
  ASSERT_TRUE(edit->isVisible());

  bar->setValue(5);
  EXPECT_EQ(edit->text(), "1.5");
  EXPECT_EQ(window->state().ZoomFactor, 1.5);

  window->activateWindow();
  // Focus events reach a widget only in the active window, and the factor to fall back on is
  // recorded when the box gains the focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  edit->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(window->state().ZoomFactorBeforeEdit, 1.5);
  edit->end(false);
  // Removes the three characters of "1.5". Neither the shortened texts nor the empty box raise a
  // message; only the finished "2.5" does, which is why exactly one is expected.
  for (int i = 0; i < 3; ++i) QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, "2.5");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Zoom scale must be less than 2.0");
  EXPECT_EQ(edit->text(), "1.5");
  EXPECT_EQ(window->state().ZoomFactor, 1.5);
  EXPECT_EQ(bar->value(), 5);

  edit->selectAll();
  // The upper limit itself is accepted, and it moves the slider to position 10.
  QTest::keyClicks(edit, "2.0");
  EXPECT_EQ(window->state().ZoomFactor, 2.0);
  EXPECT_EQ(bar->value(), 10);
  EXPECT_EQ(prompts.messages.size(), 1u);

  edit->selectAll();
  QTest::keyClicks(edit, "0");
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1].text, "Zoom scale must be bigger than 1.0");
  // The box returns to the factor it had when it gained the focus, 1.5, and not to the 2.0
  // accepted in between.
  EXPECT_EQ(edit->text(), "1.5");

  // Leaving the box empty puts the factor it had on entry back.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  find<QLineEdit>("InputDirectoryNameEdit")->setFocus();
  // The focus must really leave the scale box, since that is when an empty text is replaced.
  find<QPushButton>("MoreLessCornerButton")->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(edit->text(), "1.5");
}

TEST_F(WindowZoom, MoreAndLessShowTheScaleControls) {
  find<QAction>("MenuZoomToolbar")->trigger();
  auto *panel = find<QFrame>("ZoomPanel");
  auto *more = find<QPushButton>("MoreLessCornerButton");
  EXPECT_EQ(panel->height(), 120);
  EXPECT_EQ(more->text(), "More");
  EXPECT_FALSE(find<QSlider>("ZoomTrackBar")->isVisible());
  more->click();
  EXPECT_EQ(panel->height(), 168);
  EXPECT_EQ(more->text(), "Less");
  EXPECT_EQ(more->toolTip(), "Close zoom settings");
  EXPECT_TRUE(find<QLabel>("ZoomLabel")->isVisible());
  // The button's geometry is relative to the panel, so it is shifted by the panel's position to
  // compare it with the panel's own geometry.
  EXPECT_TRUE(panel->geometry().contains(more->geometry().translated(panel->pos())));
  more->click();
  EXPECT_EQ(panel->height(), 120);
  EXPECT_EQ(more->toolTip(), "Open zoom settings");
  EXPECT_TRUE(panel->rect().contains(more->geometry()));
}

TEST_F(WindowZoom, DraggingMovesThePictureOnlyWithTheLeftButtonAlone) {
  show_picture(200, 150);
  auto *image = find<PictureBox>("OutputImage");
  const QPoint start = position();
  QTest::mousePress(image, Qt::LeftButton, Qt::ShiftModifier, QPoint(50, 50));
  // The event is built by hand so that it carries the held button and the modifier. A move has no
  // button of its own, hence NoButton beside the held LeftButton.
  QMouseEvent shifted(QEvent::MouseMove, QPointF(80, 70), image->mapToGlobal(QPointF(80, 70)),
                      Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(image, &shifted);
  QTest::mouseRelease(image, Qt::LeftButton, Qt::ShiftModifier, QPoint(80, 70));
  EXPECT_EQ(position(), start);

  QTest::mousePress(image, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
  EXPECT_EQ(image->cursor().shape(), Qt::ClosedHandCursor);
  QMouseEvent moved(QEvent::MouseMove, QPointF(80, 70), image->mapToGlobal(QPointF(80, 70)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(image, &moved);
  // The point works out to (50, 50). The picture has moved along with the pointer, so the pointer
  // is again over the spot where it was pressed.
  QTest::mouseRelease(image, Qt::LeftButton, Qt::NoModifier, position() + QPoint(50, 50) - position());
  // The pointer went from (50, 50) to (80, 70), so the picture moves by (30, 20).
  EXPECT_EQ(position(), start + QPoint(30, 20));
  EXPECT_EQ(image->cursor().shape(), Qt::OpenHandCursor);
}

}  // namespace
}  // namespace whorlview::testing
