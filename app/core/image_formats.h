// The viewer's format tables: which extensions the Qt image plugins handle,
// the extension groups and output extensions of the converter, the texts of
// the format lists and of the open and save dialogs.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace whorlview::formats {

// Save format indexes (1-based, the position in the save dialog's filter).
// 1 to 12 are also the format codes of write_image_file.
inline constexpr int kWsqFormat = 1;
inline constexpr int kFirstToolkitFormat = 2;  // BMP, TIF, PNG, JPG: 2 to 5
inline constexpr int kLastToolkitFormat = 5;
inline constexpr int kLastLibraryFormat = 12;
inline constexpr int kType8RawFormat = 13;
inline constexpr int kType8Group4Format = 14;
inline constexpr int kFormatCount = 14;

// The extension of a path's file name from its last '.', dot included and
// letter case kept; empty when the file name has no '.'.
QString extension_of(const QString &path);
// The path with the extension of its file name replaced (or appended when it
// has none). new_extension includes its dot.
QString replace_extension(const QString &path, const QString &new_extension);
bool same_extension(const QString &a, const QString &b);  // ignores letter case

// ".png", ".jpg", ".jpeg", ".pnm", ".bmp", ".ico", ".tif", ".tiff": read and
// written through Qt's image I/O, in any letter case.
const QStringList &toolkit_extensions();
bool is_toolkit_extension(const QString &extension);
// The Qt image format name for a toolkit extension ("jpeg" for ".JPG").
QByteArray toolkit_format_name(const QString &extension);

// 20 groups ("wsq", "jp2", "jpc", "jpg;jpeg", ..., "bin"), index-aligned with
// the converter's input formats (entry i + 1 of input_format_names()).
const QStringList &extension_groups();
// 14 extensions with their dot, index-aligned with output_format_names().
const QStringList &output_extensions();
const QStringList &output_format_names();  // 14 entries
const QStringList &input_format_names();   // 21 entries, "All" first

// The two Type-8 data forms; the index is the compression code.
const QStringList &type8_compression_names();

struct FilterRow {
  QString name;
  QString patterns;  // "*.wsq;*.jp2"
};
const std::vector<FilterRow> &open_filter_rows();
// Row i is format index i + 1.
const std::vector<FilterRow> &save_filter_rows();
// Name filters for a Qt file dialog: a row whose name does not end with its
// patterns in parentheses gets them appended.
QStringList dialog_name_filters(const std::vector<FilterRow> &rows);
// The extension the save dialog suggests for a format index (".wsq"), or an
// empty text for an index outside 1 to 14.
QString suggested_extension(int format_index);

}  // namespace whorlview::formats
