// Opening files in the window: readers chosen by extension in any letter
// case, status lines, caption, sidecars and failures; loading on the worker.
#include "app_test_support.h"

#include "core/image_formats.h"
#include "core/image_io.h"
#include "picture_box.h"

#include <whorlkit.h>

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

namespace whorlview::testing {
namespace {

// Drives the main window through opening files and checks what each open leaves behind: status
// line, caption, picture box, work bitmap and recorded state. A test writes its input into the
// fixture's folder, opens it with OpenFileAndWait, or with OpenFile followed by finish_open when
// the time in between matters, and then reads the window. Message boxes and file dialogs go
// through the shared prompts object, which holds the scripted answers and records what was asked.
// SetUp starts the window without arguments, so the start argument has a fixture of its own.
class WindowOpen : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
  }

  // The picture on show, as opposed to workBitmap(), the loaded one. The two can differ, as they
  // do in quiet mode, so tests name the one they mean.
  const QImage &shown_picture() { return find<PictureBox>("OutputImage")->picture(); }
};

// All cases run in one window, so each open also has to replace the picture, caption and status
// line of the case before it.
TEST_F(WindowOpen, ToolkitFormatsInAnyLetterCase) {
  struct Case {
    const char *name;
    const char *writer;
    QImage picture;
    // The text expected in the status line, singular for one bit: the Mono picture gives "1 bit",
    // the Grayscale8 one "8 bits".
    const char *depth;
    // False for JPEG, whose decoded pixels differ slightly from those written; for it the size,
    // depth and caption are checked but not the pixels.
    bool lossless;
  };
  // An odd width on purpose-sized rows: 37 pixels of 24 bits take 111 bytes, not a multiple of
  // four, so a mistake with row padding would show in the pixels.
  const QImage colour = test_picture(37, 23);
  const Case cases[] = {
      {"colour.png", "png", colour, "24 bits", true},
      {"gray.png", "png", gray_picture(40, 30).convertToFormat(QImage::Format_Grayscale8), "8 bits", true},
      {"mono.PNG", "png", bilevel_picture(40, 30).convertToFormat(QImage::Format_Mono), "1 bit", true},
      {"colour.bmp", "bmp", colour, "24 bits", true},
      {"colour.tif", "tiff", colour, "24 bits", true},
      {"COLOUR.TIFF", "tiff", colour, "24 bits", true},
      {"colour.pnm", "ppm", colour, "24 bits", true},
      {"colour.ico", "ico", colour.convertToFormat(QImage::Format_ARGB32), "32 bits", true},
      {"colour.jpg", "jpeg", colour, "24 bits", false},
      {"IMG_0001.JPG", "jpeg", colour, "24 bits", false},
      {"colour.jpeg", "jpeg", colour, "24 bits", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_picture(c.picture, path(c.name), c.writer));
    ASSERT_TRUE(window->OpenFileAndWait(path(c.name)));
    EXPECT_EQ(without_loading_time(status_line()),
              QString("Image info: width = %1, height = %2, depth = %3, loading time = T ms")
                  .arg(c.picture.width())
                  .arg(c.picture.height())
                  .arg(c.depth));
    EXPECT_EQ(window->windowTitle(), QString(c.name) + " - Tessarine Whorlview");
    EXPECT_EQ(shown_picture().size(), c.picture.size());
    if (c.lossless) {
      EXPECT_TRUE(same_pixels(window->workBitmap(), c.picture));
    }
  }
  EXPECT_TRUE(find<QPushButton>("SaveButton")->isEnabled());
  // The Type-8 fields follow the last picture opened, colour.jpeg at 37 x 23. Adding a case of
  // another size at the end of the table changes these two numbers.
  EXPECT_EQ(find<QLineEdit>("NISTType8WidthEdit")->text(), "37");
  EXPECT_EQ(find<QLineEdit>("NISTType8HeightEdit")->text(), "23");
}

// Opening a WSQ file also writes its details into the window's WSQ save settings, which is why
// this test looks at both the status line and the state.
TEST_F(WindowOpen, WsqInAnyLetterCaseShowsItsDetails) {
  for (const char *name : {"print.wsq", "SCAN.WSQ"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write_wsq_fingerprint(path(name), 545, 622));
    // A reference into the window's state, so the reads after the open see what the load stored
    // there.
    engine::WsqSettings &settings = window->state().wsq_save;
    settings.ppi = 300;  // the file's resolution must replace it
    ASSERT_TRUE(window->OpenFileAndWait(path(name)));
    // Taken after the open, because loading may replace the comment and a pointer fetched earlier
    // could then be stale.
    const char *comment = settings.comment.c_str();
    EXPECT_EQ(without_loading_time(status_line()),
              QString("Image info: width = 545, height = 622, depth = 8 bits, ppi = 500, comments = "
                      "%1, implementation number = %2, loading time = T ms")
                  .arg(comment ? QString::fromUtf8(comment) : QString())
                  .arg(wk_wsq_implementation_number()));
    EXPECT_EQ(window->windowTitle(), QString(name) + " - Tessarine Whorlview");
    EXPECT_EQ(settings.ppi, 500);
    EXPECT_EQ(shown_picture().size(), QSize(545, 622));
    // Equal red, green and blue show a gray picture whatever the pixel's value; the lossy coding
    // rules out comparing with exact numbers. The point lies inside 545 x 622.
    const QRgb pixel = window->workBitmap().pixel(300, 300);
    EXPECT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)) << "gray";
  }
}

// Checks that samples end up in the right channel and column. The nine data bytes are 10 40 70, 20
// 50 80, 30 60 90, one triple for each pixel.
TEST_F(WindowOpen, PlanesBecomePixels) {
  // Red planes 10 20 30, green 40 50 60, blue 70 80 90.
  const QByteArray ppm = QByteArray("P6\n3 1\n255\n") +
                         QByteArray("\x0A\x28\x46\x14\x32\x50\x1E\x3C\x5A", 9);
  for (const char *name : {"planes.ppm", "PLANES.PPM"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write_bytes(path(name), ppm));
    ASSERT_TRUE(window->OpenFileAndWait(path(name)));
    // The middle pixel takes the second value of each plane: red 20, green 50, blue 80. Swapped
    // channels or samples read plane by plane would give another colour.
    EXPECT_EQ(window->workBitmap().pixel(1, 0), qRgb(20, 50, 80));
    EXPECT_EQ(shown_picture().pixel(1, 0), qRgb(20, 50, 80));
    EXPECT_EQ(without_loading_time(status_line()),
              "Image info: width = 3, height = 1, depth = 24 bits, loading time = T ms");
  }
}

// Writes with the library and opens with the window, so both sides must agree on the format that
// an extension in capitals stands for.
TEST_F(WindowOpen, LibraryFormatsWrittenByTheLibrary) {
  QImage picture = gray_picture(72, 40).convertToFormat(QImage::Format_RGB888);
  // Borrows the pixels of picture, which must outlive it and stay unchanged in layout. The row
  // length comes from bytesPerLine() because QImage pads rows to four bytes; here 72 x 3 = 216
  // needs no padding.
  const wk_image image{72, 40, 3, size_t(picture.bytesPerLine()), picture.bits(), -1, nullptr};
  for (int code : {6, 7, 8, 9, 10, 11, 12}) {
    const QString name = path("library" + formats::suggested_extension(code).toUpper());
    SCOPED_TRACE(name.toStdString());
    // The library takes a byte string, so the name is encoded the way Qt encodes file names. The
    // array must stay alive while constData() is in use.
    const QByteArray file = QFile::encodeName(name);
    ASSERT_EQ(wk_write_file(file.constData(), &image, wk_format_by_extension(file.constData()), nullptr), WK_OK);
    ASSERT_TRUE(window->OpenFileAndWait(name));
    EXPECT_EQ(without_loading_time(status_line()),
              "Image info: width = 72, height = 40, depth = 24 bits, loading time = T ms");
  }
}

// Checks the decoded pixels against stored results, so an error shared by a writer and a reader of
// the same library cannot hide.
TEST_F(WindowOpen, FormatsOnlyTheLibraryReads) {
  // Fixtures of the format readers, each with the pixels independent tools
  // decode it to.
  const QDir fixtures(WHORLVIEW_SOURCE_DIR "/tests/image_readers/fixtures");
  for (const char *name : {"gif_netpbm_16.gif", "pcx_netpbm_rgb.pcx", "psd_imagemagick_rgb_rle.psd",
                           "iff_netpbm_4planes.iff", "cel_animator.cel", "fli_first_frame.fli"}) {
    SCOPED_TRACE(name);
    QString file = fixtures.filePath(name);
    if (QString(name).endsWith(".fli")) {  // read under the converter's extension
      file = path("animation.CEL");
      ASSERT_TRUE(QFile::copy(fixtures.filePath(name), file));
    }
    // The expected picture is read by Qt directly, with the format named, and does not pass
    // through the window. The null check keeps a missing fixture from being compared as an empty
    // picture.
    const QImage expected(fixtures.filePath(QString(name) + ".expected.ppm"), "ppm");
    ASSERT_FALSE(expected.isNull());
    ASSERT_TRUE(window->OpenFileAndWait(file));
    EXPECT_EQ(without_loading_time(status_line()),
              QString("Image info: width = %1, height = %2, depth = 24 bits, loading time = T ms")
                  .arg(expected.width())
                  .arg(expected.height()));
    EXPECT_TRUE(same_pixels(window->workBitmap(), expected));
  }
}

// Follows the whole path from the menu: the scripted choice, the recorded file and folder, the
// chosen filter and the switch to the image tab.
TEST_F(WindowOpen, TheOpenDialogRecordsFileAndFolder) {
  ASSERT_TRUE(write_picture(test_picture(20, 10), path("a.png"), "png"));
  // Leaves no tab selected, so the check for TabSheetImage further down can pass only if the open
  // selected it.
  find<QTabWidget>("WhorlviewPageControl")->setCurrentIndex(-1);
  // The 5 is the filter's position counted from zero, as the later comparison with
  // dialog_filters.at(5) shows. One choice is queued, so the second dialog finds none and counts
  // as cancelled.
  prompts.file_choices.push_back({path("a.png"), 5});
  find<QAction>("MenuOpenImage")->trigger();
  finish_open();
  EXPECT_EQ(prompts.dialog_filters.size(), 22);
  EXPECT_EQ(window->state().CurrentFileName, path("a.png"));
  EXPECT_EQ(window->state().CurrentDirectory, files.path() + "/");
  EXPECT_EQ(window->state().PreviousDirectory, files.path() + "/");
  EXPECT_EQ(find<QTabWidget>("WhorlviewPageControl")->currentWidget(), find<QWidget>("TabSheetImage"));
  EXPECT_EQ(window->openDialog()->selectedNameFilter(), prompts.dialog_filters.at(5));
  EXPECT_EQ(shown_picture().size(), QSize(20, 10));

  // Cancelling changes nothing.
  find<QPushButton>("OpenButton")->click();
  EXPECT_EQ(window->state().CurrentFileName, path("a.png"));
}

// The same file is opened twice, first without its sidecar and then with it, because the raw bits
// carry no size of their own. At 16 pixels a row takes two bytes, so the four bytes make two rows.
TEST_F(WindowOpen, Type8FileWithAndWithoutSidecar) {
  // Rows of 16 pixels: FF 00 is white then black, 00 FF black then white.
  ASSERT_TRUE(write_bytes(path("sig.bin"), QByteArray("\xFF\x00\x00\xFF", 4)));
  ASSERT_TRUE(write_picture(test_picture(20, 10), path("before.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("before.png")));

  // The missing sidecar fails the open, yet with an information dialog that points to the
  // converter rather than an error box.
  EXPECT_FALSE(window->OpenFileAndWait(path("sig.bin")));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::Dialog);
  EXPECT_EQ(prompts.messages[0].type, MsgDlgType::Information);
  EXPECT_EQ(prompts.messages[0].text,
            "Warning: image compression type and width and height file\n" + path("sig.txt") +
                "\nnot found.\nPlease use \"NIST Type-8 signature image converter\" to manually set "
                "image width and height.");
  EXPECT_EQ(shown_picture().size(), QSize(20, 10)) << "the picture stays";
  EXPECT_EQ(window->windowTitle(), "before.png - Tessarine Whorlview");
  EXPECT_EQ(status_line(), "Unable to open file " + path("sig.bin") + ": the sidecar " + path("sig.txt") + " is missing");

  // The three lines are compression, width and height: 0 reads as uncompressed, followed by 16 and
  // 2.
  ASSERT_TRUE(write_bytes(path("sig.txt"), "0\n16\n2\n"));
  ASSERT_TRUE(window->OpenFileAndWait(path("sig.bin")));
  EXPECT_EQ(without_loading_time(status_line()),
            "Image info: width = 16, height = 2, compression = Uncompressed scanned binary image "
            "data, depth = 1 bit, loading time = T ms");
  const QImage &picture = window->workBitmap();
  EXPECT_EQ(picture.pixel(0, 0), qRgb(255, 255, 255));
  // Pixel 8 is the first bit of the row's second byte, 00, so it is black: a set bit is white
  // here. Pixels 0 and 15 of the next row check both of its bytes in the same way.
  EXPECT_EQ(picture.pixel(8, 0), qRgb(0, 0, 0));
  EXPECT_EQ(picture.pixel(0, 1), qRgb(0, 0, 0));
  EXPECT_EQ(picture.pixel(15, 1), qRgb(255, 255, 255));
  EXPECT_EQ(window->state().Type8.width, 16);
  EXPECT_EQ(window->state().SidecarFileName, path("sig.txt"));
}

// The sidecar exists but its width is a word. That is an error box, unlike the information dialog
// for a missing sidecar, and no size is guessed from the data.
TEST_F(WindowOpen, UnusableSidecarIsReportedAndNothingLoads) {
  ASSERT_TRUE(write_bytes(path("sig.bin"), QByteArray(8, '\xFF')));
  ASSERT_TRUE(write_bytes(path("sig.txt"), "0\nwide\n2\n"));
  EXPECT_FALSE(window->OpenFileAndWait(path("sig.bin")));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::ErrorBox);
  EXPECT_EQ(prompts.messages[0].title, "Whorlkit error");
  EXPECT_TRUE(prompts.messages[0].text.startsWith(
      "Error: image compression type and width and height file\n" + path("sig.txt") +
      "\ncannot be used: "));
  // Nothing was opened before in this test, so a picture on show could only come from the rejected
  // file.
  EXPECT_FALSE(window->PictureShown());
}

// The message keeps the text the user knows and adds the library's reason on
// a line of its own; the status line says why instead of "Opening file".
TEST_F(WindowOpen, FailuresKeepThePictureAndSayWhy) {
  ASSERT_TRUE(write_picture(test_picture(20, 10), path("before.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("before.png")));
  ASSERT_TRUE(write_bytes(path("broken.png"), "\x89PNG\r\n\x1a\n not really"));
  // The explicit length keeps the final zero byte, which a plain C string would lose.
  ASSERT_TRUE(write_bytes(path("broken.wsq"), QByteArray("\xFF\xA0\xFF\xA8\x00", 5)));
  ASSERT_TRUE(write_bytes(path("empty.wsq"), {}));
  ASSERT_TRUE(write_bytes(path("unknown.xyz"), "some bytes"));
  ASSERT_TRUE(write_bytes(path("broken.gif"), "GIF89a cut"));
  ASSERT_TRUE(write_bytes(path("broken.pgm"), "P5 cut"));
  const QString failed_to_open = "Error: failed to open image.\nMaybe image file extension in incorect.";
  struct Case {
    const char *name;
    MessageRequest::Kind kind;
    QString text;
    QString reason;  // empty: Qt's reader words it
  };
  const Case cases[] = {
      {"broken.png", MessageRequest::Kind::ErrorBox, "Error: failed to open image\n" + path("broken.png"), {}},
      {"missing.PNG", MessageRequest::Kind::ErrorBox, "Error: failed to open image\n" + path("missing.PNG"), {}},
      {"broken.wsq", MessageRequest::Kind::Plain, failed_to_open, wk_status_message(WK_ERR_TRUNCATED)},
      {"empty.wsq", MessageRequest::Kind::Plain, failed_to_open, wk_status_message(WK_ERR_TRUNCATED)},
      {"missing.wsq", MessageRequest::Kind::Plain, failed_to_open, wk_status_message(WK_ERR_IO)},
      {"unknown.xyz", MessageRequest::Kind::ErrorBox, "Unable to load file",
       "no reader takes files with the extension .xyz"},
      // Record formats give no picture for a file they cannot read; the
      // anymap reader reports it.
      {"broken.gif", MessageRequest::Kind::ErrorBox, "Unable to load file", wk_status_message(WK_ERR_CORRUPT)},
      {"missing.gif", MessageRequest::Kind::Plain, failed_to_open, wk_status_message(WK_ERR_IO)},
      {"broken.pgm", MessageRequest::Kind::Plain, failed_to_open, wk_status_message(WK_ERR_CORRUPT)},
  };
  // Each failure starts from before.png still being open, since none of the earlier ones may have
  // replaced it.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared in each round so that the count of one and index 0 belong to this case.
    prompts.messages.clear();
    EXPECT_FALSE(window->OpenFileAndWait(path(c.name)));
    ASSERT_EQ(prompts.messages.size(), 1u);
    const QString &text = prompts.messages[0].text;
    EXPECT_EQ(prompts.messages[0].kind, c.kind);
    // The trailing line break demands a reason line even where Qt words it and the exact text is
    // not compared.
    EXPECT_TRUE(text.startsWith(c.text + "\n")) << qPrintable(text);
    const QString status_prefix = "Unable to open file " + path(c.name) + ": ";
    EXPECT_TRUE(status_line().startsWith(status_prefix)) << qPrintable(status_line());
    if (!c.reason.isEmpty()) {
      EXPECT_EQ(text, c.text + "\n" + c.reason);
      EXPECT_EQ(status_line(), status_prefix + c.reason);
    }
    EXPECT_EQ(window->windowTitle(), "before.png - Tessarine Whorlview");
    // test_picture must give the same pixels for the same size each time, as the expected picture
    // is made afresh here.
    EXPECT_TRUE(same_pixels(window->workBitmap(), test_picture(20, 10)));
  }
}

// In quiet mode the work bitmap changes while the picture box and caption keep showing shown.png.
TEST_F(WindowOpen, QuietModeLoadsWithoutTouchingTheView) {
  ASSERT_TRUE(write_picture(test_picture(20, 10), path("shown.png"), "png"));
  ASSERT_TRUE(write_picture(test_picture(30, 40), path("quiet.bmp"), "bmp"));
  ASSERT_TRUE(write_wsq_fingerprint(path("quiet.wsq"), 100, 90));
  ASSERT_TRUE(window->OpenFileAndWait(path("shown.png")));
  window->state().QuietMode = true;
  ASSERT_TRUE(window->OpenFileAndWait(path("quiet.bmp")));
  // Compared without without_loading_time, because the quiet status line has no loading time at
  // all.
  EXPECT_EQ(status_line(), "Image info: width = 30, height = 40, depth = 24 bits");
  ASSERT_TRUE(window->OpenFileAndWait(path("quiet.wsq")));
  // Still the text of the bitmap: a quiet WSQ load leaves the status line as it was, and the 100 x
  // 90 work bitmap is the proof that it loaded.
  EXPECT_EQ(status_line(), "Image info: width = 30, height = 40, depth = 24 bits");
  EXPECT_EQ(window->workBitmap().size(), QSize(100, 90));
  EXPECT_EQ(shown_picture().size(), QSize(20, 10));
  EXPECT_EQ(window->windowTitle(), "shown.png - Tessarine Whorlview");
}

TEST_F(WindowOpen, ThePictureLoadsOffTheGuiThreadWithABusyIndicator) {
  ASSERT_TRUE(write_picture(test_picture(20, 10), path("before.png"), "png"));
  ASSERT_TRUE(write_wsq_fingerprint(path("print.wsq"), 300, 200));
  ASSERT_TRUE(window->OpenFileAndWait(path("before.png")));
  auto *busy = find<QProgressBar>("LoadingProgressBar");
  EXPECT_FALSE(busy->isVisible());

  // Returns before the picture is delivered. The checks up to finish_open must not run the event
  // loop, or the result could arrive and end the busy state they look at.
  window->OpenFile(path("print.wsq"));
  // Until the event loop delivers the result, only the busy state shows.
  EXPECT_TRUE(window->OpenInProgress());
  EXPECT_TRUE(busy->isVisible());
  // An assertion rather than an expectation, since the next line dereferences the cursor.
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
  EXPECT_EQ(status_line(), "Opening file " + path("print.wsq"));
  EXPECT_EQ(window->windowTitle(), "before.png - Tessarine Whorlview");
  EXPECT_EQ(shown_picture().size(), QSize(20, 10));

  finish_open();
  EXPECT_EQ(window->windowTitle(), "print.wsq - Tessarine Whorlview");
  EXPECT_TRUE(without_loading_time(status_line()).startsWith("Image info: width = 300, height = 200"));
  EXPECT_EQ(shown_picture().size(), QSize(300, 200));
  EXPECT_FALSE(busy->isVisible());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Three opens are started without waiting in between; the first two must vanish without a signal,
// a caption or a change to the settings.
TEST_F(WindowOpen, ANewerOpenSupersedesOneStillLoading) {
  ASSERT_TRUE(write_wsq_fingerprint(path("first.wsq"), 600, 500));
  ASSERT_TRUE(write_picture(test_picture(30, 40), path("second.png"), "png"));
  ASSERT_TRUE(write_picture(test_picture(50, 60), path("third.png"), "png"));
  std::vector<bool> finished;
  QStringList captions;
  QObject::connect(window.get(), &TWhorlviewMainForm::openFinished, [&](bool loaded) { finished.push_back(loaded); });
  QObject::connect(window.get(), &QWidget::windowTitleChanged, [&](const QString &title) { captions << title; });
  // A WSQ load that is delivered replaces this value with the file's own resolution, so 300
  // surviving to the end shows that first.wsq was dropped.
  window->state().wsq_save.ppi = 300;
  window->OpenFile(path("first.wsq"));
  window->OpenFile(path("second.png"));
  EXPECT_TRUE(window->OpenFileAndWait(path("third.png")));
  EXPECT_EQ(finished, std::vector<bool>{true}) << "one open finished";
  EXPECT_EQ(captions, QStringList{"third.png - Tessarine Whorlview"}) << "nothing else was shown";
  EXPECT_TRUE(same_pixels(window->workBitmap(), test_picture(50, 60)));
  EXPECT_TRUE(without_loading_time(status_line()).startsWith("Image info: width = 50, height = 60"));
  EXPECT_EQ(window->state().wsq_save.ppi, 300) << "the dropped WSQ file left the save settings alone";
}

// Covers two ways to leave during a load: closing, where the window object lives on and can open
// again, and destroying it.
TEST_F(WindowOpen, ClosingTheWindowDuringALoadDropsIt) {
  ASSERT_TRUE(write_wsq_fingerprint(path("print.wsq"), 1200, 1000));
  ASSERT_TRUE(write_picture(test_picture(30, 40), path("small.png"), "png"));
  QStringList captions;
  QObject::connect(window.get(), &QWidget::windowTitleChanged, [&](const QString &title) { captions << title; });
  window->OpenFile(path("print.wsq"));
  window->close();
  // Checked straight after close(), without running the event loop: closing itself has to end the
  // busy state.
  EXPECT_FALSE(window->OpenInProgress());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The next open runs after the dropped one on the same worker.
  ASSERT_TRUE(window->OpenFileAndWait(path("small.png")));
  // One caption in the list means the dropped print.wsq did not turn up late, even though the
  // event loop ran for the second open.
  EXPECT_EQ(captions, QStringList{"small.png - Tessarine Whorlview"});

  // Destroyed while its worker decodes: the window waits for it.
  start_window();
  window->OpenFile(path("print.wsq"));
  // The override cursor belongs to the application and not to the window, so it would stay busy
  // after the window is gone unless destruction restores it.
  window.reset();
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Leaves starting the window to the test, which needs to pass arguments.
class WindowStartArgument : public WindowTest {};

TEST_F(WindowStartArgument, TheFirstArgumentOpensAtStart) {
  ASSERT_TRUE(write_picture(test_picture(64, 48), path("start.png"), "png"));
  // The second file is never written, so an attempt to open it would fail and leave a message; the
  // empty message list below rules that out.
  start_window({path("start.png"), path("ignored.png")});
  EXPECT_EQ(window->windowTitle(), "start.png - Tessarine Whorlview");
  EXPECT_EQ(window->findChild<PictureBox *>("OutputImage")->size(), QSize(64, 48));
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(WindowOpen, APictureAboveTheLimitOpensOnlyWhenTheUserAgrees) {
  ASSERT_TRUE(write_wsq_fingerprint(path("big.wsq"), 300, 200));
  // One less than the picture's 60,000 pixels, so the file is just over the limit.
  window->state().MaxPixels = 300 * 200 - 1;
  // Answers the first prompt. The second open counts on the prompt agreeing once this answer is
  // used up.
  prompts.answers = {mrCancel};
  EXPECT_FALSE(window->OpenFileAndWait(path("big.wsq")));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.contains("needs 1 MB of memory")) << prompts.messages[0].text.toStdString();
  EXPECT_EQ(status_line(), "Opening file " + path("big.wsq") + " cancelled");

  ASSERT_TRUE(window->OpenFileAndWait(path("big.wsq")));
  EXPECT_EQ(window->workBitmap().size(), QSize(300, 200));
  // The second open asked again: the earlier refusal is not remembered for the file.
  EXPECT_EQ(prompts.messages.size(), 2u);
}

}  // namespace
}  // namespace whorlview::testing
