// The NIST Type-8 image page: opens and saves Type-8 signature files with a
// width, height and data form that the user gives or a sidecar supplies.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace whorlview {

class TType8Page : public QWidget {
  Q_OBJECT

 public:
  explicit TType8Page(QWidget *parent = nullptr);

  QLabel *NISTType8WidthLabel;
  QLabel *NISTType8HeightLabel;
  QLineEdit *NISTType8WidthEdit;
  QLineEdit *NISTType8HeightEdit;
  QPushButton *NISTType8CloseButton;
  QComboBox *NISTType8ComboBox;
  QPushButton *NISTType8OpenButton;
  QPushButton *NISTType8SaveButton;
  QCheckBox *InputInvertType8ImageCheckBox;
  QCheckBox *OutputInvertType8ImageCheckBox;
  QCheckBox *DetectCompressionCheckBox;
  QPlainTextEdit *NISTType8InfoMemo;
  QStatusBar *NIST8StatusBar;
};

}  // namespace whorlview
