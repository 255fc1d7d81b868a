// The view adjustments beside the picture: invert, brightness, contrast and
// gamma of the picture as shown, a histogram of its gray levels with the
// resulting curve over it, and Reset. It announces the adjustments; the
// picture itself never changes.
#pragma once

#include "core/view_adjustments.h"

#include <QDockWidget>
#include <QImage>

#include <array>
#include <cstdint>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace whorlview {

// The histogram bars (gray 0 at the left) and the adjustment curve.
class THistogramView : public QWidget {
  Q_OBJECT

 public:
  explicit THistogramView(QWidget *parent = nullptr);
  void SetCounts(const std::array<std::uint64_t, 256> &counts);
  void SetTable(const LevelTable &table);
  const std::array<std::uint64_t, 256> &Counts() const { return Counts_; }
  QSize sizeHint() const override { return {256, 120}; }
  QSize minimumSizeHint() const override { return {128, 80}; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  std::array<std::uint64_t, 256> Counts_{};
  LevelTable Table{};
};

class ViewAdjustPanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit ViewAdjustPanel(QWidget *parent = nullptr);

  QCheckBox *InvertCheckBox;
  QSlider *BrightnessSlider;  // -100 to 100
  QSlider *ContrastSlider;    // -100 to 100
  QSlider *GammaSlider;       // gamma x 100: 10 to 500
  QLabel *BrightnessValueLabel;
  QLabel *ContrastValueLabel;
  QLabel *GammaValueLabel;
  THistogramView *HistogramView;
  QPushButton *ResetButton;

  ViewAdjustments Adjustments() const;
  // The picture whose gray levels the histogram counts; counted while the
  // panel is shown.
  void SetPicture(const QImage &picture);
  // Every adjustment back to none.
  void ResetButtonClick();

 signals:
  void adjustmentsChanged(const whorlview::ViewAdjustments &adjustments);

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void AdjustmentChange();
  void CountLevels();

  QImage Picture;
  bool Counted = false;
};

}  // namespace whorlview
