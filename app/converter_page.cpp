/*
 * Builds the converter form and drives one batch run at a time from it. Start checks the folders,
 * copies the controls into a request and hands that to a worker thread, which plans and converts.
 * The worker touches no widgets: it leaves its plan and summary in fields under a lock and reports
 * through queued signals. FinishRun, back on the page's thread, joins the worker, takes the
 * results, gives the controls back and reports failures. Stop only raises an atomic flag, so a
 * Start pressed before the worker has ended is remembered and carried out by FinishRun.
 */
#include "converter_page.h"

#include "core/image_formats.h"
#include "engine/folder_access.h"
#include "engine/usable_cores.h"
#include "message_dialogs.h"
#include "widget_helpers.h"

#include <whorlkit.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include <cmath>
#include <exception>

namespace whorlview {

namespace {

// Positions in the output list count from 0 and the format constants from 1, hence the minus one
// here and wherever kWsqFormat is compared with a position.
constexpr int kType8Group4OutputIndex = formats::kType8Group4Format - 1;

// Adds a slash only where none stands: "/data/scans" becomes "/data/scans/", and "/data/scans/"
// stays as it is. An empty text would become "/", the root, so callers pass a chosen folder.
QString with_trailing_separator(QString folder) {
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

}  // namespace

TConverterPage::TConverterPage(ViewerState &state, QWidget *parent) : QWidget(parent), State(state) {
  setObjectName("TabSheetConverter");
  auto *layout = new QGridLayout(this);
  CloseCoverterButton = button(this, "CloseCoverterButton", "Close");
  StartBatchConversionButton = button(this, "StartBatchConversionButton", "Start");
  StopBatchConversionButton = button(this, "StopBatchConversionButton", "Stop");
  InputFileFormatsLabel = label(this, "InputFileFormatsLabel", "Input file formats");
  InputFileFormatsCheckListBox = named<QListWidget>(this, "InputFileFormatsCheckListBox");
  InputDirectoryLabel = label(this, "InputDirectoryLabel", "Input directory");
  OpenInputDirectorySpeedButton = named<QToolButton>(this, "OpenInputDirectorySpeedButton");
  InputDirectoryNameEdit = named<QLineEdit>(this, "InputDirectoryNameEdit");
  IncludeSubdirectoriesCheckBox = named<QCheckBox>(this, "IncludeSubdirectoriesCheckBox");
  IncludeSubdirectoriesCheckBox->setText("Include subdirectories");
  OutputDirectoryLabel = label(this, "OutputDirectoryLabel", "Output directory");
  OpenOutputDirectorySpeedButton = named<QToolButton>(this, "OpenOutputDirectorySpeedButton");
  OutputDirectoryNameEdit = named<QLineEdit>(this, "OutputDirectoryNameEdit");
  OutputFileFormatLabel = label(this, "OutputFileFormatLabel", "Output file format");
  OutputFileTypeComboBox = named<QComboBox>(this, "OutputFileTypeComboBox");
  // The long format names must not widen the window.
  OutputFileTypeComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  OutputFileTypeComboBox->setMinimumContentsLength(24);
  ConvertProgressLabel = label(this, "ConvertProgressLabel", "0 %");
  ConvertProgressBar = named<QProgressBar>(this, "ConvertProgressBar");
  ConvertProgressBar->setRange(0, 100);
  ConvertProgressBar->setValue(0);
  ConverterStatusBar = named<QStatusBar>(this, "ConverterStatusBar");
  ConverterStatusBar->setSizeGripEnabled(false);
  const QIcon folder = style()->standardIcon(QStyle::SP_DirOpenIcon);
  OpenInputDirectorySpeedButton->setIcon(folder);
  OpenOutputDirectorySpeedButton->setIcon(folder);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(CloseCoverterButton);
  buttons->addStretch(1);
  buttons->addWidget(StartBatchConversionButton);
  buttons->addWidget(StopBatchConversionButton);
  layout->addLayout(buttons, 0, 0, 1, 3);
  layout->addWidget(InputFileFormatsLabel, 1, 0);
  layout->addWidget(InputFileFormatsCheckListBox, 2, 0, 8, 1);
  layout->addWidget(InputDirectoryLabel, 1, 1, 1, 2);
  layout->addWidget(OpenInputDirectorySpeedButton, 2, 1);
  layout->addWidget(InputDirectoryNameEdit, 2, 2);
  layout->addWidget(IncludeSubdirectoriesCheckBox, 3, 1, 1, 2);
  layout->addWidget(OutputDirectoryLabel, 4, 1, 1, 2);
  layout->addWidget(OpenOutputDirectorySpeedButton, 5, 1);
  layout->addWidget(OutputDirectoryNameEdit, 5, 2);
  layout->addWidget(OutputFileFormatLabel, 6, 1, 1, 2);
  layout->addWidget(OutputFileTypeComboBox, 7, 1, 1, 2);
  layout->addWidget(ConvertProgressLabel, 8, 1, 1, 2);
  layout->addWidget(ConvertProgressBar, 9, 1, 1, 2);
  layout->addWidget(ConverterStatusBar, 10, 0, 1, 3);
  layout->setColumnStretch(2, 1);

  OutputFileTypeComboBox->addItems(formats::output_format_names());
  OutputFileTypeComboBox->setCurrentIndex(0);
  // Filled before itemChanged is connected below, so setting these first check states does not run
  // the "All" rule.
  for (const QString &name : formats::input_format_names()) {
    auto *item = new QListWidgetItem(name, InputFileFormatsCheckListBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  StopBatchConversionButton->setEnabled(false);

  // One dialog serves both folder buttons; each sets its title and starting folder before showing
  // it.
  FolderDialog = new QFileDialog(this);
  FolderDialog->setObjectName("FolderDialog");
  FolderDialog->setFileMode(QFileDialog::Directory);
  FolderDialog->setOption(QFileDialog::ShowDirsOnly);

  connect(OpenInputDirectorySpeedButton, &QToolButton::clicked, this,
          &TConverterPage::OpenInputDirectorySpeedButtonClick);
  connect(OpenOutputDirectorySpeedButton, &QToolButton::clicked, this,
          &TConverterPage::OpenOutputDirectorySpeedButtonClick);
  connect(InputFileFormatsCheckListBox, &QListWidget::itemChanged, this,
          &TConverterPage::InputFileFormatsCheckListBoxClickCheck);
  connect(StartBatchConversionButton, &QPushButton::clicked, this,
          &TConverterPage::StartBatchConversionButtonClick);
  connect(StopBatchConversionButton, &QPushButton::clicked, this,
          &TConverterPage::StopBatchConversionButtonClick);
  // Both signals are emitted away from the page's thread, so they are queued to run their slots on
  // it. For ConversionFinished this is vital: called directly, FinishRun would run on the worker
  // and try to join the thread it is running on.
  connect(this, &TConverterPage::ConversionProgress, this, &TConverterPage::ShowProgress,
          Qt::QueuedConnection);
  connect(this, &TConverterPage::ConversionFinished, this, &TConverterPage::FinishRun, Qt::QueuedConnection);
  connect(CloseCoverterButton, &QPushButton::clicked, this, &TConverterPage::closeRequested);
}

// Fills only the visible controls. LastInputFolder and LastOutputFolder stay as they were, so the
// folder dialogs start from the last folder picked, or from the application directory if there was
// none, not from these texts.
void TConverterPage::ApplySettings(const ViewerSettings &settings) {
  IncludeSubdirectoriesCheckBox->setChecked(settings.include_subdirectories);
  InputDirectoryNameEdit->setText(settings.input_directory);
  OutputDirectoryNameEdit->setText(settings.output_directory);
}

void TConverterPage::StoreSettings(ViewerSettings &settings) const {
  settings.include_subdirectories = IncludeSubdirectoriesCheckBox->isChecked();
  settings.input_directory = InputDirectoryNameEdit->text();
  settings.output_directory = OutputDirectoryNameEdit->text();
}

void TConverterPage::SetWsqSettings(const engine::WsqSettings &settings) {
  WsqSettings = settings;
}

// The flag goes up before the join, so that the wait is for a stopping run and not a whole batch.
// The join itself is required: destroying a joinable std::thread ends the process, and the worker
// uses this page's members until it returns.
TConverterPage::~TConverterPage() {
  StopRequested = true;
  if (Worker.joinable()) Worker.join();
}

void TConverterPage::Inform(const QString &text) {
  MessageDlgEx(text, MsgDlgType::Information, mbOK, window());
}

// Choosing an input folder also proposes an output folder beside it, replacing whatever the output
// field held. Picking "/data/scans/" gives the input "/data/scans/" and the output
// "/data/scans_out/". A cancelled dialog changes nothing.
void TConverterPage::OpenInputDirectorySpeedButtonClick() {
  FolderDialog->setWindowTitle("Select input directory");
  FolderDialog->setDirectory(LastInputFolder.isEmpty() ? State.ApplicationDirectory : LastInputFolder);
  const std::optional<FileChoice> choice = user_prompts().choose_file(*FolderDialog);
  if (!choice || choice->path.isEmpty()) return;
  // A separator at the end would put the output folder inside the input.
  QString folder = choice->path;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  LastInputFolder = with_trailing_separator(folder);
  LastOutputFolder = with_trailing_separator(folder + "_out");
  InputDirectoryNameEdit->setText(LastInputFolder);
  OutputDirectoryNameEdit->setText(LastOutputFolder);
}

void TConverterPage::OpenOutputDirectorySpeedButtonClick() {
  FolderDialog->setWindowTitle("Select output directory");
  FolderDialog->setDirectory(LastOutputFolder.isEmpty() ? State.ApplicationDirectory : LastOutputFolder);
  const std::optional<FileChoice> choice = user_prompts().choose_file(*FolderDialog);
  if (!choice || choice->path.isEmpty()) return;
  // Kept just as the dialog gave it; unlike the input folder, no separator is added.
  LastOutputFolder = choice->path;
  OutputDirectoryNameEdit->setText(LastOutputFolder);
}

void TConverterPage::InputFileFormatsCheckListBoxClickCheck(QListWidgetItem *item) {
  QListWidget *list = InputFileFormatsCheckListBox;
  // The setCheckState calls below emit itemChanged again and re-enter this method for rows other
  // than 0. This return ends that recursion, and it also means that toggling a single format
  // leaves "All" as it was.
  if (list->row(item) != 0) return;
  const Qt::CheckState state = item->checkState();
  const int last = list->count() - 1;
  // With 21 entries, last is 20: rows 1 to 19 take the state of "All", and row 20 is cleared
  // whichever way "All" was toggled.
  for (int row = 1; row < last; ++row) list->item(row)->setCheckState(state);
  list->item(last)->setCheckState(Qt::Unchecked);
}

void TConverterPage::SetSettingControlsEnabled(bool enabled) {
  for (QWidget *control : std::initializer_list<QWidget *>{
           StartBatchConversionButton, OpenInputDirectorySpeedButton, OpenOutputDirectorySpeedButton,
           IncludeSubdirectoriesCheckBox, InputFileFormatsCheckListBox, OutputFileTypeComboBox,
           InputDirectoryNameEdit, OutputDirectoryNameEdit})
    control->setEnabled(enabled);
}

// Reads widgets, so it has to run on the page's thread; Start calls it while building the worker's
// closure, before the thread exists. The result is a snapshot, and controls edited after a Stop do
// not alter the run that is ending.
engine::BatchRequest TConverterPage::Request(const QString &input, const QString &output) const {
  engine::BatchRequest request;
  // File names go to the engine in the system's file name encoding; ReportFailures turns them back
  // with decodeName.
  request.input_directory = QFile::encodeName(input).toStdString();
  request.output_directory = QFile::encodeName(output).toStdString();
  request.include_subdirectories = IncludeSubdirectoriesCheckBox->isChecked();
  // Entry i of the list (after "All") stands for extension group i - 1.
  for (int row = 1; row < InputFileFormatsCheckListBox->count(); ++row) {
    // Row 0 is not read at all: the checked state of "All" counts only through the rows it has
    // set.
    if (InputFileFormatsCheckListBox->item(row)->checkState() != Qt::Checked) continue;
    for (const QString &extension : State.ExtensionGroups.value(row - 1).split(QLatin1Char(';')))
      request.extensions.push_back(extension.toStdString());
  }
  const int output_index = OutputFileTypeComboBox->currentIndex();
  const QString extension = State.OutputExtensions.value(output_index);
  request.output.extension = extension.toStdString();
  request.output.format = wk_format_by_extension(request.output.extension.c_str());
  // For other output formats these fields keep the request's defaults. An empty comment likewise
  // leaves the default one in place.
  if (output_index == formats::kWsqFormat - 1) {
    request.output.bitrate = WsqSettings.bitrate;
    request.output.ppi = WsqSettings.ppi;
    if (!WsqSettings.comment.text().empty()) request.output.comment = WsqSettings.comment.text();
  }
  // Decided by the position in the list, not by the extension.
  request.output.type8_compression = output_index == kType8Group4OutputIndex ? 1 : 0;
  request.output.invert_type8 = InvertType8;
  request.workers = engine::usable_cores();
  request.max_pixels = State.MaxPixels;
  return request;
}

// Once past the first test, each way out must reach EndEarly exactly once, directly or through
// EndNormally, because it undoes the cursor, the disabled controls and KeyPreview set here. A run
// that does start gets there through FinishRun.
void TConverterPage::StartBatchConversionButtonClick() {
  if (Running()) {
    // Start is enabled during a run only after Stop, so the worker is on its way out. Nothing else
    // has been changed yet, and several presses still lead to one restart.
    StartPending = true;
    return;
  }
  State.KeyPreview = false;
  // Cleared only here, where no worker exists; clearing it while a stopped run was still ending
  // could let that run carry on.
  StopRequested = false;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  SetSettingControlsEnabled(false);
  CloseCoverterButton->setEnabled(false);
  StopBatchConversionButton->setEnabled(true);
  ConverterStatusBar->clearMessage();

  const QString input = InputDirectoryNameEdit->text();
  const QString output = OutputDirectoryNameEdit->text();
  if (input.isEmpty()) {
    Inform("Please select input directory.");
    EndEarly();
    return;
  }
  if (!QDir(input).exists()) {
    Inform("Error: input directory\n" + input + "\n" + "does not exist");
    EndNormally(0);
    return;
  }
  if (output.isEmpty()) {
    Inform("Please select output directory.");
    EndEarly();
    return;
  }
  if (!QDir(output).exists()) {
    Inform("Output directory\n" + output + "\n" + "does not exist." + "\n" + "The directory will be created.");
    // mkpath also creates missing parent folders. The folder is looked up again afterwards, so the
    // run goes on only if it is really there.
    if (!QDir().mkpath(output) || !QDir(output).exists()) {
      Inform("Error: failed to create\n" + output + "\n" + "directory.");
      EndEarly();
      return;
    }
  }
  ConvertProgressLabel->setText("0 %");
  ConvertProgressBar->setValue(0);
  // Must come before the closure below calls Request: a directly connected receiver can then pass
  // its values through SetWsqSettings in time for this run.
  if (OutputFileTypeComboBox->currentIndex() == formats::kWsqFormat - 1) emit wsqSettingsWanted();

  // Listing a large tree takes time too, so the run's thread does it.
  Worker = std::thread([this, request = Request(input, output)] {
    engine::BatchPlan plan;
    engine::BatchSummary summary;
    try {
      plan = engine::plan_batch(request);
      // A refused plan is not run; its text travels to FinishRun, which shows it.
      if (plan.refusal.empty()) {
        // Shared by the two callbacks by reference: the start of a pass stores its extension here,
        // and file_done sends it along with the percentage. It lives until run_batch has returned.
        std::string extension;
        engine::BatchCallbacks callbacks;
        callbacks.pass_started = [&](std::size_t, const std::string &pass_extension, std::size_t) {
          extension = pass_extension;
        };
        callbacks.file_done = [&](const engine::FileResult &, std::size_t done, std::size_t count) {
          // Rounded down to a whole percentage: 2 files of 3 make 66.67 and show as 66.
          const float percent = static_cast<float>(done * 100) / static_cast<float>(count);
          emit ConversionProgress(static_cast<int>(std::floor(percent)), QString::fromStdString(extension));
        };
        // The flag is passed by address, so a Stop pressed during the run can be seen by the
        // engine.
        summary = engine::run_batch(plan, request, callbacks, &StopRequested);
      }
    } catch (const std::exception &failure) {
      // Whatever ends the run, the page gets its controls back.
      plan = engine::BatchPlan{};
      // An exception leaving a thread's function would end the process. As a refusal it takes
      // FinishRun's error path, and the fresh plan drops anything half planned.
      plan.refusal = std::string("the conversion failed: ") + failure.what();
    }
    {
      // The results are stored before ConversionFinished is emitted, so FinishRun finds them
      // complete.
      const std::lock_guard lock(RunResultLock);
      RunPlan = std::move(plan);
      RunSummary = std::move(summary);
    }
    emit ConversionFinished();
  });
}

void TConverterPage::ShowProgress(int position, const QString &extension) {
  ConvertProgressBar->setValue(position);
  ConvertProgressLabel->setText("Conversion progress: " + QString::number(position) + " % of \"" + extension +
                                "\" extension files");
}

// The join comes first because it makes Running() false. Without it the restart at the end would
// only set StartPending again. Stopped runs end here too, with the count of files converted up to
// then.
void TConverterPage::FinishRun() {
  Worker.join();
  engine::BatchPlan plan;
  engine::BatchSummary summary;
  {
    // Moved into locals, so the messages below are shown without holding the lock.
    const std::lock_guard lock(RunResultLock);
    plan = std::move(RunPlan);
    summary = std::move(RunSummary);
  }
  if (!plan.refusal.empty()) {
    Inform("Error: " + QString::fromStdString(plan.refusal) + ".");
    EndEarly();
  } else {
    EndNormally(summary.converted);
    ReportFailures(plan, summary);
  }
  // The flag is cleared before the restart, or each later run would start another. The new run
  // reads the controls afresh, including changes made since Stop.
  if (StartPending) {
    StartPending = false;
    StartBatchConversionButtonClick();
  }
}

// Builds one message from up to three parts: the error that stopped the run, the files that
// failed, and the outputs that several inputs shared. A run with neither failures nor collisions
// shows nothing.
void TConverterPage::ReportFailures(const engine::BatchPlan &plan, const engine::BatchSummary &summary) {
  if (summary.failures.empty() && plan.collisions.empty()) return;
  // The system's own words, and its name for the error, so that a full or
  // read-only disk reads as such.
  const auto reason = [](const engine::FileResult &result) {
    QString text = QString::fromStdString(result.reason);
    // An error of 0 has no system name to add, so the reason stands alone.
    if (result.error != 0) text += " (" + QString::fromStdString(engine::errno_name(result.error)) + ")";
    return text;
  };
  QString text;
  if (summary.systemic)
    text += "The conversion stopped: the output folder failed: " + reason(*summary.systemic) + "\n\n";
  if (!summary.failures.empty()) {
    text += QString("%1 file(s) could not be converted:\n").arg(summary.failures.size());
    for (const engine::FileResult &failure : summary.failures)
      text += QFile::decodeName(failure.input.c_str()) + ": " + reason(failure) + "\n";
  }
  if (!plan.collisions.empty()) {
    if (!text.isEmpty()) text += "\n";
    text += "Several files were converted to the same output file; the last one converted is kept:\n";
    for (const engine::Collision &collision : plan.collisions) {
      QStringList inputs;
      for (const std::string &input : collision.inputs) inputs << QFile::decodeName(input.c_str());
      text += QFile::decodeName(collision.output.c_str()) + " from " + inputs.join(", ") + "\n";
    }
  }
  // Each part that can come last ends its lines with a newline; this takes off the final one.
  text.chop(1);
  Inform(text);
}

// The message has no timeout, so it stays until the next Start clears it.
void TConverterPage::EndNormally(std::size_t converted) {
  ConverterStatusBar->showMessage("Conversion completed.\nNumber of converted files: " + QString::number(converted));
  EndEarly();
}

// The counterpart of Start's preparations. Qt keeps override cursors on a stack, so one call for
// each Start keeps it balanced.
void TConverterPage::EndEarly() {
  QApplication::restoreOverrideCursor();
  SetSettingControlsEnabled(true);
  CloseCoverterButton->setEnabled(true);
  StopBatchConversionButton->setEnabled(false);
  State.KeyPreview = true;
}

// Returns at once without waiting for the worker. The settings and Start become usable again,
// while Close stays disabled and the busy cursor remains until FinishRun.
void TConverterPage::StopBatchConversionButtonClick() {
  StopRequested = true;
  StopBatchConversionButton->setEnabled(false);
  SetSettingControlsEnabled(true);
}

}  // namespace whorlview
