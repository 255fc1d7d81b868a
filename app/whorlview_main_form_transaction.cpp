// ANSI/NIST-ITL transactions: the record list beside the picture, each
// record's image shown as a loaded picture, the stepping keys moving from
// record to record.
#include "whorlview_main_form.h"

#include "core/image_io.h"
#include "core/transaction_document.h"
#include "debug_page.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "transaction_panel.h"

#include <QFileInfo>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

namespace whorlview {

TransactionPanel *TWhorlviewMainForm::TransactionRecords() {
  if (Transactions == nullptr) {
    Transactions = new TransactionPanel(this);
    addDockWidget(Qt::RightDockWidgetArea, Transactions);
    Transactions->hide();
    connect(Transactions, &TransactionPanel::recordChosen, this, [this](int record) {
      LoadTimer.start();
      ShowTransactionRecord(record);
    });
    // The list belongs to the picture: the other pages go without it.
    connect(WhorlviewPageControl, &QTabWidget::currentChanged, Transactions,
            [this] { Transactions->setVisible(Transactions->document() != nullptr && ImagePageActive()); });
  }
  return Transactions;
}

bool TWhorlviewMainForm::OpenTransaction(const QString &fileName) {
  TransactionDocument::Opened opened = TransactionDocument::open(fileName);
  if (!opened.document) {
    ErrorMessageBox(opened.error, "Whorlkit error");
    LoadTimer.invalidate();
    return false;
  }
  const int first = opened.document->first_image_record();
  TransactionPanel *panel = TransactionRecords();
  panel->SetDocument(std::move(opened.document));
  if (!State.QuietMode) {
    WhorlviewPageControl->setCurrentWidget(TabSheetImage);
    panel->show();
  }
  return ShowTransactionRecord(first >= 0 ? first : 0);
}

bool TWhorlviewMainForm::ShowTransactionRecord(int record) {
  const TransactionDocument &document = *Transactions->document();
  Transactions->SelectRecord(record);
  LoadResult result;
  if (document.record_rows()[std::size_t(record)].has_image) {
    result = document.load_record_image(record, LoadOptions{State.MaxPixels});
    if (result.failure == LoadFailure::OverLimit && !State.QuietMode &&
        MessageDlgEx(load_failure_message(result, document.path()), MsgDlgType::Confirmation, mbOK | mbCancel,
                     this) == mrOK)
      result = document.load_record_image(record, LoadOptions{kLargestPicture});
    if (result.loaded()) {
      adopt_wsq_settings(result, State.wsq_save);
      return ShowLoadResult(result, document.path());
    }
  }
  // Nothing of another record may stay on show: Save would write it under this one's name.
  LoadTimer.invalidate();
  State.WorkBitmap = QImage();
  State.ImageWidth = State.ImageHeight = 0;
  State.PlaneSize = 0;
  if (State.QuietMode) return false;
  TabSheetImage->SetPicture();
  TabSheetMenu->SaveButton->setEnabled(false);
  const TransactionRecordRow &row = document.record_rows()[std::size_t(record)];
  const QString heading =
      QString("Record %1 of %2: %3").arg(record + 1).arg(document.record_count()).arg(row.type_text) +
      (row.kind.isEmpty() ? QString() : ", " + row.kind);
  TabSheetImage->BottomStatusBar->showMessage(
      !row.has_image ? heading + ", holds no image"
      : result.failure == LoadFailure::OverLimit ? heading + ", its image was not opened"
                                                 : heading + ", its image cannot be decoded: " + result.reason);
  setWindowTitle(QFileInfo(document.path()).fileName() + " - Tessarine Whorlview");
  return false;
}

bool TWhorlviewMainForm::StepTransactionRecords(StepCommand command) {
  if (Transactions == nullptr || Transactions->document() == nullptr) return false;
  const int record = Transactions->document()->step(Transactions->CurrentRecord(), command);
  if (record >= 0) {
    LoadTimer.start();
    ShowTransactionRecord(record);
  }
  return true;
}

void TWhorlviewMainForm::CloseTransaction() {
  if (Transactions != nullptr) Transactions->Clear();
}

}  // namespace whorlview
