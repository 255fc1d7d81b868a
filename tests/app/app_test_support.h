// Shared by the viewer's tests: prompts that answer at once, a fixture that
// starts the real window with its own settings folder, and test pictures.
#pragma once

#include "message_dialogs.h"
#include "whorlview_main_form.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "qt_printers.h"

namespace whorlview::testing {

// Records every message and answers it from a queue (OK when it is empty); file dialogs take their
// answers from a queue (cancelled when it is empty); modal forms run a
// callback instead of waiting for a person.
class ScriptedPrompts final : public UserPrompts {
 public:
  int show_message(const MessageRequest &request, QWidget *owner) override;
  bool run_dialog(QDialog &dialog) override;
  std::optional<FileChoice> choose_file(QFileDialog &dialog) override;

  std::vector<MessageRequest> messages;
  std::deque<int> answers;
  std::deque<FileChoice> file_choices;
  std::function<void(QDialog &)> on_dialog;
  int dialogs_run = 0;
  int file_dialogs_run = 0;
  QString suggested_file;        // what the last file dialog proposed
  QStringList dialog_filters;    // the last file dialog's name filters
  QString dialog_default_suffix;
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts (or restarts) the window and lets the open of a file argument
  // finish; the settings folder stays.
  TWhorlviewMainForm &start_window(const QStringList &arguments = {});
  // Waits for an open that a command started, if there is one.
  void finish_open();
  void close_window();

  template <typename T>
  T *find(const char *name) {
    T *object = window->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(object, nullptr) << name;
    return object;
  }

  QString settings_file() const;
  QString path(const QString &name) const { return files.filePath(name); }
  QString status_line() const;
  // Gives the scroll box exactly this size by resizing the window.
  void set_scroll_box_size(int width, int height);

  QTemporaryDir config;
  QTemporaryDir files;
  ScriptedPrompts prompts;
  std::unique_ptr<TWhorlviewMainForm> window;
};

// A picture whose pixels differ from their neighbours (RGB32).
QImage test_picture(int width, int height);
// A gray picture as an 8-bit raster would give it, in 24-bit colour.
QImage gray_picture(int width, int height);
// A black and white picture of 0 and 255 values.
QImage bilevel_picture(int width, int height);
bool write_picture(const QImage &image, const QString &path, const char *format);
bool write_bytes(const QString &path, const QByteArray &bytes);
QByteArray read_bytes(const QString &path);
// A synthetic fingerprint encoded as WSQ at 0.75 bits per pixel and 500 ppi.
bool write_wsq_fingerprint(const QString &path, int width, int height);
// Whether two pictures hold the same colours, whatever their pixel formats.
bool same_pixels(const QImage &a, const QImage &b);
// The status line's loading time replaced by "T".
QString without_loading_time(const QString &status);

}  // namespace whorlview::testing
