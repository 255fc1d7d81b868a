// The WSQ properties dialog: bitrate, resolution and comment of a WSQ save.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace whorlview {

class TWSQpropertiesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TWSQpropertiesForm(QWidget *parent = nullptr);

  QLabel *BitrateLabel;
  QLineEdit *BitrateEdit;
  QLabel *CompressionRatioLabel;
  QLabel *ppiLabel;
  QLineEdit *ppiEdit;
  QLabel *comment_textLabel;
  QLineEdit *comment_textEdit;
  QPushButton *SaveWSQpropertiesButton;

  // The ratio label for the bitrate text: unknown for an empty text, 8 / b
  // for a bitrate b other than 0; a zero bitrate leaves the label as it was.
  void BitrateEditChange();
  void SaveWSQpropertiesButtonClick();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
};

}  // namespace whorlview
