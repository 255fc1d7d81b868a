// The Converter page: the batch converter's formats, folders and progress.
// A run goes to the batch conversion engine on a thread of its own; the
// page shows its progress and stays responsive, so Stop can end it. The WSQ
// settings and the Type-8 inversion of a run are the window's, passed in.
#pragma once

#include "core/viewer_settings.h"
#include "engine/batch_conversion.h"
#include "engine/wsq_encoding.h"
#include "viewer_state.h"

#include <QWidget>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

namespace whorlview {

class TConverterPage : public QWidget {
  Q_OBJECT

 public:
  // Fills the two format lists: the 14 output formats with the first
  // selected, the 21 input entries unchecked.
  explicit TConverterPage(ViewerState &state, QWidget *parent = nullptr);
  // A run still going is stopped; its running files are finished first.
  ~TConverterPage() override;

  QPushButton *CloseCoverterButton;
  QPushButton *StartBatchConversionButton;
  QPushButton *StopBatchConversionButton;
  QLabel *InputFileFormatsLabel;
  QListWidget *InputFileFormatsCheckListBox;
  QLabel *InputDirectoryLabel;
  QToolButton *OpenInputDirectorySpeedButton;
  QLineEdit *InputDirectoryNameEdit;
  QCheckBox *IncludeSubdirectoriesCheckBox;
  QLabel *OutputDirectoryLabel;
  QToolButton *OpenOutputDirectorySpeedButton;
  QLineEdit *OutputDirectoryNameEdit;
  QLabel *OutputFileFormatLabel;
  QComboBox *OutputFileTypeComboBox;
  QLabel *ConvertProgressLabel;
  QProgressBar *ConvertProgressBar;
  QStatusBar *ConverterStatusBar;

  void OpenInputDirectorySpeedButtonClick();
  void OpenOutputDirectorySpeedButtonClick();
  // The "All" rule: toggling entry 0 gives every entry but the last (Type-8)
  // its state; the last is unchecked.
  void InputFileFormatsCheckListBoxClickCheck(QListWidgetItem *item);
  void StartBatchConversionButtonClick();
  void StopBatchConversionButtonClick();
  // From Start to the run's end (a stopped run ends when its running files are done).
  bool Running() const { return Worker.joinable(); }

  // The folders and the subdirectory choice, from and to the settings file.
  void ApplySettings(const ViewerSettings &settings);
  void StoreSettings(ViewerSettings &settings) const;
  // The WSQ settings of a run writing WSQ (the comment is copied).
  void SetWsqSettings(const engine::WsqSettings &settings);
  // Whether a run writing Type-8 data inverts the picture.
  void SetInvertType8(bool invert) { InvertType8 = invert; }

 signals:
  void closeRequested();
  // Start with WSQ output: the WSQ settings are wanted (SetWsqSettings),
  // before the run begins.
  void wsqSettingsWanted();

  // Sent by the run's thread, received on the page's.
  void ConversionProgress(int position, const QString &extension);
  void ConversionFinished();

 private:
  // Every control that a run disables, but Close and Stop.
  void SetSettingControlsEnabled(bool enabled);
  void EndEarly();
  void EndNormally(std::size_t converted);
  void ShowProgress(int position, const QString &extension);
  void FinishRun();
  void ReportFailures(const engine::BatchPlan &plan, const engine::BatchSummary &summary);
  void Inform(const QString &text);
  // The run's request from the page's controls, the WSQ settings and the inversion.
  engine::BatchRequest Request(const QString &input, const QString &output) const;

  ViewerState &State;
  // What a WSQ run writes with; an empty comment: only the encoder's own.
  engine::WsqSettings WsqSettings;
  bool InvertType8 = false;
  QFileDialog *FolderDialog;
  QString LastInputFolder;
  QString LastOutputFolder;
  std::atomic<bool> StopRequested{false};
  bool StartPending = false;  // Start pressed while a stopped run was still ending
  std::thread Worker;
  std::mutex RunResultLock;
  engine::BatchPlan RunPlan;
  engine::BatchSummary RunSummary;
};

}  // namespace whorlview
