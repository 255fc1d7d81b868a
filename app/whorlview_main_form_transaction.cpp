// ANSI/NIST-ITL transactions: the record list beside the picture, each
// record's image shown as a loaded picture, the stepping keys moving from
// record to record, the edits made from the panel and File > Save
// transaction.
#include "whorlview_main_form.h"

#include "actions.h"
#include "core/image_io.h"
#include "core/transaction_document.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "transaction_panel.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>

namespace whorlview {

// Keeps an open transaction in a dock panel that is created on first use; a null panel or a null
// document means that none is open. OpenTransaction hands the document to the panel, and
// ShowTransactionRecord then puts one record's image into WorkBitmap, as a loaded file would be.
// Edits go from the panel's signals into the document, and after them TransactionEdited refreshes
// the list and shows the record again. Stepping and saving read the same document through the
// panel.
TransactionPanel *TWhorlviewMainForm::TransactionRecords() {
  if (Transactions == nullptr) {
    Transactions = new TransactionPanel(this);
    addDockWidget(Qt::RightDockWidgetArea, Transactions);
    Transactions->hide();
    connect(Transactions, &TransactionPanel::recordChosen, this, [this](int record) {
      // ShowLoadResult prints the time since this start and then invalidates the timer, so it is
      // started anew for each record shown.
      LoadTimer.start();
      ShowTransactionRecord(record);
    });
    connect(Transactions, &TransactionPanel::fieldEdited, this, [this](int record, int number, const QString &value) {
      QString error;
      if (!Transactions->document()->set_field(record, number, value, &error))
        ErrorMessageBox("Error: the field cannot be changed: " + error + ".", "Whorlkit error");
      // Runs after a refused edit too, so that the panel shows the value the document holds and
      // not the one typed.
      TransactionEdited(Transactions->CurrentRecord());
    });
    connect(Transactions, &TransactionPanel::replaceRequested, this, [this](int record) {
      QFileDialog dialog(this, "Replace the record's picture");
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFile);
      const std::optional<FileChoice> choice = user_prompts().choose_file(dialog);
      if (!choice) return;
      // Loaded directly on this thread, not through Loader, so the picture on show and its load
      // state are not involved. A picture above MaxPixels is reported as a failure without the
      // question that opening a file asks.
      const LoadResult picture = load_image_file(choice->path, LoadOptions{State.MaxPixels});
      QString error;
      if (!picture.loaded())
        ErrorMessageBox(load_failure_message(picture, choice->path), "Whorlkit error");
      else if (!Transactions->document()->replace_image(record, picture.image, &error))
        ErrorMessageBox("Error: the picture cannot be put into the record: " + error + ".", "Whorlkit error");
      else
        TransactionEdited(record);
    });
    // The chosen record's picture is the one on show: Save Image writes it.
    connect(Transactions, &TransactionPanel::exportRequested, this,
            [this] { Actions->Run(Command::SaveImage); });
    connect(Transactions, &TransactionPanel::removeRequested, this, [this](int record) {
      QString error;
      if (!Transactions->document()->remove_record(record, &error)) {
        ErrorMessageBox("Error: the record cannot be removed: " + error + ".", "Whorlkit error");
        return;
      }
      // The record that followed moves into the freed place and is shown. After removing record 1
      // of records 0 to 4, min(1, 3) keeps 1; after removing record 4, min(4, 3) falls back to 3,
      // the new last one.
      TransactionEdited(std::min(record, Transactions->document()->record_count() - 1));
    });
    // The list belongs to the picture: the other pages go without it.
    connect(WhorlviewPageControl, &QTabWidget::currentChanged, Transactions,
            [this] { Transactions->setVisible(Transactions->document() != nullptr && ImagePageActive()); });
  }
  return Transactions;
}

bool TWhorlviewMainForm::OpenTransaction(const QString &fileName) {
  TransactionDocument::Opened opened = TransactionDocument::open(fileName);
  // A file that cannot be opened leaves before the panel is touched, so a transaction already open
  // stays.
  if (!opened.document) {
    ErrorMessageBox(opened.error, "Whorlkit error");
    LoadTimer.invalidate();
    return false;
  }
  // Read before the document is moved into the panel, since opened.document is empty afterwards.
  const int first = opened.document->first_image_record();
  TransactionPanel *panel = TransactionRecords();
  panel->SetDocument(std::move(opened.document));
  if (!State.QuietMode) {
    WhorlviewPageControl->setCurrentWidget(TabSheetImage);
    panel->ShowBeside();
  }
  Actions->action(Command::SaveTransaction)->setEnabled(true);
  // A negative number means that no record holds an image. Record 0 is then shown with its
  // heading, and the result is false.
  return ShowTransactionRecord(first >= 0 ? first : 0);
}

void TWhorlviewMainForm::TransactionEdited(int record) {
  // The list is rebuilt first, because ShowTransactionRecord selects a row in it and numbers may
  // have shifted after a removal.
  Transactions->Refresh();
  LoadTimer.start();
  ShowTransactionRecord(record >= 0 ? record : 0);
}

void TWhorlviewMainForm::SaveTransactionClick() {
  if (Transactions == nullptr || Transactions->document() == nullptr) return;
  TransactionDocument &document = *Transactions->document();
  QFileDialog dialog(this, "Save transaction");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters({"ANSI/NIST-ITL transactions (*.an2 *.eft *.nist)"});
  dialog.selectFile(document.path());
  const std::optional<FileChoice> choice = user_prompts().choose_file(dialog);
  if (!choice) return;
  QString error;
  if (!document.save(choice->path, &error)) {
    ErrorMessageBox("Error: the transaction cannot be saved to\n" + choice->path + "\n" + error + ".",
                    "Whorlkit error");
    return;
  }
  // Reached only after a successful save; a cancelled or failed one keeps the former name and
  // caption.
  State.CurrentFileName = QFileInfo(choice->path).absoluteFilePath();
  setWindowTitle(QFileInfo(choice->path).fileName() + " - Tessarine Whorlview");
}

// True only when the record's image is on show. The record must be a valid index, as it goes
// straight into record_rows().
bool TWhorlviewMainForm::ShowTransactionRecord(int record) {
  const TransactionDocument &document = *Transactions->document();
  // Selected even when the image cannot be shown, so that stepping goes on from this record.
  Transactions->SelectRecord(record);
  LoadResult result;
  if (document.record_rows()[std::size_t(record)].has_image) {
    result = document.load_record_image(record, LoadOptions{State.MaxPixels});
    // The conditions are tested in order, so the question appears only for a picture over the
    // limit and outside quiet mode. On OK the same record is read again with the larger limit;
    // otherwise the OverLimit result stays and chooses the status text below.
    if (result.failure == LoadFailure::OverLimit && !State.QuietMode &&
        MessageDlgEx(load_failure_message(result, document.path()), MsgDlgType::Confirmation, mbOK | mbCancel,
                     this) == mrOK)
      result = document.load_record_image(record, LoadOptions{kLargestPicture});
    if (result.loaded()) return ShowLoadResult(result, document.path());
  }
  // Nothing of another record may stay on show: Save would write it under this one's name.
  LoadTimer.invalidate();
  State.WorkBitmap = QImage();
  if (State.QuietMode) return false;
  TabSheetImage->SetPicture();
  Actions->button(Command::SaveImage)->setEnabled(false);
  const TransactionRecordRow &row = document.record_rows()[std::size_t(record)];
  // Records count from zero in the code and from one for the user: record 0 of 3 reads "Record 1
  // of 3".
  const QString heading =
      QString("Record %1 of %2: %3").arg(record + 1).arg(document.record_count()).arg(row.type_text) +
      (row.kind.isEmpty() ? QString() : ", " + row.kind);
  // The missing image is tested first, because result was then never filled and has no reason to
  // print.
  TabSheetImage->ShowStatus(
      !row.has_image ? heading + ", holds no image"
      : result.failure == LoadFailure::OverLimit ? heading + ", its image was not opened"
                                                 : heading + ", its image cannot be decoded: " + result.reason);
  setWindowTitle(QFileInfo(document.path()).fileName() + " - Tessarine Whorlview");
  return false;
}

bool TWhorlviewMainForm::StepTransactionRecords(StepCommand command) {
  if (Transactions == nullptr || Transactions->document() == nullptr) return false;
  const int record = Transactions->document()->step(Transactions->CurrentRecord(), command);
  // A negative number means there is no record to move to, and the present one stays.
  if (record >= 0) {
    LoadTimer.start();
    ShowTransactionRecord(record);
  }
  // Still true at either end of the transaction; false would make StepImages go on to the next
  // file in the directory.
  return true;
}

void TWhorlviewMainForm::CloseTransaction() {
  // Runs after each successful load of a picture file, often before any transaction was opened,
  // hence the test. The panel itself is kept for the next transaction.
  if (Transactions != nullptr) Transactions->Clear();
  Actions->action(Command::SaveTransaction)->setEnabled(false);
}

}  // namespace whorlview
