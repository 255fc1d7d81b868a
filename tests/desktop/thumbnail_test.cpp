// WSQ thumbnails: the engine's size rule and area average, and whorlconv
// --thumbnail on a fingerprint against an independent downscale of the full
// decode.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/thumbnail.h"
#include "synthetic_fingerprint.h"
#include "whorlkit.h"

namespace {

using whorlview::engine::GrayPicture;
using whorlview::engine::PictureSize;

TEST(Thumbnail, LongestSideIsTheSizeAndSmallPicturesStayAsTheyAre) {
  struct Case {
    int width, height, side;
    PictureSize expected;
  };
  const Case cases[] = {
      {7559, 4634, 256, {256, 157}}, {4634, 7559, 256, {157, 256}}, {512, 512, 128, {128, 128}},
      {100, 50, 256, {100, 50}},     {1000, 1, 10, {10, 1}},
  };
  for (const Case &c : cases) {
    const PictureSize size = whorlview::engine::thumbnail_size(c.width, c.height, c.side);
    EXPECT_EQ(size.width, c.expected.width) << c.width << " x " << c.height;
    EXPECT_EQ(size.height, c.expected.height) << c.width << " x " << c.height;
  }
}

TEST(Thumbnail, EveryOutputPixelIsTheMeanOfItsArea) {
  // Two rows of four, with a padded stride, to two by one.
  const std::vector<std::uint8_t> pixels{0, 10, 20, 30, 99, 40, 50, 60, 71, 99};
  const GrayPicture half = whorlview::engine::downscale_by_area(pixels.data(), 4, 2, 5, {2, 1});
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{25, 45}));  // (0+10+40+50)/4, (20+30+60+71)/4 rounded

  // Uneven areas keep a flat picture flat.
  const std::vector<std::uint8_t> flat(7 * 5, 77);
  const GrayPicture small = whorlview::engine::downscale_by_area(flat.data(), 7, 5, 7, {3, 2});
  EXPECT_EQ(small.pixels, std::vector<std::uint8_t>(6, 77));
}

// Noise through uneven reductions, where neighbouring outputs share input
// rows, against the area mean worked out pixel by pixel (to within the last
// rounding, which may fall either way).
TEST(Thumbnail, UnevenReductionsOfNoiseAreTheAreaMean) {
  struct Case {
    int width, height;
    PictureSize size;
  };
  const Case cases[] = {{7, 5, {3, 2}}, {50, 37, {9, 4}}, {13, 100, {2, 11}}, {31, 31, {31, 31}}};
  std::srand(7);
  for (const Case &c : cases) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height);
    for (std::uint8_t &p : pixels) p = static_cast<std::uint8_t>(std::rand() % 256);
    const GrayPicture out = whorlview::engine::downscale_by_area(pixels.data(), c.width, c.height,
                                                                 static_cast<std::size_t>(c.width), c.size);
    // The part of input sample j that output sample x covers, as a share of x.
    const auto share = [](int x, int outputs, int j, int samples) {
      const double a = static_cast<double>(x) * samples / outputs, b = static_cast<double>(x + 1) * samples / outputs;
      return std::max(0.0, std::min(b, j + 1.0) - std::max(a, static_cast<double>(j))) / (b - a);
    };
    for (int y = 0; y < c.size.height; ++y)
      for (int x = 0; x < c.size.width; ++x) {
        double mean = 0.0;
        for (int j = 0; j < c.height; ++j)
          for (int i = 0; i < c.width; ++i)
            mean += share(y, c.size.height, j, c.height) * share(x, c.size.width, i, c.width) *
                    pixels[static_cast<std::size_t>(j) * c.width + i];
        EXPECT_NEAR(out.pixels[static_cast<std::size_t>(y) * c.size.width + x], mean, 0.5 + 1e-9)
            << c.width << " x " << c.height << " at " << x << ", " << y;
      }
  }
}

class ThumbnailCommand : public ::testing::Test {
 protected:
  QString path(const QString &name) const { return files.filePath(name); }

  struct Run {
    int exit_code = -1;
    std::string errors;
  };
  static Run whorlconv(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral(WHORLCONV_PATH), arguments);
    Run run;
    if (!process.waitForFinished(60000)) return run;
    run.exit_code = process.exitCode();
    run.errors = process.readAllStandardError().toStdString();
    return run;
  }

  QTemporaryDir files;
};

TEST_F(ThumbnailCommand, MatchesADownscaledFullDecode) {
  constexpr int kWidth = 1500, kHeight = 1000;
  const auto gray = whorlview::testsupport::synthetic_fingerprint(kWidth, kHeight);
  std::uint8_t *stream = nullptr;
  std::size_t length = 0;
  ASSERT_EQ(wk_wsq_encode(gray.data(), kWidth, kHeight, kWidth, nullptr, &stream, &length), WK_OK);
  const std::unique_ptr<std::uint8_t, decltype(&wk_free)> owned(stream, &wk_free);
  {
    QFile file(path("print.wsq"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(reinterpret_cast<const char *>(stream), static_cast<qint64>(length)),
              static_cast<qint64>(length));
  }
  QImage full(kWidth, kHeight, QImage::Format_Grayscale8);
  ASSERT_EQ(wk_wsq_decode(stream, length, nullptr, full.bits(), static_cast<std::size_t>(full.sizeInBytes()),
                          static_cast<std::size_t>(full.bytesPerLine()), nullptr),
            WK_OK);

  // About the reduction of a file manager's thumbnail of a full scan, where
  // ridges blend into grey whatever the method. The output name need not say
  // PNG: thumbnailers pass temporary names.
  const Run run = whorlconv({"--thumbnail", "64", path("print.wsq"), path("thumbnail.tmp")});
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const QImage thumbnail(path("thumbnail.tmp"), "png");
  ASSERT_EQ(thumbnail.size(), QSize(64, 43));
  ASSERT_TRUE(thumbnail.isGrayscale());

  const QImage reference = full.scaled(64, 43, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  long long total = 0;
  int largest = 0;
  for (int y = 0; y < 43; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int difference = std::abs(qGray(thumbnail.pixel(x, y)) - qGray(reference.pixel(x, y)));
      total += difference;
      largest = std::max(largest, difference);
    }
  }
  EXPECT_LE(static_cast<double>(total) / (64 * 43), 2.0);
  // The command decodes the low band of the wavelet tree, which has filtered
  // the ridges out; a smooth scaling of the full picture folds some of them
  // into moire of up to +-16 grey levels where their spacing beats with the
  // thumbnail's pixels (measured: 16 at most, mean 1.06).
  EXPECT_LE(largest, 20);
}

TEST_F(ThumbnailCommand, BadInputAndArgumentsFailWithAMessage) {
  {
    QFile file(path("not.wsq"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("P5\n2 2\n255\nabcd");
  }
  struct Case {
    QStringList arguments;
    int exit_code;
  };
  const Case cases[] = {
      {{"--thumbnail", "256", path("not.wsq"), path("out.png")}, 1},
      {{"--thumbnail", "256", path("missing.wsq"), path("out.png")}, 1},
      {{"--thumbnail", "0", path("not.wsq"), path("out.png")}, 2},
      {{"--thumbnail", "big", path("not.wsq"), path("out.png")}, 2},
      {{"--thumbnail", "256", path("not.wsq")}, 2},
  };
  for (const Case &c : cases) {
    const Run run = whorlconv(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments.join(' ').toStdString();
    EXPECT_FALSE(run.errors.empty());
    EXPECT_FALSE(QFile::exists(path("out.png")));
  }
}

}  // namespace
