// Looks for a picture file's pixels in a screenshot: the 48 x 48 block around
// the picture's centre must appear there unchanged. Prints where it was found.
// Usage: whorlview_screen_check PICTURE SCREENSHOT
#include "core/image_io.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>

namespace {

// Cuts a block from the picture and slides it over the screenshot, row by row from the top left.
// block_matches tests one offset, and the first that fits is printed. The exit status gives the
// result: 0 for a match, 1 for none, 2 for bad arguments or unreadable input.
constexpr int kBlock = 48;

bool block_matches(const QImage &screen, const QImage &block, int left, int top) {
  for (int y = 0; y < block.height(); ++y) {
    // Both images must be RGB32, with 4 bytes a pixel; the mask below drops the top byte, which
    // holds no colour.
    const auto *screen_row = reinterpret_cast<const QRgb *>(screen.constScanLine(top + y)) + left;
    const auto *block_row = reinterpret_cast<const QRgb *>(block.constScanLine(y));
    for (int x = 0; x < block.width(); ++x)
      if ((screen_row[x] & 0xFFFFFF) != (block_row[x] & 0xFFFFFF)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  QGuiApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PICTURE SCREENSHOT\n", argv[0]);
    return 2;
  }
  const whorlview::LoadResult picture = whorlview::load_image_file(QString::fromLocal8Bit(argv[1]));
  const QImage screen = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
  if (!picture.loaded() || screen.isNull()) {
    std::fprintf(stderr, "cannot read the picture or the screenshot\n");
    return 2;
  }
  const QImage &image = picture.image;
  // For a 100 x 80 picture the block starts at (26, 16).
  const QImage block = image.copy((image.width() - kBlock) / 2, (image.height() - kBlock) / 2,
                                  kBlock, kBlock).convertToFormat(QImage::Format_RGB32);
  // A screenshot under 48 pixels on either side runs no comparison and ends with status 1.
  for (int top = 0; top + kBlock <= screen.height(); ++top)
    for (int left = 0; left + kBlock <= screen.width(); ++left)
      if (block_matches(screen, block, left, top)) {
        std::printf("picture centre found at (%d, %d) of the %d x %d screenshot\n", left, top,
                    screen.width(), screen.height());
        return 0;
      }
  std::fprintf(stderr, "the picture's centre is not in the screenshot\n");
  return 1;
}
