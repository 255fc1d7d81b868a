// The viewer's share of opening a file (everything but the decoder), next to
// the decoder alone, and zoom-in redraws of a 4000 x 4000 picture. Runs the
// real window on Qt's offscreen platform.
#include "core/image_io.h"
#include "image_page.h"
#include "picture_box.h"
#include "synthetic_fingerprint.h"
#include "whorlview_main_form.h"

#include <benchmark/benchmark.h>
#include "whorlkit.h"
#include "whorlkit/compat.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdlib>
#include <memory>

namespace {

// Times whole file opens through the window, the decoders alone, and a run of zoom-in redraws. The
// benchmarks share one ViewerBench, reached through bench(), whose constructor writes a synthetic
// fingerprint as WSQ and PNG into a temporary directory and shows the window. The quiet opens and
// the decode-only runs read the same two files, so the difference of their times is the viewer's
// share. The window's state carries over from one benchmark to the next.
constexpr int kWidth = 1600;
constexpr int kHeight = 1500;

// The window and its files, made once for the whole run.
struct ViewerBench {
  ViewerBench() {
    // Both variables have to be set before the QApplication exists, because Qt loads its platform
    // plugin while constructing it. A platform already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath("config")));
    application = std::make_unique<QApplication>(argc, argv);

    const std::vector<unsigned char> gray =
        whorlview::testsupport::synthetic_fingerprint(kWidth, kHeight);
    unsigned char *stream = nullptr;
    int length = 0;
    if (wsq_encode_1(&stream, &length, gray.data(), kWidth, kHeight, 8, 0.75f, 500, nullptr) == 0) {
      QFile file(wsq_path());
      if (file.open(QIODevice::WriteOnly)) file.write(reinterpret_cast<const char *>(stream), length);
      std::free(stream);
    }
    // The QImage borrows gray's pixels without copying them, so gray has to live until the write
    // is done. The explicit stride declares packed rows, where Qt would otherwise assume rows
    // aligned to four bytes.
    QImage picture(gray.data(), kWidth, kHeight, kWidth, QImage::Format_Grayscale8);
    QImageWriter(png_path(), "png").write(picture);

    window = std::make_unique<whorlview::TWhorlviewMainForm>(QStringList{});
    window->resize(644, 629);
    window->show();
    // Handles the pending show and resize events now, so that they are not charged to the first
    // timed iteration.
    QApplication::processEvents();
  }

  QString wsq_path() const { return dir.filePath("fingerprint.wsq"); }
  QString png_path() const { return dir.filePath("fingerprint.png"); }

  // QApplication keeps references to argc and argv for its whole life, so they are members and not
  // locals of the constructor.
  int argc = 1;
  char name[16] = "whorlview_bench";
  char *argv[2] = {name, nullptr};
  // Members are destroyed in reverse order: the window goes before the QApplication it needs, and
  // the directory with the files after both.
  QTemporaryDir dir;
  std::unique_ptr<QApplication> application;
  std::unique_ptr<whorlview::TWhorlviewMainForm> window;
};

ViewerBench &bench() {
  static ViewerBench instance;
  return instance;
}

void open_quietly(benchmark::State &state, const QString &path) {
  whorlview::TWhorlviewMainForm &window = *bench().window;
  // Set outside the timed loop and cleared after it, because later benchmarks use the same window.
  window.state().QuietMode = true;
  for (auto _ : state) {
    if (!window.OpenFileAndWait(path)) state.SkipWithError("the open failed");
  }
  window.state().QuietMode = false;
  // The counter is multiplied by the iterations and divided by the time: 10 opens of 2,400,000
  // pixels in 0.5 s show 48 million pixels/s.
  state.counters["pixels/s"] =
      benchmark::Counter(double(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ViewerOpenFileQuietWsq(benchmark::State &state) { open_quietly(state, bench().wsq_path()); }

void BM_ViewerOpenFileQuietPng(benchmark::State &state) { open_quietly(state, bench().png_path()); }

// The decoders alone: what OpenFile calls for these two files.
void BM_ViewerDecodeOnlyWsq(benchmark::State &state) {
  const QByteArray path = QFile::encodeName(bench().wsq_path());
  for (auto _ : state) {
    int width = 0, height = 0;
    unsigned char *planes = nullptr;
    // Success is 1 here, while wsq_encode_1 reports it as 0.
    if (read_image_file(path.constData(), &width, &height, &planes) != 1)
      state.SkipWithError("read_image_file failed");
    benchmark::DoNotOptimize(planes);
  }
}

void BM_ViewerDecodeOnlyPng(benchmark::State &state) {
  for (auto _ : state) {
    // Opened afresh in each iteration, so reading the file counts towards the decoder's time.
    QFile file(bench().png_path());
    if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot open");
    QImageReader reader(&file, "png");
    QImage image;
    if (!reader.read(&image)) state.SkipWithError("cannot read");
    benchmark::DoNotOptimize(image.constBits());
  }
}

// Fit view, then zoom in with factor 1.3 until the next step would pass
// 4083 pixels: eight redraws from 538 to 3370 pixels a side, each painted.
void BM_ViewerZoomInRedraws4000(benchmark::State &state) {
  whorlview::TWhorlviewMainForm &window = *bench().window;
  const QString path = bench().dir.filePath("large.png");
  // The benchmark library may call this function several times while it settles on an iteration
  // count; the picture is made only the first time.
  if (!QFile::exists(path)) {
    QImage picture(4000, 4000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    QImageWriter(path, "png").write(picture);
  }
  if (!window.OpenFileAndWait(path)) state.SkipWithError("the open failed");
  auto *image = window.findChild<whorlview::PictureBox *>("OutputImage");
  int64_t redraws = 0;
  for (auto _ : state) {
    window.TabSheetImage->FitViewSpeedButtonClick();
    int previous = 0;
    // Ends when a click no longer changes ShownWidth; the click that finds this out is repainted
    // and counted too.
    while (window.state().ShownWidth != previous) {
      previous = window.state().ShownWidth;
      window.TabSheetImage->ZoomInSpeedButtonClick();
      // repaint() paints at once, where update() would only queue an event that this loop does not
      // process.
      image->repaint();
      ++redraws;
    }
  }
  // redraws is a sum over all iterations: the first counter makes it redraws per fit-and-zoom
  // pass, the second redraws per second.
  state.counters["redraws"] = benchmark::Counter(double(redraws), benchmark::Counter::kAvgIterations);
  state.counters["redraws/s"] = benchmark::Counter(double(redraws), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ViewerOpenFileQuietWsq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerDecodeOnlyWsq)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpenFileQuietPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerDecodeOnlyPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerZoomInRedraws4000)->Unit(benchmark::kMillisecond);

}  // namespace
