// The Image page: zoom, fit and pan of the picture, the step factor and the
// zoom panel.
#include "image_page.h"

#include "core/key_filters.h"
#include "core/number_format.h"
#include "core/print_scale.h"
#include "glyphs.h"
#include "message_dialogs.h"
#include "widget_helpers.h"
#include "picture_box.h"
#include "scroll_box.h"
#include "status_line.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace whorlview {

namespace {

// ZoomImage refuses a zoom step that takes either side outside these limits, which themselves
// still pass. Fit view, original size and actual size do not look at them.
constexpr int kMinimumZoomSide = 101;
constexpr int kMaximumZoomSide = 4083;
constexpr int kFitMargin = 20;
constexpr int kCollapsedPanelHeight = 120;
constexpr int kExpandedPanelHeight = 168;

}  // namespace

// ActualSizeClick takes 0 as an unknown density and falls back to the logical one, so a missing
// screen or an empty physical size must not reach the division behind physicalDotsPerInch.
double reported_screen_density(const QScreen *screen) {
  if (screen == nullptr || screen->physicalSize().isEmpty()) return 0;
  return screen->physicalDotsPerInch();
}

TImagePage::TImagePage(ViewerState &state, QWidget *parent) : QWidget(parent), State(state) {
  setObjectName("TabSheetImage");
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ProcessedImageScrollBox = named<ScrollBox>(this, "ProcessedImageScrollBox");
  OutputImage = named<PictureBox>(ProcessedImageScrollBox->viewport(), "OutputImage");
  OutputImage->setGeometry(0, 0, 0, 0);
  BottomStatusBar = named<StatusLine>(this, "BottomStatusBar");
  BottomStatusBar->setFixedHeight(23);
  BottomStatusBar->setSizeGripEnabled(false);
  LoadingProgressBar = named<QProgressBar>(this, "LoadingProgressBar");
  LoadingProgressBar->setRange(0, 0);  // busy, without a known end
  LoadingProgressBar->setMaximumWidth(120);
  BottomStatusBar->addPermanentWidget(LoadingProgressBar);
  LoadingProgressBar->hide();
  UpdateCheckLabel = label(this, "UpdateCheckLabel", "Checking for updates...");
  UpdateCheckProgressBar = named<QProgressBar>(this, "UpdateCheckProgressBar");
  UpdateCheckProgressBar->setRange(0, 0);
  UpdateCheckProgressBar->setMaximumWidth(80);
  BottomStatusBar->addPermanentWidget(UpdateCheckLabel);
  BottomStatusBar->addPermanentWidget(UpdateCheckProgressBar);
  SetUpdateCheckRunning(false);
  layout->addWidget(ProcessedImageScrollBox, 1);
  layout->addWidget(BottomStatusBar);
  // The controls must exist before ResetZoomPanel, which writes their starting values and connects
  // the scale box and the track bar.
  BuildZoomPanel();
  ResetZoomPanel();
  OutputImage->installEventFilter(this);
  // The picture stays centred as the box changes size, and the zoom panel
  // inside it.
  connect(ProcessedImageScrollBox, &ScrollBox::resized, this, &TImagePage::RestoreOriginalSize);
  connect(ProcessedImageScrollBox, &ScrollBox::resized, this, [this] {
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // With a box 100 wide and a panel 160 wide the bound is 0, not -60, and the panel stays at the
    // left edge.
    ZoomPanel->move(std::clamp(ZoomPanel->x(), 0, std::max(0, ProcessedImageScrollBox->width() - ZoomPanel->width())),
                    std::clamp(ZoomPanel->y(), 0, std::max(0, ProcessedImageScrollBox->height() - ZoomPanel->height())));
  });
}

void TImagePage::ShowStatus(const QString &text) { BottomStatusBar->showMessage(text); }

void TImagePage::SetLoading(bool loading) { LoadingProgressBar->setVisible(loading); }

void TImagePage::SetUpdateCheckRunning(bool running) {
  UpdateCheckLabel->setVisible(running);
  UpdateCheckProgressBar->setVisible(running);
}

void TImagePage::SetZoomPanelVisible(bool visible) { ZoomPanel->setVisible(visible); }

// The panel is a child of the page and is left out of its layout, so it floats over the scroll box
// and keeps the place it is given. The positions of its controls are relative to the panel.
void TImagePage::BuildZoomPanel() {
  ZoomPanel = named<QFrame>(this, "ZoomPanel");
  ZoomPanel->setFrameShape(QFrame::StyledPanel);
  ZoomPanel->setGeometry(368, 264, 160, 120);
  ZoomPanel->setAutoFillBackground(false);

  PreviousImageButton = button(ZoomPanel, "PreviousImageButton", "<<");
  PreviousImageButton->setGeometry(0, 0, 65, 33);
  PreviousImageButton->setToolTip("Previous image");
  NextImageButton = button(ZoomPanel, "NextImageButton", ">>");
  NextImageButton->setGeometry(80, 0, 65, 33);
  NextImageButton->setToolTip("Next image");

  const auto glyph_button = [this](const char *name, int left, glyphs::Zoom glyph,
                                   const QString &hint) {
    auto *widget = named<QToolButton>(ZoomPanel, name);
    widget->setGeometry(left, 48, 32, 32);
    widget->setAutoRaise(true);
    widget->setIcon(glyphs::zoom(glyph));
    widget->setIconSize(QSize(24, 24));
    widget->setToolTip(hint);
    return widget;
  };
  FitViewSpeedButton = glyph_button("FitViewSpeedButton", 0, glyphs::Zoom::FitView, "Fit view");
  ZoomInSpeedButton = glyph_button("ZoomInSpeedButton", 42, glyphs::Zoom::ZoomIn, "Zoom in");
  ZoomOutSpeedButton = glyph_button("ZoomOutSpeedButton", 80, glyphs::Zoom::ZoomOut, "Zoom out");
  OriginalSizeSpeedButton =
      glyph_button("OriginalSizeSpeedButton", 120, glyphs::Zoom::OriginalSize, "Original size");

  ZoomLabel = label(ZoomPanel, "ZoomLabel", "Zoom scale");
  ZoomLabel->move(2, 88);
  ZoomTrackBar = named<QSlider>(ZoomPanel, "ZoomTrackBar");
  ZoomTrackBar->setOrientation(Qt::Horizontal);
  // The bar counts tenths above 1: position v stands for the factor v / 10 + 1, so 1 to 10 cover
  // 1.1 to 2.0.
  ZoomTrackBar->setRange(1, 10);
  ZoomTrackBar->setTickPosition(QSlider::TicksBelow);
  ZoomTrackBar->setGeometry(8, 104, 137, 34);
  ZoomEdit = named<QLineEdit>(ZoomPanel, "ZoomEdit");
  ZoomEdit->setGeometry(8, 136, 56, 23);
  MoreLessCornerButton = button(ZoomPanel, "MoreLessCornerButton", "More");
  MoreLessCornerButton->setGeometry(80, 136, 75, 30);

  connect(PreviousImageButton, &QPushButton::clicked, this, &TImagePage::previousImageRequested);
  connect(NextImageButton, &QPushButton::clicked, this, &TImagePage::nextImageRequested);
  connect(FitViewSpeedButton, &QToolButton::clicked, this, &TImagePage::FitViewSpeedButtonClick);
  connect(ZoomInSpeedButton, &QToolButton::clicked, this, &TImagePage::ZoomInSpeedButtonClick);
  connect(ZoomOutSpeedButton, &QToolButton::clicked, this, &TImagePage::ZoomOutSpeedButtonClick);
  connect(OriginalSizeSpeedButton, &QToolButton::clicked, this,
          &TImagePage::OriginalSizeSpeedButtonClick);
  connect(MoreLessCornerButton, &QPushButton::clicked, this,
          &TImagePage::MoreLessCornerButtonClick);
  ZoomPanel->installEventFilter(this);
  ZoomLabel->installEventFilter(this);
  ZoomEdit->installEventFilter(this);
  ZoomPanel->raise();
}

// Meant to run once, from the constructor: a second call would connect the two change signals
// again, and each change would then be handled twice.
void TImagePage::ResetZoomPanel() {
  State.ZoomFactor = 1.3;
  {
    // Both controls get their first values silently, so neither handler runs while the other
    // control still holds its old value. The factor 1.3 puts the bar at 3.
    const QSignalBlocker edit_blocker(ZoomEdit);
    const QSignalBlocker bar_blocker(ZoomTrackBar);
    ZoomEdit->setText(shortest_decimal(State.ZoomFactor));
    ZoomTrackBar->setValue(static_cast<int>((State.ZoomFactor - 1) * 10));
  }
  connect(ZoomEdit, &QLineEdit::textChanged, this, &TImagePage::ZoomEditChange);
  connect(ZoomTrackBar, &QSlider::valueChanged, this, &TImagePage::ZoomTrackBarChange);

  // Collapsed, scale controls hidden, open-hand cursors.
  State.ZoomPanelExpanded = false;
  ZoomLabel->hide();
  ZoomEdit->hide();
  ZoomTrackBar->hide();
  MoreLessCornerButton->setText("More");
  MoreLessCornerButton->setToolTip("Open zoom settings");
  MoreLessCornerButton->setIcon(glyphs::more_settings_arrow(false));
  SetZoomPanelHeight(kCollapsedPanelHeight);
  State.ShownWidth = State.ShownHeight = 0;
  Panning = false;
  OutputImage->setCursor(Qt::OpenHandCursor);
  ZoomPanel->setCursor(Qt::OpenHandCursor);
}

bool TImagePage::PictureShown() const { return OutputImage->has_picture(); }

// Only the remembered size goes. OutputImage keeps its picture, so PictureShown does not change
// here. The ratio returns to 1, never 0, because fit view divides by it.
void TImagePage::ForgetPictureSize() {
  OriginalWidth = 0;
  OriginalHeight = 0;
  AspectRatio = 1;
}

void TImagePage::SetPicture() {
  OriginalWidth = State.WorkBitmap.width();
  OriginalHeight = State.WorkBitmap.height();
  State.ShownWidth = OriginalWidth;
  State.ShownHeight = OriginalHeight;
  // Fit view works from this ratio: 800 x 500 gives 1.6. A height of 0 gives 1 and avoids the
  // division.
  AspectRatio = OriginalHeight == 0 ? 1.0 : double(OriginalWidth) / OriginalHeight;
  // Dropped before the redraw, which ends by drawing the overlay: the old picture's line would
  // otherwise appear on the new one.
  Measured.reset();
  MeasureDragging = false;
  RedrawOutputImage(OriginalWidth, OriginalHeight);
  SetOutputImageBounds(0, 0, OriginalWidth, OriginalHeight);
  emit pictureShownChanged(PictureShown());
}

// ShownWidth, ShownHeight and AspectRatio stay as they were, so the next zoom command goes by the
// size and the pixels of WorkBitmap, not of this picture.
void TImagePage::ShowStreamPicture(const QImage &picture) {
  OutputImage->set_picture(picture);
  SetOutputImageBounds(0, 0, picture.width(), picture.height());
  emit pictureShownChanged(PictureShown());
}

// An early return inside an action leaves only the action, so the panel is enabled again even when
// a command gives up halfway. The template can be defined here because its callers are all in this
// file.
template <typename Action>
void TImagePage::RunViewChange(Action action) {
  const KeyPreviewOff key_preview_off(State);
  ZoomPanel->setEnabled(false);
  if (PictureShown()) action();
  ZoomPanel->setEnabled(true);
}

// Scales from WorkBitmap each time, not from the picture on show, so repeated zooming does not add
// up losses. The fast transformation repeats or drops pixels without blending them. The widget
// keeps its old geometry until the caller sets the new bounds.
void TImagePage::RedrawOutputImage(int width, int height) {
  QImage shown = width == State.WorkBitmap.width() && height == State.WorkBitmap.height()
                     ? State.WorkBitmap
                     : State.WorkBitmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  // Adjusted after scaling: only the pixels on show are worked on.
  if (!Adjustments.identity()) shown = adjusted(shown, AdjustmentTable);
  OutputImage->set_picture(shown);
  // The line is kept in picture pixels, so its place on the widget has to be worked out again for
  // each new size.
  UpdateMeasurementOverlay();
}

void TImagePage::SetOutputImageBounds(int left, int top, int width, int height) {
  // Bounds are relative to the unscrolled box, so that a scroll position left
  // from an earlier view does not count into the new scroll range.
  ProcessedImageScrollBox->horizontalScrollBar()->setValue(0);
  ProcessedImageScrollBox->verticalScrollBar()->setValue(0);
  OutputImage->setGeometry(left, top, width, height);
  ProcessedImageScrollBox->contents_changed();
}

// Changes the position alone and, unlike SetOutputImageBounds, does not set the scroll bars back
// to 0.
void TImagePage::MoveOutputImage(int left, int top) {
  OutputImage->move(left, top);
  ProcessedImageScrollBox->contents_changed();
}

void TImagePage::OriginalSizeSpeedButtonClick() {
  RunViewChange([this] { ShowAtSize(State.WorkBitmap.width(), State.WorkBitmap.height()); });
}

// Needs two numbers: the picture's resolution, without which nothing changes but the status line,
// and the screen's density, for which there is a substitute.
void TImagePage::ActualSizeClick() {
  RunViewChange([this] {
    if (State.ShownPpi <= 0) {
      ShowStatus("Actual size needs the picture's resolution in pixels per inch, which its file does not state");
      return;
    }
    const QScreen *screen = this->screen();
    // Density is the function given to SetScreenDensity, or reported_screen_density by default. A
    // result of 0 or less counts as unknown.
    double density = Density(screen);
    if (density <= 0) {
      // The logical density is the system's setting for text, not a measured one, so the size is
      // then only an assumption and the status line says so. Without a screen 96 is used.
      density = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
      ShowStatus(QString("The screen does not report its physical size: actual size assumes %1 dots per inch")
                     .arg(density, 0, 'g', 4));
    }
    const QSize size = actual_size(State.WorkBitmap.size(), State.ShownPpi, density);
    ShowAtSize(size.width(), size.height());
  });
}

void TImagePage::ShowAtSize(int width, int height) {
  QScrollBar *horizontal = ProcessedImageScrollBox->horizontalScrollBar();
  QScrollBar *vertical = ProcessedImageScrollBox->verticalScrollBar();
  RedrawOutputImage(width, height);
  // The new bounds must be in place before the scrolling below, since a scroll bar limits setValue
  // to its current range.
  SetOutputImageBounds(0, 0, width, height);
  // Each axis is settled on its own. On a page 1000 wide, a picture 600 wide moves to left 200;
  // one 1600 wide gives a negative left and, with a page step of 1000, is scrolled to 300.
  const int left = (this->width() - width) / 2;
  if (left >= 1)
    MoveOutputImage(left, OutputImage->y());
  else
    horizontal->setValue((width - horizontal->pageStep()) / 2);
  const int top = (this->height() - height) / 2;
  // Passing the current x keeps what the horizontal step has just set.
  if (top >= 1)
    MoveOutputImage(OutputImage->x(), top);
  else
    vertical->setValue((height - vertical->pageStep()) / 2);
  State.ShownWidth = width;
  State.ShownHeight = height;
}

// Tries the full width first and goes by the height only if the result is too tall. In a box of
// 820 x 620, a ratio of 2 gives 800 x 400. A ratio of 1 gives 800 x 800, too tall for 600, so it
// becomes 600 x 600 at (110, 10). Small pictures are enlarged too.
void TImagePage::FitViewSpeedButtonClick() {
  RunViewChange([this] {
    const int box_width = ProcessedImageScrollBox->width();
    const int box_height = ProcessedImageScrollBox->height();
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

// Scales the picture and the distance of its corner from the middle of the box by the same factor,
// so the point in the middle stays there. In a box 800 wide, a picture 400 wide at x 200 has the
// offset -200; with 1.3 it becomes 520 wide with the offset -260, at x 140, still centred on 400.
void TImagePage::ZoomInSpeedButtonClick() {
  RunViewChange([this] {
    const double factor = State.ZoomFactor;
    // Read before ZoomImage, whose SetOutputImageBounds sets the scroll bars to 0 and the picture
    // to a new position.
    const int offset_x = OutputImage->x() - ProcessedImageScrollBox->width() / 2;
    const int offset_y = OutputImage->y() - ProcessedImageScrollBox->height() / 2;
    ZoomImage(static_cast<int>(State.ShownWidth * factor),
              static_cast<int>(State.ShownHeight * factor), static_cast<int>(offset_x * factor),
              static_cast<int>(offset_y * factor));
  });
}

// Mirrors ZoomInSpeedButtonClick with a division. Sides are cut to whole pixels, so zooming out
// and in again need not return to the same size: with 1.5, 301 becomes 200 and then 300.
void TImagePage::ZoomOutSpeedButtonClick() {
  RunViewChange([this] {
    const double factor = State.ZoomFactor;
    const int offset_x = OutputImage->x() - ProcessedImageScrollBox->width() / 2;
    const int offset_y = OutputImage->y() - ProcessedImageScrollBox->height() / 2;
    ZoomImage(static_cast<int>(State.ShownWidth / factor),
              static_cast<int>(State.ShownHeight / factor), static_cast<int>(offset_x / factor),
              static_cast<int>(offset_y / factor));
  });
}

// The offsets run from the middle of the box to the picture's top left corner. A step is taken
// whole or not at all, never cut down to the limit: zooming 2000 x 110 out by 1.3 would give 1538
// x 84, and since 84 is too small the picture stays as it is.
void TImagePage::ZoomImage(int width, int height, int offsetX, int offsetY) {
  const auto within = [](int side) { return side >= kMinimumZoomSide && side <= kMaximumZoomSide; };
  if (!within(width) || !within(height)) return;
  RedrawOutputImage(width, height);
  SetOutputImageBounds(offsetX + ProcessedImageScrollBox->width() / 2,
                       offsetY + ProcessedImageScrollBox->height() / 2, width, height);
  State.ShownWidth = width;
  State.ShownHeight = height;
}

// Only centres the picture; its size is kept. A picture larger than the box gets a negative
// position: 1000 wide in a box of 800 goes to -100.
void TImagePage::RestoreOriginalSize() {
  if (!PictureShown()) return;
  MoveOutputImage((ProcessedImageScrollBox->width() - OutputImage->width()) / 2,
                  (ProcessedImageScrollBox->height() - OutputImage->height()) / 2);
}

// The scale box is blocked, so ZoomEditChange does not run for this text and the factor is set
// here instead. Position 3 writes 1.3. Text that does not parse would leave the factor as it was.
void TImagePage::ZoomTrackBarChange() {
  const QSignalBlocker blocker(ZoomEdit);
  ZoomEdit->setText(shortest_decimal(ZoomTrackBar->value() / 10.0 + 1));
  State.ZoomFactor = parse_decimal(ZoomEdit->text()).value_or(State.ZoomFactor);
}

// Runs when the scale box gets the focus and notes the value that ZoomEditExit puts back if the
// box is left empty. Text that is not a number keeps the earlier note.
void TImagePage::ZoomEditEnter() {
  if (ZoomEdit->text().isEmpty()) return;
  if (const std::optional<double> value = parse_decimal(ZoomEdit->text()))
    State.ZoomFactorBeforeEdit = *value;
}

void TImagePage::ZoomEditExit() {
  if (ZoomEdit->text().isEmpty()) ZoomEdit->setText(shortest_decimal(State.ZoomFactorBeforeEdit));
}

// Runs on every change of the text, so also between two keystrokes. Empty text is let through
// without a message, because the user may be about to type a new value. The bounds 1.0 and 2.0 are
// themselves accepted.
void TImagePage::ZoomEditChange() {
  if (ZoomEdit->text().isEmpty()) return;
  std::optional<double> value = parse_decimal(ZoomEdit->text());
  if (!value) {
    ShowMessage("\"" + ZoomEdit->text() + "\" is not a valid zoom scale");
    return;
  }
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
  // The bar has only whole tenths: 1.35 puts it at 3 while the factor stays 1.35. Without the
  // blocker the bar would write its own 1.3 back into the box during typing.
  const QSignalBlocker blocker(ZoomTrackBar);
  ZoomTrackBar->setValue(static_cast<int>((*value - 1) * 10));
  State.ZoomFactor = *value;
}

// At the panel's width of 160 the button sits at x 80, and at y 88 for the collapsed height of 120
// or y 136 for the expanded 168.
void TImagePage::SetZoomPanelHeight(int height) {
  ZoomPanel->resize(ZoomPanel->width(), height);
  // The More/Less button keeps its distance to the panel's bottom right.
  MoreLessCornerButton->move(ZoomPanel->width() - 80, height - 32);
}

// The flag is flipped first and everything else follows from it. ResetZoomPanel sets the collapsed
// state separately, so a control added here has to be added there too.
void TImagePage::MoreLessCornerButtonClick() {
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

// The table is worked out once per change and reused by each later redraw.
void TImagePage::SetAdjustments(const ViewAdjustments &adjustments) {
  Adjustments = adjustments;
  AdjustmentTable = level_table(adjustments);
  // Redrawing at the widget's present size keeps zoom and position. A stream picture can be on
  // show while WorkBitmap is still empty, hence the second test.
  if (PictureShown() && !State.WorkBitmap.isNull()) RedrawOutputImage(OutputImage->width(), OutputImage->height());
}

// Switching measuring off leaves a line already drawn in place; ClearMeasurement removes it.
void TImagePage::SetMeasuring(bool measuring) {
  MeasuringOn = measuring;
  OutputImage->setCursor(measuring ? Qt::CrossCursor : Qt::OpenHandCursor);
  emit measuringChanged(measuring);
}

void TImagePage::ClearMeasurement() {
  // Without a line there is no saved text to bring back, and going on would overwrite the current
  // status.
  if (!Measured) return;
  Measured.reset();
  MeasureDragging = false;
  UpdateMeasurementOverlay();
  ShowStatus(StatusBeforeMeasuring);
}

// Takes the middle of the pixel under the pointer and scales it up to WorkBitmap. With 800 pixels
// shown at 400, x 99 gives 99.5 * 800 / 400 = 199. A drag that leaves the picture is held at its
// edge.
QPointF TImagePage::PicturePoint(const QPoint &shown) const {
  const QSize size = OutputImage->picture().size();
  if (size.isEmpty()) return {};
  return {std::clamp(shown.x() + 0.5, 0.0, double(size.width())) * State.WorkBitmap.width() / size.width(),
          std::clamp(shown.y() + 0.5, 0.0, double(size.height())) * State.WorkBitmap.height() / size.height()};
}

// Measured must hold a line. The press in eventFilter sets it before MeasureDragging, and the
// methods that drop the line end the drag as well.
void TImagePage::MeasureTo(const QPoint &shown) {
  Measured->setP2(PicturePoint(shown));
  UpdateMeasurementOverlay();
  ShowStatus(measurement_text(measure_line(Measured->p1(), Measured->p2(), State.ShownPpi), State.ShownPpi));
}

void TImagePage::UpdateMeasurementOverlay() {
  const QSize size = OutputImage->picture().size();
  if (!Measured || size.isEmpty() || State.WorkBitmap.isNull()) {
    OutputImage->set_line(std::nullopt);
    return;
  }
  // The reverse of the scaling in PicturePoint: 199 in a picture of 800 shown at 400 is drawn at
  // 99.5. The length comes from the unscaled points, so the caption does not change with the zoom.
  const double sx = double(size.width()) / State.WorkBitmap.width();
  const double sy = double(size.height()) / State.WorkBitmap.height();
  const QLineF shown(Measured->x1() * sx, Measured->y1() * sy, Measured->x2() * sx, Measured->y2() * sy);
  const MeasuredLength length = measure_line(Measured->p1(), Measured->p2(), State.ShownPpi);
  const QString caption = State.ShownPpi > 0 ? QString("%1 mm").arg(length.millimetres, 0, 'f', 2)
                                             : QString("%1 px").arg(length.pixels, 0, 'f', 1);
  OutputImage->set_line(shown, caption);
}

// Notes the gap between pointer and picture in screen coordinates, since positions relative to the
// picture would shift as it moves. Pressed at 500 with the picture at 120, the gap is 380; at
// pointer 530 the picture goes to 150.
void TImagePage::OutputImageMouseDown(const QPoint &screenPos) {
  PanGrabPoint = screenPos - OutputImage->pos();
  OutputImage->setCursor(Qt::ClosedHandCursor);
}

void TImagePage::OutputImageMouseMove(const QPoint &screenPos, Qt::MouseButtons buttons,
                                              Qt::KeyboardModifiers modifiers) {
  // Compared for equality: a second button or a modifier key held along with the left button stops
  // the panning.
  Panning = buttons == Qt::LeftButton && modifiers == Qt::NoModifier;
  if (Panning) MoveOutputImage(screenPos.x() - PanGrabPoint.x(), screenPos.y() - PanGrabPoint.y());
}

void TImagePage::OutputImageMouseUp() { OutputImage->setCursor(MeasuringOn ? Qt::CrossCursor : Qt::OpenHandCursor); }

void TImagePage::ZoomPanelMouseDown(QWidget *control, const QPoint &pos) {
  // A press on the label does not start a drag, although the label's events come here too.
  if (control != ZoomPanel) return;
  ZoomPanel->setCursor(Qt::ClosedHandCursor);
  ZoomPanelPressPos = pos;
  ZoomPanelDragging = true;
}

void TImagePage::ZoomPanelMouseMove(QWidget *control, const QPoint &pos) {
  if (!ZoomPanelDragging) return;
  // The position is relative to the moving panel, so only the difference from the press point is
  // added. Pressed at 10 and now at 25, a panel at 368 goes to 383, where the pointer is at 10
  // again.
  control->move(control->pos() + pos - ZoomPanelPressPos);
}

void TImagePage::ZoomPanelMouseUp() {
  if (!ZoomPanelDragging) return;
  ZoomPanel->setCursor(Qt::OpenHandCursor);
  ZoomPanelDragging = false;
}

// Sends the events of the picture, the panel and the scale box to their handlers. Returning true
// keeps an event from its widget; measuring does so, while panning and panel drags let it pass on.
bool TImagePage::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  const bool mouse_event = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                           type == QEvent::MouseButtonRelease;
  if (mouse_event && watched == OutputImage) {
    const auto *mouse = static_cast<QMouseEvent *>(event);
    // While measuring is on, modifiers do not matter; otherwise Shift must be the only one held.
    // This test comes before panning, which also starts with the left button.
    const bool measure_press = type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton &&
                               (MeasuringOn || mouse->modifiers() == Qt::ShiftModifier);
    if (measure_press) {
      // Saved only for the first line. With a line already there, the status shows its length, and
      // saving that would lose the text ClearMeasurement is to bring back.
      if (!Measured) StatusBeforeMeasuring = BottomStatusBar->currentMessage();
      const QPointF start = PicturePoint(mouse->position().toPoint());
      Measured = QLineF(start, start);
      MeasureDragging = true;
      MeasureTo(mouse->position().toPoint());
      return true;
    }
    // Until the drag ends the picture's mouse events stop here, so it cannot be panned at the same
    // time. The release of any button ends the drag; the line stays.
    if (MeasureDragging) {
      if (type == QEvent::MouseMove) MeasureTo(mouse->position().toPoint());
      if (type == QEvent::MouseButtonRelease) MeasureDragging = false;
      return true;
    }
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
      const NumberBoxKey press{key->key(), key->modifiers(), ZoomEdit->text(),
                               ZoomEdit->hasSelectedText()};
      return !zoom_scale_key_passes(press, decimal_separator());
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace whorlview
