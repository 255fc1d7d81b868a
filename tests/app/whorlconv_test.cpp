// whorlconv converts between every format the viewer opens and the fourteen
// it saves, through the same units as the window.
#include "app_test_support.h"

#include "core/image_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "synthetic_fingerprint.h"

#include <map>

namespace whorlview::testing {
namespace {

// Drives the whorlconv program as a child process and compares its exit code, its two output
// streams and the files it writes with what is expected. A test builds its inputs in the fixture's
// temporary folder, runs the tool through one helper that returns a ToolRun, then reads the
// results back as pictures, text or raw bytes. The first tests cover single conversions, file
// information, size targets, comparison and refusals. The batch tests cover file selection,
// shards, lists, reports and the lock on the output directory, and they compare whole folders
// through maps from relative path to bytes.
struct ToolRun {
  // Stays -1 when the tool does not finish in time. The tests expect 0, 1 or 2, so a hang fails
  // their exit code check.
  int exit_code = -1;
  QString output;
  QString errors;
};

ToolRun whorlconv(const QStringList &arguments, const QByteArray &input = {}) {
  QProcess process;
  process.start(WHORLCONV_PATH, arguments);
  process.write(input);
  // Closing the channel gives the child an end of file on standard input. Without it a command
  // that reads its list from "-" would wait for more until the time limit.
  process.closeWriteChannel();
  ToolRun run;
  // On a timeout the caller gets the default ToolRun with empty texts, and the QProcess destructor
  // kills the child.
  if (!process.waitForFinished(60000)) return run;
  run.exit_code = process.exitCode();
  run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.errors = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

// GoogleTest builds a new fixture object for each test, so a test starts with an empty folder of
// its own, and names such as "in" and "out" can be used again in the next one. The QTemporaryDir
// removes the folder when the fixture is destroyed.
class Whorlconv : public ::testing::Test {
 protected:
  QString path(const QString &name) const { return files.filePath(name); }
  QTemporaryDir files;
};

// Every file under a folder, by its path relative to it, with its bytes.
std::map<QString, QByteArray> tree_of(const QString &folder) {
  std::map<QString, QByteArray> tree;
  // Without QDir::Hidden the iterator passes over dot files, so a .whorlconv.lock would not appear
  // in the tree. A folder that does not exist gives an empty map.
  QDirIterator entries(folder, QDir::Files, QDirIterator::Subdirectories);
  while (entries.hasNext()) {
    const QString file = entries.next();
    tree[QDir(folder).relativeFilePath(file)] = read_bytes(file);
  }
  return tree;
}

// The map iterates in key order, so the names come out sorted whatever order the files were
// written in. Expected lists have to be sorted the same way, for example "sub/d.png" before
// "sub/deep/e.png", because '.' sorts before 'e'.
QStringList names_of(const std::map<QString, QByteArray> &tree) {
  QStringList names;
  for (const auto &[name, bytes] : tree) names << name;
  return names;
}

// The last line of a tool's error output.
QString summary_of(const ToolRun &run) { return run.errors.trimmed().section('\n', -1); }

// Converts one picture to each listed name and back to PNG. The source has to survive one-bit
// formats such as .pbm and G4 unchanged, since these are held to exact pixels too; a picture with
// grey levels would fail there.
TEST_F(Whorlconv, EveryOutputFormatComesBack) {
  const QImage picture = bilevel_picture(136, 120);
  ASSERT_TRUE(write_picture(picture, path("source.png"), "png"));
  struct Case {
    const char *name;
    QStringList options;
    // Lossy formats are checked for their size alone; the others must return the same pixels.
    bool lossy;
  };
  // OUT.TIFF and g4.BIN also check that the case of an extension does not matter.
  const Case cases[] = {
      {"out.wsq", {}, true},      {"out.bmp", {}, false},     {"OUT.TIFF", {}, false},
      {"out.tif", {}, false},     {"out.png", {}, false},     {"out.jpg", {}, true},
      {"out.pnm", {}, false},     {"out.ico", {}, false},     {"out.rgb", {}, false},
      {"out.tga", {}, false},     {"out.jp2", {}, true},      {"out.jpc", {}, true},
      {"out.pbm", {}, false},     {"out.pgm", {}, false},     {"out.ppm", {}, false},
      {"raw.bin", {}, false},     {"g4.BIN", {"--type8", "g4"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun forth = whorlconv(QStringList{path("source.png"), path(c.name)} << c.options);
    ASSERT_EQ(forth.exit_code, 0) << forth.errors.toStdString();
    // The result's name is the whole output name plus ".png", so out.tif gives out.tif.png and no
    // case overwrites the result of another.
    const ToolRun back = whorlconv({path(c.name), path(QString(c.name) + ".png")});
    ASSERT_EQ(back.exit_code, 0) << back.errors.toStdString();
    const QImage result(path(QString(c.name) + ".png"));
    ASSERT_EQ(result.size(), picture.size());
    if (!c.lossy) {
      EXPECT_TRUE(same_pixels(result, picture));
    }
  }
  // Type-8 data carry no size of their own, so a text file beside them holds three lines: 0 for
  // raw or 1 for G4, then the width, then the height. The way back above relied on these files.
  EXPECT_EQ(read_bytes(path("raw.txt")), "0\n136\n120\n");
  EXPECT_EQ(read_bytes(path("g4.txt")), "1\n136\n120\n");
  const LoadResult g4 = load_image_file(path("g4.BIN"));
  EXPECT_TRUE(same_pixels(g4.image, picture));
}

TEST_F(Whorlconv, InfoForEveryReadableFile) {
  ASSERT_TRUE(write_picture(test_picture(40, 30), path("small.tif"), "tiff"));
  const ToolRun tiff = whorlconv({"--info", path("small.tif")});
  EXPECT_EQ(tiff.exit_code, 0);
  // The equality also shows that no further line, such as a resolution, is printed for this TIFF.
  EXPECT_EQ(tiff.output, "file: " + path("small.tif") + "\nwidth: 40\nheight: 30\n");

  ASSERT_TRUE(write_wsq_fingerprint(path("print.wsq"), 100, 90));
  const ToolRun wsq = whorlconv({"--info", path("print.wsq")});
  EXPECT_EQ(wsq.exit_code, 0);
  EXPECT_TRUE(wsq.output.startsWith("file: " + path("print.wsq") + "\nwidth: 100\nheight: 90\nppi: 500\n"));
  EXPECT_TRUE(wsq.output.contains("bin widths:"));
}

TEST_F(Whorlconv, TargetSizeWritesTheLargestStreamWithinTheBudget) {
  const int w = 600, h = 560;
  const std::vector<unsigned char> gray = testsupport::synthetic_fingerprint(w, h, 11);
  QImage print(w, h, QImage::Format_Grayscale8);
  // Copied row by row because QImage pads its rows to a multiple of four bytes, while the source
  // rows lie w bytes apart. At a width of 600 the two agree, but another width need not.
  for (int y = 0; y < h; ++y) std::copy_n(gray.data() + y * w, w, print.scanLine(y));
  ASSERT_TRUE(write_picture(print, path("print.png"), "png"));

  const ToolRun sized = whorlconv({path("print.png"), path("sized.wsq"), "--target-size", "20k"});
  ASSERT_EQ(sized.exit_code, 0) << sized.errors.toStdString();
  // The pattern is anchored at both ends, so this line must be the whole output. Its first
  // capture, with four decimals, is passed back to --bitrate below and must be precise enough to
  // give the same bytes again.
  const QRegularExpressionMatch report =
      QRegularExpression("^bitrate=(\\d+\\.\\d{4}) size=(\\d+)\n$").match(sized.output);
  ASSERT_TRUE(report.hasMatch()) << sized.output.toStdString();
  const qint64 size = QFileInfo(path("sized.wsq")).size();
  EXPECT_EQ(size, report.captured(2).toLongLong());
  EXPECT_LE(size, 20 * 1024);
  // In integer arithmetic 20 * 1024 * 97 / 100 is 19865, so the file must have between 19865 and
  // 20480 bytes. The lower bound catches a search that stops well short of the budget.
  EXPECT_GE(size, 20 * 1024 * 97 / 100);
  // The bitrate printed makes the same file again.
  const ToolRun plain = whorlconv({path("print.png"), path("plain.wsq"), "--bitrate", report.captured(1)});
  ASSERT_EQ(plain.exit_code, 0);
  EXPECT_EQ(read_bytes(path("plain.wsq")), read_bytes(path("sized.wsq")));

  // A budget no stream fits leaves the existing file as it was.
  const ToolRun tiny = whorlconv({path("print.png"), path("sized.wsq"), "--target-size", "500"});
  EXPECT_EQ(tiny.exit_code, 1);
  EXPECT_TRUE(tiny.errors.contains("at most 500 bytes")) << tiny.errors.toStdString();
  // plain.wsq was just shown to equal the first sized.wsq, so it serves here as the copy from
  // before the failed run.
  EXPECT_EQ(read_bytes(path("sized.wsq")), read_bytes(path("plain.wsq")));
}

TEST_F(Whorlconv, CompareReportsHowFarTwoPicturesLieApart) {
  const int w = 64, h = 48;
  QImage original(w, h, QImage::Format_Grayscale8);
  // The remainder keeps the levels at 249 or below, so adding one later gives at most 250 and
  // cannot overflow a channel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) original.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 3) % 250);
  // One grey level up on every fifth pixel, stored in colour in another format.
  QImage changed = original.convertToFormat(QImage::Format_RGB32);
  int raised = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if ((y * w + x) % 5 == 0) {
        // qGray weights the channels by 11, 16 and 5 out of 32, so for a pixel with three equal
        // channels it returns that same value.
        const int g = qGray(changed.pixel(x, y)) + 1;
        changed.setPixel(x, y, qRgb(g, g, g));
        ++raised;
      }
  ASSERT_TRUE(write_picture(original, path("original.png"), "png"));
  ASSERT_TRUE(write_picture(original, path("copy.pgm"), "pgm"));
  ASSERT_TRUE(write_picture(changed, path("changed.bmp"), "bmp"));
  ASSERT_TRUE(write_picture(original.copy(0, 0, w, h - 1), path("shorter.png"), "png"));

  const ToolRun same = whorlconv({"--compare", path("original.png"), path("copy.pgm")});
  EXPECT_EQ(same.exit_code, 0);
  EXPECT_EQ(same.output, "psnr=inf max_diff=0 mse=0.000000\n");

  // A raised pixel has a squared error of 1 and the others 0, so the sum is the number raised. Of
  // the 3072 pixels, the indexes 0, 5, ... 3070 are raised, which is 615, and the mean is 615 /
  // 3072 = 0.200195.
  const double mse = static_cast<double>(raised) / (w * h);
  // This is 10 * log10(255 * 255 / mse) written as a difference, here about 55.12 dB. Equal
  // pictures have an mse of 0, for which the tool prints "inf".
  const double psnr = 20.0 * std::log10(255.0) - 10.0 * std::log10(mse);
  const ToolRun apart = whorlconv({"--compare", path("original.png"), path("changed.bmp")});
  // Exit code 0 says that the comparison was made, not that the pictures agree. Pictures of
  // different sizes cannot be compared and give 1.
  EXPECT_EQ(apart.exit_code, 0);
  EXPECT_EQ(apart.output, QString("psnr=%1 max_diff=1 mse=%2\n").arg(psnr, 0, 'f', 4).arg(mse, 0, 'f', 6));

  const ToolRun sizes = whorlconv({"--compare", path("original.png"), path("shorter.png")});
  EXPECT_EQ(sizes.exit_code, 1);
  EXPECT_TRUE(sizes.errors.contains("different sizes")) << sizes.errors.toStdString();
  EXPECT_TRUE(sizes.output.isEmpty());
}

TEST_F(Whorlconv, BadRequestsSayWhy) {
  ASSERT_TRUE(write_picture(test_picture(40, 30), path("small.png"), "png"));
  // No sig.txt is written beside this file, so its kind and size are unknown and the conversion
  // must fail with a message about the sidecar.
  ASSERT_TRUE(write_bytes(path("sig.bin"), QByteArray(150, '\xFF')));
  struct Case {
    QStringList arguments;
    int exit_code;
    const char *message;
  };
  // Exit code 2 marks a request that is wrong in itself, such as an unknown extension or a bad
  // option value. Exit code 1 marks one that fails on its files, such as a missing input or output
  // folder.
  const Case cases[] = {
      {{path("small.png"), path("out.gif")}, 2, "cannot write files with the extension '.gif'"},
      {{path("small.png"), path("out.bin"), "--type8", "jbig"}, 2, "--type8 needs raw or g4"},
      {{path("sig.bin"), path("out.png")}, 1, "sidecar"},
      {{path("missing.png"), path("out.bmp")}, 1, "missing.png"},
      {{path("small.png"), path("no/such/folder/out.png")}, 1, "cannot write the file"},
      {{path("small.png"), path("out.wsq"), "--target-size", "12q"}, 2, "--target-size needs a positive number"},
      {{path("small.png"), path("out.png"), "--target-size", "20k"}, 2, "--target-size needs WSQ output"},
      {{path("small.png"), path("out.wsq"), "--target-size", "20k", "--bitrate", "1"}, 2, "no --bitrate"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ToolRun run = whorlconv(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
  }
}

TEST_F(Whorlconv, BatchConvertsAMixedTree) {
  const QString in = path("in");
  ASSERT_TRUE(QDir().mkpath(in + "/sub/deep"));
  ASSERT_TRUE(write_picture(gray_picture(100, 80), in + "/a.png", "png"));
  ASSERT_TRUE(write_picture(gray_picture(90, 80), in + "/b.jpg", "jpeg"));
  ASSERT_TRUE(write_picture(gray_picture(90, 70), in + "/c.JPEG", "jpeg"));
  ASSERT_TRUE(write_picture(test_picture(80, 70), in + "/sub/d.bmp", "bmp"));
  ASSERT_TRUE(write_picture(gray_picture(70, 70), in + "/sub/deep/e.tif", "tiff"));
  ASSERT_TRUE(write_wsq_fingerprint(in + "/print.wsq", 120, 100));
  // The tool itself makes the Type-8 file, which also puts sig.txt beside it. That sidecar counts
  // as a file of another format in the totals below.
  ASSERT_EQ(whorlconv({in + "/a.png", in + "/sub/sig.bin"}).exit_code, 0);
  ASSERT_TRUE(write_bytes(in + "/broken.gif", "GIF89a and nothing else"));
  ASSERT_TRUE(write_bytes(in + "/readme.txt", "not a picture"));

  const ToolRun all = whorlconv({"--batch", in, path("out"), "--to", "png", "--recursive", "--jobs", "2"});
  // One unreadable file makes the exit code 1, although the other files are still converted.
  EXPECT_EQ(all.exit_code, 1);
  EXPECT_EQ(all.output, "");
  const QStringList lines = all.errors.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2) << all.errors.toStdString();
  EXPECT_TRUE(lines[0].startsWith("whorlconv: " + in + "/broken.gif: cannot be read: ")) << lines[0].toStdString();
  // The tree holds ten files. Six are converted, broken.gif fails, and sig.bin, sig.txt and
  // readme.txt are skipped.
  EXPECT_EQ(lines[1], "6 converted, 1 failed, 3 skipped (3 of other formats)");
  // Type-8 data are left out of "all".
  EXPECT_EQ(names_of(tree_of(path("out"))),
            (QStringList{"a.png", "b.png", "c.png", "print.png", "sub/d.png", "sub/deep/e.png"}));
  EXPECT_TRUE(same_pixels(QImage(path("out/sub/d.png")), test_picture(80, 70)));

  const ToolRun type8 = whorlconv({"--batch", in, path("out8"), "--to", "WSQ", "--from", "bin", "--recursive"});
  EXPECT_EQ(type8.exit_code, 0) << type8.errors.toStdString();
  // Skipped files do not make a run fail. Here sig.bin is converted and the other nine files are
  // skipped, broken.gif among them, so it is not reported as unreadable.
  EXPECT_EQ(type8.errors, "1 converted, 0 failed, 9 skipped (9 of other formats)\n");
  EXPECT_EQ(names_of(tree_of(path("out8"))), QStringList{"sub/sig.wsq"});

  // "jpg" stands for both of its extensions; without --recursive the top folder only.
  const ToolRun flat = whorlconv({"--batch", in, path("flat"), "--to", ".tiff", "--from", "png,jpg"});
  // broken.gif lies in the top folder too, but --from leaves it out, so the run succeeds.
  EXPECT_EQ(flat.exit_code, 0) << flat.errors.toStdString();
  EXPECT_EQ(names_of(tree_of(path("flat"))), (QStringList{"a.tiff", "b.tiff", "c.tiff"}));

  struct Case {
    QStringList arguments;
    const char *message;
  };
  // These are refused as bad requests with exit code 2. The first names the input directory with a
  // slash at its end, so comparing the two paths as plain text would not be enough to catch it.
  const Case refused[] = {
      {{"--batch", in, in + "/", "--to", "png"}, "the output directory is the input directory"},
      {{"--batch", in, path("x"), "--to", "gif"}, "--to: no writable format 'gif'"},
      {{"--batch", in, path("x"), "--to", "png", "--from", "png,xyz"}, "--from: no readable format 'xyz'"},
      {{"--batch", in, path("x"), "--to", "png", "--shard", "4/3"}, "--shard needs K/N"},
      {{"--batch", in, path("x"), "--to", "png", "--jobs", "0"}, "--jobs needs"},
      {{"--batch", in, "--to", "png"}, "usage:"},
      {{"--batch", in, path("x"), "--to", "wsq", "--target-size", "20k"}, "not to --batch"},
      {{in + "/a.png", path("x.png"), "--recursive"}, "need --batch"},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ToolRun run = whorlconv(c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
  }
}

TEST_F(Whorlconv, ShardsTogetherConvertTheFilesOfOneRun) {
  const QString in = path("in");
  for (int i = 0; i < 10; ++i) {
    // Files 0, 3, 6 and 9 go into the top folder, the others into part1 and part2, so the shards
    // have to divide a tree and not one flat folder.
    const QString folder = in + (i % 3 == 0 ? "" : QString("/part%1").arg(i % 3));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The widths run from 70 to 79, so an output stored under the wrong name would differ in its
    // bytes.
    ASSERT_TRUE(write_picture(gray_picture(70 + i, 70), folder + QString("/p%1.png").arg(i), "png"));
  }
  ASSERT_TRUE(write_picture(gray_picture(80, 70), in + "/q.bmp", "bmp"));
  const ToolRun whole = whorlconv({"--batch", in, path("whole"), "--to", "wsq", "--recursive"});
  ASSERT_EQ(whole.exit_code, 0) << whole.errors.toStdString();
  EXPECT_EQ(summary_of(whole), "11 converted, 0 failed");

  int converted = 0;
  // The shards run one after another into the same directory, because the helper waits for the
  // tool to end. A lock left behind by one shard would make the next one fail.
  for (int k = 1; k <= 3; ++k) {
    const ToolRun shard = whorlconv({"--batch", in, path("shards"), "--to", "wsq", "--recursive", "--jobs", "1",
                                     "--shard", QString("%1/3").arg(k)});
    ASSERT_EQ(shard.exit_code, 0) << shard.errors.toStdString();
    // Takes the first word of the summary, the 4 of a line such as "4 converted, 0 failed".
    converted += summary_of(shard).section(' ', 0, 0).toInt();
  }
  EXPECT_EQ(converted, 11);  // no file converted twice
  const auto expected = tree_of(path("whole"));
  // Names are compared before contents because this failure prints the missing or extra file,
  // while the comparison of the whole maps below just says false.
  EXPECT_EQ(names_of(tree_of(path("shards"))), names_of(expected));
  EXPECT_TRUE(tree_of(path("shards")) == expected);
}

TEST_F(Whorlconv, BatchTakesItsFilesFromAList) {
  const QString in = path("in");
  ASSERT_TRUE(QDir().mkpath(in + "/sub"));
  ASSERT_TRUE(write_picture(gray_picture(100, 80), in + "/a.png", "png"));
  ASSERT_TRUE(write_picture(gray_picture(100, 80), in + "/sub/b.png", "png"));
  ASSERT_TRUE(write_picture(gray_picture(100, 80), in + "/c.png", "png"));
  // This file exists, so its refusal below is due to where it lies and not to its absence.
  ASSERT_TRUE(write_picture(gray_picture(100, 80), path("outside.png"), "png"));
  // The list mixes a relative path ending in CR LF, an absolute path inside the input directory
  // and a path that leaves it. The first two must be accepted and keep their place below the
  // output directory.
  const ToolRun run = whorlconv({"--batch", in, path("out"), "--to", "bmp", "--files-from", "-"},
                                "sub/b.png\r\n" + QFile::encodeName(in) + "/a.png\n../outside.png\n");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.errors, "whorlconv: ../outside.png: it lies outside the input directory\n2 converted, 1 failed\n");
  EXPECT_EQ(names_of(tree_of(path("out"))), (QStringList{"a.bmp", "sub/b.bmp"}));

  ASSERT_TRUE(write_bytes(path("list.txt"), "c.png\n"));
  const ToolRun listed = whorlconv({"--batch", in, path("out2"), "--to", "bmp", "--files-from", path("list.txt")});
  EXPECT_EQ(listed.exit_code, 0) << listed.errors.toStdString();
  EXPECT_EQ(names_of(tree_of(path("out2"))), QStringList{"c.bmp"});

  // A list through a pipe, as a shell's <(find ...) gives it, is read as a stream.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("list.fifo")).constData(), 0600), 0);
  // Opening a FIFO for writing blocks until a reader opens it, so the shell has to run beside the
  // tool; start() returns without waiting for it. The path is passed as $0, which spares quoting
  // it inside the script.
  QProcess writer;
  writer.start("sh", {"-c", "printf 'sub/b.png\\n' > \"$0\"", path("list.fifo")});
  const ToolRun piped = whorlconv({"--batch", in, path("out3"), "--to", "bmp", "--files-from", path("list.fifo")});
  writer.waitForFinished(10000);
  EXPECT_EQ(piped.exit_code, 0) << piped.errors.toStdString();
  EXPECT_EQ(names_of(tree_of(path("out3"))), QStringList{"sub/b.bmp"});
}

// The report's lines with their times set to 0, which vary from run to run.
QStringList report_lines(const QString &file) {
  QString text = QString::fromUtf8(read_bytes(file));
  // The closing brace in the pattern ties the match to the last field of a line.
  text.replace(QRegularExpression("\"ms\": [0-9]+\\}"), "\"ms\": 0}");
  return text.split('\n', Qt::SkipEmptyParts);
}

TEST_F(Whorlconv, BatchReportsEachFileAndSkipsExistingOutputs) {
  const QString in = path("in");
  const QString out = path("out");
  ASSERT_TRUE(QDir().mkpath(in));
  ASSERT_TRUE(write_picture(gray_picture(100, 80), in + "/a.png", "png"));
  ASSERT_TRUE(write_picture(gray_picture(90, 80), in + "/c.png", "png"));
  // Names only a NUL-separated list carries: a newline, ": " and a byte that is not UTF-8.
  const std::string in_bytes = QFile::encodeName(in).toStdString();
  // Copied through std::filesystem with a byte string, because 0xFF is not valid UTF-8 and could
  // be lost in a QString.
  std::filesystem::copy_file(in_bytes + "/a.png", in_bytes + "/we\nird: \xff.png");
  std::ofstream(in_bytes + "/bad\nname: x.gif") << "GIF89a and nothing else";

  const char list[] = "a.png\0we\nird: \xff.png\0bad\nname: x.gif\0";
  // The length is given because the names are separated by NUL bytes, at the first of which a
  // plain C string would end. The - 1 drops the terminator the compiler adds, as the last name
  // already has its own NUL.
  ASSERT_TRUE(write_bytes(path("list0"), QByteArray(list, sizeof list - 1)));
  const ToolRun first = whorlconv({"--batch", in, out, "--to", "bmp", "--files-from0", path("list0"), "--jobs", "2",
                                   "--report", path("report.jsonl")});
  EXPECT_EQ(first.exit_code, 1);
  const QStringList errors = first.errors.trimmed().split('\n');
  ASSERT_EQ(errors.size(), 2) << first.errors.toStdString();
  // A name with a newline is printed in quotes with the newline escaped, so one failure stays on
  // one line. The count of two lines above depends on this.
  EXPECT_TRUE(errors[0].startsWith("whorlconv: \"" + in + "/bad\\nname: x.gif\": cannot be read: "))
      << errors[0].toStdString();
  EXPECT_EQ(errors[1], "2 converted, 1 failed");
  // The second picture is a copy of a.png, so one size serves for both converted lines.
  const QString size = QString::number(QFileInfo(out + "/a.bmp").size());
  const QStringList lines = report_lines(path("report.jsonl"));
  ASSERT_EQ(lines.size(), 3);
  // The report lines follow the order of the list, even though two jobs share the work.
  EXPECT_EQ(lines[0], "{\"path\": \"" + in + "/a.png\", \"output\": \"" + out +
                          "/a.bmp\", \"status\": \"converted\", \"reason\": \"\", \"bytes\": " + size +
                          ", \"ms\": 0}");
  EXPECT_EQ(lines[1], "{\"path\": \"" + in + "/we\\u000aird: \\u00ff.png\", \"output\": \"" + out +
                          "/we\\u000aird: \\u00ff.bmp\", \"status\": \"converted\", \"reason\": \"\", \"bytes\": " +
                          size + ", \"ms\": 0}");
  EXPECT_TRUE(lines[2].startsWith("{\"path\": \"" + in + "/bad\\u000aname: x.gif\", \"output\": \"" + out +
                                  "/bad\\u000aname: x.bmp\", \"status\": \"failed\", \"reason\": \"cannot be read: "))
      << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith("\", \"bytes\": 0, \"ms\": 0}")) << lines[2].toStdString();

  // Again with c.png added: a.png's output is there, so only c.png is converted.
  const ToolRun again = whorlconv({"--batch", in, out, "--to", "bmp", "--files-from", "-", "-0", "--skip-existing",
                                   "--report", path("report.jsonl")},
                                  QByteArray("a.png\0c.png\0", 12));
  EXPECT_EQ(again.exit_code, 0) << again.errors.toStdString();
  EXPECT_EQ(again.errors, "1 converted, 0 failed, 1 skipped (1 output existed)\n");
  // Two lines are expected although the first run wrote three to the same path, so a new run
  // replaces the report and does not append to it.
  EXPECT_EQ(report_lines(path("report.jsonl")),
            (QStringList{"{\"path\": \"" + in + "/a.png\", \"output\": \"" + out +
                             "/a.bmp\", \"status\": \"skipped\", \"reason\": \"the output exists\", \"bytes\": 0, "
                             "\"ms\": 0}",
                         "{\"path\": \"" + in + "/c.png\", \"output\": \"" + out +
                             "/c.bmp\", \"status\": \"converted\", \"reason\": \"\", \"bytes\": " +
                             QString::number(QFileInfo(out + "/c.bmp").size()) + ", \"ms\": 0}"}));
}

// A second run into an output directory in use is refused; a lock left by a
// process of this host that has gone is taken over, and every run removes its own.
TEST_F(Whorlconv, OneRunAtATimeWritesIntoAnOutputDirectory) {
  const QString in = path("in");
  const QString out = path("out");
  ASSERT_TRUE(QDir().mkpath(in));
  ASSERT_TRUE(QDir().mkpath(out));
  ASSERT_TRUE(write_picture(gray_picture(100, 80), in + "/a.png", "png"));
  char host[256] = {};
  // Passing one byte less than the array holds leaves the last zero in place, so the name is
  // terminated even if it is cut short.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  QProcess finished;
  finished.start("true", {});
  ASSERT_TRUE(finished.waitForStarted());
  // The number has to be read before waitForFinished(), after which QProcess no longer gives it.
  // That call also reaps the child, so the number then belongs to a process that has gone.
  const qint64 gone = finished.processId();
  ASSERT_TRUE(finished.waitForFinished());

  struct Case {
    QByteArray lock;
    int exit_code;
    QString errors;
  };
  const QString refusal = "whorlconv: another whorlconv run is writing into " + out + " (pid %1)\n";
  // A lock holds a process number and a host name. The first case names this test's own process,
  // which is alive; the second names another host, where the number cannot be checked, so both are
  // refused. The third names the finished process on this host and is taken over.
  const Case cases[] = {
      {QByteArray::number(::getpid()) + " " + host + "\n", 1, refusal.arg(::getpid())},
      {"1 another-host-of-a-shared-disk\n", 1, refusal.arg(1)},
      {QByteArray::number(gone) + " " + host + "\n", 0, "1 converted, 0 failed\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lock.toStdString());
    QFile::remove(out + "/a.bmp");
    ASSERT_TRUE(write_bytes(out + "/.whorlconv.lock", c.lock));
    const ToolRun run = whorlconv({"--batch", in, out, "--to", "bmp"});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(QFile::exists(out + "/a.bmp"), c.exit_code == 0);
    // A refused run must leave the lock it found, since that belongs to the other run; the run
    // that took over must have removed it.
    EXPECT_EQ(QFile::exists(out + "/.whorlconv.lock"), c.exit_code != 0);
  }
}

}  // namespace
}  // namespace whorlview::testing
