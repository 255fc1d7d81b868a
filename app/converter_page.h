// The Converter page: the batch converter's formats, folders and progress.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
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
  explicit TConverterPage(QWidget *parent = nullptr);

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
};

}  // namespace whorlview
