// The window's commands: the Type-8 page, stepping with keys, wheel and
// buttons, the keyboard map, the clipboard, help and the About page.
#include "app_test_support.h"

#include "picture_box.h"

#include <whorlkit.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

namespace whorlview::testing {
namespace {

// Drives a freshly started window the way a user does: keys and wheel events go to the native
// window, while menu actions and buttons are looked up by object name. Every helper that runs a
// command ends with finish_open(), so the checks after it see the finished state. File dialogs
// take their answers from a queue in prompts, which a test fills before the command that asks; the
// texts of the window's messages are read back from prompts.messages.
class WindowCommands : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
  }

  // Each command lets the open it may start finish.
  void press(int key) {
    // Sent to the QWindow and not to a chosen widget, so the key travels Qt's normal route and the
    // window's own key handling decides what it does.
    QTest::keyClick(window->windowHandle(), Qt::Key(key));
    finish_open();
  }
  // The angle is in eighths of a degree: 120 is one notch of a common wheel, positive when turned
  // away from the user.
  void turn_wheel(int angle) {
    QWheelEvent event(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, angle),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns, so the event can live on the stack.
    QCoreApplication::sendEvent(window->windowHandle(), &event);
    finish_open();
  }
  void trigger(const char *action) {
    find<QAction>(action)->trigger();
    finish_open();
  }
  void click(const char *button) {
    find<QPushButton>(button)->click();
    finish_open();
  }
  // The part of the title before the first " - ". A file name that itself holds " - " would be cut
  // there, so the test files avoid it.
  QString caption_file() const { return window->windowTitle().section(" - ", 0, 0); }
  QWidget *current_page() { return find<QTabWidget>("WhorlviewPageControl")->currentWidget(); }
  // Call this before the command that opens the dialog; one call answers one dialog.
  void choose(const QString &file) { prompts.file_choices.push_back({file, 0}); }
};

TEST_F(WindowCommands, Type8PageChoosesTheFormByFileSize) {
  trigger("MenuNISTType8DataConverter");
  ASSERT_EQ(current_page()->objectName(), "TabSheetNISTType8Data");
  find<QLineEdit>("NISTType8WidthEdit")->setText("400");
  find<QLineEdit>("NISTType8HeightEdit")->setText("200");
  struct Case {
    int size;
    const char *compression;
    QString warning;  // the start of the one warning; empty: none
    QString damage;   // what the status line adds
  };
  // 9999 bytes of F0 are no Group 4 data: the picture is shown with a warning.
  const QString corrupt = wk_status_message(WK_ERR_CORRUPT);
  // At 1 bit a pixel, 400 x 200 takes 50 bytes a row times 200 rows, 10000 bytes. Exactly that
  // size is read as uncompressed, one byte less as Group 4, and one byte more as uncompressed
  // again but with a warning.
  const Case cases[] = {
      {10000, "Uncompressed scanned binary image data", {}, {}},
      {9999, "ANSI/EIA-538-1988 facsimile compression",
       "Warning: the Type-8 signature image\n" + path("sig9999.bin") + "\nis damaged: " + corrupt + ".\n",
       ", damaged: " + corrupt},
      {10001, "Uncompressed scanned binary image data", "Warning: file size larger than expected.", {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.size);
    const QString file = path(QString("sig%1.bin").arg(c.size));
    ASSERT_TRUE(write_bytes(file, QByteArray(c.size, '\xf0')));
    // Messages pile up over the cases, so the list is emptied to make the count below that of this
    // file alone.
    prompts.messages.clear();
    choose(file);
    // No finish_open() follows this click: the picture, message and status line must be in place
    // when click() returns.
    find<QPushButton>("NISTType8OpenButton")->click();
    ASSERT_EQ(prompts.messages.size(), c.warning.isEmpty() ? 0u : 1u);
    if (!c.warning.isEmpty()) {
      EXPECT_TRUE(prompts.messages[0].text.startsWith(c.warning)) << qPrintable(prompts.messages[0].text);
    }
    EXPECT_EQ(find<QComboBox>("NISTType8ComboBox")->currentText(), c.compression);
    EXPECT_EQ(status_line(), QString("Image info: width = 400, height = 200, compression = ") +
                                 c.compression + ", depth = 1 bit" + c.damage);
    // Opening leaves the Type-8 page. The next round still clicks that page's button, which works
    // because click() needs the button enabled, not visible.
    EXPECT_EQ(current_page()->objectName(), "TabSheetImage");
    EXPECT_EQ(window->workBitmap().size(), QSize(400, 200));
    EXPECT_EQ(caption_file(), QFileInfo(file).fileName());
  }
  // Uncompressed 0xf0: four white pixels, then four black.
  EXPECT_EQ(qGray(window->workBitmap().pixel(0, 0)), 255);
  // The picture left by the loop is that of the 10001-byte file. The high bit is the leftmost
  // pixel, so in 11110000 pixel 3 is the last white one and pixel 4 the first black one.
  EXPECT_EQ(qGray(window->workBitmap().pixel(4, 0)), 0);
  EXPECT_TRUE(find<QPushButton>("NISTType8SaveButton")->isEnabled());
}

TEST_F(WindowCommands, Type8PageRefusesSizesAndNamesUnreadableFiles) {
  trigger("MenuNISTType8DataConverter");
  auto *width = find<QLineEdit>("NISTType8WidthEdit");
  // One above the upper limit, with a valid height, so the width alone causes the refusal.
  width->setText("4001");
  find<QLineEdit>("NISTType8HeightEdit")->setText("200");
  // This file is not created. A single message, about the size, shows that the command ended
  // without also complaining about the file.
  choose(path("nothing_read.bin"));
  find<QPushButton>("NISTType8OpenButton")->click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "Warning: width and height must be from 1 to 4000");
  EXPECT_EQ(width->text(), "0");
  EXPECT_FALSE(window->PictureShown());
  EXPECT_TRUE(find<QPushButton>("NISTType8OpenButton")->isEnabled());

  // The refusal reset the box to 0, so the width is entered again; the height still holds 200.
  width->setText("400");
  for (const char *name : {"missing.bin", "empty.bin"}) {
    SCOPED_TRACE(name);
    // missing.bin is left out on purpose, and empty.bin exists with no bytes. Neither may give a
    // picture, unlike the short damaged file of the test above, which is shown with a warning.
    if (QString(name) == "empty.bin") {
      ASSERT_TRUE(write_bytes(path(name), {}));
    }
    prompts.messages.clear();
    choose(path(name));
    find<QPushButton>("NISTType8OpenButton")->click();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(prompts.messages[0].text.contains(path(name))) << qPrintable(prompts.messages[0].text);
    // A failed open must leave the button and the page usable for the next try.
    EXPECT_TRUE(find<QPushButton>("NISTType8OpenButton")->isEnabled());
    EXPECT_TRUE(find<QWidget>("TabSheetNISTType8Data")->isEnabled());
    EXPECT_FALSE(window->PictureShown());
  }

  // The size boxes take four digits at most and no letters.
  width->clear();
  width->setFocus();
  // Typed key by key because setText() does not go through a validator. The letter is dropped,
  // 1234 fills the box and the 5 no longer fits.
  QTest::keyClicks(width, "12a345");
  EXPECT_EQ(width->text(), "1234");
}

TEST_F(WindowCommands, Type8SidecarSetsTheSizeAndSavesComeBack) {
  const QImage picture = bilevel_picture(64, 24);
  ASSERT_TRUE(write_picture(picture, path("mark.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("mark.png")));
  trigger("MenuNISTType8DataConverter");
  find<QComboBox>("NISTType8ComboBox")->setCurrentIndex(1);
  prompts.file_choices.push_back({path("mark.bin"), 1});
  find<QPushButton>("NISTType8SaveButton")->click();
  ASSERT_TRUE(QFile::exists(path("mark.txt")));

  // Wrong sizes on purpose: the 64 and 24 found after opening can then come only from mark.txt,
  // which the save wrote beside mark.bin.
  find<QLineEdit>("NISTType8WidthEdit")->setText("5");
  find<QLineEdit>("NISTType8HeightEdit")->setText("5");
  choose(path("mark.bin"));
  find<QPushButton>("NISTType8OpenButton")->click();
  // Covers both the save and the open, as the list has not been cleared in this test.
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(find<QLineEdit>("NISTType8WidthEdit")->text(), "64");
  EXPECT_EQ(find<QLineEdit>("NISTType8HeightEdit")->text(), "24");
  EXPECT_TRUE(same_pixels(window->workBitmap(), picture));
}

TEST_F(WindowCommands, StepsThroughTheDirectoryOncePerPress) {
  ASSERT_TRUE(QDir(files.path()).mkdir("pictures"));
  ASSERT_TRUE(write_wsq_fingerprint(path("pictures/a.wsq"), 128, 128));
  ASSERT_TRUE(write_picture(test_picture(40, 30), path("pictures/b.png"), "png"));
  ASSERT_TRUE(write_picture(test_picture(30, 40), path("pictures/c.jpg"), "jpeg"));
  // Not a stop on the way round: the steps below visit the other three files and pass this one by.
  ASSERT_TRUE(write_bytes(path("pictures/x.bin"), QByteArray(100, '\0')));
  choose(path("pictures/b.png"));
  trigger("MenuOpenImage");
  ASSERT_EQ(caption_file(), "b.png");

  // Search order: wsq, then jpg, then png.
  press(Qt::Key_Left);
  // By name alone a.wsq would come before b.png. The round is a.wsq, c.jpg, b.png, so one step
  // back from b.png gives c.jpg.
  EXPECT_EQ(caption_file(), "c.jpg");
  press(Qt::Key_Right);
  EXPECT_EQ(caption_file(), "b.png");
  press(Qt::Key_PageDown);
  EXPECT_EQ(caption_file(), "a.wsq");  // wrapped
  turn_wheel(120);                      // wheel up: previous
  EXPECT_EQ(caption_file(), "b.png");
  turn_wheel(-120);
  EXPECT_EQ(caption_file(), "a.wsq");
  press(Qt::Key_End);
  // End and Home go to the ends of the search order, so the last file is b.png although c.jpg
  // sorts after it by name.
  EXPECT_EQ(caption_file(), "b.png");
  press(Qt::Key_Home);
  EXPECT_EQ(caption_file(), "a.wsq");
  click("NextImageButton");
  EXPECT_EQ(caption_file(), "c.jpg");
  click("PreviousImageButton");
  EXPECT_EQ(caption_file(), "a.wsq");

  // A directory with one picture: nothing moves.
  ASSERT_TRUE(QDir(files.path()).mkdir("single"));
  ASSERT_TRUE(write_picture(test_picture(20, 20), path("single/only.png"), "png"));
  choose(path("single/only.png"));
  trigger("MenuOpenImage");
  // Kept to show that the three steps below leave the status line as it was, and not just the file
  // name.
  const QString status = status_line();
  press(Qt::Key_Right);
  turn_wheel(-120);
  click("PreviousImageButton");
  EXPECT_EQ(caption_file(), "only.png");
  EXPECT_EQ(status_line(), status);
}

// File properties and Save's suggested name follow the picture on show,
// however it came there: stepping, the Type-8 page, a paste.
TEST_F(WindowCommands, TheCurrentFileIsTheOneOnShow) {
  ASSERT_TRUE(QDir(files.path()).mkdir("prints"));
  ASSERT_TRUE(QDir(files.path()).mkdir("signatures"));
  ASSERT_TRUE(write_wsq_fingerprint(path("prints/a1.wsq"), 128, 128));
  ASSERT_TRUE(write_picture(test_picture(40, 30), path("prints/b2.png"), "png"));
  ASSERT_TRUE(write_picture(gray_picture(30, 40), path("prints/c3.pgm"), "pgm"));
  // Four bytes are exactly 16 x 2 pixels at 1 bit: 2 bytes a row times 2 rows. The sidecar below
  // gives that size, with 0 on its first line for the uncompressed form, so nothing need be typed
  // on the page.
  ASSERT_TRUE(write_bytes(path("signatures/sig.bin"), QByteArray(4, '\xF0')));
  ASSERT_TRUE(write_bytes(path("signatures/sig.txt"), "0\n16\n2\n"));
  QString properties_title;
  // Stays set for the whole test, so properties_title holds the title of the latest dialog.
  prompts.on_dialog = [&](QDialog &dialog) { properties_title = dialog.windowTitle(); };
  // No file choice is queued for this save, so nothing is written; the name the dialog proposed
  // can still be read from prompts.
  const auto save_suggestion = [&] {
    trigger("MenuSaveImage");  // the save dialog is cancelled
    return prompts.suggested_file;
  };
  auto *file_menu = find<QMenu>("MenuFile");

  choose(path("prints/a1.wsq"));
  trigger("MenuOpenImage");
  // The pgm file comes after the png one in the search order, so End lands on c3.pgm and one step
  // left on b2.png.
  press(Qt::Key_End);
  ASSERT_EQ(caption_file(), "c3.pgm");
  trigger("MenuFileProperties");
  EXPECT_EQ(properties_title, "File properties - c3.pgm");
  // The suggestion keeps the directory and base name and swaps the extension: c3.pgm becomes
  // c3.wsq.
  EXPECT_EQ(save_suggestion(), path("prints/c3.wsq"));
  press(Qt::Key_Left);
  ASSERT_EQ(caption_file(), "b2.png");
  trigger("MenuFileProperties");
  EXPECT_EQ(properties_title, "File properties - b2.png");

  // A paste shows no file; Save keeps proposing the name of the file shown before it.
  trigger("MenuCopy");
  trigger("MenuPaste");
  // The menu is not really opened here, so its signal is emitted by hand to have the items'
  // enabled states brought up to date.
  emit file_menu->aboutToShow();
  EXPECT_FALSE(find<QAction>("MenuFileProperties")->isEnabled());
  EXPECT_EQ(save_suggestion(), path("prints/b2.wsq"));

  trigger("MenuNISTType8DataConverter");
  choose(path("signatures/sig.bin"));
  find<QPushButton>("NISTType8OpenButton")->click();
  ASSERT_EQ(caption_file(), "sig.bin");
  emit file_menu->aboutToShow();
  EXPECT_TRUE(find<QAction>("MenuFileProperties")->isEnabled());
  trigger("MenuFileProperties");
  EXPECT_EQ(properties_title, "File properties - sig.bin");
  // The directory follows the file as well: the proposal moves from prints to signatures.
  EXPECT_EQ(save_suggestion(), path("signatures/sig.wsq"));
}

TEST_F(WindowCommands, StartWithAFileStepsFromIt) {
  ASSERT_TRUE(write_picture(test_picture(40, 30), path("one.png"), "png"));
  ASSERT_TRUE(write_picture(test_picture(30, 40), path("two.png"), "png"));
  // Starts the window again, this time with a file on its command line. No open dialog has run, so
  // the list to step through must come from that file's directory. It holds one.png and two.png,
  // and a step right from the last wraps to the first.
  start_window({path("two.png")});
  press(Qt::Key_Right);
  EXPECT_EQ(caption_file(), "one.png");
}

TEST_F(WindowCommands, KeysActOnTheImagePageOnly) {
  press(Qt::Key_F1);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_TRUE(prompts.messages[0].text.startsWith(QString::fromUtf8("To open image press \u201cO\u201d key.\n")));
  EXPECT_TRUE(prompts.messages[0].text.endsWith("To close Whorlview press ESC."));

  press(Qt::Key_S);  // no picture: nothing to save
  // The count still includes the help message, so 1 means that S added none.
  EXPECT_EQ(prompts.messages.size(), 1u);
  press(Qt::Key_O);
  // No file choice is queued, so the dialog runs but no picture is opened.
  EXPECT_FALSE(prompts.dialog_filters.isEmpty());  // the open dialog ran

  press(Qt::Key_Return);
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  press(Qt::Key_Return);
  EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);

  trigger("MenuNISTType8DataConverter");
  press(Qt::Key_F1);
  // Still the one help message from before: F1 does nothing while the Type-8 page is in front.
  EXPECT_EQ(prompts.messages.size(), 1u);
  // Escape, unlike F1, acts on this page too and closes the window.
  press(Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(WindowCommands, CopyThenPasteGivesThePictureBack) {
  const QImage first = test_picture(120, 80);
  ASSERT_TRUE(write_picture(first, path("first.png"), "png"));
  ASSERT_TRUE(write_picture(test_picture(60, 90), path("second.png"), "png"));
  ASSERT_TRUE(window->OpenFileAndWait(path("first.png")));
  trigger("MenuCopy");
  // A second picture of another size comes between copy and paste, so the pixels and the 120 x 80
  // size checked below must come from the clipboard.
  ASSERT_TRUE(window->OpenFileAndWait(path("second.png")));
  trigger("MenuPaste");
  EXPECT_TRUE(same_pixels(window->workBitmap(), first));
  EXPECT_EQ(find<PictureBox>("OutputImage")->size(), QSize(120, 80));
  // A paste words its status line with "depth := ", where the Type-8 page writes "depth = "; the
  // match is exact.
  EXPECT_TRUE(status_line().startsWith("Image info: width = 120, height = 80, depth := "))
      << qPrintable(status_line());
  // A paste has no file name of its own, so the title keeps that of the file shown before it.
  EXPECT_EQ(caption_file(), "second.png");

  auto *edit = find<QMenu>("MenuEdit");
  emit edit->aboutToShow();
  EXPECT_TRUE(find<QAction>("MenuPaste")->isEnabled());
  // Text replaces the picture on the clipboard. Paste must then be disabled, while Copy depends on
  // the picture still on show and stays enabled.
  QGuiApplication::clipboard()->setText("only text");
  emit edit->aboutToShow();
  EXPECT_FALSE(find<QAction>("MenuPaste")->isEnabled());
  EXPECT_TRUE(find<QAction>("MenuCopy")->isEnabled());
  trigger("MenuPaste");  // nothing to paste
  EXPECT_TRUE(same_pixels(window->workBitmap(), first));
}

// The menu item and the Menu page's button of one command come from one
// table entry: both show the same page, and its Close gives the Image page back.
TEST_F(WindowCommands, MenuItemsAndMenuPageButtonsShowTheSamePages) {
  struct Case {
    const char *menu_item;
    const char *button;
    const char *page;
    const char *close;
  };
  // These are object names and must match the page's own spelling, as in CloseCoverterButton.
  const Case cases[] = {
      {"MenuFileConverter", "ConverterButton", "TabSheetConverter", "CloseCoverterButton"},
      {"MenuNISTType8DataConverter", "Type8SignatureButton", "TabSheetNISTType8Data", "NISTType8CloseButton"},
      {"MenuAboutWhorlview", "AboutButton", "TabSheetAbout", "AboutOkButton"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.page);
    for (const bool from_button : {false, true}) {
      if (from_button)
        click(c.button);
      else
        trigger(c.menu_item);
      EXPECT_EQ(current_page()->objectName(), c.page);
      click(c.close);
      EXPECT_EQ(current_page()->objectName(), "TabSheetImage");
    }
  }
}

TEST_F(WindowCommands, AboutShowsTheSystemLinesOnce) {
  trigger("MenuAboutWhorlview");
  // Shown twice on purpose: if the lines were added at each showing, the count below would be more
  // than 6.
  trigger("MenuAboutWhorlview");
  ASSERT_EQ(current_page()->objectName(), "TabSheetAbout");
  const QStringList lines = find<QPlainTextEdit>("SysInfoMemo")->toPlainText().split('\n');
  // Stops the test on a wrong count, since the lines are then read by index.
  ASSERT_EQ(lines.size(), 6) << qPrintable(lines.join('|'));
  EXPECT_TRUE(lines[0].startsWith("FBI certified WSQ implementation number: "));
  EXPECT_TRUE(lines[1].startsWith("Whorlview compiled for "));
  EXPECT_EQ(lines[2], "INI file location:");
  EXPECT_EQ(lines[3], settings_file());
  EXPECT_TRUE(lines[4].startsWith("Available memory: "));
  EXPECT_TRUE(lines[5].endsWith(")"));
  find<QPushButton>("AboutOkButton")->click();
  EXPECT_EQ(current_page()->objectName(), "TabSheetImage");
}

}  // namespace
}  // namespace whorlview::testing
