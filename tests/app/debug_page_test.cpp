// The Menu (debug) page: the memory-stream round trip, the load tests and
// their cycle counts, and the memory the load tests leave behind.
#include "app_test_support.h"

#include "core/memory_stream.h"
#include "picture_box.h"

#include <whorlkit.h>

#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

namespace whorlview::testing {
namespace {

// Text that is not a number counts as 1, so "abc" and an empty field both give 2 cycles. Results
// stop at zero: "-50" gives 0, not -49. The largest 64-bit number stays as it is, since adding one
// would overflow.
TEST(MemoryStream, CycleCountIsTheNumberPlusOne) {
  const std::pair<const char *, qint64> cases[] = {
      {"abc", 2}, {"", 2}, {"0", 1}, {"-1", 0}, {"-50", 0}, {"10", 11},
      {"9223372036854775807", std::numeric_limits<qint64>::max()},
  };
  for (const auto &[text, cycles] : cases) EXPECT_EQ(load_test_cycles(text), cycles) << text;
}

TEST(MemoryStream, HalfTurnReadsTheRasterBackwards) {
  // The rows 1 2 3 and 4 5 6 become 6 5 4 and 3 2 1: reversing the whole run of bytes is a turn by
  // 180 degrees, and width and height do not swap.
  const GrayRaster raster{QByteArray("\x01\x02\x03\x04\x05\x06", 6), 3, 2};
  const GrayRaster turned = turned_half_round(raster);
  EXPECT_EQ(turned.pixels, QByteArray("\x06\x05\x04\x03\x02\x01", 6));
  EXPECT_EQ(turned.width, 3);
  EXPECT_EQ(turned.height, 2);
}

TEST(MemoryStream, FailedEncodingLeavesTheFileAsItWas) {
  QTemporaryDir folder;
  const QString target = folder.filePath("kept.wsq");
  ASSERT_TRUE(write_bytes(target, "old contents"));
  const GrayRaster too_small{QByteArray(10 * 10, '\x80'), 10, 10};
  // Failure is reported by an error text that is not empty, both for a raster of 10 by 10 pixels
  // and for one with no pixels at all.
  for (const GrayRaster &raster : {too_small, GrayRaster{}}) {
    EXPECT_FALSE(encode_raster_to_wsq_file(raster, target).isEmpty());
    EXPECT_EQ(read_bytes(target), "old contents");
  }
  // A temporary file left beside the target would show up here as a second name.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"kept.wsq"});
}

TEST(MemoryStream, ResidentMemoryIsKnownOnLinux) {
  const std::optional<qint64> kib = resident_memory_kib();
  ASSERT_TRUE(kib.has_value());
  EXPECT_GT(*kib, 1000);
}

// Mean absolute difference of two gray pictures of one size.
double mean_difference(const QImage &a, const QImage &b) {
  // The second picture is read at the coordinates of the first, so the sizes must match.
  double total = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) total += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
  // Widening to double before the multiplication keeps large sizes from overflowing int. An empty
  // picture gives 0/0, a NaN, which fails every comparison made with it.
  return total / (double(a.width()) * a.height());
}

// The WSQ file decoded straight by the library.
QImage decoded_wsq(const QString &path) {
  const QByteArray bytes = read_bytes(path);
  const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
  wk_wsq_header header{};
  // The header is read first because its width and height size the image the decoder writes into.
  // A null image reports failure of either step.
  if (wk_wsq_read_header(data, size_t(bytes.size()), &header) != WK_OK) return {};
  // QImage pads its rows to four bytes, so a picture 90 pixels wide has 92 bytes per line. The
  // decoder is therefore given the line length as well as the total size.
  QImage image(header.width, header.height, QImage::Format_Grayscale8);
  if (wk_wsq_decode(data, size_t(bytes.size()), nullptr, image.bits(), size_t(image.sizeInBytes()),
                    size_t(image.bytesPerLine()), &header) != WK_OK)
    return {};
  return image;
}

class DebugPageTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
  }

  // The click runs directly connected slots before it returns, so dialog answers must be queued
  // beforehand and messages can be checked right after. A disabled button ignores the click.
  void click(const char *button) { find<QPushButton>(button)->click(); }
  const QImage &shown_picture() { return find<PictureBox>("OutputImage")->picture(); }
};

TEST_F(DebugPageTest, StreamRoundTripSavesThePictureTurnedHalfRound) {
  ASSERT_TRUE(write_wsq_fingerprint(path("print.wsq"), 160, 200));
  // Decoding without the page gives a reference that does not depend on the code under test.
  const QImage original = decoded_wsq(path("print.wsq"));
  ASSERT_FALSE(original.isNull());
  EXPECT_FALSE(find<QPushButton>("StreamToWSQButton")->isEnabled());

  prompts.file_choices.push_back({path("print.wsq"), 0});
  click("WSQtoStreamButton");
  EXPECT_EQ(prompts.dialog_filters, QStringList{"FBI Wavelet Scalar Quantization (*.wsq)"});
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::TitledBox);
  EXPECT_EQ(prompts.messages[0].title, "Whorlkit");
  EXPECT_TRUE(prompts.messages[0].text.startsWith(
      "WSQ file was loaded into memory stream and decompressed into another memory stream.\n"));
  EXPECT_TRUE(same_pixels(shown_picture(), original));
  EXPECT_TRUE(window->workBitmap().isNull()) << "the stream does not become the loaded picture";
  EXPECT_TRUE(find<QPushButton>("StreamToWSQButton")->isEnabled());
  EXPECT_TRUE(find<QPushButton>("SaveButton")->isEnabled());

  prompts.file_choices.push_back({path("turned.wsq"), 0});
  click("StreamToWSQButton");
  EXPECT_EQ(prompts.dialog_filters, QStringList{"WSQ Files (*.wsq)"});
  EXPECT_EQ(prompts.dialog_default_suffix, "wsq");
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[1].kind, MessageRequest::Kind::TitledBox);
  EXPECT_TRUE(prompts.messages[1].text.startsWith(
      "Memory stream was compressed into another memory stream and saved to WSQ file.\n"));

  // Opening the saved file the normal way checks what reached the disk, not what the page still
  // holds in memory.
  ASSERT_TRUE(window->OpenFileAndWait(path("turned.wsq")));
  EXPECT_TRUE(status_line().contains(", ppi = 500, comments = Tessarine, implementation number = "))
      << status_line().toStdString();
  const QImage reopened = window->workBitmap();
  // Mirroring along both axes equals a half turn, so the expected picture is made without
  // turned_half_round.
  const QImage turned = original.mirrored(true, true);
  // WSQ is lossy, so equal pixels cannot be asked for. The mean error must stay below 8 gray
  // levels, and the unturned original must fit more than three times worse: an error of 2 against
  // the turned picture needs more than 6 against the original.
  const double error_turned = mean_difference(reopened, turned);
  EXPECT_LT(error_turned, 8.0);
  EXPECT_GT(mean_difference(reopened, original), 3 * error_turned);
}

TEST_F(DebugPageTest, FilesThatDoNotDecodeLeaveNoStreamToSave) {
  ASSERT_TRUE(write_picture(test_picture(90, 80), path("shown.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("shown.png")));
  // This is a copy, so it keeps the pixels for comparison whatever the page shows later.
  const QImage shown = shown_picture();
  ASSERT_TRUE(write_bytes(path("broken.wsq"), QByteArray("\xff\xa0\xff\xa8 not a stream", 18)));
  for (const char *name : {"broken.wsq", "missing.wsq"}) {
    SCOPED_TRACE(name);
    prompts.messages.clear();
    prompts.file_choices.push_back({path(name), 0});
    click("WSQtoStreamButton");
    // A failed load gives two messages: the error box first, then the titled box that also closes
    // a successful load.
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::ErrorBox);
    EXPECT_EQ(prompts.messages[0].text, "Unable to load file");
    EXPECT_EQ(prompts.messages[0].title, "Whorlkit error");
    EXPECT_EQ(prompts.messages[1].kind, MessageRequest::Kind::TitledBox);
    // The save button is enabled even though nothing was decoded; the click below then has to
    // report the lack of a stream itself.
    EXPECT_TRUE(find<QPushButton>("StreamToWSQButton")->isEnabled());
    EXPECT_TRUE(same_pixels(shown_picture(), shown)) << "the shown picture stays";

    prompts.messages.clear();
    prompts.file_choices.push_back({path("never.wsq"), 0});
    click("StreamToWSQButton");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("There is no memory stream to compress"));
    EXPECT_EQ(prompts.file_choices.size(), 1u) << "no save dialog";
    // The unused answer must go, or it would still be queued when the next pass adds its own.
    prompts.file_choices.clear();
    EXPECT_FALSE(QFileInfo::exists(path("never.wsq")));
  }
}

TEST_F(DebugPageTest, LoadTestsRunTheirCycleCounts) {
  ASSERT_TRUE(write_picture(test_picture(90, 80), path("shown.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("shown.png")));
  struct Case {
    const char *count;
    bool chosen;  // false: the dialog is cancelled
    size_t cycles;
  };
  // The expected cycles are the typed number plus one, except for "10", where cancelling the
  // dialog leaves 0 instead of 11.
  const Case cases[] = {{"abc", true, 2}, {"0", true, 1}, {"-1", true, 0}, {"10", false, 0}};
  struct LoadTest {
    const char *button;
    QString failing_file;  // each cycle fails with its own message
    const char *finished;
  };
  // The first path names a file that was not created, the second lies in a folder that was not
  // created. Each cycle therefore fails with an error box, which makes the cycles countable.
  const LoadTest tests[] = {
      {"TestMemoryLeakOpenButton", path("missing.png"), "Memory leak test (opening) finished."},
      {"TestMemoryLeakSaveButton", path("missing/saved.wsq"), "Memory leak test (saving) finished."},
  };
  for (const LoadTest &test : tests) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(test.button) + " " + c.count);
      find<QLineEdit>("TestMemoryLeakEdit")->setText(c.count);
      prompts.messages.clear();
      if (c.chosen) prompts.file_choices.push_back({test.failing_file, 0});
      click(test.button);
      // One error box per cycle plus the finished message: "abc" gives 3 messages, "0" gives 2,
      // "-1" and the cancelled dialog 1 each.
      ASSERT_EQ(prompts.messages.size(), c.cycles + 1);
      for (size_t i = 0; i < c.cycles; ++i)
        EXPECT_EQ(prompts.messages[i].kind, MessageRequest::Kind::ErrorBox);
      EXPECT_EQ(prompts.messages.back().kind, MessageRequest::Kind::Plain);
      EXPECT_TRUE(prompts.messages.back().text.startsWith(test.finished))
          << prompts.messages.back().text.toStdString();
      EXPECT_TRUE(find<QPushButton>("TestMemoryLeakOpenButton")->isEnabled());
      EXPECT_TRUE(find<QPushButton>("TestMemoryLeakSaveButton")->isEnabled());
    }
  }
  // These values belong to the last dialog, so the save test must stay the last entry in the
  // table.
  EXPECT_EQ(prompts.dialog_filters.size(), 12) << "the save test offers the twelve library formats";
  EXPECT_EQ(prompts.dialog_default_suffix, "wsq");
}

TEST_F(DebugPageTest, FiftyOpenAndSaveCyclesKeepResidentMemoryFlat) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory in quarantine";
#endif
  ASSERT_TRUE(write_wsq_fingerprint(path("print.wsq"), 512, 512));
  ASSERT_TRUE(window->OpenFileAndWait(path("print.wsq")));
  // Both tests run count + 1 cycles on files that work, so "4" means 5 openings and 5 savings, and
  // "49" means 50 of each. The opening goes first, so the saving has a freshly loaded picture.
  auto run_both = [&](const char *count) {
    find<QLineEdit>("TestMemoryLeakEdit")->setText(count);
    prompts.file_choices.push_back({path("print.wsq"), 1});
    click("TestMemoryLeakOpenButton");
    prompts.file_choices.push_back({path("saved.wsq"), 0});
    click("TestMemoryLeakSaveButton");
  };
  run_both("4");  // caches and the library's result buffers settle first
  const std::optional<qint64> before = resident_memory_kib();
  ASSERT_TRUE(before.has_value());
  // The warm-up left its own finished messages, which would spoil the count below.
  prompts.messages.clear();
  run_both("49");
  // The allowed growth of 4096 KiB is less than a third of the 12800 KiB that 50 leaked copies of
  // a 512 by 512 gray picture would take.
  const std::optional<qint64> after = resident_memory_kib();
  ASSERT_EQ(prompts.messages.size(), 2u) << "only the two finished messages";
  EXPECT_TRUE(prompts.messages[1].text.contains("\nResident memory before: "));
  // One leaked copy of the picture per cycle would be 50 x 256 KiB at least.
  EXPECT_LT(*after - *before, 4096) << *before << " KiB before, " << *after << " KiB after";
  // Flat memory alone would also fit cycles that did nothing useful, so the loaded picture must
  // still match its file and the saved file must decode.
  EXPECT_TRUE(same_pixels(window->workBitmap(), decoded_wsq(path("print.wsq"))));
  EXPECT_FALSE(decoded_wsq(path("saved.wsq")).isNull());
}

}  // namespace
}  // namespace whorlview::testing
