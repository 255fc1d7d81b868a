#include "image_formats.h"

namespace whorlview::formats {

namespace {

// Where the file name of a path starts (after the last '/').
qsizetype file_name_start(const QString &path) {
  return path.lastIndexOf(QLatin1Char('/')) + 1;
}

qsizetype extension_start(const QString &path) {
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  return dot >= file_name_start(path) ? dot : -1;
}

}  // namespace

QString extension_of(const QString &path) {
  const qsizetype dot = extension_start(path);
  return dot < 0 ? QString() : path.mid(dot);
}

QString replace_extension(const QString &path, const QString &new_extension) {
  const qsizetype dot = extension_start(path);
  return (dot < 0 ? path : path.left(dot)) + new_extension;
}

bool same_extension(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

const QStringList &toolkit_extensions() {
  static const QStringList list{".png", ".jpg", ".jpeg", ".pnm", ".bmp", ".ico", ".tif", ".tiff"};
  return list;
}

bool is_toolkit_extension(const QString &extension) {
  return toolkit_extensions().contains(extension, Qt::CaseInsensitive);
}

QByteArray toolkit_format_name(const QString &extension) {
  const QString lower = extension.toLower();
  if (lower == ".jpg" || lower == ".jpeg") return "jpeg";
  if (lower == ".tif" || lower == ".tiff") return "tiff";
  if (lower == ".pnm") return "ppm";  // Qt's anymap handler reads every P1-P6 file
  if (lower == ".png" || lower == ".bmp" || lower == ".ico") return lower.mid(1).toLatin1();
  return {};
}

const QStringList &extension_groups() {
  static const QStringList list{"wsq", "jp2", "jpc", "jpg;jpeg", "png", "pnm", "bmp",
                                "ico", "tif;tiff", "gif", "tga", "pcx", "rgb", "psd",
                                "cel", "iff", "pbm", "pgm", "ppm", "bin"};
  return list;
}

const QStringList &output_extensions() {
  static const QStringList list{".wsq", ".bmp", ".tif", ".png", ".jpg", ".rgb", ".tga",
                                ".jp2", ".jpc", ".pbm", ".pgm", ".ppm", ".bin", ".bin"};
  return list;
}

const QStringList &output_format_names() {
  static const QStringList list{
      "WSQ - FBI's Wavelet Scalar Quantization",
      "BMP - Windows Bitmap Graphics",
      "TIF - Tagged Information File Format",
      "PNG - Portable Network Graphics",
      "JPG - Joint Photographic Experts Group",
      "RGB - Silicon Graphics International true color",
      "TGA - Truevision Targa Graphic",
      "JP2 - JPEG-2000 Part-1",
      "JPC - JPEG-2000 Code Stream",
      "PBM - Portable Bitmap Format",
      "PGM - Portable Graymap Format",
      "PPM - Portable Pixmap Format",
      "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data)",
      "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression)"};
  return list;
}

const QStringList &input_format_names() {
  static const QStringList list{
      "All",
      "WSQ - FBI's Wavelet Scalar Quantization",
      "JP2 - JPEG-2000 Part-1",
      "JPC - JPC - JPEG-2000 Code Stream",
      "JPG - Joint Photographic Experts Group",
      "PNG - Portable Network Graphics",
      "PNM - Portable Any Map",
      "BMP - Windows Bitmap Graphics",
      "ICO - Windows icons",
      "TIF - Tagged Information File Format",
      "GIF - Compuserve Graphic Interchange Format",
      "TGA - Truevision Targa Graphic",
      "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)",
      "RGB - Silicon Graphics International true color",
      "PSD - Photoshop",
      "CEL - Autodesk / Animator Graphic (FLC and FLI formats)",
      "IFF - Amiga Bitmap Graphic",
      "PBM - Portable Bitmap Format",
      "PGM - Portable Graymap Format",
      "PPM - Portable Pixmap Format",
      "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature"};
  return list;
}

const QStringList &type8_compression_names() {
  static const QStringList list{"Uncompressed scanned binary image data",
                                "ANSI/EIA-538-1988 facsimile compression"};
  return list;
}

const std::vector<FilterRow> &open_filter_rows() {
  static const std::vector<FilterRow> rows{
      {"All",
       "*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;*.tiff;*.gif;*.tga;*.pcx;"
       "*.rgb;*.psd;*.cel;*.iff;*.pbm;*.pgm;*.ppm;*.bin;*.an2;*.eft;*.nist"},
      {"WSQ - FBI's Wavelet Scalar Quantization (*.wsq)", "*.wsq"},
      {"JP2 - JPEG-2000 Part-1 (*.jp2)", "*.jp2"},
      {"JPC - JPC - JPEG-2000 Code Stream (*.jpc)", "*.jpc"},
      {"JPG - Joint Photographic Experts Group (*.jpg)", "*.jpg"},
      {"PNG - Portable Network Graphics (*.png)", "*.png"},
      {"PNM - Portable Any Map (*.pnm)", "*.pnm"},
      {"BMP - Windows Bitmap Graphics (*.bmp)", "*.bmp"},
      {"ICO - Windows icons (*.ico)", "*.ico"},
      {"TIF - Tagged Information File Format (*.tif)", "*.tif"},
      {"GIF - Compuserve Graphic Interchange Format(*.gif)", "*.gif"},
      {"TGA - Truevision Targa Graphic (*.tga)", "*.tga"},
      {"PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic) (*.pcx)", "*.pcx"},
      {"RGB - Silicon Graphics International true color (*.rgb)", "*.rgb"},
      {"PSD - Photoshop (*.psd)", "*.psd"},
      {"CEL - Autodesk / Animator Graphic (FLC and FLI formats) (*.cel)", "*.cel"},
      {"IFF - Amiga Bitmap Graphic (*.iff)", "*.iff"},
      {"PBM - Portable Bitmap Format (*.pbm)", "*.pbm"},
      {"PGM - Portable Graymap Format (*.pgm)", "*.pgm"},
      {"PPM - Portable Pixmap Format (*.ppm)", "*.ppm"},
      {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)", "*.bin"},
      {"AN2, EFT, NIST - ANSI/NIST-ITL transaction", "*.an2;*.eft;*.nist"}};
  return rows;
}

const std::vector<FilterRow> &save_filter_rows() {
  static const std::vector<FilterRow> rows{
      {"WSQ - FBI's Wavelet Scalar Quantization (*.wsq)", "*.wsq"},
      {"BMP - Windows Bitmap Graphics (*.bmp)", "*.bmp"},
      {"TIF - Tagged Information File Format (*.tif)", "*.tif"},
      {"PNG - Portable Network Graphics (*.png)", "*.png"},
      {"JPG - Joint Photographic Experts Group (*.jpg)", "*.jpg"},
      {"RGB - Silicon Graphics International true color (*.rgb)", "*.rgb"},
      {"TGA - Truevision Targa Graphic (*.tga)", "*.tga"},
      {"JP2 - JPEG-2000 Part-1 (*.jp2)", "*.jp2"},
      {"JPC - JPEG-2000 Code Stream (*.jpc)", "*.jpc"},
      {"PBM - Portable Bitmap Format (*.pbm)", "*.pbm"},
      {"PGM - Portable Graymap Format (*.pgm)", "*.pgm"},
      {"PPM - Portable Pixmap Format (*.ppm)", "*.ppm"},
      {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data) (*.bin)",
       "*.bin"},
      {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) (*.bin)",
       "*.bin"}};
  return rows;
}

QStringList dialog_name_filters(const std::vector<FilterRow> &rows) {
  QStringList filters;
  for (const FilterRow &row : rows) {
    const QString spaced = QString(row.patterns).replace(QLatin1Char(';'), QLatin1Char(' '));
    if (row.name.endsWith("(" + row.patterns + ")"))
      filters << row.name;
    else
      filters << row.name + " (" + spaced + ")";
  }
  return filters;
}

QString suggested_extension(int format_index) {
  if (format_index < 1 || format_index > kFormatCount) return {};
  return output_extensions().at(format_index - 1);
}

}  // namespace whorlview::formats
