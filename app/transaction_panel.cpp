#include "transaction_panel.h"

#include "core/transaction_document.h"
#include "widget_helpers.h"

#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace whorlview {

namespace {

// A read-only table that never takes the keyboard: the window's stepping
// keys move between the records, and a focused table would move a second time.
QTableWidget *table(QWidget *parent, const char *name, const QStringList &columns) {
  auto *widget = named<QTableWidget>(parent, name);
  widget->setColumnCount(static_cast<int>(columns.size()));
  widget->setHorizontalHeaderLabels(columns);
  widget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  widget->setSelectionBehavior(QAbstractItemView::SelectRows);
  widget->setSelectionMode(QAbstractItemView::SingleSelection);
  widget->setFocusPolicy(Qt::NoFocus);
  widget->setWordWrap(false);
  widget->horizontalHeader()->setStretchLastSection(true);
  widget->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  return widget;
}

void set_row(QTableWidget *widget, int row, const QStringList &cells) {
  for (int column = 0; column < cells.size(); ++column)
    widget->setItem(row, column, new QTableWidgetItem(cells.at(column)));
}

}  // namespace

TransactionPanel::TransactionPanel(QWidget *parent) : QDockWidget("Transaction", parent) {
  setObjectName("TransactionPanel");
  // It comes and goes with the transaction, not by the user's hand.
  setFeatures(QDockWidget::DockWidgetMovable);
  auto *contents = new QWidget(this);
  auto *layout = new QVBoxLayout(contents);
  layout->setContentsMargins(2, 2, 2, 2);
  auto *splitter = new QSplitter(Qt::Vertical, contents);
  TransactionRecordList =
      table(splitter, "TransactionRecordList", {"Type", "IDC", "Position / kind", "Size", "Compression"});
  TransactionFieldTable = table(splitter, "TransactionFieldTable", {"Field", "Name", "Value"});
  TransactionFieldTable->setSelectionMode(QAbstractItemView::NoSelection);
  TransactionFieldTable->verticalHeader()->hide();
  TransactionDamageLabel = label(contents, "TransactionDamageLabel", {});
  TransactionDamageLabel->setWordWrap(true);
  TransactionDamageLabel->setStyleSheet("color: #b00000");
  TransactionDamageLabel->hide();
  layout->addWidget(splitter, 1);
  layout->addWidget(TransactionDamageLabel);
  setWidget(contents);

  connect(TransactionRecordList, &QTableWidget::itemSelectionChanged, this, [this] {
    const int row = TransactionRecordList->currentRow();
    if (row >= 0 && row != Current) emit recordChosen(row);
  });
}

TransactionPanel::~TransactionPanel() = default;

void TransactionPanel::SetDocument(std::unique_ptr<TransactionDocument> document) {
  Document = std::move(document);
  Current = -1;
  const QSignalBlocker blocker(TransactionRecordList);
  TransactionRecordList->clearContents();
  const std::vector<TransactionRecordRow> &rows = Document->record_rows();
  TransactionRecordList->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TransactionRecordRow &row = rows[i];
    set_row(TransactionRecordList, static_cast<int>(i), {row.type_text, row.idc, row.kind, row.size, row.compression});
  }
  TransactionRecordList->resizeColumnsToContents();
  TransactionDamageLabel->setText(Document->damage_text());
  TransactionDamageLabel->setVisible(!Document->damage_text().isEmpty());
  ShowFields();
}

void TransactionPanel::Clear() {
  Document.reset();
  Current = -1;
  const QSignalBlocker blocker(TransactionRecordList);
  TransactionRecordList->setRowCount(0);
  TransactionFieldTable->setRowCount(0);
  TransactionDamageLabel->clear();
  hide();
}

void TransactionPanel::SelectRecord(int record) {
  Current = record;
  {
    const QSignalBlocker blocker(TransactionRecordList);
    TransactionRecordList->selectRow(record);
  }
  ShowFields();
}

void TransactionPanel::ShowFields() {
  std::vector<TransactionFieldRow> fields = Document->header_field_rows();
  if (Current >= 0) {
    const int type = Document->record_rows()[std::size_t(Current)].type;
    if (type != 1 && type != 2) {
      const std::vector<TransactionFieldRow> chosen = Document->field_rows(Current);
      fields.insert(fields.end(), chosen.begin(), chosen.end());
    }
  }
  TransactionFieldTable->setRowCount(static_cast<int>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i)
    set_row(TransactionFieldTable, static_cast<int>(i), {fields[i].tag, fields[i].name, fields[i].value});
  TransactionFieldTable->resizeColumnToContents(0);
  TransactionFieldTable->resizeColumnToContents(1);
}

}  // namespace whorlview
