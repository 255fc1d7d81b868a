// The WSQ image plugin as any Qt program meets it: only QImageReader and
// QImageWriter, with Qt looking for plugins in the build's plugin folder (or
// in WHORLVIEW_QT_PLUGIN_DIR, which the install test points at an installed
// copy). The library's own entries give the expected pixels and streams.
// Built once against Qt 6 and once against Qt 5, each with its own plugin.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "synthetic_fingerprint.h"
#include <whorlkit.h>

namespace {

// Compares what Qt's reader and writer do with WSQ pictures against the same work done by direct
// calls to the library. The library helpers supply the expected bytes and pictures; the tests pass
// streams through temporary files or memory buffers and compare the results. The suite setup has
// to set Qt's plugin folder before the first reader or writer looks for a plugin. Pixels are
// compared as packed gray rows, so that the padding QImage puts at the end of a scanline plays no
// part. The allocation limit is state of the whole process, so a scoped object sets it and undoes
// it.
constexpr int kWidth = 600;
constexpr int kHeight = 400;

// Encodes tightly packed gray rows (the stride passed is the width). A failed encode gives an
// empty array, which callers check so that a comparison cannot rest on it.
QByteArray library_stream(const std::vector<unsigned char> &gray, int width, int height, int ppi,
                          const char *comment, double bitrate) {
  const wk_wsq_options options{bitrate, ppi, comment};
  std::uint8_t *stream = nullptr;
  size_t length = 0;
  if (wk_wsq_encode(gray.data(), width, height, static_cast<size_t>(width), &options, &stream, &length) != WK_OK)
    return {};
  // The length is cast to whatever QByteArray counts in, which is int in Qt 5 and a wider type in
  // 64-bit Qt 6. The constructor copies the bytes, so the library's buffer can be freed right
  // after.
  const QByteArray bytes(reinterpret_cast<const char *>(stream), static_cast<decltype(QByteArray().size())>(length));
  wk_free(stream);
  return bytes;
}

// Reads the header first because the pixel buffer must be sized before the decode. The stride is
// the width, so the result has no row padding and matches image_pixels byte for byte. Failure
// gives an empty vector.
std::vector<unsigned char> library_pixels(const QByteArray &stream) {
  const auto *data = reinterpret_cast<const std::uint8_t *>(stream.constData());
  const auto size = static_cast<size_t>(stream.size());
  wk_wsq_header header{};
  if (wk_wsq_read_header(data, size, &header) != WK_OK) return {};
  const auto width = static_cast<size_t>(header.width);
  std::vector<unsigned char> pixels(width * static_cast<size_t>(header.height));
  if (wk_wsq_decode(data, size, nullptr, pixels.data(), pixels.size(), width, &header) != WK_OK) return {};
  return pixels;
}

// The library's picture at a level of the wavelet tree, as a QImage.
QImage library_reduced(const QByteArray &stream, int level) {
  const auto *data = reinterpret_cast<const std::uint8_t *>(stream.constData());
  const auto size = static_cast<size_t>(stream.size());
  wk_wsq_header header{};
  int width = 0, height = 0;
  if (wk_wsq_read_header(data, size, &header) != WK_OK ||
      wk_wsq_reduced_size(header.width, header.height, level, &width, &height) != WK_OK)
    return {};
  QImage image(width, height, QImage::Format_Grayscale8);
  // QImage aligns scanlines to 4 bytes, so its stride goes to the decoder in place of the width: a
  // picture 154 pixels wide has lines of 156 bytes.
  if (wk_wsq_decode_reduced(data, size, nullptr, level, image.bits(), static_cast<size_t>(image.sizeInBytes()),
                            static_cast<size_t>(image.bytesPerLine()), nullptr, nullptr) != WK_OK)
    return {};
  return image;
}

// The allocation limit of the reads that follow, in MiB: Qt 6's own setting;
// with Qt 5, which has none, the variable of Qt 6's that the plugin reads.
class AllocationLimit {
 public:
  explicit AllocationLimit(int mib) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImageReader::setAllocationLimit(mib);
#else
    qputenv("QT_IMAGEIO_MAXALLOC", QByteArray::number(mib));
#endif
  }
  // Runs also when a failed ASSERT returns from the test early, so the small limit does not reach
  // the tests that follow in the same process.
  ~AllocationLimit() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QImageReader::setAllocationLimit(saved_);
#else
    qunsetenv("QT_IMAGEIO_MAXALLOC");
#endif
  }
  // A copy would undo the limit at its own destruction, perhaps while the first object still needs
  // it.
  AllocationLimit(const AllocationLimit &) = delete;
  AllocationLimit &operator=(const AllocationLimit &) = delete;

 private:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  // The initialiser runs before the constructor's body, so it catches the limit that was in force
  // before the new one is set.
  int saved_ = QImageReader::allocationLimit();
#endif
};

// Takes width bytes from the start of each scanline and leaves the padding out. This holds for one
// byte per pixel, so callers pass Format_Grayscale8 pictures. A null image has height 0 and gives
// an empty vector.
std::vector<unsigned char> image_pixels(const QImage &image) {
  std::vector<unsigned char> pixels;
  for (int y = 0; y < image.height(); ++y)
    pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
  return pixels;
}

// The reverse of image_pixels: copies row by row because the source is packed while a scanline may
// be longer, 616 bytes for a width of 613. The vector must hold at least width * height bytes.
QImage gray_image(const std::vector<unsigned char> &gray, int width, int height) {
  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y)
    std::copy_n(gray.begin() + static_cast<std::ptrdiff_t>(y) * width, width, image.scanLine(y));
  return image;
}

// True when the file opened and took every byte. The QFile closes as it goes out of scope, so a
// reader can open the path straight after.
bool save(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class WsqPlugin : public ::testing::Test {
 protected:
  // Runs once, ahead of the suite's first test. An environment variable that is set takes the
  // place of the folder compiled in.
  static void SetUpTestSuite() {
    const char *installed = std::getenv("WHORLVIEW_QT_PLUGIN_DIR");
    // Only this folder: no plugin installed on the machine takes part.
    QCoreApplication::setLibraryPaths({installed != nullptr ? QString::fromLocal8Bit(installed)
                                                            : QStringLiteral(WHORLVIEW_BUILD_PLUGIN_DIR)});
  }
  QString path(const QString &name) const { return files.filePath(name); }


  // GoogleTest builds a new fixture for each test, so file names cannot clash between tests, and
  // the folder is removed with the fixture.
  QTemporaryDir files;
  const std::vector<unsigned char> fingerprint = whorlview::testsupport::synthetic_fingerprint(kWidth, kHeight);
};


// Follows the usual calling order of a Qt program: canRead, format and size come from the reader
// before any pixels are decoded, then read gives the picture with its resolution and texts.
TEST_F(WsqPlugin, ReadsTheLibrarysPixelsSizeResolutionAndComments) {
  const QByteArray stream = library_stream(fingerprint, kWidth, kHeight, 500, "enrolment desk 3", 0.75);
  ASSERT_FALSE(stream.isEmpty());
  // Named .dat: the plugin knows the stream by its content.
  ASSERT_TRUE(save(path("print.dat"), stream));
  QImageReader reader(path("print.dat"));
  ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
  EXPECT_EQ(reader.format(), "wsq");
  EXPECT_EQ(reader.size(), QSize(kWidth, kHeight));

  const QImage image = reader.read();
  ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
  EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
  // The expected pixels are the library's decode of the same stream, not the fingerprint, because
  // WSQ is lossy.
  EXPECT_EQ(image_pixels(image), library_pixels(stream));
  // 500 / 0.0254 = 19685.04 dots per metre, which QImage holds as a whole number.
  EXPECT_EQ(image.dotsPerMeterX(), 19685);  // 500 ppi
  EXPECT_EQ(image.dotsPerMeterY(), 19685);
  EXPECT_EQ(image.text("Comment"), "enrolment desk 3");
  EXPECT_EQ(image.text("PPI"), "500");
  EXPECT_EQ(image.text("PIX_WIDTH"), "600");
  EXPECT_EQ(image.text("COMPRESSION"), "WSQ");
  EXPECT_EQ(image.text("WSQ_BITRATE"), "0.750000");
}

// Writes each case through QImageWriter, expects the very bytes the library gives for the
// equivalent options, then reads the result back.
TEST_F(WsqPlugin, WritesWhatTheLibraryEncodesAndReadsItBack) {
  QImage plain = gray_image(fingerprint, kWidth, kHeight);
  QImage at_1000_ppi = plain;
  // 39370 * 0.0254 = 999.998, so the conversion back to ppi has to round to reach 1000; cutting
  // off the fraction would give 999.
  at_1000_ppi.setDotsPerMeterX(39370);
  at_1000_ppi.setDotsPerMeterY(39370);
  QImage with_comment = plain;
  with_comment.setText("Comment", "left index\nsecond line");
  struct Case {
    const char *name;
    // A reference to one of the images above, which outlive the table.
    const QImage &image;
    int quality;
    const char *writer_comment;
    int ppi;
    const char *comment;
    double bitrate;
  };
  // Quality -1 is Qt's value for "not set" and expects the bitrate 0.75; other values are
  // hundredths of a bit per pixel, so 225 means 2.25 and 40 means 0.40. An image given no
  // resolution is expected at 500 ppi. In the last case both image and writer carry a comment, and
  // the writer's wins.
  const Case cases[] = {
      {"defaults", plain, -1, nullptr, 500, nullptr, 0.75},
      {"resolution of the image", at_1000_ppi, -1, nullptr, 1000, nullptr, 0.75},
      {"quality as bitrate", plain, 225, nullptr, 500, nullptr, 2.25},
      {"comment of the image", with_comment, 40, nullptr, 500, "left index\nsecond line", 0.40},
      {"comment of the writer", with_comment, -1, "taken at the desk", 500, "taken at the desk", 0.75},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QBuffer written;
    written.open(QIODevice::WriteOnly);
    QImageWriter writer(&written, "wsq");
    writer.setQuality(c.quality);
    if (c.writer_comment != nullptr) writer.setText("Comment", c.writer_comment);
    ASSERT_TRUE(writer.write(c.image)) << writer.errorString().toStdString();
    const QByteArray expected = library_stream(fingerprint, kWidth, kHeight, c.ppi, c.comment, c.bitrate);
    ASSERT_FALSE(expected.isEmpty());
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole streams.
    EXPECT_TRUE(written.data() == expected);

    // A second buffer over the same bytes starts at position 0, while the first stands at its end
    // after writing. It refers to the array inside the first, which must stay alive and unchanged
    // while this one is open.
    QBuffer source(&written.buffer());
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image_pixels(back), library_pixels(expected));
    EXPECT_EQ(back.text("PPI"), QString::number(c.ppi));
  }
}

// The three channels are made to differ so that a weighted gray would show. For value 100 they are
// 100, 155 and 188, whose sum 443 / 3 gives 147, while Qt's qGray would give 141.
TEST_F(WsqPlugin, ColourIsAveragedToGrayAsTheLibraryDoes) {
  QImage colour(kWidth, kHeight, QImage::Format_RGB32);
  std::vector<unsigned char> average(fingerprint.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int value = fingerprint[static_cast<std::size_t>(y) * kWidth + x];
      const int red = value, green = 255 - value, blue = (value * 7) % 256;
      colour.setPixel(x, y, qRgb(red, green, blue));
      // Integer division drops the remainder, and the byte comparison below holds the plugin to
      // the same rounding.
      average[static_cast<std::size_t>(y) * kWidth + x] = static_cast<unsigned char>((red + green + blue) / 3);
    }
  }
  QBuffer written;
  written.open(QIODevice::WriteOnly);
  ASSERT_TRUE(QImageWriter(&written, "wsq").write(colour));
  EXPECT_TRUE(written.data() == library_stream(average, kWidth, kHeight, 500, nullptr, 0.75));
}

TEST_F(WsqPlugin, DamagedStreamsFailAndOtherFilesAreNotTaken) {
  const QByteArray stream = library_stream(fingerprint, kWidth, kHeight, 500, nullptr, 0.75);
  // Half a stream still begins like a WSQ stream, so the failure has to come from reading it and
  // be reported as invalid data, not as an unknown format.
  ASSERT_TRUE(save(path("cut.wsq"), stream.left(stream.size() / 2)));
  QImageReader cut(path("cut.wsq"));
  EXPECT_TRUE(cut.read().isNull());
  EXPECT_EQ(cut.error(), QImageReader::InvalidDataError);

  // Too little is left here for a size to be known, and an invalid QSize is how the reader has to
  // say so.
  ASSERT_TRUE(save(path("before_frame.wsq"), stream.left(200)));
  EXPECT_FALSE(QImageReader(path("before_frame.wsq")).size().isValid());

  // Named .wsq but not a WSQ stream: no plugin in the folder takes it.
  ASSERT_TRUE(save(path("fake.wsq"), QByteArray("\xFF\xA0\xFF\xA1 not a stream", 17)));
  // The suffix alone would point to the plugin, so the refusal has to come from the content.
  QImageReader fake(path("fake.wsq"));
  EXPECT_FALSE(fake.canRead());
  EXPECT_TRUE(fake.read().isNull());
}

// The picture takes 600 * 400 = 240000 bytes, well within 1 MiB, so the refusal in the first part
// can come from the file's length alone.
TEST_F(WsqPlugin, AFileOverTheAllocationLimitIsRefusedBeforeItIsRead) {
  // A real stream at the start of a sparse file of 64 MiB.
  const QByteArray stream = library_stream(fingerprint, kWidth, kHeight, 500, nullptr, 0.75);
  ASSERT_TRUE(save(path("padded.wsq"), stream));
  // Growing the file by resize leaves the stream at its start and adds zero bytes after it.
  ASSERT_TRUE(QFile::resize(path("padded.wsq"), qint64{64} << 20));
  {
    // The inner block ends the limit before the second reader runs.
    const AllocationLimit limit(1);  // MiB
    QImageReader reader(path("padded.wsq"));
    EXPECT_TRUE(reader.read().isNull());
  }

  QImageReader within(path("padded.wsq"));
  EXPECT_FALSE(within.read().isNull()) << "under the default limit the stream reads, its padding ignored";
}

TEST_F(WsqPlugin, AScaledReadDecodesTheLevelOfTheWaveletTreeItNeeds) {
  // Odd sides: each level is (n + 1) / 2 of the one before, 307 x 204,
  // 154 x 102, 77 x 51, ...
  constexpr int width = 613, height = 407;
  const QByteArray stream = library_stream(whorlview::testsupport::synthetic_fingerprint(width, height, 7), width,
                                           height, 500, nullptr, 0.75);
  ASSERT_FALSE(stream.isEmpty());
  // Level 0 is the library's decode of the stream, so the loss from coding is in the expected
  // picture too.
  const QImage full = gray_image(library_pixels(stream), width, height);
  struct Case {
    const char *name;
    QSize asked;
    // The picture expected: the library's at a level, scaled as Qt scales
    // when the size is none of the levels'.
    QImage expected;
  };
  // Smooth scaling may return a picture in another format, so it is brought back to one byte per
  // pixel before image_pixels reads it.
  const auto scaled = [](const QImage &image, QSize size) {
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_Grayscale8);
  };
  // The level expected is the deepest whose two sides both reach the size asked for. For 120 x 80,
  // level 2 (154 x 102) is enough and level 3 (77 x 51) is too small. For 300 x 60, level 2 would
  // do for the height but not the width, so level 1 (307 x 204) is used. A size above 613 x 407
  // starts from the full picture.
  const Case cases[] = {
      {"a level's size is that level unscaled", {154, 102}, library_reduced(stream, 2)},
      {"the coarsest level still as large on both sides", {120, 80}, scaled(library_reduced(stream, 2), {120, 80})},
      {"one side decides the level", {300, 60}, scaled(library_reduced(stream, 1), {300, 60})},
      {"the full size is the full picture", {width, height}, full},
      {"larger than the picture is scaled up from it", {700, 500}, scaled(full, {700, 500})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Stops here if a library helper failed, since a null picture is no expectation.
    ASSERT_FALSE(c.expected.isNull());
    QBuffer source;
    source.setData(stream);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    reader.setScaledSize(c.asked);
    EXPECT_EQ(reader.size(), QSize(width, height)) << "the size stays the picture's";
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(image.size(), c.asked);
    EXPECT_EQ(image_pixels(image), image_pixels(c.expected));
    // The resolution is still that of 500 ppi, even where the picture returned has fewer or more
    // pixels.
    EXPECT_EQ(image.dotsPerMeterX(), 19685);
  }
}

// The full picture's 1600000 bytes exceed the limit of 1048576, while level 3 needs 200 * 125 =
// 25000. The sides halve evenly: 1600, 800, 400, 200 and 1000, 500, 250, 125.
TEST_F(WsqPlugin, AScaledReadNeedsOnlyItsLevelWithinTheAllocationLimit) {
  // 1.6 MB of gray pixels, 200 x 125 at level 3.
  constexpr int width = 1600, height = 1000;
  const QByteArray stream = library_stream(whorlview::testsupport::synthetic_fingerprint(width, height), width,
                                           height, 500, nullptr, 0.75);
  ASSERT_FALSE(stream.isEmpty());
  // The stream itself must fit in 1 MiB; otherwise its length could cause the refusal below
  // instead of the picture's size.
  ASSERT_LT(stream.size(), 1 << 20);
  const QByteArray small = library_stream(fingerprint, kWidth, kHeight, 500, nullptr, 0.75);
  const AllocationLimit limit(1);  // MiB
  QBuffer source;
  source.setData(stream);
  source.open(QIODevice::ReadOnly);
  EXPECT_TRUE(QImageReader(&source).read().isNull()) << "the full picture is above the limit";

  // The first reader may have moved the buffer's position, so it goes back to the start of the
  // stream for the next one.
  source.seek(0);
  QImageReader scaled(&source);
  scaled.setScaledSize({200, 125});
  EXPECT_EQ(image_pixels(scaled.read()), image_pixels(library_reduced(stream, 3)));

  // 600 x 400 is within the limit, 1500 x 1000 is not.
  QBuffer small_source;
  small_source.setData(small);
  small_source.open(QIODevice::ReadOnly);
  QImageReader enlarged(&small_source);
  // The size asked for takes 1500 * 1000 = 1500000 bytes, so the limit has to be applied to the
  // scaled result as well as to the level decoded.
  enlarged.setScaledSize({1500, 1000});
  EXPECT_TRUE(enlarged.read().isNull()) << "the scaled picture is above the limit";
}

}  // namespace
