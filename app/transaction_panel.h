// The records of an open ANSI/NIST-ITL transaction beside the picture: the
// record list (type, IDC, position or kind, size, compression), the fields
// of the Type-1 and Type-2 records followed by the chosen record's (Type-2
// values editable), what the check finds wrong (choosing a problem chooses
// its record), and buttons to replace, export or remove the chosen record's
// picture or record. Hidden while the open file is not a transaction.
#pragma once

#include <QDockWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTableWidget;

namespace whorlview {

class TransactionDocument;

class TransactionPanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit TransactionPanel(QWidget *parent = nullptr);
  ~TransactionPanel() override;

  // Shows the document's records and keeps it; no record is chosen yet.
  void SetDocument(std::unique_ptr<TransactionDocument> document);
  // Drops the document and hides the panel, giving back the width it took.
  void Clear();
  // The open transaction; null when none is open.
  const TransactionDocument *document() const { return Document.get(); }
  TransactionDocument *document() { return Document.get(); }
  // The record chosen last; -1 when none.
  int CurrentRecord() const { return Current; }
  // Marks the record as chosen and shows its fields, without recordChosen.
  void SelectRecord(int record);
  // Shows the document again after an edit, keeping the chosen record when
  // it is still there.
  void Refresh();
  // Shows the panel beside the picture. A window that is not maximised
  // grows by the panel's width (within the screen), so that the picture
  // area and its zoom panel keep the room they had; the record list gets
  // the width its columns need.
  void ShowBeside();

  QTableWidget *TransactionRecordList;
  QTableWidget *TransactionFieldTable;
  QTableWidget *TransactionProblemList;
  QLabel *TransactionDamageLabel;
  QPushButton *TransactionReplaceButton;
  QPushButton *TransactionExportButton;
  QPushButton *TransactionRemoveButton;

 signals:
  // The user chose a record in the list or a problem of it.
  void recordChosen(int record);
  // The user changed a Type-2 field's value in the field table.
  void fieldEdited(int record, int number, const QString &value);
  void replaceRequested(int record);
  void exportRequested(int record);
  void removeRequested(int record);

 private:
  void ShowRecords();
  void ShowFields();
  void ShowProblems();
  void EnableButtons();
  // The width the record list needs to show its columns whole.
  int FittingWidth() const;

  std::unique_ptr<TransactionDocument> Document;
  int Current = -1;
  int GrownBy = 0;  // how much ShowBeside widened the window
};

}  // namespace whorlview
