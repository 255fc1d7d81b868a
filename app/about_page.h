// The About page: the program's description, its version and a few lines
// about the system it runs on.
#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace whorlview {

class TAboutPage : public QWidget {
  Q_OBJECT

 public:
  explicit TAboutPage(QWidget *parent = nullptr);

  QPushButton *AboutOkButton;
  QLabel *WhorlviewAboutLabel;
  QLabel *TessarineLogoImage;
  QLabel *WSQiconImage;
  QPlainTextEdit *AboutMemo;
  QPlainTextEdit *SysInfoMemo;

  // Rebuilds SysInfoMemo: the WSQ implementation number, the build, the
  // settings file, the available memory and the operating system. False
  // when the system could not be described (the lines before it stay).
  bool FillSysInfo(const QString &settingsFileName);

 signals:
  void closeRequested();
};

}  // namespace whorlview
