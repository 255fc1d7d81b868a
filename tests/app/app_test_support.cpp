/*
 * Lets tests drive the real viewer window without a person at it. SetUp points the settings folder
 * at a temporary directory and installs the scripted prompts, and start_window relies on both
 * being in place. Tests queue answers before the command that asks for them and read the recorded
 * requests afterwards. The pictures come from formulas, so each run gets the same pixels.
 */
#include "app_test_support.h"

#include "scroll_box.h"
#include "synthetic_fingerprint.h"

#include <whorlkit.h>

#include <QApplication>
#include <QDir>
#include <QImageWriter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

namespace whorlview::testing {

int ScriptedPrompts::show_message(const MessageRequest &request, QWidget *) {
  messages.push_back(request);
  if (answers.empty()) return mrOK;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

bool ScriptedPrompts::run_dialog(QDialog &dialog) {
  ++dialogs_run;
  if (on_dialog) on_dialog(dialog);
  return true;
}

std::optional<FileChoice> ScriptedPrompts::choose_file(QFileDialog &dialog) {
  ++file_dialogs_run;
  // The proposal is copied before the queue is looked at, so a cancelled dialog can be checked
  // too.
  dialog_filters = dialog.nameFilters();
  dialog_default_suffix = dialog.defaultSuffix();
  const QStringList selected = dialog.selectedFiles();
  suggested_file = selected.isEmpty() ? QString() : selected.front();
  if (file_choices.empty()) return std::nullopt;
  FileChoice choice = file_choices.front();
  file_choices.pop_front();
  return choice;
}

void WindowTest::SetUp() {
  ASSERT_TRUE(config.isValid());
  ASSERT_TRUE(files.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  set_user_prompts(&prompts);
}

void WindowTest::TearDown() {
  // The window is destroyed while its prompts are still installed; the pointer is then withdrawn
  // because prompts dies with the fixture.
  window.reset();
  set_user_prompts(nullptr);
}

TWhorlviewMainForm &WindowTest::start_window(const QStringList &arguments) {
  // On a restart the new window is built before the assignment destroys the old one.
  window = std::make_unique<TWhorlviewMainForm>(arguments);
  window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  finish_open();
  return *window;
}

void WindowTest::finish_open() {
  // Without an open in progress the wait below would run its full 30 seconds and fail.
  if (!window->OpenInProgress()) return;
  QSignalSpy finished(window.get(), &TWhorlviewMainForm::openFinished);
  EXPECT_TRUE(finished.wait(30000)) << "the open did not finish";
}

void WindowTest::close_window() {
  window->close();
  window.reset();
}

QString WindowTest::settings_file() const {
  return config.filePath("Tessarine/Whorlview/Whorlview.ini");
}

QString WindowTest::status_line() const {
  return window->findChild<QStatusBar *>("BottomStatusBar")->currentMessage();
}

void WindowTest::set_scroll_box_size(int width, int height) {
  auto *box = window->findChild<ScrollBox *>("ProcessedImageScrollBox");
  for (int attempt = 0; attempt < 3 && box->size() != QSize(width, height); ++attempt) {
    // The window changes by what the box lacks: a box of 700 x 500 in a window of 800 x 600,
    // wanted at 400 x 300, gives 500 x 400. The layout may not follow one to one, hence the
    // retries.
    window->resize(window->size() + QSize(width, height) - box->size());
    QApplication::processEvents();
  }
  ASSERT_EQ(box->size(), QSize(width, height));
}

QImage test_picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5 + 3 * x) % 256, (x * y + 11) % 256));
  return image;
}

QImage gray_picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int value = (x * 3 + y * 5) % 256;
      image.setPixel(x, y, qRgb(value, value, value));
    }
  return image;
}

QImage bilevel_picture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Integer division makes blocks 3 wide and 2 high: (0, 0) gives 0 and black, (3, 0) gives 1
      // and white, (3, 4) gives 3 and black again.
      const int value = ((x / 3 + y / 2) % 3 == 0) ? 0 : 255;
      image.setPixel(x, y, qRgb(value, value, value));
    }
  return image;
}

bool write_picture(const QImage &image, const QString &path, const char *format) {
  QImageWriter writer(path, format);
  return writer.write(image);
}

bool write_bytes(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray read_bytes(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_wsq_fingerprint(const QString &path, int width, int height) {
  const std::vector<unsigned char> gray = testsupport::synthetic_fingerprint(width, height);
  std::uint8_t *stream = nullptr;
  std::size_t length = 0;
  if (wk_wsq_encode(gray.data(), width, height, std::size_t(width), nullptr, &stream, &length) != WK_OK) return false;
  const bool written = write_bytes(path, QByteArray(reinterpret_cast<const char *>(stream), qsizetype(length)));
  // The library allocated the stream, so it goes back through wk_free; QByteArray made its own
  // copy.
  wk_free(stream);
  return written;
}

bool same_pixels(const QImage &a, const QImage &b) {
  return a.size() == b.size() &&
         a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

QString without_loading_time(const QString &status) {
  // Anchored at the end and limited to three decimals, so a time in another form stays and fails
  // the comparison.
  static const QRegularExpression time(", loading time = [0-9]+(\\.[0-9]{1,3})? ms$");
  QString result = status;
  return result.replace(time, ", loading time = T ms");
}

}  // namespace whorlview::testing
