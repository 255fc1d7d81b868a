// The compare view: a picture and its WSQ round trip at chosen settings side
// by side, zoom and pan locked together; or either of them beside their
// amplified difference; with the PSNR, size and ratio. The encoding runs on
// a thread of its own.
#pragma once

#include "core/wsq_compare.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QThread;

namespace whorlview {

class TCompareForm : public QDialog {
  Q_OBJECT

 public:
  // The modes of CompareModeComboBox, in its order.
  enum CompareMode { OriginalAndWsq = 0, OriginalAndDifference = 1, WsqAndDifference = 2 };

  TCompareForm(const QImage &picture, const WsqCompareSettings &settings, QWidget *parent = nullptr);
  ~TCompareForm() override;

  QComboBox *CompareModeComboBox;
  QPushButton *ZoomInButton;
  QPushButton *ZoomOutButton;
  QLabel *ZoomLabel;
  QLabel *LeftCaptionLabel;
  QLabel *RightCaptionLabel;
  QScrollArea *LeftScrollArea;
  QScrollArea *RightScrollArea;
  QLabel *LeftPictureLabel;
  QLabel *RightPictureLabel;
  QLabel *CompareStatusLabel;
  QLabel *FiguresLabel;
  QLabel *SizeLabel;
  QLabel *DifferenceScaleLabel;
  QPushButton *CloseButton;

  // True once the round trip is made (or failed).
  bool Ready() const { return Ready_; }
  const WsqComparison &Comparison() const { return *Result; }
  double Zoom() const { return ZoomFactor; }
  // The pictures the panes show, at full size.
  const QImage &LeftPicture() const { return LeftShown; }
  const QImage &RightPicture() const { return RightShown; }

  void CompareModeComboBoxChange();
  void ZoomInButtonClick();
  void ZoomOutButtonClick();

 signals:
  void ComparisonReady();

 private:
  void ShowComparison();
  void ShowPanes();

  std::shared_ptr<WsqComparison> Result;
  std::unique_ptr<QThread> Worker;
  bool Ready_ = false;
  double ZoomFactor = 1.0;
  QImage LeftShown;
  QImage RightShown;
};

}  // namespace whorlview
