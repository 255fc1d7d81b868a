/*
 * Builds the debug controls under the command buttons and runs their actions. The two stream
 * buttons share StreamRaster: the first fills it from a WSQ file, the second encodes a rotated
 * copy of it to a new file. The load tests do no loading or saving of their own; they emit one
 * signal per cycle and compare the process's resident memory before and after. All four actions
 * ask for a file through the same two dialogs, and a cancelled dialog leaves StreamRaster as it
 * was.
 */
#include "debug_page.h"

#include "core/image_formats.h"
#include "core/image_io.h"
#include "message_dialogs.h"
#include "widget_helpers.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace whorlview {

namespace {

// The parent owns the dialog, so it lives as long as the page. Opening accepts just an existing
// file, while saving must also accept a name that does not exist yet.
QFileDialog *file_dialog(QWidget *parent, const char *name, QFileDialog::AcceptMode mode) {
  auto *dialog = new QFileDialog(parent);
  dialog->setObjectName(name);
  dialog->setAcceptMode(mode);
  dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                      : QFileDialog::AnyFile);
  return dialog;
}

// Runs a dialog with these name filters; the chosen path and 1-based filter.
std::optional<FileChoice> choose_file(QFileDialog &dialog, const QStringList &filters,
                                      const QString &default_suffix = {}) {
  // Each dialog serves both a stream button and a load test, so the filters and the suffix are set
  // again on every call. Leaving out the suffix clears an earlier one.
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(default_suffix);
  return user_prompts().choose_file(dialog);
}

constexpr const char *kStreamDecodedMessage =
    "WSQ file was loaded into memory stream and decompressed into another memory stream.\n"
    "Now please press button \"stream -> WSQ\" to compress memory stream and save it to file.\n"
    "WSQ compressed byte array was converted to HBITMAP for showing on screen.";
constexpr const char *kStreamSavedMessage =
    "Memory stream was compressed into another memory stream and saved to WSQ file.\n"
    "Now please press button \"Open\", select the saved file, open it and have a look at the\n"
    "results of memory stream processing. The processed image is mirrored/flipped\n"
    "(UP<->DOWN and LEFT<->RIGHT).";
constexpr const char *kNoStreamMessage =
    "There is no memory stream to compress: the last \"WSQ -> Stream\" decoded nothing.";

}  // namespace

DebugPage::DebugPage(const QList<QPushButton *> &commandButtons) : TMenuPage(commandButtons) {
  WSQtoStreamButton = button(this, "WSQtoStreamButton", "WSQ -> Stream");
  StreamToWSQButton = button(this, "StreamToWSQButton", "Stream -> WSQ");
  // StreamRaster starts empty, so there is nothing to save before WSQtoStreamButtonClick has run.
  StreamToWSQButton->setEnabled(false);
  TestMemoryLeakOpenButton = button(this, "TestMemoryLeakOpenButton", "Test memory leak (open)");
  TestMemoryLeakSaveButton = button(this, "TestMemoryLeakSaveButton", "Test memory leak (save)");
  TestMemoryLeakLabel =
      label(this, "TestMemoryLeakLabel", "Number of cycles (of image loading/saving)");
  TestMemoryLeakEdit = named<QLineEdit>(this, "TestMemoryLeakEdit");
  TestMemoryLeakEdit->setText("10");
  // The order of this list is the order in which the rows are added to the page.
  for (QPushButton *widget : {WSQtoStreamButton, StreamToWSQButton, TestMemoryLeakOpenButton,
                              TestMemoryLeakSaveButton})
    AddRow(widget);
  AddRow(TestMemoryLeakLabel, TestMemoryLeakEdit);
  DebugOpenDialog = file_dialog(this, "DebugOpenDialog", QFileDialog::AcceptOpen);
  DebugSaveDialog = file_dialog(this, "DebugSaveDialog", QFileDialog::AcceptSave);

  connect(WSQtoStreamButton, &QPushButton::clicked, this, &DebugPage::WSQtoStreamButtonClick);
  connect(StreamToWSQButton, &QPushButton::clicked, this, &DebugPage::StreamToWSQButtonClick);
  connect(TestMemoryLeakOpenButton, &QPushButton::clicked, this,
          &DebugPage::TestMemoryLeakOpenButtonClick);
  connect(TestMemoryLeakSaveButton, &QPushButton::clicked, this,
          &DebugPage::TestMemoryLeakSaveButtonClick);
}

void DebugPage::WSQtoStreamButtonClick() {
  const std::optional<FileChoice> choice =
      choose_file(*DebugOpenDialog, {"FBI Wavelet Scalar Quantization (*.wsq)"});
  if (!choice) return;
  // Replaces the previous raster before the result is checked. A raster that gives no picture is
  // emptied again below, so the older one is not kept after a failure.
  StreamRaster = decode_wsq_file_in_memory(choice->path).raster;
  const QImage picture = picture_from_gray(StreamRaster);
  if (!picture.isNull()) {
    // Emitted after StreamRaster is set, so a receiver that calls streamRaster() gets the raster
    // belonging to this picture.
    emit streamPictureDecoded(picture);
  } else {
    // The picture shown so far stays: the failed file has nothing to replace it with.
    StreamRaster = {};
    ErrorMessageBox("Unable to load file", "Whorlkit error");
  }
  TitledMessageBox(kStreamDecodedMessage, "Whorlkit");
  StreamToWSQButton->setEnabled(true);
}

void DebugPage::StreamToWSQButtonClick() {
  // The button can be enabled while the raster is empty, because a failed decode clears it.
  // Checking here avoids asking for a file name with nothing to write.
  if (StreamRaster.empty()) {
    TitledMessageBox(kNoStreamMessage, "Whorlkit");
    return;
  }
  const std::optional<FileChoice> choice =
      choose_file(*DebugSaveDialog, {"WSQ Files (*.wsq)"}, "wsq");
  if (!choice) return;
  // The half turn goes into a copy, which is what the closing message describes as mirrored both
  // ways. StreamRaster keeps its orientation, so saving twice writes the same picture and does not
  // turn it back.
  const GrayRaster rotated_copy = turned_half_round(StreamRaster);
  SaveResult result;
  // An empty error text means success; any other text is shown together with the chosen path.
  result.error = encode_raster_to_wsq_file(rotated_copy, choice->path);
  if (!result.error.isEmpty()) {
    ErrorMessageBox(save_failure_message(result, choice->path), "Whorlkit error");
    return;
  }
  TitledMessageBox(kStreamSavedMessage, "Whorlkit");
}

// Both buttons switch together, so neither load test can be started by a click while the other is
// running.
void DebugPage::SetLoadTestButtonsEnabled(bool enabled) {
  TestMemoryLeakOpenButton->setEnabled(enabled);
  TestMemoryLeakSaveButton->setEnabled(enabled);
}

void DebugPage::TestMemoryLeakOpenButtonClick() {
  SetLoadTestButtonsEnabled(false);
  // Read once, before the dialog opens: editing the field later does not alter the length of a
  // running test.
  const qint64 cycles = load_test_cycles(TestMemoryLeakEdit->text());
  QString memory;
  if (const std::optional<FileChoice> choice = choose_file(
          *DebugOpenDialog, formats::dialog_name_filters(formats::open_filter_rows()))) {
    // Taken after the dialog has closed, so memory it used while opening is already in the first
    // reading and is not counted as growth from the cycles.
    const std::optional<qint64> before = resident_memory_kib();
    // The second memory reading is meaningful only if each cycle has finished when emit returns,
    // so the receiver must handle the signal synchronously. A queued connection would let the loop
    // end before any file was opened.
    for (qint64 cycle = 0; cycle < cycles; ++cycle) emit loadTestOpen(choice->path);
    memory = resident_memory_report(before, resident_memory_kib());
  }
  // Reached after a cancelled dialog too, in which case no cycle ran and the memory text is empty.
  SetLoadTestButtonsEnabled(true);
  ShowMessage("Memory leak test (opening) finished." + memory);
}

void DebugPage::TestMemoryLeakSaveButtonClick() {
  SetLoadTestButtonsEnabled(false);
  const qint64 cycles = load_test_cycles(TestMemoryLeakEdit->text());
  // The twelve formats of the file interface; Type-8 data is left out.
  const QStringList filters =
      formats::dialog_name_filters(formats::save_filter_rows()).mid(0, formats::kLastLibraryFormat);
  QString memory;
  if (const std::optional<FileChoice> choice = choose_file(*DebugSaveDialog, filters, "wsq")) {
    // As in the opening test, the first reading follows the dialog, so that the report covers the
    // cycles alone.
    const std::optional<qint64> before = resident_memory_kib();
    for (qint64 cycle = 0; cycle < cycles; ++cycle)
      emit loadTestSave(choice->path, choice->filter_index + 1);
    memory = resident_memory_report(before, resident_memory_kib());
  }
  SetLoadTestButtonsEnabled(true);
  ShowMessage("Memory leak test (saving) finished." + memory);
}

}  // namespace whorlview
