// Start-up state of the main window and its settings file.
#include "app_test_support.h"

#include <QAction>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QCheckBox>
#include <QSlider>
#include <QTabWidget>

namespace whorlview::testing {
namespace {

// A missing or unreadable file gives the same empty array as an empty one. The callers compare
// with non-empty text, so either fails the check.
QByteArray read_file(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No window is started in a SetUp here, because some tests must put a settings file in place first
// and others start the window more than once.
class WindowStart : public WindowTest {};

TEST_F(WindowStart, FirstStartWithoutSettingsFile) {
  start_window();
  EXPECT_EQ(window->windowTitle(), "Tessarine Whorlview");
  EXPECT_FALSE(find<QFrame>("ZoomPanel")->isVisible());
  EXPECT_FALSE(find<QAction>("MenuZoomToolbar")->isChecked());
  EXPECT_EQ(find<QLineEdit>("InputDirectoryNameEdit")->text(), "");
  EXPECT_EQ(find<QLineEdit>("OutputDirectoryNameEdit")->text(), "");
  EXPECT_FALSE(find<QCheckBox>("IncludeSubdirectoriesCheckBox")->isChecked());
  auto *pages = find<QTabWidget>("WhorlviewPageControl");
  EXPECT_EQ(pages->currentWidget(), find<QWidget>("TabSheetImage"));
  // The tab is asked and not the page widget, because a page that is not the current one is
  // invisible even when its tab is shown.
  for (const char *hidden : {"TabSheetMenu", "TabSheetConverter", "TabSheetNISTType8Data", "TabSheetAbout"})
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(find<QWidget>(hidden)))) << hidden;
  EXPECT_EQ(find<QLineEdit>("ZoomEdit")->text(), "1.3");
  // The factor is 1 plus a tenth of the slider position, so position 3 goes with the "1.3" in the
  // box.
  EXPECT_EQ(find<QSlider>("ZoomTrackBar")->value(), 3);
  EXPECT_EQ(find<QAction>("MenuExit")->text(), "Quit");

  // Emitting the signal stands in for opening the menu, so that whatever is refreshed at that
  // moment is up to date before the actions are checked.
  emit find<QMenu>("MenuFile")->aboutToShow();
  EXPECT_FALSE(find<QAction>("MenuSaveImage")->isEnabled());
  EXPECT_FALSE(find<QPushButton>("SaveButton")->isEnabled()) << "the Menu page's Save waits for a picture";

  // Settings are written at close. With no value changed the folder is made but no file.
  close_window();
  EXPECT_FALSE(QFileInfo::exists(settings_file())) << "nothing differs from the defaults";
  EXPECT_TRUE(QFileInfo(settings_file()).dir().exists());
}

TEST_F(WindowStart, ZoomToolbarChoiceSurvivesARestart) {
  start_window();
  QAction *toolbar = find<QAction>("MenuZoomToolbar");
  toolbar->trigger();
  EXPECT_TRUE(toolbar->isChecked());
  EXPECT_TRUE(find<QFrame>("ZoomPanel")->isVisible());
  close_window();
  // Only the value that differs from its default is stored, under its own section.
  EXPECT_EQ(read_file(settings_file()), "[Show]\nshow_zoom_toolbar=1\n");

  // The time is taken before the second run, because equal contents alone would not reveal that
  // the file had been written again.
  const QDateTime written = QFileInfo(settings_file()).lastModified();
  start_window();
  EXPECT_TRUE(find<QAction>("MenuZoomToolbar")->isChecked());
  EXPECT_TRUE(find<QFrame>("ZoomPanel")->isVisible());
  close_window();
  EXPECT_EQ(QFileInfo(settings_file()).lastModified(), written) << "unchanged values are not written";
  EXPECT_EQ(read_file(settings_file()), "[Show]\nshow_zoom_toolbar=1\n");
}

TEST_F(WindowStart, DebugModeShowsTheMenuPageAndStaysInTheFile) {
  // QFile does not create missing folders, so the folder must exist before the open below.
  QDir().mkpath(QFileInfo(settings_file()).path());
  QFile file(settings_file());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Converter]\ndebug_Whorlview=1\ninput_directory=/data/in/\n");
  // Closing flushes the text to disk, so the window started next reads all of it.
  file.close();

  start_window();
  auto *pages = find<QTabWidget>("WhorlviewPageControl");
  EXPECT_TRUE(pages->isTabVisible(pages->indexOf(find<QWidget>("TabSheetMenu"))));
  EXPECT_EQ(pages->currentWidget(), find<QWidget>("TabSheetImage"));
  EXPECT_EQ(find<QLineEdit>("InputDirectoryNameEdit")->text(), "/data/in/");
  find<QLineEdit>("OutputDirectoryNameEdit")->setText("/data/out/");
  find<QCheckBox>("IncludeSubdirectoriesCheckBox")->setChecked(true);
  close_window();
  // Keys already in the file keep their places and new ones follow. The order of the new ones is
  // not the order of the edits: the output directory was set first but comes last. The debug key
  // survives although the window was never asked to change it.
  EXPECT_EQ(read_file(settings_file()),
            "[Converter]\ndebug_Whorlview=1\ninput_directory=/data/in/\ninclude_subdirectories=1\n"
            "output_directory=/data/out/\n");
}

TEST_F(WindowStart, SettingsThatCannotBeWrittenAreReportedAtClose) {
  struct Case {
    const char *what;
    QString blocked;  // made a folder or a file, so that nothing can be written
    bool as_folder;
  };
  const QString settings_folder = QFileInfo(settings_file()).path();
  const Case cases[] = {
      {"the settings file is a folder", settings_file(), true},
      {"the settings folder cannot be made", settings_folder, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a folder or a plain file here. Each of these two calls removes
    // one kind and does nothing to the other.
    QDir(settings_folder).removeRecursively();
    QFile::remove(settings_folder);
    if (c.as_folder) {
      ASSERT_TRUE(QDir().mkpath(c.blocked));
    } else {
      ASSERT_TRUE(QDir().mkpath(QFileInfo(c.blocked).path()));
      // The temporary QFile creates an empty file and closes it at the end of the statement. A
      // plain file in this place keeps the settings folder from being made.
      ASSERT_TRUE(QFile(c.blocked).open(QIODevice::WriteOnly));
    }

    // The first run changes nothing, so no write is tried and the blocked path goes unnoticed. The
    // second run changes one value and must report it.
    start_window();
    close_window();
    EXPECT_TRUE(prompts.messages.empty()) << "nothing differs from the defaults";

    start_window();
    find<QAction>("MenuZoomToolbar")->trigger();
    close_window();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::Plain);
    EXPECT_TRUE(prompts.messages[0].text.startsWith("Error: the settings could not be saved to\n" +
                                                    settings_file() + "\n"))
        << prompts.messages[0].text.toStdString();
    // The next case begins by expecting no messages at all.
    prompts.messages.clear();
  }
  // The last case leaves a plain file where the settings folder belongs.
  QFile::remove(settings_folder);
}

}  // namespace
}  // namespace whorlview::testing
