/*
 * Shows a file's report in a dialog as HTML tables beside a chart of its subbands. The constructor
 * has the engine describe the file once and keeps the report, from which both the text and the
 * chart are filled. The chart copies the cells it needs and scales them to its current size at
 * each paint, so resizing needs no new report.
 */
#include "file_properties_form.h"

#include "widget_helpers.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace whorlview {

QString report_html(const engine::FileReport &report) {
  QString html;
  // The tables are still written after this message, so whatever the report does hold remains
  // visible.
  if (!report.readable) html += "<p><b>The file cannot be described:</b> " + QString::fromStdString(report.reason).toHtmlEscaped() + "</p>";
  for (const engine::ReportTable &table : report.tables) {
    html += "<h3>" + QString::fromStdString(table.title).toHtmlEscaped() + "</h3>";
    html += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">";
    if (!table.columns.empty()) {
      html += "<tr>";
      for (const std::string &column : table.columns)
        html += "<th>" + QString::fromStdString(column).toHtmlEscaped() + "</th>";
      html += "</tr>";
    }
    for (const auto &row : table.rows) {
      html += "<tr>";
      // Escaping must come before the line breaks are inserted, or the inserted tags would be
      // escaped as well and shown as text.
      for (const std::string &cell : row)
        html += "<td>" + QString::fromStdString(cell).toHtmlEscaped().replace('\n', "<br>") + "</td>";
      html += "</tr>";
    }
    html += "</table>";
  }
  return html;
}

TSubbandChart::TSubbandChart(QWidget *parent) : QWidget(parent) { setMinimumSize(200, 200); }

void TSubbandChart::SetReport(const engine::FileReport &report) {
  Cells = report.subbands;
  TransformedWidth = report.transformed_width;
  TransformedHeight = report.transformed_height;
  // A report without subbands hides the chart altogether.
  setVisible(!Cells.empty());
  update();
}

void TSubbandChart::paintEvent(QPaintEvent *) {
  // Also guards the divisions below against a zero width or height.
  if (Cells.empty() || TransformedWidth <= 0 || TransformedHeight <= 0) return;
  QPainter painter(this);
  // The smaller ratio fits both directions and keeps the proportions: 512 x 400 in a 256 x 256
  // widget gives min(255 / 512, 255 / 400) = 0.498. The subtracted pixel leaves room for the right
  // and bottom outlines.
  const double scale = std::min((width() - 1) / static_cast<double>(TransformedWidth),
                                (height() - 1) / static_cast<double>(TransformedHeight));
  // Shades on a log scale between the finest and the coarsest coded bins.
  float finest = 0.0f, coarsest = 0.0f;
  for (const auto &cell : Cells)
    if (cell.bin_width > 0.0f) {
      // Zero stands for "none found yet"; without that test the minimum would stay at 0 and the
      // logarithm below would divide by it.
      finest = finest == 0.0f ? cell.bin_width : std::min(finest, cell.bin_width);
      coarsest = std::max(coarsest, cell.bin_width);
    }
  // With equal bins the logarithm would be 0, so 1.0 avoids dividing by zero and every coded cell
  // gets shade 40.
  const double span = coarsest > finest ? std::log(coarsest / finest) : 1.0;
  for (const auto &cell : Cells) {
    const QRectF rect(cell.x * scale, cell.y * scale, cell.width * scale, cell.height * scale);
    if (cell.bin_width > 0.0f) {
      // Runs from 40 for the finest to 240 for the coarsest: with bins from 1 to 16, a width of 4
      // lies halfway on the log scale and gets 140.
      const int shade = 40 + static_cast<int>(200.0 * std::log(cell.bin_width / finest) / span);
      painter.fillRect(rect, QColor(shade, shade, 255));
    } else {
      painter.fillRect(rect, QBrush(Qt::lightGray, Qt::BDiagPattern));
    }
    painter.setPen(Qt::black);
    painter.drawRect(rect);
    // Smaller cells go without their number, which would not fit inside them.
    if (rect.width() > 14 && rect.height() > 10) painter.drawText(rect, Qt::AlignCenter, QString::number(cell.index));
  }
}

// The file is described in the initialiser list, before any widget exists, so the constructor
// returns only when that work is done.
TFilePropertiesForm::TFilePropertiesForm(const QString &fileName, QWidget *parent)
    : QDialog(parent), Report_(engine::describe_file(fileName.toStdString())) {
  setObjectName("FilePropertiesForm");
  setWindowTitle("File properties - " + QFileInfo(fileName).fileName());
  resize(760, 560);
  PropertiesTextBrowser = named<QTextBrowser>(this, "PropertiesTextBrowser");
  // Text can be selected and copied, but links are not made clickable, as the link flags are left
  // out.
  PropertiesTextBrowser->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  PropertiesTextBrowser->setHtml(report_html(Report_));
  BinWidthChart = named<TSubbandChart>(this, "BinWidthChart");
  BinWidthChart->setToolTip("Bin widths of the subbands: darker is finer; hatched subbands are not coded");
  BinWidthChart->SetReport(Report_);
  CloseButton = button(this, "CloseButton", "Close");
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

  auto *side = new QVBoxLayout;
  side->addWidget(BinWidthChart);
  // Takes up the spare height, so the chart stays at the top and the button at the bottom.
  side->addStretch();
  side->addWidget(CloseButton);
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(PropertiesTextBrowser, 1);
  layout->addLayout(side);
}

}  // namespace whorlview
