// The Image page: the picture in its scroll box, the status line and the
// floating zoom panel, with zoom, fit and pan of the shown picture.
#pragma once

#include "core/view_adjustments.h"
#include "viewer_state.h"

#include <QLineF>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScreen;
class QSlider;
class QStatusBar;
class QToolButton;

namespace whorlview {

class PictureBox;
class ScrollBox;

// A screen's physical density in device-independent dots per inch; 0 when
// the screen reports no physical size.
using ScreenDensity = std::function<double(const QScreen *screen)>;
// What the screen itself reports (QScreen::physicalDotsPerInch).
double reported_screen_density(const QScreen *screen);

class TImagePage : public QWidget {
  Q_OBJECT

 public:
  explicit TImagePage(ViewerState &state, QWidget *parent = nullptr);

  // A picture is shown when OutputImage holds one.
  bool PictureShown() const;
  // Forgets the size of the picture last shown, as a load starts.
  void ForgetPictureSize();
  // Puts WorkBitmap into OutputImage at full size at (0, 0); the caller
  // then places it.
  void SetPicture();
  // Shows a picture decoded by the Menu page's "WSQ -> Stream" at full size at
  // (0, 0); WorkBitmap, which Save and the zoom commands use, stays.
  void ShowStreamPicture(const QImage &picture);
  // The status line.
  void ShowStatus(const QString &text);
  // The busy indicator in the status line while a picture loads.
  void SetLoading(bool loading);
  // "Checking for updates" and a busy indicator in the status line.
  void SetUpdateCheckRunning(bool running);
  void SetZoomPanelVisible(bool visible);

  ScrollBox *ProcessedImageScrollBox;
  PictureBox *OutputImage;
  QStatusBar *BottomStatusBar;
  QProgressBar *LoadingProgressBar;  // in the status bar while a picture loads
  QLabel *UpdateCheckLabel;           // in the status bar while the update check runs
  QProgressBar *UpdateCheckProgressBar;
  QFrame *ZoomPanel;
  QPushButton *PreviousImageButton;
  QPushButton *NextImageButton;
  QToolButton *FitViewSpeedButton;
  QToolButton *ZoomInSpeedButton;
  QToolButton *ZoomOutSpeedButton;
  QToolButton *OriginalSizeSpeedButton;
  QLabel *ZoomLabel;
  QSlider *ZoomTrackBar;
  QLineEdit *ZoomEdit;
  QPushButton *MoreLessCornerButton;

  void OriginalSizeSpeedButtonClick();
  // The picture at the size it has on paper, from its file's resolution and
  // the screen's density; a note in the status line when either is unknown.
  void ActualSizeClick();
  void SetScreenDensity(ScreenDensity density) { Density = std::move(density); }
  // Measuring: a left drag over the picture (with Shift, or always while
  // measuring is on) draws a line and reports its length.
  void SetMeasuring(bool measuring);
  bool Measuring() const { return MeasuringOn; }
  bool HasMeasurement() const { return Measured.has_value(); }
  // The measured line in picture pixels.
  std::optional<QLineF> Measurement() const { return Measured; }
  // Removes the line; the status line shows again what it showed before.
  void ClearMeasurement();
  // The adjustments of the picture as shown; WorkBitmap never changes.
  void SetAdjustments(const ViewAdjustments &adjustments);
  void FitViewSpeedButtonClick();
  void ZoomInSpeedButtonClick();
  void ZoomOutSpeedButtonClick();
  void ZoomImage(int width, int height, int offsetX, int offsetY);
  void RestoreOriginalSize();
  void ZoomTrackBarChange();
  void ZoomEditChange();
  void ZoomEditEnter();
  void ZoomEditExit();
  void MoreLessCornerButtonClick();
  void OutputImageMouseDown(const QPoint &screenPos);
  void OutputImageMouseMove(const QPoint &screenPos, Qt::MouseButtons buttons,
                            Qt::KeyboardModifiers modifiers);
  void OutputImageMouseUp();
  void ZoomPanelMouseDown(QWidget *control, const QPoint &pos);
  void ZoomPanelMouseMove(QWidget *control, const QPoint &pos);
  void ZoomPanelMouseUp();

 signals:
  // The zoom panel's << and >> buttons.
  void previousImageRequested();
  void nextImageRequested();
  // A picture is shown now, or none (SetPicture, ShowStreamPicture).
  void pictureShownChanged(bool shown);
  void measuringChanged(bool measuring);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void BuildZoomPanel();
  // Zoom factor 1.3 in the scale box and on the track bar; collapsed panel.
  void ResetZoomPanel();
  // Redraws WorkBitmap stretched to width x height into OutputImage.
  void RedrawOutputImage(int width, int height);
  void SetOutputImageBounds(int left, int top, int width, int height);
  void MoveOutputImage(int left, int top);
  void SetZoomPanelHeight(int height);
  // Shows the picture at this size, centred, or scrolled to its middle when
  // larger than the page.
  void ShowAtSize(int width, int height);
  // The measured line's point for a position on OutputImage, in picture pixels.
  QPointF PicturePoint(const QPoint &shown) const;
  void MeasureTo(const QPoint &shown);
  // Draws the measured line at the shown size.
  void UpdateMeasurementOverlay();
  // Runs a zoom-panel command: panel disabled and key preview off meanwhile,
  // nothing done while no picture is shown.
  template <typename Action>
  void RunViewChange(Action action);

  ViewerState &State;
  int OriginalWidth = 0;
  int OriginalHeight = 0;
  double AspectRatio = 1;
  QPoint PanGrabPoint;
  bool Panning = false;
  bool ZoomPanelDragging = false;
  QPoint ZoomPanelPressPos;
  ScreenDensity Density = reported_screen_density;
  bool MeasuringOn = false;
  bool MeasureDragging = false;
  std::optional<QLineF> Measured;  // picture pixels
  QString StatusBeforeMeasuring;
  ViewAdjustments Adjustments;
  LevelTable AdjustmentTable{};
};

}  // namespace whorlview
