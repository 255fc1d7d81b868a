// The WSQ properties dialog: bitrate (or a target file size), resolution
// and comment of a WSQ save, and a preview of the result.
#pragma once

#include "core/wsq_compare.h"

#include <QDialog>
#include <QImage>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;

namespace whorlview {

class TWSQpropertiesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TWSQpropertiesForm(QWidget *parent = nullptr);
  ~TWSQpropertiesForm() override;

  QLabel *BitrateLabel;
  QLineEdit *BitrateEdit;
  QLabel *CompressionRatioLabel;
  QLabel *ppiLabel;
  QLineEdit *ppiEdit;
  QLabel *comment_textLabel;
  QLineEdit *comment_textEdit;
  QPushButton *SaveWSQpropertiesButton;
  QCheckBox *TargetSizeCheckBox;
  QLineEdit *TargetSizeEdit;  // kilobytes of 1024 bytes
  QPushButton *PreviewButton;

  // The picture a save would write: the preview and the target size work on it.
  void SetPicture(const QImage &picture);
  // The settings the boxes hold now.
  WsqCompareSettings Settings() const;
  // True while the bitrate for the target size is being found.
  bool Searching() const { return static_cast<bool>(Search); }

  // The ratio label for the bitrate text: unknown for an empty text, 8 / b
  // for a bitrate b other than 0; a zero bitrate leaves the label as it was.
  void BitrateEditChange();
  void SaveWSQpropertiesButtonClick();
  void TargetSizeCheckBoxClick();
  // Shows the compare view for the settings in the boxes.
  void PreviewButtonClick();
  // With a target size chosen, the dialog closes only once the bitrate for
  // it is found (on a thread of its own) and written into BitrateEdit, so a
  // save at that bitrate makes the stream the search found.
  void done(int result) override;

 signals:
  void TargetSizeSearched();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  void TargetSizeSearchDone(int result);

  QImage Picture;
  std::unique_ptr<QThread> Search;
  std::shared_ptr<engine::WsqEncoding> Found;
};

}  // namespace whorlview
