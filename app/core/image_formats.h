// The viewer's format tables, all built from Whorlkit's format registry:
// which extensions the Qt image plugins handle, the extension groups and
// output extensions of the converter, the texts of the format lists and of
// the open and save dialogs. A format added to the registry appears in every
// one of them.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

struct wk_format;

namespace whorlview::formats {

// Save format indexes (1-based, the position in the save dialog's filter,
// the registry's save order). 1 to 12 are also the formats' file codes
// (wk_format::file_code); the Type-8 entry takes two places, one for each form.
inline constexpr int kWsqFormat = 1;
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

// ".jpg", ".jpeg", ".png", ".pnm", ".bmp", ".ico", ".tif", ".tiff" (the
// extensions of the formats with a platform name): read and written through
// Qt's image I/O, in any letter case.
const QStringList &toolkit_extensions();
bool is_toolkit_extension(const QString &extension);
// The Qt image format name for a toolkit extension ("jpeg" for ".JPG").
QByteArray toolkit_format_name(const QString &extension);

// "WSQ - FBI's Wavelet Scalar Quantization": a format's name in the lists.
QString list_name(const wk_format &format);
// One line per readable format for the About page; a limit of the library's
// support follows in parentheses.
QStringList supported_format_lines();

// 20 groups ("wsq", "jp2", "jpc", "jpg;jpeg", ..., "bin"), index-aligned with
// the converter's input formats (entry i + 1 of input_format_names()).
const QStringList &extension_groups();
// 14 extensions with their dot, index-aligned with output_format_names().
const QStringList &output_extensions();
const QStringList &output_format_names();  // 14 entries
const QStringList &input_format_names();   // 21 entries, "All" first

// The two Type-8 data forms; the index is the compression code.
const QStringList &type8_compression_names();

// One entry of the save list.
struct SaveFormat {
  const wk_format *format = nullptr;
  int type8_compression = -1;  // the Type-8 rows: 0 raw, 1 Group 4
  QString name;                // "WSQ - FBI's Wavelet Scalar Quantization"
  QString extension;           // ".wsq"
};
// Entry i is format index i + 1.
const std::vector<SaveFormat> &save_formats();
// The entry of a format index, or null outside 1 to kFormatCount.
const SaveFormat *save_format(int format_index);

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
