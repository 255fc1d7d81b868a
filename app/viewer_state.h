// The state the window and its pages share for the whole run.
#pragma once

#include "core/directory_images.h"
#include "core/type8_sidecar.h"
#include "engine/wsq_encoding.h"

#include <QImage>
#include <QStringList>

namespace whorlview {

struct ViewerState {
  QImage WorkBitmap;  // the picture at full size: every redraw, save and copy reads it
  QString CurrentFileName;
  QString CurrentDirectory;   // with a trailing separator
  QString PreviousDirectory;
  DirectoryImages Stepping;  // ImageList, ImageListBuilt, ImageListIndex, LastShownIndex
  QStringList ExtensionGroups;
  QStringList OutputExtensions;
  int ImageWidth = 0;
  int ImageHeight = 0;
  qint64 PlaneSize = 0;
  int ShownWidth = 0;
  int ShownHeight = 0;
  double ZoomFactor = 1.3;
  double ZoomFactorBeforeEdit = 0;
  bool ZoomPanelExpanded = false;
  QString DepthText;
  bool QuietMode = false;
  bool DebugMode = false;
  QString ApplicationDirectory;
  QString SettingsDirectory;
  QString SettingsFileName;
  // What a WSQ save writes with: the WSQ properties dialog sets it, opening a
  // WSQ file or a record that states a resolution adopts the file's. The
  // comment starts empty, not absent: a save writes its segment either way.
  engine::WsqSettings wsq_save{WK_WSQ_DEFAULT_BITRATE, 0, WK_WSQ_DEFAULT_PPI, ""};
  Type8Parameters Type8;  // Type8Compression, Type8Width, Type8Height
  QString SidecarFileName;
  QImage GrayRaster;  // the gray raster the Type-8 page opened last
  // The window previews keys before the focused control; long handlers
  // switch that off while they run.
  bool KeyPreview = true;
  // Pictures of more pixels are opened only when the user agrees (0: the
  // library's default limit).
  quint64 MaxPixels = 0;
};

// Switches key preview off for a handler's run.
class KeyPreviewOff {
 public:
  explicit KeyPreviewOff(ViewerState &state) : state_(state) { state_.KeyPreview = false; }
  ~KeyPreviewOff() { state_.KeyPreview = true; }
  KeyPreviewOff(const KeyPreviewOff &) = delete;
  KeyPreviewOff &operator=(const KeyPreviewOff &) = delete;

 private:
  ViewerState &state_;
};

}  // namespace whorlview
