// The Converter page driven through its controls: a whole run with the WSQ
// dialog, the folder buttons, the "All" rule, Stop, Type-8 output and the
// controls' states after every kind of end.
#include "app_test_support.h"

#include "converter_page.h"
#include "type8_page.h"
#include "WSQ_properties_form_unit.h"

#include <whorlkit.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace whorlview::testing {
namespace {

// Rows of the page's list of input formats. check_entry() picks by row, so these must be changed
// along with the order of that list.
constexpr int kPngEntry = 5;
constexpr int kJpgEntry = 4;
// An index in the output type box, where the whole-run test uses 0 for WSQ.
constexpr int kType8Group4Output = 13;

// Opens the Converter page through its menu item for each test and works on the page's own
// controls. A test ticks formats, sets the folders and calls run(), then reads the outcome from
// the status bar, the recorded messages and the files on disk. expect_idle() checks that the
// controls are back in their resting state, which must hold after a full run, a refused one and a
// stopped one alike.
class WindowConverter : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
    find<QAction>("MenuFileConverter")->trigger();
    page = window->TabSheetConverter;
  }

  void check_entry(int row) { page->InputFileFormatsCheckListBox->item(row)->setCheckState(Qt::Checked); }
  // Writes both fields directly, so the output folder is not derived from the input as it is with
  // the folder button.
  void set_folders(const QString &input, const QString &output) {
    page->InputDirectoryNameEdit->setText(input);
    page->OutputDirectoryNameEdit->setText(output);
  }
  // Presses Start and waits for the run's end.
  void run() {
    page->StartBatchConversionButton->click();
    // A run refused by a check may be over before click() returns; the condition then holds at
    // once. The ASSERT leaves only this helper, so after a timeout the test itself goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Running(); }, 60000));
  }
  QString status() const { return page->ConverterStatusBar->currentMessage(); }
  QStringList messages() const {
    QStringList texts;
    for (const MessageRequest &message : prompts.messages) texts << message.text;
    return texts;
  }
  // Every control of the page is enabled but Stop, as after any end.
  void expect_idle() {
    // The element type is spelled out because the controls have different pointer types, from
    // which no common one could be deduced.
    for (QWidget *control : std::initializer_list<QWidget *>{
             page->CloseCoverterButton, page->StartBatchConversionButton, page->OpenInputDirectorySpeedButton,
             page->OpenOutputDirectorySpeedButton, page->IncludeSubdirectoriesCheckBox,
             page->InputFileFormatsCheckListBox, page->OutputFileTypeComboBox, page->InputDirectoryNameEdit,
             page->OutputDirectoryNameEdit})
      EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_FALSE(page->StopBatchConversionButton->isEnabled());
    // Key handling is switched off during a run and has to be back on afterwards.
    EXPECT_TRUE(window->state().KeyPreview);
  }
  QStringList files_under(const QString &folder) const {
    QStringList names;
    QDirIterator entries(folder, QDir::Files, QDirIterator::Subdirectories);
    while (entries.hasNext()) names << QDir(folder).relativeFilePath(entries.next());
    // QDirIterator promises no order, so the names are sorted to be comparable with a fixed list.
    names.sort();
    return names;
  }

  // Belongs to the window; set in SetUp() and not deleted here.
  TConverterPage *page = nullptr;
};

TEST_F(WindowConverter, AWholeRunThroughThePage) {
  auto *tabs = find<QTabWidget>("WhorlviewPageControl");
  EXPECT_EQ(tabs->currentWidget(), page);
  const QString scans = path("scans");
  ASSERT_TRUE(QDir().mkpath(scans + "/sub"));
  ASSERT_TRUE(write_picture(gray_picture(120, 100), scans + "/a.png", "png"));
  ASSERT_TRUE(write_picture(gray_picture(110, 90), scans + "/sub/b.png", "png"));
  ASSERT_TRUE(write_picture(gray_picture(100, 80), scans + "/c.jpg", "jpeg"));
  // Begins with a valid PNG signature, so it passes for a PNG, but nothing that can be decoded
  // follows. It is the one failure in the report.
  ASSERT_TRUE(write_bytes(scans + "/damaged.png", "\x89PNG\r\n\x1a\n but no more"));
  // The bmp format is not ticked, so this file counts neither as converted nor as failed.
  ASSERT_TRUE(write_picture(gray_picture(100, 80), scans + "/skipped.bmp", "bmp"));

  // The folder button gives the input and, beside it, the output with "_out".
  prompts.file_choices.push_back({scans, 0});
  page->OpenInputDirectorySpeedButton->click();
  EXPECT_EQ(page->InputDirectoryNameEdit->text(), scans + "/");
  EXPECT_EQ(page->OutputDirectoryNameEdit->text(), scans + "_out/");

  check_entry(kJpgEntry);
  check_entry(kPngEntry);
  page->IncludeSubdirectoriesCheckBox->setChecked(true);
  page->OutputFileTypeComboBox->setCurrentIndex(0);
  prompts.on_dialog = [](QDialog &dialog) {
    // The cast is unchecked and relies on the WSQ dialog being the one dialog of the run; the
    // count of dialogs is checked below.
    auto &form = static_cast<TWSQpropertiesForm &>(dialog);
    form.comment_textEdit->setText("batch of scans");
  };

  // Not run(), because the controls have to be looked at while the conversion is still going on.
  page->StartBatchConversionButton->click();
  EXPECT_TRUE(page->Running());
  EXPECT_FALSE(page->CloseCoverterButton->isEnabled());
  EXPECT_FALSE(page->StartBatchConversionButton->isEnabled());
  EXPECT_FALSE(page->InputFileFormatsCheckListBox->isEnabled());
  EXPECT_TRUE(page->StopBatchConversionButton->isEnabled());
  EXPECT_FALSE(window->state().KeyPreview);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->Running(); }, 60000));

  // The WSQ settings are asked for once for the batch, not once for each file.
  EXPECT_EQ(prompts.dialogs_run, 1);
  EXPECT_EQ(status(), "Conversion completed.\nNumber of converted files: 3");
  // Names the last format dealt with: jpg stands before png in the list, so the run ends on png.
  EXPECT_EQ(page->ConvertProgressLabel->text(), "Conversion progress: 100 % of \"png\" extension files");
  EXPECT_EQ(page->ConvertProgressBar->value(), 100);
  // The output repeats the subfolder, and the damaged file leaves nothing behind.
  EXPECT_EQ(files_under(scans + "_out"), (QStringList{"a.wsq", "c.wsq", "sub/b.wsq"}));
  expect_idle();

  // The notice of the new output folder, then one report of the failures.
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[0].text,
            "Output directory\n" + scans + "_out/\ndoes not exist.\nThe directory will be created.");
  EXPECT_EQ(prompts.messages[0].kind, MessageRequest::Kind::Dialog);
  // Only the start is compared, since the reason for the failure follows the file name.
  EXPECT_TRUE(prompts.messages[1].text.startsWith("1 file(s) could not be converted:\n" + scans + "/damaged.png: "))
      << prompts.messages[1].text.toStdString();

  // The dialog's values reached every file.
  const QByteArray stream = read_bytes(scans + "_out/sub/b.wsq");
  // The file from the subfolder is examined because it is the furthest from where the dialog's
  // values were set.
  const auto *data = reinterpret_cast<const uint8_t *>(stream.constData());
  int count = 0;
  ASSERT_EQ(wk_wsq_comment_count(data, size_t(stream.size()), &count), WK_OK);
  QStringList comments;
  // All the comments are collected, as the stream may hold others beside the one typed in the
  // dialog.
  for (int i = 0; i < count; ++i) {
    char text[512] = {};
    ASSERT_EQ(wk_wsq_comment(data, size_t(stream.size()), i, text, sizeof text, nullptr), WK_OK);
    comments << text;
  }
  EXPECT_TRUE(comments.contains("batch of scans")) << comments.join("|").toStdString();

  page->CloseCoverterButton->click();
  EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(page)));
}

TEST_F(WindowConverter, ChecksEndTheRunWithTheirMessages) {
  const QString in = path("in");
  ASSERT_TRUE(QDir().mkpath(in));
  // A plain file where a folder is needed: no directory can be created below it, which forces the
  // "failed to create" case.
  ASSERT_TRUE(write_bytes(path("plain_file"), "x"));
  struct Case {
    QString input, output;
    QStringList messages;
    QString status;
  };
  // The missing input folder still ends with the "completed" line and a count of 0, while the
  // other refusals leave the status bar empty. The last case adds a slash to the input folder, so
  // the same folder must be recognised though its text differs.
  const Case cases[] = {
      {"", path("out"), {"Please select input directory."}, ""},
      {path("missing"), path("out"),
       {"Error: input directory\n" + path("missing") + "\ndoes not exist"},
       "Conversion completed.\nNumber of converted files: 0"},
      {in, "", {"Please select output directory."}, ""},
      {in, path("plain_file/out"),
       {"Output directory\n" + path("plain_file/out") + "\ndoes not exist.\nThe directory will be created.",
        "Error: failed to create\n" + path("plain_file/out") + "\ndirectory."},
       ""},
      {in, in + "/",
       {"Error: the output directory is the input directory, so the conversions would replace the originals."},
       ""},
  };
  check_entry(kPngEntry);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.messages.front().toStdString());
    prompts.messages.clear();
    // A leftover text, so an empty status below proves that the start of a run clears it.
    page->ConverterStatusBar->showMessage("from before");
    set_folders(c.input, c.output);
    run();
    EXPECT_EQ(messages(), c.messages);
    EXPECT_EQ(status(), c.status);
    expect_idle();
  }
}

TEST_F(WindowConverter, AllChecksEveryFormatButType8) {
  QListWidget *list = page->InputFileFormatsCheckListBox;
  const int last = list->count() - 1;
  // Ticked before "All", so that the unticked state checked below shows that "All" clears the
  // Type-8 entry and does not just pass it by.
  list->item(last)->setCheckState(Qt::Checked);
  list->item(0)->setCheckState(Qt::Checked);
  for (int row = 0; row < last; ++row) EXPECT_EQ(list->item(row)->checkState(), Qt::Checked) << row;
  EXPECT_EQ(list->item(last)->checkState(), Qt::Unchecked);
  // The Type-8 entry can still be ticked by hand while "All" is on.
  list->item(last)->setCheckState(Qt::Checked);
  list->item(3)->setCheckState(Qt::Unchecked);  // other entries change nothing else
  EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
  list->item(0)->setCheckState(Qt::Unchecked);
  // Up to and including the last row: unticking "All" clears the Type-8 entry as well, although
  // ticking it does not set that one.
  for (int row = 0; row <= last; ++row) EXPECT_EQ(list->item(row)->checkState(), Qt::Unchecked) << row;
}

TEST_F(WindowConverter, StopEndsTheRunWithTheFilesSavedSoFar) {
  const QString in = path("in");
  ASSERT_TRUE(QDir().mkpath(in));
  // Enough files of some size for the run to be still going when Stop is pressed at the first
  // progress signal. Adding 10 gives every name two digits, print10 to print33.
  for (int i = 0; i < 24; ++i)
    ASSERT_TRUE(write_picture(gray_picture(400, 300), in + QString("/print%1.png").arg(i + 10), "png"));
  check_entry(kPngEntry);
  set_folders(in, path("out"));
  bool stopped = false;
  // Progress is reported again and again, so the flag lets the first signal alone press Stop. The
  // handler refers to a local variable, which is sound because run() waits for the end of the
  // conversion.
  QObject::connect(page, &TConverterPage::ConversionProgress, page, [&] {
    if (stopped) return;
    stopped = true;
    page->StopBatchConversionButton->click();
    // The state between the press and the real end: Stop is off and Start is already on, but Close
    // stays disabled until the run is over.
    EXPECT_FALSE(page->StopBatchConversionButton->isEnabled());
    EXPECT_TRUE(page->StartBatchConversionButton->isEnabled());
    EXPECT_FALSE(page->CloseCoverterButton->isEnabled());
  });
  run();
  ASSERT_TRUE(stopped);
  const QStringList saved = files_under(path("out"));
  EXPECT_LT(saved.size(), 24);
  // The number reported must match the files on disk, so a file finished after the press has to be
  // counted too.
  EXPECT_EQ(status(), "Conversion completed.\nNumber of converted files: " + QString::number(saved.size()));
  for (const QString &name : saved) EXPECT_TRUE(name.endsWith(".wsq")) << name.toStdString();
  expect_idle();
}

TEST_F(WindowConverter, Type8OutputFollowsTheType8PagesInversion) {
  const QString in = path("in");
  ASSERT_TRUE(QDir().mkpath(in));
  ASSERT_TRUE(write_picture(bilevel_picture(48, 16), in + "/sig.png", "png"));
  check_entry(kPngEntry);
  set_folders(in, path("out"));
  page->OutputFileTypeComboBox->setCurrentIndex(kType8Group4Output);
  // The setting belongs to the Type-8 page, yet the converter has to follow it.
  window->TabSheetNISTType8Data->OutputInvertType8ImageCheckBox->setChecked(true);
  run();
  // Type-8 output has no WSQ settings to ask for, so no dialog may appear.
  EXPECT_EQ(prompts.dialogs_run, 0);
  EXPECT_EQ(files_under(path("out")), (QStringList{"sig.bin", "sig.txt"}));
  // The sidecar's lines are the form, here 1 for Group 4, then the width 48 and the height 16.
  EXPECT_EQ(read_bytes(path("out/sig.txt")), "1\n48\n16\n");
  const QImage source(in + "/sig.png");
  // Converted to RGB before inverting, so that colours are inverted and not the palette indices of
  // a two-colour picture.
  QImage inverted = source.convertToFormat(QImage::Format_RGB32);
  inverted.invertPixels();
  // No size is entered for this open: the 48 x 16 must come from the sidecar the converter wrote.
  ASSERT_TRUE(window->OpenFileAndWait(path("out/sig.bin")));
  EXPECT_TRUE(same_pixels(window->workBitmap(), inverted));
}

}  // namespace
}  // namespace whorlview::testing
