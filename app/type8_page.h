// The NIST Type-8 image page: opens and saves Type-8 signature files with a
// width, height and data form that the user gives or a sidecar supplies.
#pragma once

#include <QWidget>

class QCheckBox;
class QFileDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace whorlview {

class TWhorlviewMainForm;

class TType8Page : public QWidget {
  Q_OBJECT

 public:
  explicit TType8Page(TWhorlviewMainForm &form, QWidget *parent = nullptr);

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

  void TabSheetNISTType8DataShow();
  void NISTType8OpenButtonClick();
  void NISTType8SaveButtonClick();

 protected:
  void showEvent(QShowEvent *event) override;
  // NISTType8WidthEditKeyDown, NISTType8HeightEditKeyDown: a refused key
  // is swallowed.
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // The controls disabled while a file opens.
  void SetControlsEnabled(bool enabled);
  // A width or height outside 1 to 4000: the box shows "0" and takes the focus.
  void RefuseSize(QLineEdit *box);
  void ReportUnreadable(const QString &path, const QString &reason);

  TWhorlviewMainForm &Form;
  QFileDialog *OpenDialog;
  QFileDialog *SaveDialog;
};

}  // namespace whorlview
