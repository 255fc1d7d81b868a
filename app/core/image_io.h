// Loading any supported file into a picture and saving a picture in any of
// the fourteen save formats. The formats the registry gives a platform name
// go through Qt's image I/O, every other format through the engine (reading
// and writing with Whorlkit's reentrant interface; a WSQ save with the WSQ
// settings the caller gives); Type-8 ".bin" files travel with their ".txt"
// sidecar, which the library reads and writes. Extensions are compared
// without regard to letter case throughout.
#pragma once

#include "type8_sidecar.h"

#include "engine/wsq_encoding.h"

#include <whorlkit.h>

#include <QImage>
#include <QString>

#include <optional>

namespace whorlview {

enum class LoadFailure {
  None,
  SidecarMissing,     // a ".bin" file without its ".txt" sidecar
  SidecarUnreadable,  // the sidecar exists but cannot be read or makes no sense
  LibraryReadFailed,  // the library could not read the file, and says so as it always has
  ToolkitReadFailed,  // Qt's image reader could not read the file
  NoReader,           // no reader of the library takes the file's extension
  ReadFailed,         // a reader that has never reported its failures could not read the file
  Empty,              // the file gave a picture of zero width or height
  OverLimit           // the picture has more pixels than the caller allows
};

enum class LoadRoute { Toolkit, Library };

struct LoadResult {
  LoadFailure failure = LoadFailure::None;
  LoadRoute route = LoadRoute::Library;
  QImage image;          // the picture at full size
  QString depth_text;    // "24 bits", "8 bits", ...
  QString details;       // what the status line shows after the size
  QString sidecar_path;  // ".bin" files only
  Type8Parameters type8;
  QString reason;        // failures: why, in words for the user
  double ppi = 0;        // the resolution the file states, in pixels per inch; 0: none
  qint64 needed_bytes = 0;  // OverLimit: the memory the picture would take, 0 when unknown
  quint64 limit_pixels = 0; // OverLimit with needed_bytes unknown: the limit the picture exceeds
  // WSQ files: the resolution and last comment; a transaction record: its
  // stated resolution. The viewer adopts them into its WSQ save settings
  // (adopt_wsq_settings), so that saving the picture again keeps them.
  std::optional<int> wsq_ppi;
  std::optional<QString> wsq_comment;

  bool loaded() const { return failure == LoadFailure::None; }
};

struct LoadOptions {
  quint64 max_pixels = 0;  // 0: the library's default limit
};

// Makes a loaded file's resolution and comment (see LoadResult) those of the
// WSQ save settings; anything else leaves them alone.
void adopt_wsq_settings(const LoadResult &result, engine::WsqSettings &settings);

LoadResult load_image_file(const QString &path, const LoadOptions &options = {});
// The largest picture the viewer opens when the user agrees to any size.
inline constexpr quint64 kLargestPicture = quint64{32767} * 32767;

// "Image info: width = W, height = H" followed by the details.
QString image_info_text(int width, int height, const QString &details);
// The message shown for a failed load: the text the user knows, and on a
// line of its own why the load failed when that is known.
QString load_failure_message(const LoadResult &result, const QString &path);
// Why a load failed, in words for the user (the library's reason where it
// gave one); empty for a load that did not fail.
QString load_failure_reason(const LoadResult &result);

// The colour-depth text of a picture's pixel format.
QString depth_text_for(const QImage &image);

// A copy of a picture the library read: gray as Grayscale8, colour as
// RGB888 (the library's own layouts, so rows copy whole); null when the
// channels are neither or memory runs out.
QImage picture_of(const wk_image &image);

struct SaveResult {
  bool written = false;
  QString error;  // why nothing (or not everything) was written
  Type8Parameters type8;
  QString sidecar_path;
  QString written_path;  // the name written: Whorlkit may have appended its extension
};

struct SaveOptions {
  bool invert_type8 = false;  // Type-8 saves: 0 becomes white, all else black
  engine::WsqSettings wsq;    // WSQ saves
};

// Saves under the extension's toolkit format when it has one, otherwise in
// the format of the index (1 to 14); a name whose extension is not the
// library format's gets that format's extension appended.
SaveResult save_image_file(const QImage &image, const QString &path, int format_index,
                           const SaveOptions &options = {});
QString save_failure_message(const SaveResult &result, const QString &path);

}  // namespace whorlview
