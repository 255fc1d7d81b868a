// The WSQ image plugin as any Qt program meets it: only QImageReader and
// QImageWriter, with Qt looking for plugins in the build's plugin folder (or
// in WHORLVIEW_QT_PLUGIN_DIR, which the install test points at an installed
// copy). The library's own entries give the expected pixels and streams.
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
#include <vector>

#include "synthetic_fingerprint.h"
#include <whorlkit.h>

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 400;

QByteArray library_stream(const std::vector<unsigned char> &gray, int width, int height, int ppi,
                          const char *comment, double bitrate) {
  const wk_wsq_options options{bitrate, ppi, comment};
  std::uint8_t *stream = nullptr;
  size_t length = 0;
  if (wk_wsq_encode(gray.data(), width, height, static_cast<size_t>(width), &options, &stream, &length) != WK_OK)
    return {};
  const QByteArray bytes(reinterpret_cast<const char *>(stream), static_cast<qsizetype>(length));
  wk_free(stream);
  return bytes;
}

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

std::vector<unsigned char> image_pixels(const QImage &image) {
  std::vector<unsigned char> pixels;
  for (int y = 0; y < image.height(); ++y)
    pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width());
  return pixels;
}

QImage gray_image(const std::vector<unsigned char> &gray, int width, int height) {
  QImage image(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y)
    std::copy_n(gray.begin() + static_cast<std::ptrdiff_t>(y) * width, width, image.scanLine(y));
  return image;
}

bool save(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class WsqPlugin : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char *installed = std::getenv("WHORLVIEW_QT_PLUGIN_DIR");
    // Only this folder: no plugin installed on the machine takes part.
    QCoreApplication::setLibraryPaths({installed != nullptr ? QString::fromLocal8Bit(installed)
                                                            : QStringLiteral(WHORLVIEW_BUILD_PLUGIN_DIR)});
  }
  QString path(const QString &name) const { return files.filePath(name); }

  QTemporaryDir files;
  const std::vector<unsigned char> fingerprint = whorlview::testsupport::synthetic_fingerprint(kWidth, kHeight);
};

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
  EXPECT_EQ(image_pixels(image), library_pixels(stream));
  EXPECT_EQ(image.dotsPerMeterX(), 19685);  // 500 ppi
  EXPECT_EQ(image.dotsPerMeterY(), 19685);
  EXPECT_EQ(image.text("Comment"), "enrolment desk 3");
  EXPECT_EQ(image.text("PPI"), "500");
  EXPECT_EQ(image.text("PIX_WIDTH"), "600");
  EXPECT_EQ(image.text("COMPRESSION"), "WSQ");
  EXPECT_EQ(image.text("WSQ_BITRATE"), "0.750000");
}

TEST_F(WsqPlugin, WritesWhatTheLibraryEncodesAndReadsItBack) {
  QImage plain = gray_image(fingerprint, kWidth, kHeight);
  QImage at_1000_ppi = plain;
  at_1000_ppi.setDotsPerMeterX(39370);
  at_1000_ppi.setDotsPerMeterY(39370);
  QImage with_comment = plain;
  with_comment.setText("Comment", "left index\nsecond line");
  struct Case {
    const char *name;
    const QImage &image;
    int quality;
    const char *writer_comment;
    int ppi;
    const char *comment;
    double bitrate;
  };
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
    EXPECT_TRUE(written.data() == expected);

    QBuffer source(&written.buffer());
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image_pixels(back), library_pixels(expected));
    EXPECT_EQ(back.text("PPI"), QString::number(c.ppi));
  }
}

TEST_F(WsqPlugin, ColourIsAveragedToGrayAsTheLibraryDoes) {
  QImage colour(kWidth, kHeight, QImage::Format_RGB32);
  std::vector<unsigned char> average(fingerprint.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int value = fingerprint[static_cast<std::size_t>(y) * kWidth + x];
      const int red = value, green = 255 - value, blue = (value * 7) % 256;
      colour.setPixel(x, y, qRgb(red, green, blue));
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
  ASSERT_TRUE(save(path("cut.wsq"), stream.left(stream.size() / 2)));
  QImageReader cut(path("cut.wsq"));
  EXPECT_TRUE(cut.read().isNull());
  EXPECT_EQ(cut.error(), QImageReader::InvalidDataError);

  ASSERT_TRUE(save(path("before_frame.wsq"), stream.left(200)));
  EXPECT_FALSE(QImageReader(path("before_frame.wsq")).size().isValid());

  // Named .wsq but not a WSQ stream: no plugin in the folder takes it.
  ASSERT_TRUE(save(path("fake.wsq"), QByteArray("\xFF\xA0\xFF\xA1 not a stream", 17)));
  QImageReader fake(path("fake.wsq"));
  EXPECT_FALSE(fake.canRead());
  EXPECT_TRUE(fake.read().isNull());
}

TEST_F(WsqPlugin, AFileOverTheAllocationLimitIsRefusedBeforeItIsRead) {
  // A real stream at the start of a sparse file of 64 MiB.
  const QByteArray stream = library_stream(fingerprint, kWidth, kHeight, 500, nullptr, 0.75);
  ASSERT_TRUE(save(path("padded.wsq"), stream));
  ASSERT_TRUE(QFile::resize(path("padded.wsq"), qint64{64} << 20));
  const int limit = QImageReader::allocationLimit();
  QImageReader::setAllocationLimit(1);  // MiB
  QImageReader reader(path("padded.wsq"));
  const QImage image = reader.read();
  QImageReader::setAllocationLimit(limit);
  EXPECT_TRUE(image.isNull());

  QImageReader within(path("padded.wsq"));
  EXPECT_FALSE(within.read().isNull()) << "under the default limit the stream reads, its padding ignored";
}

}  // namespace
