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

class DebugPage : public TMenuPage {
  Q_OBJECT

 public:
  // commandButtons: the command table's buttons, above the debug controls.
  explicit DebugPage(const QList<QPushButton *> &commandButtons);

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
  // One cycle of a load test: open the file, or save the shown picture to it
  // in the format of this index (1-based, as the save dialog's). Each is
  // expected to have ended, the open's picture shown, when the signal returns.
  void loadTestOpen(const QString &fileName);
  void loadTestSave(const QString &fileName, int formatIndex);

 private:
  void SetLoadTestButtonsEnabled(bool enabled);

  QFileDialog *DebugOpenDialog;
  QFileDialog *DebugSaveDialog;
  GrayRaster StreamRaster;
};

}  // namespace whorlview
