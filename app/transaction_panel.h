// The records of an open ANSI/NIST-ITL transaction beside the picture: the
// record list (type, IDC, position or kind, size, compression) and the
// fields of the Type-1 and Type-2 records, followed by the chosen record's.
// Hidden while the open file is not a transaction.
#pragma once

#include <QDockWidget>

#include <memory>

class QLabel;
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
  // Drops the document and hides the panel.
  void Clear();
  // The open transaction; null when none is open.
  const TransactionDocument *document() const { return Document.get(); }
  // The record chosen last; -1 when none.
  int CurrentRecord() const { return Current; }
  // Marks the record as chosen and shows its fields, without recordChosen.
  void SelectRecord(int record);

  QTableWidget *TransactionRecordList;
  QTableWidget *TransactionFieldTable;
  QLabel *TransactionDamageLabel;

 signals:
  // The user chose a record in the list.
  void recordChosen(int record);

 private:
  void ShowFields();

  std::unique_ptr<TransactionDocument> Document;
  int Current = -1;
};

}  // namespace whorlview
