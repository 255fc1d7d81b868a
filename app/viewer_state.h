// The state the window and its pages share for the whole run.
#pragma once

#include "core/directory_images.h"
#include "core/type8_sidecar.h"
#include "engine/wsq_encoding.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <string>

namespace whorlview {

struct ViewerState {
  QImage WorkBitmap;  // the picture at full size: every redraw, save and copy reads it
  QString CurrentFileName;    // the file chosen last in the open dialog (or given at start): stepping starts from it
  // The file whose picture is on show (a file opened by any route, a Type-8
  // page open, a transaction): File properties describes it. Empty while
  // nothing from a file is on show, a pasted picture included.
  QString ShownFileName;
  // The file shown last, kept through a paste: Save proposes its name.
  QString LastShownFileName;
  QString CurrentDirectory;   // its folder, with a trailing separator
  QString PreviousDirectory;  // the folder of the open before: stepping relists on a change
  DirectoryImages Stepping;   // the pictures of CurrentDirectory and the position among them
  QStringList ExtensionGroups;   // one ';'-separated group of extensions per input format
  QStringList OutputExtensions;  // the extension of each save format, in the save dialog's order
  double ShownPpi = 0;  // the resolution the shown picture's file states, pixels per inch; 0: none
  int ShownWidth = 0;  // the picture's size on screen, zoomed
  int ShownHeight = 0;
  double ZoomFactor = 1.3;          // the zoom panel's step
  double ZoomFactorBeforeEdit = 0;  // the step the zoom box held as it took the focus
  bool ZoomPanelExpanded = false;   // the zoom panel shows its scale controls
  // Opens load the picture without showing it or asking (a library route's
  // picture leaves the status line alone, a toolkit one shows its size);
  // the open and save commands switch it off.
  bool QuietMode = false;
  QString ApplicationDirectory;  // the program's folder, with a trailing separator
  QString SettingsDirectory;
  QString SettingsFileName;  // empty when the settings folder could not be made
  Type8Parameters Type8;     // of the Type-8 file read or written last
  QString SidecarFileName;   // that file's ".txt" sidecar
  // The window previews keys before the focused control; long handlers
  // switch that off while they run.
  bool KeyPreview = true;
  // Pictures of more pixels are opened only when the user agrees (0: the
  // library's default limit).
  quint64 MaxPixels = 0;
  // The WSQ save settings of the viewer's saves, the Converter's runs and the
  // compare view: the WSQ properties dialog sets them; opening a WSQ file or
  // a transaction's WSQ record adopts its resolution and last comment. The
  // comment starts empty, not absent: a save writes its segment either way.
  engine::WsqSettings wsq_save{WK_WSQ_DEFAULT_BITRATE, 0, WK_WSQ_DEFAULT_PPI, ""};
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
