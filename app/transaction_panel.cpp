/*
 * Shows one open transaction as three tables and passes the user's wishes on as signals. Document
 * holds the data and Current the position of the chosen record; the Show methods rebuild their
 * tables from these two, and EnableButtons follows them. Choices, edits and button clicks change
 * nothing here: a receiver acts on the signal and then calls SelectRecord or Refresh. Code that
 * fills the record list or the field table blocks that table's signals, so that only the user's
 * actions are reported.
 */
#include "transaction_panel.h"

#include "core/transaction_document.h"
#include "widget_helpers.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace whorlview {

namespace {

// The picture area's width that keeps the image page's zoom panel whole.
constexpr int kPictureAreaWidth = 600;
// The widest the panel makes itself.
constexpr int kWidestPanel = 560;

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

// Puts new items in the row; the table owns them and deletes those they replace. Items are
// editable by default, so the flag is taken away from each cell except, with editable_last, the
// last one: for tag, name and value only the value can then be edited.
void set_row(QTableWidget *widget, int row, const QStringList &cells, bool editable_last = false) {
  for (int column = 0; column < cells.size(); ++column) {
    auto *item = new QTableWidgetItem(cells.at(column));
    if (!(editable_last && column == cells.size() - 1)) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    widget->setItem(row, column, item);
  }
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
      table(splitter, "TransactionRecordList", {"Type", "IDC", "Kind", "Size", "Codec"});
  // The type, IDC, size and codec keep their whole texts; the kind
  // takes the width left and, when that is too little, ends in "…" with
  // the whole text in its tooltip.
  QHeaderView *record_header = TransactionRecordList->horizontalHeader();
  record_header->setStretchLastSection(false);
  record_header->setSectionResizeMode(QHeaderView::ResizeToContents);
  record_header->setSectionResizeMode(2, QHeaderView::Stretch);
  TransactionRecordList->setTextElideMode(Qt::ElideRight);
  TransactionFieldTable = table(splitter, "TransactionFieldTable", {"Field", "Name", "Value"});
  TransactionFieldTable->setSelectionMode(QAbstractItemView::NoSelection);
  // Replaces the setting from table(). Which cells really open for editing is decided by the item
  // flags that set_row leaves.
  TransactionFieldTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  TransactionFieldTable->verticalHeader()->hide();
  TransactionProblemList = table(splitter, "TransactionProblemList", {"Record", "Field", "Severity", "Problem"});
  TransactionProblemList->verticalHeader()->hide();
  TransactionProblemList->hide();
  TransactionDamageLabel = label(contents, "TransactionDamageLabel", {});
  TransactionDamageLabel->setWordWrap(true);
  TransactionDamageLabel->setStyleSheet("color: #b00000");
  TransactionDamageLabel->hide();
  auto *buttons = new QHBoxLayout;
  TransactionReplaceButton = button(contents, "TransactionReplaceButton", "Replace picture…");
  TransactionExportButton = button(contents, "TransactionExportButton", "Export picture…");
  TransactionRemoveButton = button(contents, "TransactionRemoveButton", "Remove record");
  for (QPushButton *widget : {TransactionReplaceButton, TransactionExportButton, TransactionRemoveButton}) {
    widget->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(widget);
  }
  layout->addWidget(splitter, 1);
  layout->addWidget(TransactionDamageLabel);
  layout->addLayout(buttons);
  setWidget(contents);

  // List rows and record positions are the same numbers. Current is not changed here; the row that
  // is already current is not reported again.
  connect(TransactionRecordList, &QTableWidget::itemSelectionChanged, this, [this] {
    const int row = TransactionRecordList->currentRow();
    if (row >= 0 && row != Current) emit recordChosen(row);
  });
  connect(TransactionProblemList, &QTableWidget::cellClicked, this, [this](int row, int) {
    const std::vector<TransactionProblemRow> &problems = Document->problems();
    // The problem rows stand in the order of Document->problems(), so the clicked row is an index
    // into it. A problem whose record number lies outside the document chooses nothing.
    const int record = problems[std::size_t(row)].record;
    if (record >= 0 && record < Document->record_count() && record != Current) emit recordChosen(record);
  });
  connect(TransactionFieldTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // The item carries only the new text; the field number and the record come from the user data
    // that ShowFields stored in the first two cells of the same row.
    const QVariant field = TransactionFieldTable->item(item->row(), 0)->data(Qt::UserRole);
    const QVariant record = TransactionFieldTable->item(item->row(), 1)->data(Qt::UserRole);
    emit fieldEdited(record.toInt(), field.toInt(), item->text());
  });
  // The three buttons send Current unchecked and rely on EnableButtons to be disabled while it
  // does not fit.
  connect(TransactionReplaceButton, &QPushButton::clicked, this, [this] { emit replaceRequested(Current); });
  connect(TransactionExportButton, &QPushButton::clicked, this, [this] { emit exportRequested(Current); });
  connect(TransactionRemoveButton, &QPushButton::clicked, this, [this] { emit removeRequested(Current); });
}

// Defined here because deleting the document needs the complete type, which the header only
// declares.
TransactionPanel::~TransactionPanel() = default;

// Takes over the document, which must not be null because Refresh uses it at once. The old choice
// is dropped, since its position means nothing in another document. The panel is not made visible
// here; ShowBeside does that.
void TransactionPanel::SetDocument(std::unique_ptr<TransactionDocument> document) {
  Document = std::move(document);
  Current = -1;
  Refresh();
}

void TransactionPanel::Refresh() {
  // Current is a position, not an identity. With three records left, a Current of 3 becomes -1,
  // while a smaller one stays and marks whatever record is now there.
  if (Current >= Document->record_count()) Current = -1;
  ShowRecords();
  TransactionDamageLabel->setText(Document->damage_text());
  TransactionDamageLabel->setVisible(!Document->damage_text().isEmpty());
  ShowFields();
  ShowProblems();
  EnableButtons();
}

void TransactionPanel::ShowRecords() {
  // Changing the row count and selecting a row raise itemSelectionChanged, which would be taken
  // for a choice by the user.
  const QSignalBlocker blocker(TransactionRecordList);
  TransactionRecordList->clearContents();
  const std::vector<TransactionRecordRow> &rows = Document->record_rows();
  TransactionRecordList->setRowCount(static_cast<int>(rows.size()));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const TransactionRecordRow &row = rows[i];
    set_row(TransactionRecordList, static_cast<int>(i), {row.type_text, row.idc, row.kind, row.size, row.compression});
    TransactionRecordList->item(static_cast<int>(i), 2)->setToolTip(row.kind);
  }
  if (Current >= 0) TransactionRecordList->selectRow(Current);
}

void TransactionPanel::Clear() {
  Document.reset();
  Current = -1;
  const QSignalBlocker blocker(TransactionRecordList);
  TransactionRecordList->setRowCount(0);
  TransactionFieldTable->setRowCount(0);
  TransactionProblemList->setRowCount(0);
  TransactionDamageLabel->clear();
  hide();
  auto *window = qobject_cast<QMainWindow *>(parentWidget());
  // Takes the added width off the window's present width rather than restoring an old one, so the
  // user's own resizing survives: a window grown by 260 to 1160 and then dragged to 1300 ends at
  // 1040. A maximised or full-screen window keeps its size.
  if (GrownBy > 0 && window != nullptr && !window->isMaximized() && !window->isFullScreen())
    window->resize(window->width() - GrownBy, window->height());
  GrownBy = 0;
}

// The position must be below the document's record count, as ShowFields uses it as an index
// without checking. The signals are blocked so that marking the row does not send recordChosen
// back to the caller.
void TransactionPanel::SelectRecord(int record) {
  Current = record;
  {
    const QSignalBlocker blocker(TransactionRecordList);
    TransactionRecordList->selectRow(record);
  }
  ShowFields();
  EnableButtons();
}

void TransactionPanel::ShowFields() {
  std::vector<TransactionFieldRow> fields = Document->header_field_rows();
  if (Current >= 0) {
    const int type = Document->record_rows()[std::size_t(Current)].type;
    // The rows of the Type-1 and Type-2 records already stand at the top, so choosing one of these
    // records adds nothing; otherwise their fields would be listed twice.
    if (type != 1 && type != 2) {
      const std::vector<TransactionFieldRow> chosen = Document->field_rows(Current);
      fields.insert(fields.end(), chosen.begin(), chosen.end());
    }
  }
  // Storing data in an item that is already in the table raises itemChanged. Without the blocker,
  // filling the table would send fieldEdited as if the user had typed the values.
  const QSignalBlocker blocker(TransactionFieldTable);
  TransactionFieldTable->setRowCount(static_cast<int>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int row = static_cast<int>(i);
    set_row(TransactionFieldTable, row, {fields[i].tag, fields[i].name, fields[i].value}, fields[i].editable);
    // Where an edit goes: the field's number and its record.
    TransactionFieldTable->item(row, 0)->setData(Qt::UserRole, fields[i].number);
    TransactionFieldTable->item(row, 1)->setData(Qt::UserRole, fields[i].record);
  }
  TransactionFieldTable->resizeColumnToContents(0);
  TransactionFieldTable->resizeColumnToContents(1);
}

void TransactionPanel::ShowProblems() {
  const std::vector<TransactionProblemRow> &problems = Document->problems();
  TransactionProblemList->setRowCount(static_cast<int>(problems.size()));
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const TransactionProblemRow &problem = problems[i];
    // Records are counted from 0 inside and from 1 on screen, so record 0 shows as 1, the same
    // number as its row heading in the record list.
    set_row(TransactionProblemList, static_cast<int>(i),
            {QString::number(problem.record + 1), problem.field, problem.error ? "error" : "warning",
             problem.message});
    TransactionProblemList->item(static_cast<int>(i), 3)->setToolTip(problem.message);
  }
  TransactionProblemList->resizeColumnsToContents();
  TransactionProblemList->setVisible(!problems.empty());
}

void TransactionPanel::EnableButtons() {
  // The test of chosen comes before record_rows() is indexed, so a missing document or a Current
  // of -1 only disables the buttons. The picture buttons also need a record with an image, and the
  // record at position 0 can never be removed.
  const bool chosen = Document != nullptr && Current >= 0 && Current < Document->record_count();
  const bool image = chosen && Document->record_rows()[std::size_t(Current)].has_image;
  TransactionReplaceButton->setEnabled(image);
  TransactionExportButton->setEnabled(image);
  TransactionRemoveButton->setEnabled(chosen && Current > 0);
}

int TransactionPanel::FittingWidth() const {
  const QTableWidget *list = TransactionRecordList;
  const QHeaderView *header = list->horizontalHeader();
  int columns = 0;
  // What each column's heading and texts need, the stretched one's too.
  for (int column = 0; column < list->columnCount(); ++column)
    columns += std::max(header->sectionSizeHint(column),
                        static_cast<const QAbstractItemView *>(list)->sizeHintForColumn(column));
  // Room for the vertical scroll bar is counted even while the bar is hidden, so that its
  // appearing does not cut the columns.
  const int table = list->verticalHeader()->width() + columns + 2 * list->frameWidth() +
                    list->verticalScrollBar()->sizeHint().width();
  // The contents' margins and the dock's frame.
  const int needed = table + 4 + 2 * style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth);
  // The upper limit is applied last and wins even over the minimum size hint: 430 needed with a
  // minimum of 300 gives 430, and 700 needed gives 560.
  return std::min(std::max(needed, minimumSizeHint().width()), kWidestPanel);
}

// Without a main window as parent the panel is only shown. Otherwise the window is widened first
// and the dock gets its width afterwards, so that the new room is there to be shared out.
void TransactionPanel::ShowBeside() {
  auto *window = qobject_cast<QMainWindow *>(parentWidget());
  show();
  if (window == nullptr) return;
  const int wanted = FittingWidth();
  const bool sized_by_user = window->isMaximized() || window->isFullScreen();
  if (!sized_by_user) {
    const int separator = window->style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent);
    const QScreen *screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    const int room = screen != nullptr ? screen->availableGeometry().width() : window->width();
    // With a wanted width of 400 and a separator of 6 the target is 1006. A window 900 wide grows
    // by 106, or by 100 on a screen 1000 wide, and one of 1200 stays as it is.
    const int needed = std::min(kPictureAreaWidth + wanted + separator, room);
    if (needed > window->width()) {
      // Added up, because the panel may be shown again before Clear gives the width back.
      GrownBy += needed - window->width();
      window->resize(needed, window->height());
    }
  }
  // Also done when the window did not grow; the dock's width then comes out of the picture area.
  window->resizeDocks({this}, {wanted}, Qt::Horizontal);
}

}  // namespace whorlview
