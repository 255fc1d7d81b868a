// The NIST Type-8 image page: opens and saves Type-8 signature files with a
// width, height and data form that the user gives or a sidecar supplies. It
// announces what it opened and the saves it wants; the window shows and saves.
#pragma once

#include "viewer_state.h"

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

class TType8Page : public QWidget {
  Q_OBJECT

 public:
  explicit TType8Page(ViewerState &state, QWidget *parent = nullptr);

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

  // Whether a picture is shown, which Save needs.
  void SetPictureShown(bool shown) { PictureShown = shown; }
  // The size boxes take the size of a picture opened elsewhere.
  void ShowPictureSize(int width, int height);
  // "Invert colors of saved image": Type-8 saves anywhere in the viewer follow it.
  bool InvertsSavedImage() const;

 signals:
  void closeRequested();
  // A Type-8 file was decoded: the picture to show and the status line's
  // details after its size.
  void pictureOpened(const QString &fileName, const QImage &picture, const QString &details);
  // Save the shown picture to the file in the format of this index (the
  // window's save formats: Type-8 raw or Group 4).
  void saveRequested(const QString &fileName, int formatIndex);
  void invertSavedChanged(bool invert);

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

  ViewerState &State;
  bool PictureShown = false;
  QFileDialog *OpenDialog;
  QFileDialog *SaveDialog;
};

}  // namespace whorlview
