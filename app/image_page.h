// The Image page: the picture in its scroll box, the status line and the
// floating zoom panel, with zoom, fit and pan of the shown picture.
#pragma once

#include "viewer_state.h"

#include <QPoint>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QToolButton;

namespace whorlview {

class PictureBox;
class ScrollBox;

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
  void SetZoomPanelVisible(bool visible);

  ScrollBox *ProcessedImageScrollBox;
  PictureBox *OutputImage;
  QStatusBar *BottomStatusBar;
  QProgressBar *LoadingProgressBar;  // in the status bar while a picture loads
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
};

}  // namespace whorlview
