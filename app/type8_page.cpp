#include "type8_page.h"

#include "core/image_formats.h"
#include "widget_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>

namespace whorlview {

TType8Page::TType8Page(QWidget *parent) : QWidget(parent) {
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
  NISTType8WidthEdit->setText("0");
  NISTType8HeightEdit->setText("0");
  NISTType8SaveButton->setEnabled(false);
}

}  // namespace whorlview
