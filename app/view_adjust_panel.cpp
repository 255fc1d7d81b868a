/*
 * Turns the panel's controls into one set of view adjustments and draws the gray-level histogram
 * with the resulting curve. A change of any control runs AdjustmentChange, which reads all the
 * controls again, updates the value labels and the curve, and emits the result. The histogram's
 * counts take a separate path: SetPicture stores the picture, and the counting waits until the
 * panel is visible.
 */
#include "view_adjust_panel.h"

#include "widget_helpers.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace whorlview {

THistogramView::THistogramView(QWidget *parent) : QWidget(parent) {
  setObjectName("HistogramView");
  // Gives a paint that comes before the first SetTable the curve of the default adjustments.
  Table = level_table({});
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(120);
}

void THistogramView::SetCounts(const std::array<std::uint64_t, 256> &counts) {
  Counts_ = counts;
  // Only schedules a repaint, so new counts and a new table set in the same pass can share one
  // paint.
  update();
}

void THistogramView::SetTable(const LevelTable &table) {
  Table = table;
  update();
}

// Paints in layers: background, bars, curve, then the frame on top.
void THistogramView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  painter.fillRect(rect(), palette().base());
  // Scaled to the tallest bar but the two ends, which a white background or
  // black ink can make tower over everything else.
  const std::uint64_t tallest =
      std::max<std::uint64_t>(1, *std::max_element(Counts_.begin() + 1, Counts_.end() - 1));
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().text());
  // A bar can be narrower than a pixel: a widget 128 wide leaves 126 / 256, about 0.49. Each is
  // drawn at least 1 wide, so neighbors overlap instead of vanishing.
  const double bar = area.width() / 256.0;
  for (int level = 0; level < 256; ++level) {
    // Levels 0 and 255 are not part of tallest, so their ratio can pass 1 and is cut to full
    // height. With tallest 200, a count of 50 fills a quarter of the area and 5000 at level 0
    // fills all of it. The floor of 1 in tallest prevents a division by zero when the counts are
    // empty.
    const double height = std::min(1.0, double(Counts_[std::size_t(level)]) / double(tallest)) * area.height();
    painter.drawRect(QRectF(area.left() + level * bar, area.bottom() - height, std::max(bar, 1.0), height));
  }
  // The curve: each gray level's shown value.
  QPainterPath curve;
  for (int level = 0; level < 256; ++level) {
    // The half step puts the point over the middle of its bar; a shown value of 0 lies at the
    // bottom edge and 255 at the top.
    const QPointF point(area.left() + (level + 0.5) * bar, area.bottom() - Table[std::size_t(level)] / 255.0 * area.height());
    if (level == 0)
      curve.moveTo(point);
    else
      curve.lineTo(point);
  }
  // Switched on only after the bars, which are drawn without smoothing.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(palette().highlight(), 2));
  painter.drawPath(curve);
  painter.setPen(palette().mid().color());
  // Relies on the empty brush set for the curve; a filled one would cover the bars.
  painter.drawRect(area);
}

ViewAdjustPanel::ViewAdjustPanel(QWidget *parent) : QDockWidget("Adjust view", parent) {
  setObjectName("ViewAdjustPanel");
  // Leaves out the closable feature, so the title bar has no close button.
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  auto *contents = new QWidget(this);
  auto *layout = new QVBoxLayout(contents);
  auto *form = new QFormLayout;
  layout->addLayout(form);

  InvertCheckBox = named<QCheckBox>(contents, "InvertCheckBox");
  InvertCheckBox->setText("Invert");
  form->addRow(InvertCheckBox);
  // Builds one labeled row and stores the new widgets in the members passed by reference.
  const auto slider_row = [&](const char *name, const char *value_name, const QString &caption, int low, int high,
                              int value, QSlider *&slider, QLabel *&value_label) {
    slider = named<QSlider>(contents, name);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(low, high);
    slider->setValue(value);
    value_label = named<QLabel>(contents, value_name);
    // Reserves room for the widest value, so the slider keeps its length as the digits change.
    value_label->setMinimumWidth(value_label->fontMetrics().horizontalAdvance("-100") + 4);
    value_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *row = new QHBoxLayout;
    row->addWidget(slider, 1);
    row->addWidget(value_label);
    form->addRow(caption, row);
    // Connected after the range and value are set: AdjustmentChange reads every control, and those
    // of later rows do not exist yet. The gamma range alone would trigger it, by moving the slider
    // from 0 to 10.
    connect(slider, &QSlider::valueChanged, this, &ViewAdjustPanel::AdjustmentChange);
  };
  slider_row("BrightnessSlider", "BrightnessValueLabel", "Brightness", -100, 100, 0, BrightnessSlider,
             BrightnessValueLabel);
  slider_row("ContrastSlider", "ContrastValueLabel", "Contrast", -100, 100, 0, ContrastSlider, ContrastValueLabel);
  slider_row("GammaSlider", "GammaValueLabel", "Gamma", 10, 500, 100, GammaSlider, GammaValueLabel);
  layout->addWidget(label(contents, "HistogramLabel", "Gray levels (the line: as shown)"));
  HistogramView = new THistogramView(contents);
  layout->addWidget(HistogramView);
  ResetButton = button(contents, "ResetViewButton", "Reset");
  layout->addWidget(ResetButton, 0, Qt::AlignLeft);
  layout->addStretch(1);
  setWidget(contents);

  connect(InvertCheckBox, &QCheckBox::toggled, this, &ViewAdjustPanel::AdjustmentChange);
  connect(ResetButton, &QPushButton::clicked, this, &ViewAdjustPanel::ResetButtonClick);
  // Fills the labels and the curve for the first time; it needs all the controls and the histogram
  // to exist.
  AdjustmentChange();
}

ViewAdjustments ViewAdjustPanel::Adjustments() const {
  // The gamma slider holds hundredths: 250 gives 2.5, which its label shows as "2.50".
  return {InvertCheckBox->isChecked(), BrightnessSlider->value(), ContrastSlider->value(),
          GammaSlider->value() / 100.0};
}

void ViewAdjustPanel::AdjustmentChange() {
  const ViewAdjustments adjustments = Adjustments();
  BrightnessValueLabel->setText(QString::number(adjustments.brightness));
  ContrastValueLabel->setText(QString::number(adjustments.contrast));
  GammaValueLabel->setText(QString::number(adjustments.gamma, 'f', 2));
  HistogramView->SetTable(level_table(adjustments));
  emit adjustmentsChanged(adjustments);
}

void ViewAdjustPanel::ResetButtonClick() {
  {
    // Without the blockers each control that moves would announce a half-reset state; this way one
    // announcement follows with all four at rest.
    const QSignalBlocker invert(InvertCheckBox);
    const QSignalBlocker brightness(BrightnessSlider);
    const QSignalBlocker contrast(ContrastSlider);
    const QSignalBlocker gamma(GammaSlider);
    InvertCheckBox->setChecked(false);
    BrightnessSlider->setValue(0);
    ContrastSlider->setValue(0);
    GammaSlider->setValue(100);
  }
  AdjustmentChange();
}

// Marks the old counts as stale, and counts at once only if the panel is visible. While it is
// hidden, several pictures can pass without the cost of counting, and showEvent catches up with
// the last one.
void ViewAdjustPanel::SetPicture(const QImage &picture) {
  Picture = picture;
  Counted = false;
  if (isVisible()) CountLevels();
}

void ViewAdjustPanel::showEvent(QShowEvent *event) {
  QDockWidget::showEvent(event);
  // Showing the panel again with the same picture reuses the counts.
  if (!Counted) CountLevels();
}

void ViewAdjustPanel::CountLevels() {
  HistogramView->SetCounts(gray_histogram(Picture));
  Counted = true;
}

}  // namespace whorlview
