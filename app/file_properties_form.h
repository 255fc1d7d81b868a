// The File properties window: what a picture file carries, as selectable
// tables (for WSQ also the bin widths drawn over the subbands).
#pragma once

#include "engine/file_report.h"

#include <QDialog>
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace whorlview {

// The subbands of the transformed picture, each shaded by its bin width:
// darker is finer quantisation; uncoded subbands are hatched.
class TSubbandChart : public QWidget {
  Q_OBJECT

 public:
  explicit TSubbandChart(QWidget *parent = nullptr);
  void SetReport(const engine::FileReport &report);
  QSize sizeHint() const override { return {256, 256}; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  std::vector<engine::SubbandCell> Cells;
  int TransformedWidth = 0;
  int TransformedHeight = 0;
};

class TFilePropertiesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TFilePropertiesForm(const QString &fileName, QWidget *parent = nullptr);

  QTextBrowser *PropertiesTextBrowser;
  TSubbandChart *BinWidthChart;
  QPushButton *CloseButton;

  const engine::FileReport &Report() const { return Report_; }

 private:
  engine::FileReport Report_;
};

// The report as HTML tables, the window's text.
QString report_html(const engine::FileReport &report);

}  // namespace whorlview
