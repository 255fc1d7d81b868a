// Opening and saving pictures.
#include "whorlview_main_form.h"

#include "WSQ_properties_form_unit.h"
#include "actions.h"
#include "core/image_formats.h"
#include "core/image_io.h"
#include "core/number_format.h"
#include "core/transaction_document.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "transaction_panel.h"
#include "type8_page.h"

#include <whorlkit.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cmath>

namespace whorlview {

namespace {

// Milliseconds rounded to three decimals, in shortest form.
QString elapsed_milliseconds(const QElapsedTimer &timer) {
  // For example, 12,345,678 ns gives 12.345678 ms; times 1000 and rounded this is 12346, and
  // divided again 12.346. The timer must be running, because Qt leaves the elapsed time of an
  // invalidated timer undefined.
  const double milliseconds = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  return shortest_decimal(std::round(milliseconds * 1000.0) / 1000.0);
}

// A missing sidecar is told as information, a library read failure as a plain message and the
// other real failures as errors. The switch has no default label, so a compiler that warns about
// unhandled enumerators points here when a LoadFailure is added.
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
    case LoadFailure::NoReader:
    case LoadFailure::ReadFailed:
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
  // Cancelling leaves the directory, the stepping list and the picture as they were.
  if (!choice) return;
  // The filter index counts from zero. The chosen filter is selected again so that the next open
  // starts with it; value() gives an empty string for an index out of range.
  OpenDialog->selectNameFilter(OpenDialog->nameFilters().value(choice->filter_index));
  State.QuietMode = false;
  const QFileInfo file(choice->path);
  State.CurrentDirectory = file.absolutePath() + "/";
  // A second file from the same directory keeps the list; one from another directory makes
  // StepImages build a new list at its next step. The comparison has to come before
  // PreviousDirectory is overwritten.
  if (State.CurrentDirectory != State.PreviousDirectory) State.Stepping.ImageListBuilt = false;
  State.PreviousDirectory = State.CurrentDirectory;
  State.CurrentFileName = file.absoluteFilePath();
  // A list that is kept still stands at the file opened before, so its position has to follow the
  // chosen file.
  move_to_opened_file(State.Stepping, State.CurrentFileName);
  OpenDialog->setDirectory(file.absolutePath());
  OpenFile(State.CurrentFileName);
}

// There are two routes. A transaction is opened here and openFinished is sent before the return;
// another file goes to the loader, and PictureLoaderLoaded finishes the open later. Callers must
// not expect WorkBitmap to be new when this returns.
void TWhorlviewMainForm::OpenFile(const QString &fileName) {
  LoadTimer.start();
  if (!State.QuietMode) TabSheetImage->ShowStatus("Opening file " + fileName);
  if (is_transaction_path(fileName)) {
    // The walk reads headers only; a record's picture decodes when chosen.
    CancelOpen();
    TabSheetImage->ForgetPictureSize();
    const bool shown = OpenTransaction(fileName);
    // A transaction whose first record holds no image is on show all the same.
    if (!State.QuietMode && Transactions != nullptr && Transactions->document() != nullptr) ShowingFile(fileName);
    emit openFinished(shown);
    return;
  }
  // MaxPixels is the first limit. A picture above it comes back as OverLimit, and
  // PictureLoaderLoaded may then start it again with kLargestPicture.
  StartLoading(fileName, State.MaxPixels);
}

bool TWhorlviewMainForm::OpenFileAndWait(const QString &fileName) {
  QEventLoop open;
  bool loaded = false;
  bool finished_already = false;  // a transaction opens before OpenFile returns
  // Connected before OpenFile is called, since a transaction sends the signal during that call.
  const QMetaObject::Connection finished =
      connect(this, &TWhorlviewMainForm::openFinished, &open, [&](bool result) {
        loaded = result;
        finished_already = true;
        open.quit();
      });
  OpenFile(fileName);
  // A quit() that comes before exec() has no effect, so without the flag a transaction would leave
  // this loop waiting for a signal already sent.
  if (!finished_already) open.exec();
  // The lambda holds references to local variables and must not be called once they are gone.
  disconnect(finished);
  return loaded;
}

// LoadTimer is started in OpenFile and not here, so a retry after the size question is still timed
// from the original request.
void TWhorlviewMainForm::StartLoading(const QString &fileName, quint64 maxPixels) {
  SetLoading(true);
  LoadOptions options;
  options.max_pixels = maxPixels;
  Loader.load(fileName, options);
}

void TWhorlviewMainForm::CancelOpen() {
  // With nothing loading this does nothing, so ShowNewPicture can call it for a picture whose own
  // load has just ended.
  if (!Loader.loading()) return;
  Loader.cancel();
  SetLoading(false);
  LoadTimer.invalidate();
  // A caller waiting in OpenFileAndWait is released by this signal; without it its event loop
  // would go on running.
  emit openFinished(false);
}

void TWhorlviewMainForm::SetLoading(bool loading) {
  TabSheetImage->SetLoading(loading);
  // Qt stacks override cursors, and each one set needs one restore. When a second open supersedes
  // the first, this is called with true twice and with false once; the flag lets just one cursor
  // be set, so the single restore brings back the normal one.
  if (loading == BusyCursorSet) return;
  BusyCursorSet = loading;
  if (loading)
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

void TWhorlviewMainForm::PictureLoaderLoaded(const QString &fileName, const LoadResult &result) {
  // Comes first so that the question or error box below does not appear under the busy cursor.
  SetLoading(false);
  // In quiet mode the user is not asked, and a picture over the limit simply counts as a failed
  // open.
  if (result.failure == LoadFailure::OverLimit && !State.QuietMode) {
    if (MessageDlgEx(load_failure_message(result, fileName), MsgDlgType::Confirmation, mbOK | mbCancel, this) ==
        mrOK) {
      // An open asked for while the question was up supersedes this one.
      if (!Loader.loading()) StartLoading(fileName, kLargestPicture);
      return;
    }
    if (!Loader.loading()) TabSheetImage->ShowStatus("Opening file " + fileName + " cancelled");
  }
  TabSheetImage->ForgetPictureSize();
  if (!result.sidecar_path.isEmpty()) {  // a Type-8 ".bin" file
    State.SidecarFileName = result.sidecar_path;
    State.Type8 = result.type8;
  }
  if (!result.loaded()) {
    report_load_failure(result, fileName, this);
    // The picture on show stays; the status line no longer says it is opening another.
    if (!State.QuietMode && result.failure != LoadFailure::OverLimit)
      TabSheetImage->ShowStatus("Unable to open file " + fileName + ": " + load_failure_reason(result));
    LoadTimer.invalidate();
    emit openFinished(false);
    return;
  }
  // Done only after the load has succeeded, so a failed open leaves the transaction and its edits
  // in place.
  CloseTransaction();
  ShowLoadResult(result, fileName);
  // Sent last, because a listener such as OpenFileAndWait expects WorkBitmap to hold the picture
  // by then.
  emit openFinished(true);
}

// Shared by finished file loads and by ShowTransactionRecord. Both check result.loaded() first, so
// the image is taken here without another test.
bool TWhorlviewMainForm::ShowLoadResult(const LoadResult &result, const QString &fileName) {
  adopt_wsq_settings(result, State.wsq_save);
  State.WorkBitmap = result.image;
  const int width = State.WorkBitmap.width();
  const int height = State.WorkBitmap.height();
  if (result.route == LoadRoute::Toolkit)
    TabSheetImage->ShowStatus(image_info_text(width, height, ", depth = " + result.depth_text));
  // Quiet mode replaces WorkBitmap but leaves the page, the caption and the shown file's name
  // alone.
  if (!State.QuietMode) {
    ShowNewPicture();
    TabSheetNISTType8Data->ShowPictureSize(width, height);
    TabSheetImage->ShowStatus(image_info_text(width, height, result.details) + ", loading time = " +
                              elapsed_milliseconds(LoadTimer) + " ms");
    setWindowTitle(QFileInfo(fileName).fileName() + " - Tessarine Whorlview");
    // The file's own resolution wins, then the WSQ one. With ppi 0 and wsq_ppi 500 the result is
    // 500; with wsq_ppi missing or negative it is 0, meaning unknown.
    State.ShownPpi = result.ppi > 0 ? result.ppi : std::max(0, result.wsq_ppi.value_or(0));
    ShowingFile(fileName);
  }
  LoadTimer.invalidate();
  return true;
}

void TWhorlviewMainForm::ShowType8Picture(const QString &fileName, const QImage &picture,
                                          const QString &details) {
  State.WorkBitmap = picture;
  State.ShownPpi = 0;  // Type-8 data state no resolution
  ShowNewPicture();
  TabSheetImage->ShowStatus(image_info_text(picture.width(), picture.height(), details));
  setWindowTitle(QFileInfo(fileName).fileName() + " - Tessarine Whorlview");
  ShowingFile(fileName);
}

void TWhorlviewMainForm::ShowingFile(const QString &fileName) {
  // Two names are kept because pasting clears ShownFileName, while LastShownFileName stays as the
  // basis for Save's suggestion.
  State.ShownFileName = State.LastShownFileName = QFileInfo(fileName).absoluteFilePath();
  UpdateCommandStates();
}

// WorkBitmap must already hold the picture. The page is made active before SetPicture so that its
// layout is the one on screen when the picture is placed.
void TWhorlviewMainForm::ShowNewPicture() {
  CancelOpen();  // this picture is newer than one still loading
  Actions->button(Command::SaveImage)->setEnabled(true);
  WhorlviewPageControl->setCurrentWidget(TabSheetImage);
  TabSheetImage->SetPicture();
  TabSheetImage->OriginalSizeSpeedButtonClick();
}

void TWhorlviewMainForm::SaveButtonClick() {
  const KeyPreviewOff key_preview_off(State);
  SaveDialog->setDefaultSuffix("wsq");
  // indexOf gives -1 when the selected filter is not in the list, and the first filter is then
  // used. Formats count from one, filters from zero: the second filter has index 1 and is format
  // 2.
  const int selected = std::max<int>(0, static_cast<int>(SaveDialog->nameFilters().indexOf(
                                            SaveDialog->selectedNameFilter())));
  SaveDialog->selectFile(
      formats::replace_extension(State.LastShownFileName, formats::suggested_extension(selected + 1)));
  const std::optional<FileChoice> choice = user_prompts().choose_file(*SaveDialog);
  if (!choice) return;
  SaveDialog->selectNameFilter(SaveDialog->nameFilters().value(choice->filter_index));
  const int format_index = choice->filter_index + 1;
  State.QuietMode = false;
  // Has to come before SaveFile, which copies State.wsq_save into its options.
  if (format_index == formats::kWsqFormat) ShowWSQpropertiesForm();
  SaveFile(choice->path, format_index);
}

bool TWhorlviewMainForm::SaveFile(const QString &fileName, int formatIndex) {
  SaveOptions options;
  options.invert_type8 = TabSheetNISTType8Data->InvertsSavedImage();
  options.wsq = State.wsq_save;
  const SaveResult result = save_image_file(State.WorkBitmap, fileName, formatIndex, options);
  // The Type-8 state is updated only for the two Type-8 formats, and not when the file name has an
  // extension that the toolkit handles.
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
  if (!State.QuietMode && result.written_path != fileName) TabSheetImage->ShowStatus("Image saved to file " + result.written_path);
  return true;
}

void TWhorlviewMainForm::ShowWSQpropertiesForm() {
  TWSQpropertiesForm &form = *WSQpropertiesForm_;
  engine::WsqSettings &settings = State.wsq_save;
  form.ppiEdit->setText(QString::number(settings.ppi));
  form.BitrateEdit->setText(shortest_decimal(settings.bitrate));
  form.BitrateEditChange();
  form.comment_textEdit->setText("Tessarine");
  form.SetPicture(State.WorkBitmap);
  user_prompts().run_dialog(form);
  // Text that is not a number gives the library's default, so an emptied bitrate field is stored
  // as WK_WSQ_DEFAULT_BITRATE.
  settings.bitrate = parse_decimal(form.BitrateEdit->text()).value_or(WK_WSQ_DEFAULT_BITRATE);
  settings.ppi = parse_integer(form.ppiEdit->text()).value_or(WK_WSQ_DEFAULT_PPI);
  settings.comment = form.comment_textEdit->text().toStdString();
}

}  // namespace whorlview
