/*
 * Lets the user open and save signature images whose size and compression are not in the file
 * itself. Opening gathers these values from the boxes, a sidecar file and the detection by file
 * size, checks them, decodes the file and hands the picture on through pictureOpened. Saving only
 * asks for a name and a format and emits saveRequested. The shared State receives the values used,
 * and PictureShown decides whether saving is possible.
 */
#include "type8_page.h"

#include "core/image_formats.h"
#include "core/image_io.h"
#include "core/key_filters.h"
#include "core/number_format.h"
#include "core/type8_reading.h"
#include "message_dialogs.h"
#include "widget_helpers.h"

#include "engine/picture_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>

namespace whorlview {

TType8Page::TType8Page(ViewerState &state, QWidget *parent) : QWidget(parent), State(state) {
  setObjectName("TabSheetNISTType8Data");
  auto *layout = new QGridLayout(this);
  NISTType8WidthLabel = label(this, "NISTType8WidthLabel", "Width");
  NISTType8HeightLabel = label(this, "NISTType8HeightLabel", "Height");
  NISTType8WidthEdit = named<QLineEdit>(this, "NISTType8WidthEdit");
  NISTType8HeightEdit = named<QLineEdit>(this, "NISTType8HeightEdit");
  NISTType8CloseButton = button(this, "NISTType8CloseButton", "Close");
  NISTType8ComboBox = named<QComboBox>(this, "NISTType8ComboBox");
  NISTType8OpenButton = button(this, "NISTType8OpenButton",
                               "Open NIST Type-8 signature image");
  NISTType8SaveButton = button(this, "NISTType8SaveButton",
                               "Save to NIST Type-8 signature image");
  InputInvertType8ImageCheckBox = named<QCheckBox>(this, "InputInvertType8ImageCheckBox");
  InputInvertType8ImageCheckBox->setText("Invert colors of opened image");
  OutputInvertType8ImageCheckBox = named<QCheckBox>(this, "OutputInvertType8ImageCheckBox");
  OutputInvertType8ImageCheckBox->setText("Invert colors of saved image");
  DetectCompressionCheckBox = named<QCheckBox>(this, "DetectCompressionCheckBox");
  DetectCompressionCheckBox->setText("Auto detect compression using file size");
  NISTType8InfoMemo = named<QPlainTextEdit>(this, "NISTType8InfoMemo");
  NISTType8InfoMemo->setReadOnly(true);
  NISTType8InfoMemo->setEnabled(false);
  NIST8StatusBar = named<QStatusBar>(this, "NIST8StatusBar");
  NIST8StatusBar->setSizeGripEnabled(false);

  layout->addWidget(NISTType8CloseButton, 0, 0);
  layout->addWidget(NISTType8WidthLabel, 1, 0);
  layout->addWidget(NISTType8HeightLabel, 1, 1);
  layout->addWidget(NISTType8WidthEdit, 2, 0);
  layout->addWidget(NISTType8HeightEdit, 2, 1);
  layout->addWidget(NISTType8ComboBox, 3, 0, 1, 3);
  layout->addWidget(DetectCompressionCheckBox, 4, 0, 1, 3);
  layout->addWidget(InputInvertType8ImageCheckBox, 5, 0, 1, 3);
  layout->addWidget(OutputInvertType8ImageCheckBox, 6, 0, 1, 3);
  layout->addWidget(NISTType8OpenButton, 7, 0, 1, 3);
  layout->addWidget(NISTType8SaveButton, 8, 0, 1, 3);
  layout->addWidget(NISTType8InfoMemo, 9, 0, 1, 3);
  layout->addWidget(NIST8StatusBar, 10, 0, 1, 3);
  layout->setColumnStretch(2, 1);

  NISTType8InfoMemo->appendPlainText(
      "ANSI/NIST-ITL 1-2000 Type-8 signature image files do not contain width and height "
      "information inside the file, however without knowing width and height, the image cannot "
      "be neither decoded nor encoded.");
  NISTType8InfoMemo->appendPlainText("Please enter manually width and height of the image.");
  NISTType8InfoMemo->appendPlainText(
      "ANSI/NIST-ITL 1-2000 Type-8 signature image can be stored can be in two formats:");
  NISTType8InfoMemo->appendPlainText("1) Uncompressed scanned binary image data;");
  NISTType8InfoMemo->appendPlainText("2) ANSI/EIA-538-1988 facsimile compression.");
  DetectCompressionCheckBox->setChecked(true);
  NISTType8ComboBox->addItems(formats::type8_compression_names());
  NISTType8ComboBox->setCurrentIndex(0);
  // Zero lies outside the accepted 1 to 4000, so a file without a sidecar is refused until the
  // user has entered a size.
  NISTType8WidthEdit->setText("0");
  NISTType8HeightEdit->setText("0");
  NISTType8SaveButton->setEnabled(false);

  // Both file dialogs are made once and kept, so the folder set after an open is still there for
  // the next one.
  OpenDialog = new QFileDialog(this);
  OpenDialog->setObjectName("NISTType8OpenDialog");
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog->setNameFilters({"Type-8 signature images (*.bin)", "Any extension (*.*)"});
  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName("NISTType8SaveDialog");
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  // The order of these filters must match that of the compression box and of the format numbers:
  // saving picks the filter by the box's index and turns the chosen position back into a format.
  SaveDialog->setNameFilters(
      {"ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data) (*.bin)",
       "ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) (*.bin)"});

  NISTType8WidthEdit->installEventFilter(this);
  NISTType8HeightEdit->installEventFilter(this);
  connect(NISTType8OpenButton, &QPushButton::clicked, this, &TType8Page::NISTType8OpenButtonClick);
  connect(NISTType8SaveButton, &QPushButton::clicked, this, &TType8Page::NISTType8SaveButtonClick);
  connect(NISTType8CloseButton, &QPushButton::clicked, this, &TType8Page::closeRequested);
  connect(OutputInvertType8ImageCheckBox, &QCheckBox::toggled, this, &TType8Page::invertSavedChanged);
}

void TType8Page::ShowPictureSize(int width, int height) {
  NISTType8WidthEdit->setText(QString::number(width));
  NISTType8HeightEdit->setText(QString::number(height));
}

bool TType8Page::InvertsSavedImage() const { return OutputInvertType8ImageCheckBox->isChecked(); }

void TType8Page::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  TabSheetNISTType8DataShow();
}

// Run at each showing, because PictureShown may have changed while the page was hidden.
void TType8Page::TabSheetNISTType8DataShow() {
  NISTType8SaveButton->setEnabled(PictureShown);
}

bool TType8Page::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress &&
      (watched == NISTType8WidthEdit || watched == NISTType8HeightEdit)) {
    const auto *key = static_cast<QKeyEvent *>(event);
    const auto *box = static_cast<QLineEdit *>(watched);
    const NumberBoxKey press{key->key(), key->modifiers(), box->text(), box->hasSelectedText()};
    // Returning true swallows the key press, so a refused key never reaches the box. The text and
    // the selection go along because the answer can depend on them. Text pasted with the mouse or
    // set by code does not come through here, which is why opening checks the numbers again.
    return !type8_size_key_passes(press);
  }
  return QWidget::eventFilter(watched, event);
}

void TType8Page::SetControlsEnabled(bool enabled) {
  for (QWidget *control : {static_cast<QWidget *>(NISTType8ComboBox),
                           static_cast<QWidget *>(NISTType8CloseButton),
                           static_cast<QWidget *>(NISTType8OpenButton)})
    control->setEnabled(enabled);
  // Saving needs a picture, whatever the open's outcome.
  NISTType8SaveButton->setEnabled(enabled && PictureShown);
  // Disables the whole page, including the boxes not listed above. The separate states still count
  // when the page is enabled again: Save stays off without a picture.
  setEnabled(enabled);
}

// Ends an open that was refused for its size. The page is enabled before the focus is set, because
// a disabled box does not accept the focus; the other box keeps its text.
void TType8Page::RefuseSize(QLineEdit *box) {
  box->setText("0");
  MessageDlgEx("Warning: width and height must be from 1 to 4000", MsgDlgType::Information, mbOK,
               window());
  SetControlsEnabled(true);
  NIST8StatusBar->clearMessage();
  box->setFocus();
}

// The reason is given without its full stop, which is added here.
void TType8Page::ReportUnreadable(const QString &path, const QString &reason) {
  MessageDlgEx("Unable to open the Type-8 signature image\n" + path + "\n" + reason + ".",
               MsgDlgType::Information, mbOK, window());
}

// From the moment the controls are disabled, each way out must enable them and clear the status
// message again: the sidecar failure does so itself, a bad size through RefuseSize, and the rest
// at the end.
void TType8Page::NISTType8OpenButtonClick() {
  const KeyPreviewOff key_preview_off(State);
  const std::optional<FileChoice> choice = user_prompts().choose_file(*OpenDialog);
  if (!choice) return;
  const QString &path = choice->path;
  OpenDialog->setDirectory(QFileInfo(path).absolutePath());

  State.QuietMode = false;
  SetControlsEnabled(false);
  NIST8StatusBar->showMessage("Opening file " + path);
  // Lets the disabled page and the message be painted before the decoding blocks the event loop.
  // The controls must be disabled before this, or a waiting click could start a second open.
  QCoreApplication::processEvents();

  Type8Parameters parameters;
  parameters.compression = NISTType8ComboBox->currentIndex();
  const bool detect = DetectCompressionCheckBox->isChecked();
  // Empty or unreadable text counts as 0 and is refused below, unless a sidecar supplies the size.
  parameters.width = parse_integer(NISTType8WidthEdit->text()).value_or(0);
  parameters.height = parse_integer(NISTType8HeightEdit->text()).value_or(0);

  State.SidecarFileName = sidecar_path_for(path);
  if (QFileInfo::exists(State.SidecarFileName)) {
    const engine::Type8Sidecar sidecar = engine::read_type8_sidecar(QFile::encodeName(path).toStdString());
    // A sidecar that exists but cannot be read ends the open; the typed values are not used in its
    // place.
    if (!sidecar.ok()) {
      ReportUnreadable(State.SidecarFileName, QString::fromUtf8(wk_status_message(sidecar.status)));
      SetControlsEnabled(true);
      NIST8StatusBar->clearMessage();
      return;
    }
    // The sidecar's values win over the typed ones and are written to the controls, so that the
    // page shows what is really used.
    parameters = {sidecar.compression, sidecar.width, sidecar.height};
    NISTType8WidthEdit->setText(QString::number(parameters.width));
    NISTType8HeightEdit->setText(QString::number(parameters.height));
    NISTType8ComboBox->setCurrentIndex(parameters.compression);
  }
  // Stored before the checks, so State also holds a size that is then refused. Detection has to
  // update the compression there separately.
  State.Type8 = parameters;

  // The width is checked first; when both sides are wrong, only the width box is reset and gets
  // the focus.
  if (!type8_side_valid(parameters.width)) return RefuseSize(NISTType8WidthEdit);
  if (!type8_side_valid(parameters.height)) return RefuseSize(NISTType8HeightEdit);

  const qint64 expected_size = type8_expected_size(parameters.width, parameters.height);
  const qint64 file_size = QFileInfo(path).size();
  // Runs after the sidecar and so overrides its compression as well as the one chosen in the box.
  // It comes after the size checks because it works from the width and height.
  if (detect) {
    parameters.compression = detect_type8_compression(file_size, parameters.width, parameters.height);
    State.Type8.compression = parameters.compression;
    NISTType8ComboBox->setCurrentIndex(parameters.compression);
  }
  // Only a warning: decoding goes on with the size as given.
  if (file_size > expected_size)
    MessageDlgEx("Warning: file size larger than expected.\nMost probably image width or height "
                 "should be bigger than currently set.",
                 MsgDlgType::Information, mbOK, window());

  const Type8Decoding decoding =
      decode_type8_file(path, parameters, InputInvertType8ImageCheckBox->isChecked());
  // There are three outcomes: a failure with a reason, no image and no reason, or a picture that
  // may still be damaged. A damaged picture is handed on like a sound one, with the damage added
  // to its description.
  if (!decoding.failure.isEmpty()) {
    ReportUnreadable(path, decoding.failure);
  } else if (decoding.image.isNull()) {
    ErrorMessageBox("Unable to load file", "Whorlkit error");
  } else {
    const QString damage = decoding.damage.isEmpty() ? QString() : ", damaged: " + decoding.damage;
    // Emitted before the damage warning, so that receivers get the picture without waiting for the
    // user to close the message.
    emit pictureOpened(path, decoding.image,
                       ", compression = " + NISTType8ComboBox->currentText() + ", depth = 1 bit" + damage);
    if (!decoding.damage.isEmpty())
      MessageDlgEx("Warning: the Type-8 signature image\n" + path + "\nis damaged: " + decoding.damage +
                       ".\nThe picture shows only what the data give; check the width, height and compression.",
                   MsgDlgType::Warning, mbOK, window());
  }
  // Reads PictureShown after pictureOpened was emitted, so Save becomes available if a receiver
  // has set it by then.
  SetControlsEnabled(true);
  NIST8StatusBar->clearMessage();
}

void TType8Page::NISTType8SaveButtonClick() {
  const KeyPreviewOff key_preview_off(State);
  SaveDialog->selectFile(formats::replace_extension(State.LastShownFileName, ".bin"));
  // The dialog starts with the filter for the compression chosen on the page, but the user can
  // still change it there.
  SaveDialog->selectNameFilter(SaveDialog->nameFilters().value(NISTType8ComboBox->currentIndex()));
  const std::optional<FileChoice> choice = user_prompts().choose_file(*SaveDialog);
  if (!choice) return;
  State.QuietMode = false;
  // The filter chosen in the dialog decides the format, not the compression box: position 0 gives
  // kType8RawFormat and position 1 the number after it.
  emit saveRequested(choice->path, choice->filter_index + formats::kType8RawFormat);
}

}  // namespace whorlview
