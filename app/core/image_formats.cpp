/*
 * Turns Whorlkit's format registry into the lists and dialog texts the viewer shows, and splits
 * file paths at their extension. Each table is built once, on the first call of its function, and
 * later calls return the same object. The save side starts from save_formats(), so a position
 * means the same format in the output extensions, the output names and the save dialog's rows. The
 * open side walks the readable formats in registry order instead, so its positions are not save
 * format indexes.
 */
#include "image_formats.h"

#include "engine/picture_files.h"
#include "engine/transaction_text.h"

#include <whorlkit.h>

#include <algorithm>

namespace whorlview::formats {

namespace {

// Where the file name of a path starts (after the last '/').
qsizetype file_name_start(const QString &path) {
  // Without a '/' lastIndexOf gives -1, so the sum is 0 and the whole path counts as the file
  // name.
  return path.lastIndexOf(QLatin1Char('/')) + 1;
}

// Position of the last dot of the file name, or -1. A dot in a directory name does not count: in
// "scans.v2/print" the dot is at 5 but the name starts at 9, so the result is -1. A leading dot
// does count, so ".wsq" gives 0.
qsizetype extension_start(const QString &path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot >= file_name_start(path) ? dot : -1;
}

// The registry's entries, in its order.
std::vector<const wk_format *> registry_formats() {
  std::vector<const wk_format *> list;
  for (int i = 0; i < wk_format_count(); ++i) list.push_back(wk_format_at(i));
  return list;
}

// Keeps registry order. The extension groups and the input format names both come from this list,
// which is what keeps them aligned.
std::vector<const wk_format *> readable_formats() {
  std::vector<const wk_format *> list;
  for (const wk_format *format : registry_formats())
    if (format->flags & WK_FORMAT_READ) list.push_back(format);
  return list;
}

// A format's extensions without dots, in the registry's order.
QStringList extensions_of(const wk_format &format) {
  QStringList list;
  for (const std::string &extension : engine::format_extensions(&format)) list << QString::fromStdString(extension);
  return list;
}

// The pattern of a format's own dialog row: its first extension.
QString first_pattern(const wk_format &format) { return "*." + extensions_of(format).value(0); }

// The open dialog's row name of a format. The GIF row has always read
// without a space before its pattern.
QString open_row_name(const wk_format &format) {
  const QString separator = qstrcmp(format.name, "GIF") == 0 ? "" : " ";
  return list_name(format) + separator + "(" + first_pattern(format) + ")";
}

}  // namespace

QString extension_of(const QString &path) {
  const qsizetype dot = extension_start(path);
  // A name that ends in a dot gives ".", not an empty text, so a caller's test for an empty
  // extension does not catch it.
  return dot < 0 ? QString() : path.mid(dot);
}

QString replace_extension(const QString &path, const QString &new_extension) {
  const qsizetype dot = extension_start(path);
  // With ".png", "a.b/print.wsq" becomes "a.b/print.png", and "a.b/print" becomes the same,
  // because the directory's dot is ignored.
  return (dot < 0 ? path : path.left(dot)) + new_extension;
}

bool same_extension(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString list_name(const wk_format &format) {
  return QString::fromLatin1(format.name) + " - " + QString::fromLatin1(format.description);
}

QStringList supported_format_lines() {
  QStringList lines;
  for (const wk_format *format : readable_formats()) {
    QString line = list_name(*format);
    if (format->note != nullptr) line += " (" + QString::fromLatin1(format->note) + ")";
    lines << line;
  }
  return lines;
}

const QStringList &toolkit_extensions() {
  // The choice rests on the platform name alone; the read and write flags are not looked at.
  static const QStringList list = [] {
    QStringList extensions;
    for (const wk_format *format : registry_formats())
      if (format->platform_name != nullptr)
        for (const QString &extension : extensions_of(*format)) extensions << "." + extension;
    return extensions;
  }();
  return list;
}

bool is_toolkit_extension(const QString &extension) {
  // Whole entries are compared, so the extension must carry its dot: ".JPG" is found, "jpg" is
  // not.
  return toolkit_extensions().contains(extension, Qt::CaseInsensitive);
}

QByteArray toolkit_format_name(const QString &extension) {
  // An extension outside the list gets an empty name before the registry is asked.
  if (!is_toolkit_extension(extension)) return {};
  const wk_format *format = wk_format_by_extension(extension.toLatin1().constData());
  return format != nullptr ? QByteArray(format->platform_name) : QByteArray();
}

const QStringList &extension_groups() {
  static const QStringList list = [] {
    QStringList groups;
    for (const wk_format *format : readable_formats()) groups << QString::fromLatin1(format->extensions);
    return groups;
  }();
  return list;
}

// The position in this list plus one is the format index used by the save functions, so a change
// of order or membership moves the indexes of the entries behind it.
const std::vector<SaveFormat> &save_formats() {
  static const std::vector<SaveFormat> list = [] {
    std::vector<const wk_format *> offered;
    for (const wk_format *format : registry_formats())
      if ((format->flags & WK_FORMAT_WRITE) && format->save_order > 0) offered.push_back(format);
    // The stable sort keeps formats with equal save_order in registry order, so their indexes do
    // not depend on the sort.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const wk_format *a, const wk_format *b) { return a->save_order < b->save_order; });
    std::vector<SaveFormat> formats;
    for (const wk_format *format : offered) {
      // Only the first extension is offered for saving, even when the format has several.
      const QString extension = "." + extensions_of(*format).value(0);
      // Formats without the Type-8 option take one row, and their -1 tells save_image_file that no
      // compression code applies. The Type-8 format takes one row for each compression name, so
      // every format sorted after it moves one place further.
      if ((format->flags & WK_FORMAT_OPTION_TYPE8) == 0) {
        formats.push_back({format, -1, list_name(*format), extension});
        continue;
      }
      // Type-8 data are saved in either of their two forms.
      for (int compression = 0; compression < type8_compression_names().size(); ++compression)
        formats.push_back({format, compression,
                           list_name(*format) + " (" + type8_compression_names().at(compression) + ")",
                           extension});
    }
    return formats;
  }();
  return list;
}

const SaveFormat *save_format(int format_index) {
  // Index 1 is entry 0. The lower bound has to be tested before the cast below, where 0 or a
  // negative index would wrap to a huge position. The pointer returned stays valid because the
  // list is static and never changes.
  if (format_index < 1 || format_index > qsizetype(save_formats().size())) return nullptr;
  return &save_formats()[std::size_t(format_index - 1)];
}

const QStringList &output_extensions() {
  static const QStringList list = [] {
    QStringList extensions;
    for (const SaveFormat &format : save_formats()) extensions << format.extension;
    return extensions;
  }();
  return list;
}

const QStringList &output_format_names() {
  static const QStringList list = [] {
    QStringList names;
    for (const SaveFormat &format : save_formats()) names << format.name;
    return names;
  }();
  return list;
}

const QStringList &input_format_names() {
  static const QStringList list = [] {
    QStringList names{"All"};
    for (const wk_format *format : readable_formats()) names << list_name(*format);
    return names;
  }();
  return list;
}

const QStringList &type8_compression_names() {
  // The order is fixed: the position is the code stored in SaveFormat and handed to the library, 0
  // for raw and 1 for Group 4.
  static const QStringList list{"Uncompressed scanned binary image data",
                                "ANSI/EIA-538-1988 facsimile compression"};
  return list;
}

const std::vector<FilterRow> &open_filter_rows() {
  static const std::vector<FilterRow> rows = [] {
    // The "All" row takes every extension of each readable format, while a format's own row shows
    // only its first. A format with "jpg;jpeg" adds "*.jpg" and "*.jpeg" here but lists "*.jpg"
    // alone in its row.
    QStringList every_pattern;
    for (const wk_format *format : readable_formats())
      for (const QString &extension : extensions_of(*format)) every_pattern << "*." + extension;
    // Transactions hold pictures of these formats rather than being one.
    QStringList transaction_patterns;
    // A string_view need not end in a null character, so its size is passed along with its data.
    for (std::string_view extension : engine::kTransactionExtensions)
      transaction_patterns << "*." + QString::fromLatin1(extension.data(), qsizetype(extension.size()));
    every_pattern << transaction_patterns;
    std::vector<FilterRow> list{{"All", every_pattern.join(QLatin1Char(';'))}};
    for (const wk_format *format : readable_formats())
      list.push_back({open_row_name(*format), first_pattern(*format)});
    list.push_back({"AN2, EFT, NIST - ANSI/NIST-ITL transaction", transaction_patterns.join(QLatin1Char(';'))});
    return list;
  }();
  return rows;
}

const std::vector<FilterRow> &save_filter_rows() {
  // Each name already ends with its pattern in parentheses, so dialog_name_filters passes these
  // rows through unchanged.
  static const std::vector<FilterRow> rows = [] {
    std::vector<FilterRow> list;
    for (const SaveFormat &format : save_formats())
      list.push_back({format.name + " (*" + format.extension + ")", "*" + format.extension});
    return list;
  }();
  return rows;
}

QStringList dialog_name_filters(const std::vector<FilterRow> &rows) {
  QStringList filters;
  for (const FilterRow &row : rows) {
    // Qt separates the patterns of a name filter by spaces, while the rows join them with
    // semicolons. The replacement works on a copy because it changes the text in place. A row
    // named "All" with "*.wsq;*.jp2" becomes "All (*.wsq *.jp2)".
    const QString spaced = QString(row.patterns).replace(QLatin1Char(';'), QLatin1Char(' '));
    if (row.name.endsWith("(" + row.patterns + ")"))
      filters << row.name;
    else
      filters << row.name + " (" + spaced + ")";
  }
  return filters;
}

QString suggested_extension(int format_index) {
  const SaveFormat *format = save_format(format_index);
  return format != nullptr ? format->extension : QString();
}

}  // namespace whorlview::formats
