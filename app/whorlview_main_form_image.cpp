// Opening and saving pictures.
#include "whorlview_main_form.h"

#include "WSQ_properties_form_unit.h"
#include "core/image_formats.h"
#include "core/image_io.h"
#include "core/number_format.h"
#include "core/transaction_document.h"
#include "debug_page.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "type8_page.h"

#include <whorlkit.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QTabWidget>

#include <cmath>
#include <utility>

namespace whorlview {

namespace {

constexpr double kDefaultBitrate = 0.75;
constexpr int kDefaultPpi = 500;

// Milliseconds rounded to three decimals, in shortest form.
QString elapsed_milliseconds(const QElapsedTimer &timer) {
  const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  return shortest_decimal(std::round(milliseconds * 1000.0) / 1000.0);
}

void report_load_failure(const LoadResult &result, const QString &path, QWidget *owner) {
  const QString text = load_failure_message(result, path);
  switch (result.failure) {
    case LoadFailure::None:
      return;
    case LoadFailure::SidecarMissing:
      MessageDlgEx(text, MsgDlgType::Information, mbOK, owner);
      return;
    case LoadFailure::LibraryReadFailed:
      ShowMessage(text);
      return;
    case LoadFailure::SidecarUnreadable:
    case LoadFailure::ToolkitReadFailed:
    case LoadFailure::Empty:
      ErrorMessageBox(text, "Whorlkit error");
      return;
    case LoadFailure::OverLimit:  // the user was asked already
      return;
  }
}

}  // namespace

void TWhorlviewMainForm::OpenButtonClick() {
  const KeyPreviewOff key_preview_off(State);
  const std::optional<FileChoice> choice = user_prompts().choose_file(*OpenDialog);
  if (!choice) return;
  OpenDialog->selectNameFilter(OpenDialog->nameFilters().value(choice->filter_index));
  State.QuietMode = false;
  const QFileInfo file(choice->path);
  State.CurrentDirectory = file.absolutePath() + "/";
  if (State.CurrentDirectory != State.PreviousDirectory) State.Stepping.ImageListBuilt = false;
  State.PreviousDirectory = State.CurrentDirectory;
  State.CurrentFileName = file.absoluteFilePath();
  move_to_opened_file(State.Stepping, State.CurrentFileName);
  OpenDialog->setDirectory(file.absolutePath());
  OpenFile(State.CurrentFileName);
}

bool TWhorlviewMainForm::OpenFile(const QString &fileName) {
  // Opening lets pending events run so that its status is painted. A request
  // arriving meanwhile (a queued click, a key) must not start a second open
  // inside this one: it waits and runs next; of several, the last one wins.
  if (OpenFileRunning) {
    PendingOpenFileName = fileName;
    return false;
  }
  const QScopedValueRollback<bool> running(OpenFileRunning, true);
  const bool loaded = LoadAndShowFile(fileName);
  while (!PendingOpenFileName.isEmpty()) LoadAndShowFile(std::exchange(PendingOpenFileName, {}));
  return loaded;
}

bool TWhorlviewMainForm::LoadAndShowFile(const QString &fileName) {
  TabSheetImage->ForgetPictureSize();
  LoadTimer.start();
  if (!State.QuietMode) {
    TabSheetImage->BottomStatusBar->showMessage("Opening file " + fileName);
    QCoreApplication::processEvents();
  }

  if (is_transaction_path(fileName)) return OpenTransaction(fileName);
  LoadResult result = load_image_file(fileName, LoadOptions{State.MaxPixels});
  if (result.failure == LoadFailure::OverLimit && !State.QuietMode &&
      MessageDlgEx(load_failure_message(result, fileName), MsgDlgType::Confirmation, mbOK | mbCancel, this) ==
          mrOK)
    result = load_image_file(fileName, LoadOptions{kLargestPicture});
  if (!result.sidecar_path.isEmpty()) {  // a Type-8 ".bin" file
    State.SidecarFileName = result.sidecar_path;
    State.Type8 = result.type8;
  }
  if (!result.loaded()) {
    report_load_failure(result, fileName, this);
    LoadTimer.invalidate();
    return false;
  }
  CloseTransaction();
  return ShowLoadResult(result, fileName);
}

bool TWhorlviewMainForm::ShowLoadResult(const LoadResult &result, const QString &fileName) {
  State.WorkBitmap = result.image;
  State.ImageWidth = State.WorkBitmap.width();
  State.ImageHeight = State.WorkBitmap.height();
  State.PlaneSize = qint64(State.ImageWidth) * State.ImageHeight;
  State.DepthText = result.depth_text;
  if (result.route == LoadRoute::Toolkit)
    TabSheetImage->BottomStatusBar->showMessage(
        image_info_text(State.ImageWidth, State.ImageHeight, ", depth = " + State.DepthText));

  if (!State.QuietMode) {
    ShowNewPicture();
    TabSheetNISTType8Data->NISTType8WidthEdit->setText(QString::number(State.ImageWidth));
    TabSheetNISTType8Data->NISTType8HeightEdit->setText(QString::number(State.ImageHeight));
    TabSheetImage->BottomStatusBar->showMessage(
        image_info_text(State.ImageWidth, State.ImageHeight, result.details) +
        ", loading time = " + elapsed_milliseconds(LoadTimer) + " ms");
    setWindowTitle(QFileInfo(fileName).fileName() + " - Tessarine Whorlview");
  }
  LoadTimer.invalidate();
  return true;
}

void TWhorlviewMainForm::ShowNewPicture() {
  TabSheetMenu->SaveButton->setEnabled(true);
  WhorlviewPageControl->setCurrentWidget(TabSheetImage);
  TabSheetImage->SetPicture();
  TabSheetImage->OriginalSizeSpeedButtonClick();
}

void TWhorlviewMainForm::SaveButtonClick() {
  const KeyPreviewOff key_preview_off(State);
  SaveDialog->setDefaultSuffix("wsq");
  const int selected = std::max<int>(0, static_cast<int>(SaveDialog->nameFilters().indexOf(
                                            SaveDialog->selectedNameFilter())));
  SaveDialog->selectFile(
      formats::replace_extension(State.CurrentFileName, formats::suggested_extension(selected + 1)));
  const std::optional<FileChoice> choice = user_prompts().choose_file(*SaveDialog);
  if (!choice) return;
  SaveDialog->selectNameFilter(SaveDialog->nameFilters().value(choice->filter_index));
  const int format_index = choice->filter_index + 1;
  State.QuietMode = false;
  if (format_index == formats::kWsqFormat) ShowWSQpropertiesForm();
  SaveFile(choice->path, format_index);
}

bool TWhorlviewMainForm::SaveFile(const QString &fileName, int formatIndex) {
  SaveOptions options;
  options.invert_type8 = TabSheetNISTType8Data->OutputInvertType8ImageCheckBox->isChecked();
  const SaveResult result = save_image_file(State.WorkBitmap, fileName, formatIndex, options);
  const bool type8 =
      (formatIndex == formats::kType8RawFormat || formatIndex == formats::kType8Group4Format) &&
      !formats::is_toolkit_extension(formats::extension_of(fileName));
  if (type8) {
    State.Type8 = result.type8;
    State.SidecarFileName = sidecar_path_for(fileName);
  }
  if (!result.written) {
    ErrorMessageBox(save_failure_message(result, fileName), "Whorlkit error");
    return false;
  }
  // Whorlkit appends its format's extension to a name that has another one.
  if (!State.QuietMode && result.written_path != fileName)
    TabSheetImage->BottomStatusBar->showMessage("Image saved to file " + result.written_path);
  return true;
}

void TWhorlviewMainForm::ShowWSQpropertiesForm() {
  TWSQpropertiesForm &form = *WSQpropertiesForm_;
  form.ppiEdit->setText(QString::number(get_wsq_ppi()));
  form.BitrateEdit->setText(shortest_decimal(get_wsq_bitrate()));
  form.BitrateEditChange();
  form.comment_textEdit->setText("Tessarine");
  form.SetPicture(State.WorkBitmap);
  user_prompts().run_dialog(form);
  set_wsq_bitrate(parse_decimal(form.BitrateEdit->text()).value_or(kDefaultBitrate));
  set_wsq_ppi(parse_integer(form.ppiEdit->text()).value_or(kDefaultPpi));
  set_wsq_comment(form.comment_textEdit->text().toUtf8().constData());
}

}  // namespace whorlview
