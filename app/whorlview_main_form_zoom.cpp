// Zoom, fit and pan of the picture, the step factor and the zoom panel.
#include "whorlview_main_form.h"

#include "core/key_filters.h"
#include "core/number_format.h"
#include "glyphs.h"
#include "message_dialogs.h"
#include "picture_box.h"
#include "scroll_box.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>

namespace whorlview {

namespace {

// Sizes and places the picture inside the scroll box and keeps the factor used by the zoom steps.
// The fit, original-size and step handlers run inside RunViewChange, redraw from WorkBitmap, set
// the bounds and record the result in State.ShownWidth and State.ShownHeight, from which the next
// step starts. State.ZoomFactor comes from the slider or the text box, and each updates the other
// with its signals blocked. eventFilter passes mouse, focus and key events on to the handlers for
// panning, panel dragging and text entry.
constexpr int kMinimumZoomSide = 101;
// Both limits are inclusive and are checked in ZoomImage alone, so fit and original size may show
// a picture outside them.
constexpr int kMaximumZoomSide = 4083;
constexpr int kFitMargin = 20;
constexpr int kCollapsedPanelHeight = 120;
constexpr int kExpandedPanelHeight = 168;

}  // namespace

// The panel is disabled while the action runs and enabled again even when no picture is shown. A
// return inside the action leaves only the lambda, so the enabling line is still reached.
template <typename Action>
void TWhorlviewMainForm::RunViewChange(Action action) {
  const KeyPreviewOff key_preview_off(*this);
  ZoomPanel->setEnabled(false);
  if (PictureShown()) action();
  ZoomPanel->setEnabled(true);
}

// Scaling starts from WorkBitmap and not from the picture on show, so repeated zoom steps do not
// add up their losses. The caller's sides are taken as they are, without correcting the
// proportions.
void TWhorlviewMainForm::RedrawOutputImage(int width, int height) {
  if (width == WorkBitmap.width() && height == WorkBitmap.height())
    OutputImage->set_picture(WorkBitmap);
  else
    OutputImage->set_picture(
        WorkBitmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

void TWhorlviewMainForm::SetOutputImageBounds(int left, int top, int width, int height) {
  // Bounds are relative to the unscrolled box, so that a scroll position left
  // from an earlier view does not count into the new scroll range.
  ProcessedImageScrollBox->horizontalScrollBar()->setValue(0);
  ProcessedImageScrollBox->verticalScrollBar()->setValue(0);
  OutputImage->setGeometry(left, top, width, height);
  // Comes after setGeometry, so that the box is told of the change once the new bounds are in
  // place.
  ProcessedImageScrollBox->contents_changed();
}

void TWhorlviewMainForm::MoveOutputImage(int left, int top) {
  OutputImage->move(left, top);
  ProcessedImageScrollBox->contents_changed();
}

void TWhorlviewMainForm::OriginalSizeSpeedButtonClick() {
  RunViewChange([this] {
    const int width = WorkBitmap.width();
    const int height = WorkBitmap.height();
    QScrollBar *horizontal = ProcessedImageScrollBox->horizontalScrollBar();
    QScrollBar *vertical = ProcessedImageScrollBox->verticalScrollBar();
    // The bounds are set before any scrolling below, because SetOutputImageBounds puts both scroll
    // bars back to 0.
    RedrawOutputImage(width, height);
    SetOutputImageBounds(0, 0, width, height);
    // Each axis is placed on its own: centred if there is room, else scrolled to the middle. With
    // a tab 1000 wide, a 400 wide picture gets left 300; a 1600 wide one gives -300, so with a
    // page step of 980 the bar goes to 310.
    const int left = (TabSheetImage->width() - width) / 2;
    if (left >= 1)
      MoveOutputImage(left, OutputImage->y());
    else
      horizontal->setValue((width - horizontal->pageStep()) / 2);
    const int top = (TabSheetImage->height() - height) / 2;
    if (top >= 1)
      MoveOutputImage(OutputImage->x(), top);
    else
      vertical->setValue((height - vertical->pageStep()) / 2);
    State.ShownWidth = width;
    State.ShownHeight = height;
  });
}

void TWhorlviewMainForm::FitViewSpeedButtonClick() {
  RunViewChange([this] {
    const int box_width = ProcessedImageScrollBox->width();
    const int box_height = ProcessedImageScrollBox->height();
    // Tries the full width first and falls back to the full height if the result is too tall. In
    // an 820 x 620 box with ratio 1.0, width 800 gives height 800, over 600, so both sides become
    // 600 and the picture sits at 110, 10.
    int width = box_width - kFitMargin;
    int height = static_cast<int>(width / AspectRatio);
    if (height > box_height - kFitMargin) {
      height = box_height - kFitMargin;
      width = static_cast<int>(height * AspectRatio);
    }
    // A box too small for the margin leaves nothing to show.
    if (width < 1 || height < 1) return;
    RedrawOutputImage(width, height);
    SetOutputImageBounds((box_width - width) / 2, (box_height - height) / 2, width, height);
    State.ShownWidth = width;
    State.ShownHeight = height;
  });
}

void TWhorlviewMainForm::ZoomInSpeedButtonClick() {
  RunViewChange([this] {
    const double factor = State.ZoomFactor;
    // Offsets run from the box's centre to the picture's corner, and scaling them with the sides
    // keeps the point at the centre in place. In a box 800 wide with left 0 and factor 1.5, the
    // offset goes from -400 to -600 and left becomes -200; picture column 400 moves to 600 and
    // still shows at 400.
    const int offset_x = OutputImage->x() - ProcessedImageScrollBox->width() / 2;
    const int offset_y = OutputImage->y() - ProcessedImageScrollBox->height() / 2;
    ZoomImage(static_cast<int>(State.ShownWidth * factor),
              static_cast<int>(State.ShownHeight * factor), static_cast<int>(offset_x * factor),
              static_cast<int>(offset_y * factor));
  });
}

void TWhorlviewMainForm::ZoomOutSpeedButtonClick() {
  RunViewChange([this] {
    const double factor = State.ZoomFactor;
    // Mirrors ZoomInSpeedButtonClick with division. The casts cut fractions, so a step in and out
    // need not return to the same size: at factor 1.5, 333 becomes 499 and then 332.
    const int offset_x = OutputImage->x() - ProcessedImageScrollBox->width() / 2;
    const int offset_y = OutputImage->y() - ProcessedImageScrollBox->height() / 2;
    ZoomImage(static_cast<int>(State.ShownWidth / factor),
              static_cast<int>(State.ShownHeight / factor), static_cast<int>(offset_x / factor),
              static_cast<int>(offset_y / factor));
  });
}

// Expects offsets measured from the box's centre and turns them back into a corner position. If
// either side is out of range nothing changes, State included: 3000 at factor 1.5 would be 4500,
// so the view stays at 3000.
void TWhorlviewMainForm::ZoomImage(int width, int height, int offsetX, int offsetY) {
  const auto within = [](int side) { return side >= kMinimumZoomSide && side <= kMaximumZoomSide; };
  if (!within(width) || !within(height)) return;
  RedrawOutputImage(width, height);
  SetOutputImageBounds(offsetX + ProcessedImageScrollBox->width() / 2,
                       offsetY + ProcessedImageScrollBox->height() / 2, width, height);
  State.ShownWidth = width;
  State.ShownHeight = height;
}

// Centres the picture at its present size; the bitmap, the scale and the recorded size stay as
// they are. A picture larger than the box gets a negative position.
void TWhorlviewMainForm::RestoreOriginalSize() {
  if (!PictureShown()) return;
  MoveOutputImage((ProcessedImageScrollBox->width() - OutputImage->width()) / 2,
                  (ProcessedImageScrollBox->height() - OutputImage->height()) / 2);
}

void TWhorlviewMainForm::ZoomTrackBarChange() {
  // Without the blocker, setText would signal a text change and the edit handler could move the
  // slider in turn.
  const QSignalBlocker blocker(ZoomEdit);
  // Slider position 5 gives 1.5. The factor is then read back from the text, so it matches the
  // number on show, and the old factor stays if the text cannot be parsed.
  ZoomEdit->setText(shortest_decimal(ZoomTrackBar->value() / 10.0 + 1));
  State.ZoomFactor = parse_decimal(ZoomEdit->text()).value_or(State.ZoomFactor);
}

// Remembers the number present when the box gains focus, which ZoomEditExit and ZoomEditChange put
// back later. Empty or unreadable text leaves the earlier remembered value.
void TWhorlviewMainForm::ZoomEditEnter() {
  if (ZoomEdit->text().isEmpty()) return;
  if (const std::optional<double> value = parse_decimal(ZoomEdit->text()))
    State.ZoomFactorBeforeEdit = *value;
}

void TWhorlviewMainForm::ZoomEditExit() {
  if (ZoomEdit->text().isEmpty()) ZoomEdit->setText(shortest_decimal(State.ZoomFactorBeforeEdit));
}

void TWhorlviewMainForm::ZoomEditChange() {
  // An empty box is accepted while typing; ZoomEditExit fills it when the focus leaves.
  if (ZoomEdit->text().isEmpty()) return;
  std::optional<double> value = parse_decimal(ZoomEdit->text());
  if (!value) {
    ShowMessage("\"" + ZoomEdit->text() + "\" is not a valid zoom scale");
    return;
  }
  // The accepted range is 1.0 to 2.0 with both ends included. A number outside it is replaced by
  // the remembered one, while unreadable text above is left for the user to correct.
  if (*value < 1.0) {
    ShowMessage("Zoom scale must be bigger than 1.0");
    ZoomEdit->setText(shortest_decimal(State.ZoomFactorBeforeEdit));
    return;
  }
  if (*value > 2.0) {
    ShowMessage("Zoom scale must be less than 2.0");
    ZoomEdit->setText(shortest_decimal(State.ZoomFactorBeforeEdit));
    return;
  }
  // The slider has only tenths, so 1.25 gives 2.5 and is cut to position 2. If that change reached
  // ZoomTrackBarChange, it would replace the typed 1.25 by 1.2.
  const QSignalBlocker blocker(ZoomTrackBar);
  ZoomTrackBar->setValue(static_cast<int>((*value - 1) * 10));
  State.ZoomFactor = *value;
}

// Changes the height and keeps the width. Height 168 puts the button at y 136, height 120 at y 88.
void TWhorlviewMainForm::SetZoomPanelHeight(int height) {
  ZoomPanel->resize(ZoomPanel->width(), height);
  // The More/Less button keeps its distance to the panel's bottom right.
  MoreLessCornerButton->move(ZoomPanel->width() - 80, height - 32);
}

void TWhorlviewMainForm::MoreLessCornerButtonClick() {
  // The flag is flipped first, and visibility, caption, tooltip, icon and height all follow from
  // its new value.
  State.ZoomPanelExpanded = !State.ZoomPanelExpanded;
  const bool expanded = State.ZoomPanelExpanded;
  ZoomLabel->setVisible(expanded);
  ZoomEdit->setVisible(expanded);
  ZoomTrackBar->setVisible(expanded);
  MoreLessCornerButton->setText(expanded ? "Less" : "More");
  MoreLessCornerButton->setToolTip(expanded ? "Close zoom settings" : "Open zoom settings");
  MoreLessCornerButton->setIcon(glyphs::more_settings_arrow(expanded));
  SetZoomPanelHeight(expanded ? kExpandedPanelHeight : kCollapsedPanelHeight);
}

void TWhorlviewMainForm::OutputImageMouseDown(const QPoint &screenPos) {
  // Keeps the pointer's distance from the picture's corner in screen coordinates, which do not
  // shift when the picture moves under the pointer. Grabbed at x 500 with the picture at 100, the
  // distance is 400, so a move to 530 puts the picture at 130.
  PanGrabPoint = screenPos - OutputImage->pos();
  OutputImage->setCursor(Qt::ClosedHandCursor);
}

void TWhorlviewMainForm::OutputImageMouseMove(const QPoint &screenPos, Qt::MouseButtons buttons,
                                              Qt::KeyboardModifiers modifiers) {
  // Worked out anew at each move: a second button or a modifier key stops the pan, and releasing
  // it lets the pan go on from the same grab point.
  Panning = buttons == Qt::LeftButton && modifiers == Qt::NoModifier;
  if (Panning) MoveOutputImage(screenPos.x() - PanGrabPoint.x(), screenPos.y() - PanGrabPoint.y());
}

void TWhorlviewMainForm::OutputImageMouseUp() { OutputImage->setCursor(Qt::OpenHandCursor); }

void TWhorlviewMainForm::ZoomPanelMouseDown(QWidget *control, const QPoint &pos) {
  // The label's events arrive here too, but a drag starts only from the panel itself.
  if (control != ZoomPanel) return;
  ZoomPanel->setCursor(Qt::ClosedHandCursor);
  ZoomPanelPressPos = pos;
  ZoomPanelDragging = true;
}

void TWhorlviewMainForm::ZoomPanelMouseMove(QWidget *control, const QPoint &pos) {
  if (!ZoomPanelDragging) return;
  // The position is relative to the control, so the difference from the press point is the
  // distance still to go. Pressed at 30 and now at 42, a control at 200 moves to 212, where the
  // pointer is over 30 again.
  control->move(control->pos() + pos - ZoomPanelPressPos);
}

void TWhorlviewMainForm::ZoomPanelMouseUp() {
  if (!ZoomPanelDragging) return;
  ZoomPanel->setCursor(Qt::OpenHandCursor);
  ZoomPanelDragging = false;
}

bool TWhorlviewMainForm::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  const bool mouse_event = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                           type == QEvent::MouseButtonRelease;
  // The picture's handlers get screen coordinates and the panel's get local ones, as their
  // position arithmetic requires.
  if (mouse_event && watched == OutputImage) {
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) OutputImageMouseDown(mouse->globalPosition().toPoint());
    if (type == QEvent::MouseMove)
      OutputImageMouseMove(mouse->globalPosition().toPoint(), mouse->buttons(), mouse->modifiers());
    if (type == QEvent::MouseButtonRelease) OutputImageMouseUp();
  } else if (mouse_event && (watched == ZoomPanel || watched == ZoomLabel)) {
    auto *control = static_cast<QWidget *>(watched);
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (type == QEvent::MouseButtonPress) ZoomPanelMouseDown(control, mouse->position().toPoint());
    if (type == QEvent::MouseMove) ZoomPanelMouseMove(control, mouse->position().toPoint());
    if (type == QEvent::MouseButtonRelease) ZoomPanelMouseUp();
  } else if (watched == ZoomEdit) {
    if (type == QEvent::FocusIn) ZoomEditEnter();
    if (type == QEvent::FocusOut) ZoomEditExit();
    if (type == QEvent::KeyPress) {
      // ZoomEditKeyDown: a refused key is swallowed.
      const auto *key = static_cast<QKeyEvent *>(event);
      // The filter runs before the box handles the key, so the text and selection are those from
      // before the key takes effect.
      const NumberBoxKey press{key->key(), key->modifiers(), ZoomEdit->text(),
                               ZoomEdit->hasSelectedText()};
      return !zoom_scale_key_passes(press, decimal_separator());
    }
  }
  // Handled mouse and focus events also come here, so the widgets still get their normal
  // processing unless the base class stops it.
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace whorlview
