#include "converter_page.h"

#include "core/image_formats.h"
#include "widget_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

namespace whorlview {

TConverterPage::TConverterPage(QWidget *parent) : QWidget(parent) {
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
  for (const QString &name : formats::input_format_names()) {
    auto *item = new QListWidgetItem(name, InputFileFormatsCheckListBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
}

}  // namespace whorlview
