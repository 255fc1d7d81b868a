// The Menu page as the window builds it, shown only in debug mode: the
// viewer's command buttons (TMenuPage) and below them the memory-stream round
// trip ("WSQ -> Stream", "Stream -> WSQ") and the two load tests that open or
// save one file many times.
#pragma once

#include "core/memory_stream.h"
#include "menu_page.h"

#include <QImage>

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace whorlview {

class TWhorlviewMainForm;

class DebugPage : public TMenuPage {
  Q_OBJECT

 public:
  // form: the window whose OpenFileAndWait and SaveFile the load tests repeat.
  explicit DebugPage(TWhorlviewMainForm &form);

  QPushButton *WSQtoStreamButton;
  QPushButton *StreamToWSQButton;
  QPushButton *TestMemoryLeakOpenButton;
  QPushButton *TestMemoryLeakSaveButton;
  QLabel *TestMemoryLeakLabel;
  QLineEdit *TestMemoryLeakEdit;

  void WSQtoStreamButtonClick();
  void StreamToWSQButtonClick();
  void TestMemoryLeakOpenButtonClick();
  void TestMemoryLeakSaveButtonClick();

  // The raster decoded last by "WSQ -> Stream".
  const GrayRaster &streamRaster() const { return StreamRaster; }

 signals:
  // A decoded stream raster to show in place of the picture (WorkBitmap stays).
  void streamPictureDecoded(const QImage &picture);

 private:
  void SetLoadTestButtonsEnabled(bool enabled);

  TWhorlviewMainForm &Form;
  QFileDialog *DebugOpenDialog;
  QFileDialog *DebugSaveDialog;
  GrayRaster StreamRaster;
};

}  // namespace whorlview
