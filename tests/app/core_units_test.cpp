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

}  // namespace
}  // namespace whorlview::testing
