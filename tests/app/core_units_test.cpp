// The viewer's GUI-free units: extension tables, the Type-8 sidecar, the
// settings file, the number boxes' key filters, loading and saving.
#include "app_test_support.h"
#include "core/image_formats.h"
#include "core/image_io.h"
#include "core/ini_file.h"
#include "core/key_filters.h"
#include "core/type8_sidecar.h"
#include "core/viewer_settings.h"
#include "engine/picture_files.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <whorlkit.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace whorlview {
namespace {

// A file that cannot be opened reads as empty, so comparing the result with a non-empty text also
// shows that the file exists.
QByteArray read_file(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening for writing truncates, so an older, longer file leaves nothing behind. The file closes
// on return, and the code under test finds the bytes on disk. A failed assertion here leaves this
// helper but not the test that called it.
void write_file(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(ImageFormats, ExtensionsComeFromTheFileNameOnly) {
  struct Case {
    const char *path, *extension, *as_text;
  };
  // The last dot of the file name decides: archive.tar.gz loses just .gz, the dot in the folder
  // v1.2 does not count, and a bare trailing dot is itself the extension and gets replaced.
  // Without an extension the new one is appended.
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
    // The sidecar's name follows the same rule as replace_extension, so scan.wsq and scan.bin in
    // one folder would share scan.txt.
    EXPECT_EQ(sidecar_path_for(c.path), c.as_text) << c.path;
  }
}

TEST(ImageFormats, ToolkitExtensionsIgnoreLetterCase) {
  for (const char *extension : {".png", ".PNG", ".Jpg", ".JPEG", ".pnm", ".BMP", ".ico", ".Tif", ".TIFF"})
    EXPECT_TRUE(formats::is_toolkit_extension(extension)) << extension;
  // These go to other readers or to none. Note .pgm: the toolkit list has .pnm but leaves .pgm
  // out, and the loading tests below expect a broken .pgm to fail as a library read. The last two
  // entries guard against prefix matches and an empty extension.
  for (const char *extension : {".wsq", ".WSQ", ".gif", ".pgm", ".bin", ".png2", ""})
    EXPECT_FALSE(formats::is_toolkit_extension(extension)) << extension;
  EXPECT_EQ(formats::toolkit_format_name(".JPG"), "jpeg");
  EXPECT_EQ(formats::toolkit_format_name(".tiff"), "tiff");
  // Qt's image classes know this family as ppm and have no format called pnm, so the extension
  // cannot be passed on as it stands.
  EXPECT_EQ(formats::toolkit_format_name(".pnm"), "ppm");
}

TEST(ImageFormats, DialogFiltersCarryTheirPatterns) {
  const QStringList open = formats::dialog_name_filters(formats::open_filter_rows());
  // Twenty formats, the "All" row in front and the transaction row at the end make 22. Position 10
  // is GIF because "All" takes position 0.
  ASSERT_EQ(open.size(), 22);
  // Rows keep their patterns separated by semicolons, while Qt's file dialog wants them separated
  // by spaces in parentheses. The "All" row gets its patterns added here; the GIF row, whose name
  // already ends in its pattern, must not get it a second time.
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
  // Save formats are numbered from 1, unlike the list positions: index 6 is RGB, found at position
  // 5. With 14 formats, 15 is the first index past the end and yields an empty text.
  EXPECT_EQ(formats::suggested_extension(6), ".rgb");
  EXPECT_EQ(formats::suggested_extension(15), "");
}

// Every list the viewer shows, as built from the format registry, against
// its texts in their order.
TEST(ImageFormats, TheListsBuiltFromTheRegistryKeepTheirTextsAndOrder) {
  // One row holds what four lists say about a format. A null about_line means that the About text
  // equals the name; IFF is the one row that differs. The missing space before (*.gif) is part of
  // the expected text, so the open row is written out and not derived from the name.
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
  // The sizes are asserted before the loop because at() with an index out of range would end the
  // run instead of failing one test.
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
    // Lists headed by "All" are shifted by one against the table: GIF is row 9 here and entry 10
    // there. The extension groups and the About lines have no such head and use i itself.
    EXPECT_EQ(formats::input_format_names().at(qsizetype(i) + 1), r.name);
    EXPECT_EQ(formats::extension_groups().at(qsizetype(i)), r.group);
    const formats::FilterRow &row = formats::open_filter_rows().at(i + 1);
    EXPECT_EQ(row.name, r.open_row);
    // A format's own row offers just the first extension of its group: "jpg;jpeg" gives *.jpg, and
    // *.jpeg is reached through "All".
    EXPECT_EQ(row.patterns, "*." + QString(r.group).section(';', 0, 0));
    EXPECT_EQ(formats::supported_format_lines().at(qsizetype(i)), r.about_line ? r.about_line : r.name);
  }

  struct Saved {
    const char *name, *extension;
  };
  // The order matters as much as the texts, since a position in this table plus one is the format
  // index that save_image_file takes. Inserting a row would shift the numbers used by the window,
  // the converter and the tests below.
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
  // BIN appears twice in the save list with the same extension, so the index, not the file name,
  // tells the two compressions apart. The value is also the first line of the sidecar: 0 for raw
  // data, 1 for Group 4.
  EXPECT_EQ(formats::save_format(formats::kType8RawFormat)->type8_compression, 0);
  EXPECT_EQ(formats::save_format(formats::kType8Group4Format)->type8_compression, 1);
  // Zero and 15 enclose the valid range of 1 to 14; both must give null, which callers have to
  // check before they use the result.
  EXPECT_EQ(formats::save_format(0), nullptr);
  EXPECT_EQ(formats::save_format(formats::kFormatCount + 1), nullptr);

  QStringList toolkit = formats::toolkit_extensions();
  // Sorted so that the check fixes the set and not its order. A duplicate would still fail,
  // because the lists must be equally long.
  toolkit.sort();
  EXPECT_EQ(toolkit, (QStringList{".bmp", ".ico", ".jpeg", ".jpg", ".png", ".pnm", ".tif", ".tiff"}));
}

TEST(Type8Sidecar, ReadsThreeIntegersOrSaysWhy) {
  QTemporaryDir dir;
  const std::string data = QFile::encodeName(dir.filePath("sig.bin")).toStdString();
  struct Case {
    const char *text;
    int status;
    Type8Parameters parameters;
  };
  // Blank lines, spaces around a number, words after it, CRLF line ends and a missing last newline
  // are accepted. Rejected are a missing third number, a line that starts with a word, a
  // compression other than 0 or 1, a zero width, a width too large for a 32-bit integer, and an
  // empty file.
  const Case cases[] = {
      {"0\n640\n480\n", WK_OK, {0, 640, 480}},
      {"  1 \n\n 200 pixels wide\n80", WK_OK, {1, 200, 80}},
      {"1\r\n400\r\n200\r\n", WK_OK, {1, 400, 200}},
      {"1\n200\n", WK_ERR_SIDECAR, {}},
      {"one\n200\n80\n", WK_ERR_SIDECAR, {}},
      {"2\n200\n80\n", WK_ERR_SIDECAR, {}},
      {"0\n0\n80\n", WK_ERR_SIDECAR, {}},
      {"0\n99999999999\n80\n", WK_ERR_SIDECAR, {}},
      {"", WK_ERR_SIDECAR, {}},
  };
  for (const Case &c : cases) {
    // Each case overwrites the same sidecar. The sig.bin beside it is not created, as the reader
    // works from its name alone.
    write_file(dir.filePath("sig.txt"), c.text);
    const engine::Type8Sidecar sidecar = engine::read_type8_sidecar(data);
    EXPECT_EQ(sidecar.path, QFile::encodeName(dir.filePath("sig.txt")).toStdString());
    EXPECT_EQ(sidecar.status, c.status) << c.text;
    // The numbers are compared just for a good status; after a failure no values are promised.
    if (c.status == WK_OK) {
      EXPECT_EQ(sidecar.compression, c.parameters.compression) << c.text;
      EXPECT_EQ(sidecar.width, c.parameters.width) << c.text;
      EXPECT_EQ(sidecar.height, c.parameters.height) << c.text;
    }
  }
  EXPECT_EQ(engine::read_type8_sidecar(QFile::encodeName(dir.filePath("absent.bin")).toStdString()).status,
            WK_ERR_SIDECAR_MISSING);
  // A folder with the sidecar's name exists but cannot be read as a file. That must come back as
  // an I/O error and not as missing, because the user gets a different message for a missing
  // sidecar.
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
  EXPECT_EQ(engine::read_type8_sidecar(QFile::encodeName(dir.filePath("folder.bin")).toStdString()).status,
            WK_ERR_IO);
}

TEST(Type8Sidecar, ASaveWritesThreeLinesAndReplacesAnOldFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("sig.txt");
  // An old sidecar with other values stands in the way, so the final comparison shows that it is
  // replaced as a whole and not extended.
  write_file(path, "0\n1\n1\n");
  QImage picture(400, 200, QImage::Format_Grayscale8);
  picture.fill(255);
  const SaveResult saved = save_image_file(picture, dir.filePath("sig.bin"), formats::kType8Group4Format);
  ASSERT_TRUE(saved.written) << qPrintable(saved.error);
  EXPECT_EQ(saved.sidecar_path, path);
  // Compression, width and height, one to a line, in the order the reader expects.
  EXPECT_EQ(read_file(path), "1\n400\n200\n");
  // With no such folder the save must report failure through its result.
  EXPECT_FALSE(save_image_file(picture, dir.filePath("missing/sig.bin"), formats::kType8Group4Format).written);
}

TEST(IniFile, KeepsWhatItDoesNotChange) {
  QTemporaryDir dir;
  const QString path = dir.filePath("a.ini");
  write_file(path, "; kept\n[converter]\nDEBUG_Whorlview=1\n\n[Other]\nx = y\n");
  IniFile ini;
  ASSERT_TRUE(ini.load(path));
  // Section and key are found whatever their letter case, and the spelling in the file survives
  // the save.
  EXPECT_EQ(ini.value("Converter", "debug_whorlview"), "1");
  EXPECT_EQ(ini.value("Other", "x"), "y");
  EXPECT_FALSE(ini.value("Show", "show_zoom_toolbar").has_value());
  // A new key joins the existing [converter] section ahead of the blank line that closes it, while
  // the unknown [Show] section is added at the end after a blank line. Changing x rewrites its
  // line without the spaces around the equals sign; lines that nobody sets, the comment included,
  // stay as they were.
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
  // Just the first character counts: "1yes" is true, while "true" is false. The folder contains a
  // comma and spaces and has to come back whole, not split into a list. The output folder is
  // absent and reads as empty.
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
  // A missing file reads as the defaults, so settings equal to them differ in nothing and no file
  // may appear.
  ASSERT_TRUE(write_changed_viewer_settings(path, current, nullptr));
  EXPECT_FALSE(QFileInfo::exists(path)) << "all defaults: nothing to write";

  current.show_zoom_toolbar = true;
  current.output_directory = "/out/";
  ASSERT_TRUE(write_changed_viewer_settings(path, current, nullptr));
  EXPECT_EQ(read_file(path), "[Show]\nshow_zoom_toolbar=1\n\n[Converter]\noutput_directory=/out/\n");

  // An equal value in another spelling is left alone.
  write_file(path, "[Show]\nshow_zoom_toolbar=1 \n[Converter]\ndebug_Whorlview=1\n");
  const QDateTime before = QFileInfo(path).lastModified();
  // The file just written has no output folder, so the value left from the step above would count
  // as a change and cause a write.
  current.output_directory.clear();
  ASSERT_TRUE(write_changed_viewer_settings(path, current, nullptr));
  // The time can expose a rewrite that produced the same bytes, which the content check alone
  // would miss. The trailing space after the 1 has to survive as well.
  EXPECT_EQ(QFileInfo(path).lastModified(), before);
  EXPECT_EQ(read_file(path), "[Show]\nshow_zoom_toolbar=1 \n[Converter]\ndebug_Whorlview=1\n");
}

TEST(ViewerSettings, FolderFollowsXdgConfigHome) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/config");
  // The same ending is built into WindowTest::settings_file, so a change of folder has to be made
  // in both places.
  EXPECT_EQ(settings_directory(), "/tmp/config/Tessarine/Whorlview/");
  // A relative value must act like an unset one; otherwise the settings would depend on the folder
  // the program was started from.
  qputenv("XDG_CONFIG_HOME", "relative/config");  // not absolute: ignored
  EXPECT_EQ(settings_directory(), QDir::homePath() + "/.config/Tessarine/Whorlview/");
  qunsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(settings_directory(), QDir::homePath() + "/.config/Tessarine/Whorlview/");
  qputenv("XDG_CONFIG_HOME", saved);
}

TEST(KeyFilters, NumberBoxesTakeDigitsAndOneSeparator) {
  // The text is what the box holds before the key press. The last three fields tell whether each
  // kind of box lets the key through.
  struct Case {
    int key;
    bool keypad;
    const char *text;
    bool selection;
    char separator;
    bool bitrate, ppi, zoom;
  };
  // A digit after 1.25 passes in the bitrate and ppi boxes but not after 1.255, unless a selection
  // is there for it to replace. The zoom box has room for more, yet refuses Home, Tab and the
  // keypad's period and alone accepts Return. The ppi box takes no separator. Elsewhere the
  // separator must be the given one and may occur once: with a comma set, "1" accepts a comma,
  // "1,2" does not, and a period is refused.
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
    // Qt lists its key codes in hexadecimal, so the label shows the key that way.
    const QString label = QString("key %1 on \"%2\"").arg(c.key, 0, 16).arg(c.text);
    EXPECT_EQ(bitrate_key_passes(press, separator), c.bitrate) << qPrintable(label);
    EXPECT_EQ(ppi_key_passes(press), c.ppi) << qPrintable(label);
    EXPECT_EQ(zoom_scale_key_passes(press, separator), c.zoom) << qPrintable(label);
  }
  // Here a selection does not help: 62 characters are too many for the zoom box even though the
  // digit would replace them.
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
  // The picture has 60000 pixels and the limit is 59999, one too few.
  const LoadResult refused = load_image_file(path, LoadOptions{300 * 200 - 1});
  EXPECT_EQ(refused.failure, LoadFailure::OverLimit);
  // Five bytes a pixel make 300000 bytes. The message speaks of 1 MB, so less than a whole
  // megabyte must not be shown as 0.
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
  // The numbers are save format indexes, counted from 1. The .bin entry also gets a sidecar from
  // the save, without which it could not be loaded again.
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
    // The limit is inclusive: exactly 60000 pixels still open.
    const LoadResult opened = load_image_file(path, LoadOptions{300 * 200});
    ASSERT_TRUE(opened.loaded()) << qPrintable(opened.reason);
    EXPECT_EQ(opened.image.size(), QSize(300, 200));
  }
}

TEST(ImageLoading, AWsqFileTellsItsHeaderAndCommentAndBecomesTheSaveSettings) {
  QTemporaryDir folder;
  const QString path = folder.filePath("print.wsq");
  const QImage picture = gray_picture(120, 80);
  SaveOptions options;
  // Values that differ from the defaults, so that a setting which was not taken from the file
  // shows up.
  options.wsq = {1.25, 0, 600, "scanner 4"};
  ASSERT_TRUE(save_image_file(picture, path, formats::kWsqFormat, options).written);
  const QByteArray bytes = read_file(path);
  wk_wsq_header header{};
  // The implementation number belongs to the encoder, so the expected text takes it from the
  // header instead of fixing it here.
  ASSERT_EQ(wk_wsq_read_header(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()), &header),
            WK_OK);

  const LoadResult opened = load_image_file(path);
  ASSERT_TRUE(opened.loaded()) << qPrintable(opened.reason);
  EXPECT_EQ(opened.image.size(), QSize(120, 80));
  EXPECT_EQ(opened.image.format(), QImage::Format_Grayscale8);
  EXPECT_EQ(opened.details, QString(", depth = 8 bits, ppi = 600, comments = scanner 4, implementation number = %1")
                                .arg(header.software));
  EXPECT_EQ(opened.wsq_ppi, 600);
  EXPECT_EQ(opened.wsq_comment, "scanner 4");
  engine::WsqSettings settings;
  // Resolution and comment move from the file into the next save. The bitrate keeps its default
  // although this file was written at 1.25.
  adopt_wsq_settings(opened, settings);
  EXPECT_EQ(settings.ppi, 600);
  EXPECT_EQ(settings.comment, engine::WsqComment("scanner 4"));
  EXPECT_EQ(settings.bitrate, WK_WSQ_DEFAULT_BITRATE) << "the bitrate is not the file's to give";

  // Another format leaves the settings alone.
  ASSERT_TRUE(save_image_file(picture, folder.filePath("print.pgm"), 11).written);
  engine::WsqSettings unchanged;
  // A PGM file brings neither value, so the defaults must remain and the comment must stay unset,
  // which is not the same as empty.
  adopt_wsq_settings(load_image_file(folder.filePath("print.pgm")), unchanged);
  EXPECT_EQ(unchanged.ppi, WK_WSQ_DEFAULT_PPI);
  EXPECT_FALSE(unchanged.comment.has_value());
}

TEST(ImageLoading, FailuresKeepTheTextsTheUserKnows) {
  QTemporaryDir folder;
  // The content plays no part: both loads below stop at the sidecar, first because it is absent,
  // then because "wide" is no number.
  write_file(folder.filePath("sig.bin"), QByteArray(8, '\xFF'));
  const QString bin = folder.filePath("sig.bin");
  LoadResult result = load_image_file(bin);
  EXPECT_EQ(result.failure, LoadFailure::SidecarMissing);
  EXPECT_EQ(load_failure_message(result, bin),
            "Warning: image compression type and width and height file\n" + folder.filePath("sig.txt") +
                "\nnot found.\nPlease use \"NIST Type-8 signature image converter\" to manually set "
                "image width and height.");
  write_file(folder.filePath("sig.txt"), "0\nwide\n2\n");
  result = load_image_file(bin);
  EXPECT_EQ(result.failure, LoadFailure::SidecarUnreadable);
  EXPECT_EQ(load_failure_message(result, bin),
            "Error: image compression type and width and height file\n" + folder.filePath("sig.txt") +
                "\ncannot be used: " + wk_status_message(WK_ERR_SIDECAR) + ".");

  // The text the user knows, then the reason on a line of its own.
  const QString failed_to_open = "Error: failed to open image.\nMaybe image file extension in incorect.\n";
  struct Case {
    const char *name;
    QByteArray bytes;
    LoadFailure failure;
    QString message;
  };
  // The lengths are given because the literals contain zero bytes, where a plain C string would
  // end. An unknown extension is refused by name, a broken GIF fails with the short text, and WSQ
  // and PGM fail with the longer one. An empty file counts as truncated.
  const Case cases[] = {
      {"notes.xyz", "text", LoadFailure::NoReader,
       "Unable to load file\nno reader takes files with the extension .xyz"},
      // A 2 x 2 screen and then no image.
      {"broken.gif", QByteArray("GIF89a\x02\x00\x02\x00\x00\x00\x00", 13), LoadFailure::ReadFailed,
       QString("Unable to load file\n") + wk_status_message(WK_ERR_CORRUPT)},
      {"broken.wsq", QByteArray("\xFF\xA0\xFF\xA8\x00", 5), LoadFailure::LibraryReadFailed,
       failed_to_open + wk_status_message(WK_ERR_TRUNCATED)},
      {"empty.wsq", QByteArray(), LoadFailure::LibraryReadFailed, failed_to_open + wk_status_message(WK_ERR_TRUNCATED)},
      {"broken.pgm", "P5 nothing", LoadFailure::LibraryReadFailed, failed_to_open + wk_status_message(WK_ERR_CORRUPT)},
  };
  for (const Case &c : cases) {
    const QString path = folder.filePath(c.name);
    write_file(path, c.bytes);
    result = load_image_file(path);
    EXPECT_EQ(result.failure, c.failure) << c.name;
    EXPECT_EQ(load_failure_message(result, path), c.message) << c.name;
  }
}

TEST(ImageLoading, AType8FileReadThroughTheLibraryWithItsSidecar) {
  QTemporaryDir folder;
  const QString path = folder.filePath("sig.bin");
  // Rows of 16 pixels: FF 00 is white then black, 00 FF black then white.
  write_file(path, QByteArray("\xFF\x00\x00\xFF", 4));
  // Uncompressed, 16 wide and 2 high: 16 pixels at one bit each take 2 bytes a row, so two rows
  // use up the 4 bytes exactly.
  write_file(folder.filePath("sig.txt"), "0\n16\n2\n");
  const LoadResult opened = load_image_file(path);
  ASSERT_TRUE(opened.loaded()) << qPrintable(opened.reason);
  EXPECT_EQ(opened.sidecar_path, folder.filePath("sig.txt"));
  EXPECT_EQ(opened.type8.compression, 0);
  EXPECT_EQ(opened.type8.width, 16);
  EXPECT_EQ(opened.type8.height, 2);
  EXPECT_EQ(opened.details, ", compression = Uncompressed scanned binary image data, depth = 1 bit");
  // Pixels on both sides of the byte boundary and at the row ends catch swapped colours, swapped
  // bytes and a wrong row length.
  EXPECT_EQ(qGray(opened.image.pixel(0, 0)), 255);
  EXPECT_EQ(qGray(opened.image.pixel(8, 0)), 0);
  EXPECT_EQ(qGray(opened.image.pixel(0, 1)), 0);
  EXPECT_EQ(qGray(opened.image.pixel(15, 1)), 255);
}

TEST(ImageSaving, WsqSaveWritesTheBytesOfTheLibrarysWsqWriter) {
  QTemporaryDir folder;
  QImage colour(130, 90, QImage::Format_RGB32);
  // The three channels follow different formulas, so both writers must also agree on how colour
  // becomes gray.
  for (int y = 0; y < colour.height(); ++y)
    for (int x = 0; x < colour.width(); ++x) colour.setPixel(x, y, qRgb((x * 7) & 255, (y * 5) & 255, (x * y) & 255));
  SaveOptions options;
  options.wsq = {1.5, 0, 600, "scanner 4"};
  const QString viewer_path = folder.filePath("viewer.wsq");
  // The name is given without an extension; the save adds .wsq and reports the full path in
  // written_path.
  const SaveResult saved = save_image_file(colour, folder.filePath("viewer"), formats::kWsqFormat, options);
  ASSERT_TRUE(saved.written) << qPrintable(saved.error);
  EXPECT_EQ(saved.written_path, viewer_path);

  QImage rgb = colour.convertToFormat(QImage::Format_RGB888);
  // The row length comes from Qt, which pads rows to 4 bytes: 130 pixels of 3 bytes are 390,
  // stored as 392. The image borrows the pixels, so rgb has to outlive the write.
  const wk_image image{rgb.width(), rgb.height(), 3, size_t(rgb.bytesPerLine()), rgb.bits(), -1, nullptr};
  wk_write_options write{};
  write.bitrate = 1.5;
  write.ppi = 600;
  write.comment = "scanner 4";
  const QString library_path = folder.filePath("library.wsq");
  ASSERT_EQ(wk_write_file(QFile::encodeName(library_path).constData(), &image, wk_format_by_name("WSQ"), &write),
            WK_OK);
  // Both writes were asserted above, so two unreadable files cannot pass here as equal.
  EXPECT_EQ(read_file(viewer_path), read_file(library_path));
}

}  // namespace
}  // namespace whorlview::testing
