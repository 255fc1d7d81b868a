// The viewer's GUI-free units: extension tables, the Type-8 sidecar, the
// settings file and the number boxes' key filters.
#include "app_test_support.h"
#include "core/image_formats.h"
#include "core/image_io.h"
#include "core/ini_file.h"
#include "core/key_filters.h"
#include "core/type8_sidecar.h"
#include "core/viewer_settings.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <whorlkit.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace whorlview {
namespace {

QByteArray read_file(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(ImageFormats, ExtensionsComeFromTheFileNameOnly) {
  struct Case {
    const char *path, *extension, *as_text;
  };
  const Case cases[] = {
      {"/data/scan.wsq", ".wsq", "/data/scan.txt"},
      {"/data/IMG_0001.JPG", ".JPG", "/data/IMG_0001.txt"},
      {"/data/archive.tar.gz", ".gz", "/data/archive.tar.txt"},
      {"/data/v1.2/scan", "", "/data/v1.2/scan.txt"},
      {"scan.", ".", "scan.txt"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(formats::extension_of(c.path), c.extension) << c.path;
    EXPECT_EQ(formats::replace_extension(c.path, ".txt"), c.as_text) << c.path;
    EXPECT_EQ(sidecar_path_for(c.path), c.as_text) << c.path;
  }
}

TEST(ImageFormats, ToolkitExtensionsIgnoreLetterCase) {
  for (const char *extension : {".png", ".PNG", ".Jpg", ".JPEG", ".pnm", ".BMP", ".ico", ".Tif", ".TIFF"})
    EXPECT_TRUE(formats::is_toolkit_extension(extension)) << extension;
  for (const char *extension : {".wsq", ".WSQ", ".gif", ".pgm", ".bin", ".png2", ""})
    EXPECT_FALSE(formats::is_toolkit_extension(extension)) << extension;
  EXPECT_EQ(formats::toolkit_format_name(".JPG"), "jpeg");
  EXPECT_EQ(formats::toolkit_format_name(".tiff"), "tiff");
  EXPECT_EQ(formats::toolkit_format_name(".pnm"), "ppm");
}

TEST(ImageFormats, DialogFiltersCarryTheirPatterns) {
  const QStringList open = formats::dialog_name_filters(formats::open_filter_rows());
  ASSERT_EQ(open.size(), 22);
  EXPECT_EQ(open.front(),
            "All (*.wsq *.jp2 *.jpc *.jpg *.jpeg *.png *.pnm *.bmp *.ico *.tif *.tiff *.gif *.tga "
            "*.pcx *.rgb *.psd *.cel *.iff *.pbm *.pgm *.ppm *.bin *.an2 *.eft *.nist)");
  EXPECT_EQ(open.back(), "AN2, EFT, NIST - ANSI/NIST-ITL transaction (*.an2 *.eft *.nist)");
  EXPECT_EQ(open.at(10), "GIF - Compuserve Graphic Interchange Format(*.gif)");
  const QStringList save = formats::dialog_name_filters(formats::save_filter_rows());
  ASSERT_EQ(save.size(), formats::kFormatCount);
  EXPECT_EQ(save.at(13),
            "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression) "
            "(*.bin)");
  EXPECT_EQ(formats::suggested_extension(6), ".rgb");
  EXPECT_EQ(formats::suggested_extension(15), "");
}

// Every list the viewer shows, as built from the format registry, against
// its texts in their order.
TEST(ImageFormats, TheListsBuiltFromTheRegistryKeepTheirTextsAndOrder) {
  struct Readable {
    const char *name, *group, *open_row, *about_line;
  };
  const Readable readable[] = {
      {"WSQ - FBI's Wavelet Scalar Quantization", "wsq", "WSQ - FBI's Wavelet Scalar Quantization (*.wsq)", nullptr},
      {"JP2 - JPEG-2000 Part-1", "jp2", "JP2 - JPEG-2000 Part-1 (*.jp2)", nullptr},
      {"JPC - JPEG-2000 Code Stream", "jpc", "JPC - JPEG-2000 Code Stream (*.jpc)", nullptr},
      {"JPG - Joint Photographic Experts Group", "jpg;jpeg", "JPG - Joint Photographic Experts Group (*.jpg)",
       nullptr},
      {"PNG - Portable Network Graphics", "png", "PNG - Portable Network Graphics (*.png)", nullptr},
      {"PNM - Portable Any Map", "pnm", "PNM - Portable Any Map (*.pnm)", nullptr},
      {"BMP - Windows Bitmap Graphics", "bmp", "BMP - Windows Bitmap Graphics (*.bmp)", nullptr},
      {"ICO - Windows icons", "ico", "ICO - Windows icons (*.ico)", nullptr},
      {"TIF - Tagged Information File Format", "tif;tiff", "TIF - Tagged Information File Format (*.tif)",
       nullptr},
      {"GIF - Compuserve Graphic Interchange Format", "gif", "GIF - Compuserve Graphic Interchange Format(*.gif)",
       nullptr},
      {"TGA - Truevision Targa Graphic", "tga", "TGA - Truevision Targa Graphic (*.tga)", nullptr},
      {"PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)", "pcx",
       "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic) (*.pcx)", nullptr},
      {"RGB - Silicon Graphics International true color", "rgb",
       "RGB - Silicon Graphics International true color (*.rgb)", nullptr},
      {"PSD - Photoshop", "psd", "PSD - Photoshop (*.psd)", nullptr},
      {"CEL - Autodesk / Animator Graphic (FLC and FLI formats)", "cel",
       "CEL - Autodesk / Animator Graphic (FLC and FLI formats) (*.cel)", nullptr},
      {"IFF - Amiga Bitmap Graphic", "iff", "IFF - Amiga Bitmap Graphic (*.iff)", "IFF - Amiga Bitmap Graphic (8 bits)"},
      {"PBM - Portable Bitmap Format", "pbm", "PBM - Portable Bitmap Format (*.pbm)", nullptr},
      {"PGM - Portable Graymap Format", "pgm", "PGM - Portable Graymap Format (*.pgm)", nullptr},
      {"PPM - Portable Pixmap Format", "ppm", "PPM - Portable Pixmap Format (*.ppm)", nullptr},
      {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature", "bin", "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)",
       nullptr},
  };
  ASSERT_EQ(formats::input_format_names().size(), std::size(readable) + 1);
  ASSERT_EQ(formats::extension_groups().size(), std::size(readable));
  // "All", one row a format, and the transactions, whose records hold these formats.
  ASSERT_EQ(formats::open_filter_rows().size(), std::size(readable) + 2);
  ASSERT_EQ(formats::supported_format_lines().size(), std::size(readable));
  EXPECT_EQ(formats::input_format_names().front(), "All");
  EXPECT_EQ(formats::open_filter_rows().front().name, "All");
  EXPECT_EQ(formats::open_filter_rows().front().patterns,
            "*.wsq;*.jp2;*.jpc;*.jpg;*.jpeg;*.png;*.pnm;*.bmp;*.ico;*.tif;*.tiff;*.gif;*.tga;*.pcx;*.rgb;*.psd;"
            "*.cel;*.iff;*.pbm;*.pgm;*.ppm;*.bin;*.an2;*.eft;*.nist");
  EXPECT_EQ(formats::open_filter_rows().back().patterns, "*.an2;*.eft;*.nist");
  for (std::size_t i = 0; i < std::size(readable); ++i) {
    const Readable &r = readable[i];
    SCOPED_TRACE(r.name);
    EXPECT_EQ(formats::input_format_names().at(qsizetype(i) + 1), r.name);
    EXPECT_EQ(formats::extension_groups().at(qsizetype(i)), r.group);
    const formats::FilterRow &row = formats::open_filter_rows().at(i + 1);
    EXPECT_EQ(row.name, r.open_row);
    EXPECT_EQ(row.patterns, "*." + QString(r.group).section(';', 0, 0));
    EXPECT_EQ(formats::supported_format_lines().at(qsizetype(i)), r.about_line ? r.about_line : r.name);
  }

  struct Saved {
    const char *name, *extension;
  };
  const Saved saved[] = {
      {"WSQ - FBI's Wavelet Scalar Quantization", ".wsq"},
      {"BMP - Windows Bitmap Graphics", ".bmp"},
      {"TIF - Tagged Information File Format", ".tif"},
      {"PNG - Portable Network Graphics", ".png"},
      {"JPG - Joint Photographic Experts Group", ".jpg"},
      {"RGB - Silicon Graphics International true color", ".rgb"},
      {"TGA - Truevision Targa Graphic", ".tga"},
      {"JP2 - JPEG-2000 Part-1", ".jp2"},
      {"JPC - JPEG-2000 Code Stream", ".jpc"},
      {"PBM - Portable Bitmap Format", ".pbm"},
      {"PGM - Portable Graymap Format", ".pgm"},
      {"PPM - Portable Pixmap Format", ".ppm"},
      {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (Uncompressed scanned binary image data)", ".bin"},
      {"BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile compression)", ".bin"},
  };
  ASSERT_EQ(std::size(saved), std::size_t(formats::kFormatCount));
  ASSERT_EQ(formats::output_format_names().size(), formats::kFormatCount);
  ASSERT_EQ(formats::output_extensions().size(), formats::kFormatCount);
  ASSERT_EQ(formats::save_filter_rows().size(), std::size_t(formats::kFormatCount));
  for (int index = 1; index <= formats::kFormatCount; ++index) {
    const Saved &s = saved[index - 1];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(formats::output_format_names().at(index - 1), s.name);
    EXPECT_EQ(formats::output_extensions().at(index - 1), s.extension);
    EXPECT_EQ(formats::suggested_extension(index), s.extension);
    const formats::FilterRow &row = formats::save_filter_rows().at(std::size_t(index - 1));
    EXPECT_EQ(row.name, QString(s.name) + " (*" + s.extension + ")");
    EXPECT_EQ(row.patterns, QString("*") + s.extension);
  }
  // The indexes the window and the converter name.
  EXPECT_STREQ(formats::save_format(formats::kWsqFormat)->format->name, "WSQ");
  EXPECT_STREQ(formats::save_format(formats::kLastLibraryFormat)->format->name, "PPM");
  EXPECT_EQ(formats::save_format(formats::kType8RawFormat)->type8_compression, 0);
  EXPECT_EQ(formats::save_format(formats::kType8Group4Format)->type8_compression, 1);
  EXPECT_EQ(formats::save_format(0), nullptr);
  EXPECT_EQ(formats::save_format(formats::kFormatCount + 1), nullptr);

  QStringList toolkit = formats::toolkit_extensions();
  toolkit.sort();
  EXPECT_EQ(toolkit, (QStringList{".bmp", ".ico", ".jpeg", ".jpg", ".png", ".pnm", ".tif", ".tiff"}));
}

TEST(Type8Sidecar, ReadsThreeIntegersOrSaysWhy) {
  QTemporaryDir dir;
  struct Case {
    const char *text;
    SidecarStatus status;
    Type8Parameters parameters;
  };
  const Case cases[] = {
      {"0\n640\n480\n", SidecarStatus::Read, {0, 640, 480}},
      {"  1 \n\n 200 pixels wide\n80", SidecarStatus::Read, {1, 200, 80}},
      {"1\r\n400\r\n200\r\n", SidecarStatus::Read, {1, 400, 200}},
      {"1\n200\n", SidecarStatus::Invalid, {}},
      {"one\n200\n80\n", SidecarStatus::Invalid, {}},
      {"2\n200\n80\n", SidecarStatus::Invalid, {}},
      {"0\n0\n80\n", SidecarStatus::Invalid, {}},
      {"0\n99999999999\n80\n", SidecarStatus::Invalid, {}},
      {"", SidecarStatus::Invalid, {}},
  };
  for (const Case &c : cases) {
    const QString path = dir.filePath("sig.txt");
    write_file(path, c.text);
    const SidecarReadResult result = read_type8_sidecar(path);
    EXPECT_EQ(result.status, c.status) << c.text;
    if (c.status == SidecarStatus::Read) {
      EXPECT_EQ(result.parameters.compression, c.parameters.compression) << c.text;
      EXPECT_EQ(result.parameters.width, c.parameters.width) << c.text;
      EXPECT_EQ(result.parameters.height, c.parameters.height) << c.text;
    } else {
      EXPECT_FALSE(result.reason.isEmpty()) << c.text;
    }
  }
  EXPECT_EQ(read_type8_sidecar(dir.filePath("absent.txt")).status, SidecarStatus::Missing);
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
  EXPECT_EQ(read_type8_sidecar(dir.filePath("folder.txt")).status, SidecarStatus::Unreadable);
}

TEST(Type8Sidecar, WritesThreeLinesAndReplacesAnOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sig.txt");
  write_file(path, "0\n1\n1\n");
  QString error;
  ASSERT_TRUE(write_type8_sidecar(path, {1, 400, 200}, &error)) << qPrintable(error);
  EXPECT_EQ(read_file(path), "1\n400\n200\n");
  EXPECT_FALSE(write_type8_sidecar(dir.filePath("missing/sig.txt"), {1, 400, 200}, &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(IniFile, KeepsWhatItDoesNotChange) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ini");
  write_file(path, "; kept\n[converter]\nDEBUG_Whorlview=1\n\n[Other]\nx = y\n");
  IniFile ini;
  ASSERT_TRUE(ini.load(path));
  EXPECT_EQ(ini.value("Converter", "debug_whorlview"), "1");
  EXPECT_EQ(ini.value("Other", "x"), "y");
  EXPECT_FALSE(ini.value("Show", "show_zoom_toolbar").has_value());
  ini.set_value("Converter", "input_directory", "/data/in/");
  ini.set_value("Show", "show_zoom_toolbar", "1");
  ini.set_value("Other", "x", "z");
  ASSERT_TRUE(ini.save(path, nullptr));
  EXPECT_EQ(read_file(path),
            "; kept\n[converter]\nDEBUG_Whorlview=1\ninput_directory=/data/in/\n\n[Other]\nx=z\n\n"
            "[Show]\nshow_zoom_toolbar=1\n");
}

TEST(ViewerSettings, BooleansAreTrueWhenTheyStartWithOne) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Whorlview.ini");
  write_file(path, "[Show]\nshow_zoom_toolbar=1yes\n[Converter]\ninclude_subdirectories=0\n"
                   "debug_Whorlview=true\ninput_directory=/in, with comma/\n");
  const ViewerSettings settings = read_viewer_settings(path);
  EXPECT_TRUE(settings.show_zoom_toolbar);
  EXPECT_FALSE(settings.include_subdirectories);
  EXPECT_FALSE(settings.debug_mode);
  EXPECT_EQ(settings.input_directory, "/in, with comma/");
  EXPECT_EQ(settings.output_directory, "");
}

TEST(ViewerSettings, WritesOnlyValuesThatDiffer) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Whorlview.ini");
  ViewerSettings current;
  ASSERT_TRUE(write_changed_viewer_settings(path, current, nullptr));
  EXPECT_FALSE(QFileInfo::exists(path)) << "all defaults: nothing to write";

  current.show_zoom_toolbar = true;
  current.output_directory = "/out/";
  ASSERT_TRUE(write_changed_viewer_settings(path, current, nullptr));
  EXPECT_EQ(read_file(path), "[Show]\nshow_zoom_toolbar=1\n\n[Converter]\noutput_directory=/out/\n");

  // An equal value in another spelling is left alone.
  write_file(path, "[Show]\nshow_zoom_toolbar=1 \n[Converter]\ndebug_Whorlview=1\n");
  const QDateTime before = QFileInfo(path).lastModified();
  current.output_directory.clear();
  ASSERT_TRUE(write_changed_viewer_settings(path, current, nullptr));
  EXPECT_EQ(QFileInfo(path).lastModified(), before);
  EXPECT_EQ(read_file(path), "[Show]\nshow_zoom_toolbar=1 \n[Converter]\ndebug_Whorlview=1\n");
}

TEST(ViewerSettings, FolderFollowsXdgConfigHome) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/config");
  EXPECT_EQ(settings_directory(), "/tmp/config/Tessarine/Whorlview/");
  qputenv("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(settings_directory(), QDir::homePath() + "/.config/Tessarine/Whorlview/");
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_directory(), QDir::homePath() + "/.config/Tessarine/Whorlview/");
  qputenv("XDG_CONFIG_HOME", saved);
}

TEST(KeyFilters, NumberBoxesTakeDigitsAndOneSeparator) {
  struct Case {
    int key;
    bool keypad;
    const char *text;
    bool selection;
    char separator;
    bool bitrate, ppi, zoom;
  };
  const Case cases[] = {
      {Qt::Key_5, false, "1.25", false, '.', true, true, true},
      {Qt::Key_5, false, "1.255", false, '.', false, false, true},
      {Qt::Key_5, false, "1.255", true, '.', true, true, true},
      {Qt::Key_Backspace, false, "1.255", false, '.', true, true, true},
      {Qt::Key_Home, false, "1.255", false, '.', true, true, false},
      {Qt::Key_Tab, false, "1", false, '.', true, true, false},
      {Qt::Key_Period, false, "1", false, '.', true, false, true},
      {Qt::Key_Period, false, "1.2", false, '.', false, false, false},
      {Qt::Key_Period, true, "1", false, '.', true, false, false},
      {Qt::Key_Comma, false, "1", false, '.', false, false, false},
      {Qt::Key_Comma, false, "1", false, ',', true, false, true},
      {Qt::Key_Comma, false, "1,2", false, ',', false, false, false},
      {Qt::Key_Period, false, "1", false, ',', false, false, false},
      {Qt::Key_7, true, "", false, '.', true, true, true},
      {Qt::Key_A, false, "", false, '.', false, false, false},
      {Qt::Key_Up, false, "", false, '.', false, false, false},
      {Qt::Key_Return, false, "", false, '.', false, false, true},
  };
  for (const Case &c : cases) {
    const NumberBoxKey press{c.key, c.keypad ? Qt::KeypadModifier : Qt::NoModifier, c.text,
                             c.selection};
    const QChar separator = QLatin1Char(c.separator);
    const QString label = QString("key %1 on \"%2\"").arg(c.key, 0, 16).arg(c.text);
    EXPECT_EQ(bitrate_key_passes(press, separator), c.bitrate) << qPrintable(label);
    EXPECT_EQ(ppi_key_passes(press), c.ppi) << qPrintable(label);
    EXPECT_EQ(zoom_scale_key_passes(press, separator), c.zoom) << qPrintable(label);
  }
  const NumberBoxKey long_text{Qt::Key_1, Qt::NoModifier, QString(62, QLatin1Char('1')), true};
  EXPECT_FALSE(zoom_scale_key_passes(long_text, QLatin1Char('.')));
}

}  // namespace
}  // namespace whorlview

namespace whorlview::testing {
namespace {

TEST(ImageLoading, APictureAboveTheLimitIsRefusedUntilTheCallerRaisesIt) {
  QTemporaryDir folder;
  const QString path = folder.filePath("print.wsq");
  ASSERT_TRUE(write_wsq_fingerprint(path, 300, 200));
  const LoadResult refused = load_image_file(path, LoadOptions{300 * 200 - 1});
  EXPECT_EQ(refused.failure, LoadFailure::OverLimit);
  EXPECT_EQ(refused.needed_bytes, 300 * 200 * 5);
  EXPECT_TRUE(load_failure_message(refused, path).contains("needs 1 MB of memory"));
  const LoadResult opened = load_image_file(path, LoadOptions{kLargestPicture});
  ASSERT_TRUE(opened.loaded());
  EXPECT_EQ(opened.image.size(), QSize(300, 200));
  EXPECT_EQ(opened.image.format(), QImage::Format_Grayscale8);
}

TEST(ImageLoading, EveryLibraryFormatRefusesAPictureAboveTheLimit) {
  QTemporaryDir folder;
  const QImage picture = gray_picture(300, 200);
  struct Case {
    const char *name;
    int format_index;
  };
  const Case cases[] = {{"print.rgb", 6}, {"print.tga", 7},  {"print.jp2", 8},  {"print.jpc", 9},
                        {"print.pbm", 10}, {"print.pgm", 11}, {"print.ppm", 12}, {"print.bin", formats::kType8RawFormat}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = folder.filePath(c.name);
    ASSERT_TRUE(save_image_file(picture, path, c.format_index).written);
    const LoadResult refused = load_image_file(path, LoadOptions{300 * 200 - 1});
    EXPECT_EQ(refused.failure, LoadFailure::OverLimit);
    EXPECT_TRUE(refused.image.isNull());
    EXPECT_EQ(load_failure_message(refused, path),
              "The picture in\n" + path + "\nhas more than 59999 pixels. Open it anyway?");
    const LoadResult opened = load_image_file(path, LoadOptions{300 * 200});
    ASSERT_TRUE(opened.loaded()) << qPrintable(opened.reason);
    EXPECT_EQ(opened.image.size(), QSize(300, 200));
  }
}

TEST(ImageSaving, WsqSaveWritesTheBytesOfTheLibrarysWsqFileWriter) {
  QTemporaryDir folder;
  QImage colour(130, 90, QImage::Format_RGB32);
  for (int y = 0; y < colour.height(); ++y)
    for (int x = 0; x < colour.width(); ++x) colour.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
  set_wsq_bitrate(1.5);
  set_wsq_ppi(600);
  set_wsq_comment("scanner 4");
  const QString viewer_path = folder.filePath("viewer.wsq");
  const SaveResult saved = save_image_file(colour, folder.filePath("viewer"), formats::kWsqFormat);
  ASSERT_TRUE(saved.written) << qPrintable(saved.error);
  EXPECT_EQ(saved.written_path, viewer_path);

  const QByteArray planes = planar_rgb(colour);
  const QString library_path = folder.filePath("library.wsq");
  ASSERT_EQ(write_image_file(QFile::encodeName(library_path).constData(), formats::kWsqFormat, colour.width(),
                             colour.height(), reinterpret_cast<const unsigned char *>(planes.constData())),
            1);
  QFile viewer_file(viewer_path), library_file(library_path);
  ASSERT_TRUE(viewer_file.open(QIODevice::ReadOnly) && library_file.open(QIODevice::ReadOnly));
  EXPECT_EQ(viewer_file.readAll(), library_file.readAll());
}

}  // namespace
}  // namespace whorlview::testing
