// Saving the shown picture in all fourteen formats, the save dialog's
// suggestions, the WSQ save settings, Type-8 inversion and reported failures.
#include "app_test_support.h"

#include "WSQ_properties_form_unit.h"
#include "core/image_formats.h"

#include <whorlkit.h>

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>

#include <cstdlib>

namespace whorlview::testing {
namespace {

// Mean absolute difference of the gray values of two pictures of one size.
double mean_gray_difference(const QImage &a, const QImage &b) {
  double total = 0;
  // Pixels of b are read at a's coordinates, so both pictures must have the same size. The saving
  // test asserts the sizes before it calls this.
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) total += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
  // The cast makes the whole product a double, so a large picture cannot overflow int. An empty
  // picture would give 0 / 0, a NaN, which fails every "less than" check.
  return total / (double(a.width()) * a.height());
}

// Fixture whose tests each begin with a started window and no picture. Most of them first call
// open_through_dialog, because a save needs a current picture and the dialog's suggestion needs a
// current file name.
class WindowSave : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
  }

  // Opens a picture through the open dialog, so that it becomes the current file.
  void open_through_dialog(const QImage &picture, const QString &name) {
    // An ASSERT in a helper leaves only the helper. The failure is recorded, but the calling test
    // runs on.
    ASSERT_TRUE(write_picture(picture, path(name), "png"));
    // The answer has to be queued before the action is triggered. Its second number is the
    // position in the filter list, counted from 0, whereas SaveFile counts formats from 1.
    prompts.file_choices.push_back({path(name), 0});
    find<QAction>("MenuOpenImage")->trigger();
    finish_open();
    ASSERT_TRUE(window->PictureShown());
  }
};

TEST_F(WindowSave, EveryFormatSavesAndReopens) {
  // Black and white with a width that is a multiple of 8, so that every
  // format, Type-8 and PBM included, can give it back.
  const QImage picture = bilevel_picture(136, 120);
  open_through_dialog(picture, "source.png");
  for (int index = 1; index <= formats::kFormatCount; ++index) {
    const QString name = path(QString("saved%1").arg(index) + formats::suggested_extension(index));
    SCOPED_TRACE(name.toStdString());
    prompts.messages.clear();
    // The round before left its own saved file as the current picture. Without reopening the
    // source, the blur of a lossy format would be carried into the formats after it.
    ASSERT_TRUE(window->OpenFileAndWait(path("source.png")));
    ASSERT_TRUE(window->SaveFile(name, index));
    EXPECT_TRUE(prompts.messages.empty());
    ASSERT_TRUE(window->OpenFileAndWait(name));
    // This must stop the test on a mismatch, because the comparison below reads both pictures at
    // the same coordinates.
    ASSERT_EQ(window->workBitmap().size(), picture.size());
    // WSQ, JPEG and JPEG 2000 (lossy above 2500 pixels) blur the hard edges
    // of the stripes but keep them where they are; an unrelated picture would
    // differ by about 127.
    const bool lossy = index == formats::kWsqFormat || index == 5 || index == 8 || index == 9;
    if (lossy)
      EXPECT_LT(mean_gray_difference(window->workBitmap(), picture), 40.0);
    else
      EXPECT_TRUE(same_pixels(window->workBitmap(), picture));
  }
  // The sidecar holds compression, width and height, one number to a line. Format 13 writes
  // compression 0 and format 14 writes 1.
  EXPECT_EQ(read_bytes(path("saved13.txt")), "0\n136\n120\n");
  EXPECT_EQ(read_bytes(path("saved14.txt")), "1\n136\n120\n");
  // Uncompressed data takes one bit per pixel and has no header: 136 / 8 = 17 bytes a row, times
  // 120 rows, gives 2040 bytes.
  EXPECT_EQ(read_bytes(path("saved13.bin")).size(), 136 / 8 * 120);
}

TEST_F(WindowSave, TheDialogSuggestsTheCurrentNameWithTheFormatsExtension) {
  open_through_dialog(test_picture(80, 70), "photo.png");
  // Position 5 in the filter list is format index 6, the RGB format that the status line test
  // saves with.
  prompts.file_choices.push_back({path("photo.rgb"), 5});
  find<QAction>("MenuSaveImage")->trigger();
  // The suggestion is made before the queued answer is taken, so it still carries the extension of
  // the first format, WSQ.
  EXPECT_EQ(prompts.suggested_file, path("photo.wsq"));
  EXPECT_EQ(prompts.dialog_default_suffix, "wsq");
  EXPECT_EQ(prompts.dialog_filters.size(), formats::kFormatCount);
  EXPECT_EQ(prompts.dialogs_run, 0) << "no WSQ dialog for RGB";

  // The dialog keeps the format index chosen last.
  prompts.file_choices.push_back({path("again.rgb"), 5});
  find<QAction>("MenuSaveImage")->trigger();
  // Only the extension has changed. The base name is still that of the opened file, since saving
  // photo.rgb did not alter the name the dialog starts from.
  EXPECT_EQ(prompts.suggested_file, path("photo.rgb"));
  EXPECT_TRUE(QFileInfo::exists(path("again.rgb")));
}

// The dialog's values are the viewer's WSQ save settings: the file carries
// them, and opening it brings its resolution and comment back.
TEST_F(WindowSave, WsqSaveWritesTheDialogsSettingsAndTheOpenAdoptsThem) {
  open_through_dialog(gray_picture(160, 150), "scan.png");
  // The callback plays the user: it fills in the form while the WSQ dialog is up, before the save
  // goes on with the values.
  prompts.on_dialog = [&](QDialog &) {
    TWSQpropertiesForm *form = window->WSQpropertiesForm();
    form->BitrateEdit->setText("1.5");
    form->ppiEdit->setText("1000");
    form->comment_textEdit->setText("left thumb");
  };
  prompts.file_choices.push_back({path("scan.wsq"), formats::kWsqFormat - 1});
  find<QAction>("MenuSaveImage")->trigger();
  ASSERT_EQ(prompts.dialogs_run, 1);
  const QByteArray stream = read_bytes(path("scan.wsq"));
  wk_wsq_header header{};
  // The header is read with the library and not by reopening the file in the window, so a value
  // the window merely remembered cannot pass for one that was written.
  ASSERT_EQ(wk_wsq_read_header(reinterpret_cast<const uint8_t *>(stream.constData()), size_t(stream.size()), &header),
            WK_OK);
  EXPECT_EQ(header.ppi, 1000);
  EXPECT_TRUE(stream.contains("left thumb"));

  // A reference into the window's state, so the checks after the reopen see what the open put
  // there.
  engine::WsqSettings &settings = window->state().wsq_save;
  // After the save the settings equal what the file holds. They are set to other values here, or
  // the checks below would pass even if the open adopted nothing.
  settings.ppi = 300;
  settings.bitrate = 2.25;
  settings.comment = std::string("other");
  ASSERT_TRUE(window->OpenFileAndWait(path("scan.wsq")));
  EXPECT_EQ(settings.ppi, 1000);
  EXPECT_EQ(settings.comment.text(), "left thumb");
  EXPECT_EQ(settings.bitrate, 2.25) << "a stream does not say its bitrate";
}

TEST_F(WindowSave, ThePngExtensionWinsOverTheWsqIndex) {
  open_through_dialog(test_picture(80, 70), "photo.png");
  // Position 0 selects WSQ while the name says PNG. The capitals show that the extension is
  // matched without regard to case.
  prompts.file_choices.push_back({path("copy.PNG"), 0});
  find<QAction>("MenuSaveImage")->trigger();
  EXPECT_EQ(prompts.dialogs_run, 1) << "the WSQ properties dialog comes first";
  // The hex escape ends at P, which is no hex digit, so the literal is the four bytes that open a
  // PNG file.
  EXPECT_TRUE(read_bytes(path("copy.PNG")).startsWith("\x89PNG"));
  ASSERT_TRUE(window->OpenFileAndWait(path("copy.PNG")));
  EXPECT_TRUE(same_pixels(window->workBitmap(), test_picture(80, 70)));
}

TEST_F(WindowSave, Type8SaveCanInvert) {
  QImage picture = gray_picture(24, 8);
  picture.setPixel(0, 0, qRgb(0, 0, 0));
  picture.setPixel(1, 0, qRgb(200, 200, 200));
  open_through_dialog(picture, "gray.png");
  find<QCheckBox>("OutputInvertType8ImageCheckBox")->setChecked(true);
  ASSERT_TRUE(window->SaveFile(path("inverted.bin"), formats::kType8RawFormat));
  EXPECT_EQ(window->state().Type8.compression, 0);
  EXPECT_EQ(window->state().Type8.width, 24);
  EXPECT_EQ(window->state().SidecarFileName, path("inverted.txt"));
  ASSERT_TRUE(window->OpenFileAndWait(path("inverted.bin")));
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      // Only pure black counts as black, and inversion turns it white. Pixel (0, 0) with gray 0
      // comes back as 255, while pixel (1, 0) with gray 200 counts as white and comes back as 0.
      const int expected = qGray(picture.pixel(x, y)) == 0 ? 255 : 0;
      ASSERT_EQ(qGray(window->workBitmap().pixel(x, y)), expected) << x << ", " << y;
    }
}

TEST_F(WindowSave, FailedSavesAreReportedAndKeepOldFiles) {
  open_through_dialog(test_picture(80, 70), "photo.png");
  ASSERT_TRUE(write_bytes(path("keep.gif"), "old contents"));
  ASSERT_TRUE(write_bytes(path("notes.txt"), "old contents"));
  struct Case {
    QString name;
    int index;
  };
  // The folder "missing" is never made, so the first three cases fail on opening the target. Index
  // 15 lies past the last of the fourteen formats.
  const Case cases[] = {
      {path("missing/photo.png"), 4},
      {path("missing/photo.wsq"), 1},
      {path("missing/photo.bin"), formats::kType8Group4Format},
      {path("keep.gif"), 3},  // TIFF is written only under .tif or .tiff
      {path("notes.txt"), formats::kType8RawFormat},  // would be its own sidecar
      {path("photo.any"), 15},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // Clearing here lets each case demand exactly one message of its own.
    prompts.messages.clear();
    EXPECT_FALSE(window->SaveFile(c.name, c.index));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::ErrorBox);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("Error: failed to save image to file\n" + c.name + "\n"))
        << prompts.messages[0].text.toStdString();
  }
  EXPECT_EQ(read_bytes(path("keep.gif")), "old contents");
  EXPECT_EQ(read_bytes(path("notes.txt")), "old contents");
  EXPECT_FALSE(QFileInfo::exists(path("keep.gif.tif")));
}

TEST_F(WindowSave, Type8DataAndSidecarAreReplacedOnlyTogether) {
  open_through_dialog(bilevel_picture(24, 8), "bilevel.png");
  struct Case {
    const char *what;
    const char *blocked_folder;  // a folder standing where one of the pair goes
  };
  const Case cases[] = {
      {"the sidecar cannot be written", "pair.txt"},
      {"the data file cannot be written", "pair.bin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left a folder under one of the two names. Both are cleared so that only the
    // folder made below stands in the way.
    QDir(path("pair.bin")).removeRecursively();
    QDir(path("pair.txt")).removeRecursively();
    // A folder under the target's name blocks the write whatever rights the user has, which a
    // read-only file would not do for root.
    ASSERT_TRUE(QDir().mkpath(path(c.blocked_folder)));
    const QString other = QString(c.blocked_folder) == "pair.txt" ? "pair.bin" : "pair.txt";
    ASSERT_TRUE(write_bytes(path(other), "old contents"));
    prompts.messages.clear();
    EXPECT_FALSE(window->SaveFile(path("pair.bin"), formats::kType8Group4Format));
    EXPECT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(read_bytes(path(other)), "old contents");
    // Only plain files are listed, sorted by name, so the blocking folder does not appear and a
    // leftover temporary file would.
    EXPECT_EQ(QDir(path(".")).entryList(QDir::Files), (QStringList{"bilevel.png", other}))
        << "no partial files are left";
    // removeRecursively does not delete a plain file. Left behind, pair.bin would keep the second
    // case from making its folder of that name.
    QFile::remove(path(other));
  }
}

TEST_F(WindowSave, TheStatusLineNamesTheFileTheLibraryWrote) {
  open_through_dialog(test_picture(80, 70), "photo.png");
  const QString shown = status_line();
  ASSERT_TRUE(window->SaveFile(path("photo.rgb"), 6));
  EXPECT_EQ(status_line(), shown) << "the name was written as chosen";
  // ".dat" is not an extension of format 6, so ".rgb" is appended. As the name then differs from
  // the chosen one, the status line reports it.
  ASSERT_TRUE(window->SaveFile(path("photo.dat"), 6));
  EXPECT_TRUE(QFileInfo::exists(path("photo.dat.rgb")));
  EXPECT_FALSE(QFileInfo::exists(path("photo.dat")));
  EXPECT_EQ(status_line(), "Image saved to file " + path("photo.dat.rgb"));
}

}  // namespace
}  // namespace whorlview::testing
