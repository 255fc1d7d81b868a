// The GUI-free units behind the viewer's commands: directory stepping, the
// key map and the wheel, the About page's system lines and Type-8 reading.
#include "core/directory_images.h"
#include "core/key_filters.h"
#include "core/key_map.h"
#include "core/system_info.h"
#include "core/type8_reading.h"
#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace whorlview {
namespace {

// Exercises functions that take their input as arguments, so no window is needed. The stepping
// tests create files with touch(), list them with build() and walk the list with step(). Their
// shared state is images: each step starts where the one before it ended, so the order of the
// calls matters. The key, wheel and system tests pass in fixed values and compare the answers,
// while the Type-8 decoder reads files that touch() wrote.
void touch(const QString &path, const QByteArray &bytes = "x") {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class DirectoryStepping : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString path(const QString &name) const { return QDir(dir.path()).absoluteFilePath(name); }
  QStringList names(const QStringList &paths) const {
    QStringList result;
    for (const QString &p : paths) result += QFileInfo(p).fileName();
    return result;
  }
  // Fills images afresh with current as the picture on show. The order of the extension groups
  // given here is also the order of the list.
  void build(const QString &current) {
    GetListOfImagesInCurrentDirectory(images, dir.path() + "/", path(current),
                                      stepping_extensions({"wsq", "jpg;jpeg", "png", "bin"}));
  }
  // Moves the index in images and gives the bare name of the file to open, or an empty string when
  // there is nothing to open.
  QString step(StepCommand command) { return QFileInfo(step_directory_images(images, command)).fileName(); }

  QTemporaryDir dir;
  DirectoryImages images;
};

TEST_F(DirectoryStepping, ListsByExtensionThenNaturalNameInAnyLetterCase) {
  for (const char *name : {"img10.png", "img2.png", "IMG3.PNG", "b.jpeg", "a.JPG", "x.wsq",
                           "sig.bin", "notes.txt", "png"})
    touch(path(name));
  // A directory with a picture's suffix must not be listed, nor the picture inside it.
  ASSERT_TRUE(QDir(dir.path()).mkdir("sub.png"));
  touch(path("sub.png/inner.png"));
  // A group such as jpg;jpeg is split into its parts, and bin is dropped, so sig.bin is not
  // stepped to.
  EXPECT_EQ(stepping_extensions({"wsq", "jpg;jpeg", "png", "bin"}),
            QStringList({"wsq", "jpg", "jpeg", "png"}));
  build("img2.png");
  // Extensions come first in the order wsq, jpg, jpeg, png. Within png the numbers decide, 2, 3,
  // 10, and letter case does not.
  EXPECT_EQ(names(images.ImageList),
            QStringList({"x.wsq", "a.JPG", "b.jpeg", "img2.png", "IMG3.PNG", "img10.png"}));
  EXPECT_EQ(images.ImageListIndex, 3);
  EXPECT_TRUE(images.ImageListBuilt);
  // Digits compare as a number, so 9 comes before 010 despite the leading zero.
  EXPECT_LT(natural_compare("scan9", "scan010"), 0);
  EXPECT_GT(natural_compare("b", "A"), 0);
}

TEST_F(DirectoryStepping, StepsWrapAndOpenOnlyWhatIsNotShownYet) {
  for (const char *name : {"a.wsq", "b.png", "c.jpg"}) touch(path(name));
  build("b.png");
  EXPECT_EQ(names(images.ImageList), QStringList({"a.wsq", "c.jpg", "b.png"}));
  // Trace of the index: it starts at 2, Next wraps to 0, Previous wraps back to 2, Previous gives
  // 1 and Last gives 2. Another Last finds nothing new to open.
  EXPECT_EQ(images.ImageListIndex, 2);
  EXPECT_EQ(step(StepCommand::Next), "a.wsq");
  EXPECT_EQ(step(StepCommand::Previous), "b.png");
  EXPECT_EQ(step(StepCommand::Previous), "c.jpg");
  EXPECT_EQ(step(StepCommand::Last), "b.png");
  EXPECT_EQ(step(StepCommand::Last), "");  // already the one shown
  build("b.png");
  EXPECT_EQ(step(StepCommand::Last), "b.png");  // a fresh list always opens

  // A file in the list only moves the index, here to 0, so Next gives c.jpg. A file that is not
  // listed marks the list as not built, and it has to be made again before stepping.
  move_to_opened_file(images, path("a.wsq"));
  EXPECT_EQ(step(StepCommand::Next), "c.jpg");
  move_to_opened_file(images, path("new.png"));
  EXPECT_FALSE(images.ImageListBuilt);
}

TEST_F(DirectoryStepping, NothingToStepWithOnePictureOrNoDirectory) {
  touch(path("only.png"));
  build("only.png");
  // A single picture gives nothing even for First and Last on a fresh list, unlike the list of
  // three above.
  for (StepCommand command :
       {StepCommand::Next, StepCommand::Previous, StepCommand::First, StepCommand::Last})
    EXPECT_EQ(step(command), "");
  // With no directory the list of the earlier build is emptied and not kept.
  GetListOfImagesInCurrentDirectory(images, "", "", {"png"});
  EXPECT_TRUE(images.ImageList.isEmpty());
}

TEST(KeyMap, CommandsByKeyPageAndPicture) {
  struct Case {
    int key;
    bool image_page, picture;
    KeyCommand command;
    bool measurement = false;  // a measured line on show
  };
  // Escape clears a measured line only on the Image page and otherwise quits. Save needs a
  // picture, while Open and Help need only the Image page.
  const Case cases[] = {
      {Qt::Key_Escape, false, false, KeyCommand::Quit},
      {Qt::Key_Escape, true, true, KeyCommand::ClearMeasurement, true},
      {Qt::Key_Escape, false, true, KeyCommand::Quit, true},  // the line is on the Image page
      {Qt::Key_O, true, false, KeyCommand::Open},
      {Qt::Key_O, false, true, KeyCommand::None},
      {Qt::Key_S, true, true, KeyCommand::Save},
      {Qt::Key_S, true, false, KeyCommand::None},
      {Qt::Key_Return, true, false, KeyCommand::ToggleMaximized},
      {Qt::Key_Enter, true, false, KeyCommand::ToggleMaximized},
      {Qt::Key_F1, true, false, KeyCommand::Help},
      {Qt::Key_Help, true, false, KeyCommand::Help},
      {Qt::Key_F1, false, false, KeyCommand::None},
      {Qt::Key_Left, false, true, KeyCommand::None},
      {Qt::Key_A, true, true, KeyCommand::None},
  };
  for (const Case &c : cases)
    EXPECT_EQ(key_action(c.key, c.image_page, c.picture, c.measurement).command, c.command) << std::hex << c.key;
  const std::pair<int, StepCommand> steps[] = {
      {Qt::Key_Left, StepCommand::Previous}, {Qt::Key_PageUp, StepCommand::Previous},
      {Qt::Key_Right, StepCommand::Next},    {Qt::Key_PageDown, StepCommand::Next},
      {Qt::Key_Home, StepCommand::First},    {Qt::Key_End, StepCommand::Last}};
  for (const auto &[key, step] : steps) {
    // The step keys work on the Image page without a picture, so the user can step on from a file
    // that did not load.
    const KeyAction action = key_action(key, true, false);
    EXPECT_EQ(action.command, KeyCommand::Step);
    EXPECT_EQ(action.step, step);
  }
}

TEST(KeyMap, WheelStepsOncePerNotch) {
  // The caller keeps rest between calls, and it carries the part of a notch not yet used. One
  // notch is 120 units: 60 gives 0 steps and another 60 completes one.
  int rest = 0;
  EXPECT_EQ(take_wheel_notches(rest, 120), 1);
  EXPECT_EQ(take_wheel_notches(rest, -240), -2);
  EXPECT_EQ(take_wheel_notches(rest, 60), 0);  // half a notch of a fine wheel
  EXPECT_EQ(take_wheel_notches(rest, 60), 1);
  EXPECT_EQ(take_wheel_notches(rest, 90), 0);
  // The 90 left over is dropped when the direction changes, so rest ends at -90 and not at 0.
  EXPECT_EQ(take_wheel_notches(rest, -90), 0);  // turning back starts afresh
  EXPECT_EQ(rest, -90);
}

TEST(SystemInfo, MacosNamesByKernelRelease) {
  const QStringList sw_vers{"ProductName:\tMac OS X", "ProductVersion:\t10.15.6",
                            "BuildVersion:\t19H2"};
  // The name comes from the kernel's major number, here 19, and the build from sw_vers.
  EXPECT_EQ(macos_system_line("19.6.0", sw_vers), "macOS Catalina (Version 10.15.6) (19H2)");
  // For kernel 20.3.0 the version shown is 11.2, not the 10.15.6 that sw_vers reports; only the
  // build still comes from there.
  EXPECT_EQ(macos_system_line("20.3.0", sw_vers), "macOS Big Sur (Version 11.2) (19H2)");
  // A major number without a known name leaves plain macOS and the build.
  EXPECT_EQ(macos_system_line("21.0.0", sw_vers), "macOS (19H2)");
  // Without sw_vers lines the build is left out, and the version follows from the kernel release
  // alone.
  EXPECT_EQ(macos_system_line("4.1.0", {}), "Mac OS X Cheetah (Version 10.0.1)");
  EXPECT_EQ(macos_system_name(-1, -1), "macOS");
}

TEST(SystemInfo, LinuxLineFromOsReleaseAndKernel) {
  EXPECT_EQ(os_release_pretty_name("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 "
                                   "(bookworm)\"\nVERSION_ID=\"12\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // Only the outer quotes are removed, so the double quotes inside single ones stay, as does the
  // backslash in the unquoted name below.
  EXPECT_EQ(os_release_pretty_name("PRETTY_NAME='Tiny \"Linux\"'"), "Tiny \"Linux\"");
  EXPECT_EQ(os_release_pretty_name("PRETTY_NAME=Plain\\ Name"), "Plain\\ Name");
  EXPECT_EQ(os_release_pretty_name("ID=debian"), "");
  EXPECT_EQ(linux_system_line("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
            "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)");
  // An empty name falls back to Linux.
  EXPECT_EQ(linux_system_line("", "6.1.0"), "Linux (6.1.0)");
  // The date has the form of __DATE__, which pads the day with a blank: Mar  7 becomes 03/07. The
  // seconds are dropped.
  EXPECT_EQ(compilation_line("Linux 64-bit", build_date("Mar  7 2024"), build_time("09:05:59")),
            "Whorlview compiled for Linux 64-bit, compilation date: 2024/03/07, time: 09:05");
  // These values depend on the machine running the test, so only their form is checked.
  EXPECT_TRUE(build_platform().endsWith("-bit"));
  ASSERT_TRUE(system_line().has_value());
  EXPECT_TRUE(system_line()->endsWith(")"));
}

TEST(SystemInfo, AvailableMemoryPrefersMemAvailable) {
  // MemAvailable wins over MemFree wherever it stands in the text. MemFree is used only in its
  // absence, and 0 means neither was found.
  EXPECT_EQ(available_memory_kilobytes("MemTotal:  8000000 kB\nMemFree:  1000 kB\n"
                                       "MemAvailable:  2097152 kB\n"),
            2097152);
  EXPECT_EQ(available_memory_kilobytes("MemTotal:  8000000 kB\nMemFree:  2097152 kB\n"), 2097152);
  EXPECT_EQ(available_memory_kilobytes("nothing here"), 0);
  // 2097152 kB / 1024 = 2048, with the thousands separator taken from the locale.
  EXPECT_EQ(available_memory_line(2097152, QLocale(QLocale::English)), "Available memory: 2,048 Mb");
  EXPECT_EQ(available_memory_line(0, QLocale::c()), "Available memory: 0 Mb");
}

TEST(Type8Reading, SizesAndFormBySize) {
  // Rows are padded to whole bytes: 100 pixels take 13 bytes, times 100 rows is 1300. With 400 x
  // 200 it is 50 x 200 = 10000.
  EXPECT_EQ(type8_expected_size(100, 100), 1300);
  EXPECT_EQ(type8_expected_size(400, 200), 10000);
  // A file shorter than the uncompressed size must be compressed, form 1. An equal or longer one
  // counts as form 0, so extra bytes at the end do no harm.
  EXPECT_EQ(detect_type8_compression(9999, 400, 200), 1);
  EXPECT_EQ(detect_type8_compression(10000, 400, 200), 0);
  EXPECT_EQ(detect_type8_compression(10001, 400, 200), 0);
  for (int side : {0, 4001, -1}) EXPECT_FALSE(type8_side_valid(side)) << side;
  for (int side : {1, 4000}) EXPECT_TRUE(type8_side_valid(side)) << side;

  struct Case {
    int key;
    const char *text;
    bool selection, passes;
  };
  // The field holds four digits. A fifth is refused unless a selection makes room for it, Left may
  // pass, and letters and Up may not.
  const Case keys[] = {{Qt::Key_5, "123", false, true},  {Qt::Key_5, "1234", false, false},
                       {Qt::Key_5, "1234", true, true},  {Qt::Key_Left, "1234", false, true},
                       {Qt::Key_A, "", false, false},    {Qt::Key_Up, "", false, false}};
  for (const Case &c : keys)
    EXPECT_EQ(type8_size_key_passes({c.key, Qt::NoModifier, c.text, c.selection}), c.passes)
        << c.text;
}

TEST(Type8Reading, DecodesInvertsAndNamesWhatCannotBeRead) {
  QTemporaryDir dir;
  const QString data = dir.filePath("sig.bin");
  // Two rows of 8 pixels: white then black (1 = white); a long tail that is
  // not used.
  touch(data, QByteArray("\xff\x00", 2) + QByteArray(1 << 20, '\x55'));
  // The arguments are form 0, width 8 and height 2, so each row is one byte: 0xff, then 0x00.
  // Column 3 can stand for its whole row.
  Type8Decoding decoded = decode_type8_file(data, {0, 8, 2}, false);
  ASSERT_TRUE(decoded.failure.isEmpty()) << qPrintable(decoded.failure);
  ASSERT_EQ(decoded.image.size(), QSize(8, 2));
  EXPECT_EQ(qGray(decoded.image.pixel(3, 0)), 255);
  EXPECT_EQ(qGray(decoded.image.pixel(3, 1)), 0);
  // The last argument inverts the picture, so both rows swap their colours.
  decoded = decode_type8_file(data, {0, 8, 2}, true);
  EXPECT_EQ(qGray(decoded.image.pixel(3, 0)), 0);
  EXPECT_EQ(qGray(decoded.image.pixel(3, 1)), 255);

  touch(dir.filePath("empty.bin"), "");
  // An empty file can be opened and read, so it needs a reason of its own, apart from the missing
  // file below.
  EXPECT_EQ(decode_type8_file(dir.filePath("empty.bin"), {0, 8, 2}, false).failure, "it is empty");
  EXPECT_TRUE(decode_type8_file(dir.filePath("missing.bin"), {1, 8, 2}, false)
                  .failure.startsWith("it cannot be read"));
}

}  // namespace
}  // namespace whorlview
