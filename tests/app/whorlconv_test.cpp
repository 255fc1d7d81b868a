// whorlconv converts between every format the viewer opens and the fourteen
// it saves, through the same units as the window.
#include "app_test_support.h"

#include "core/image_io.h"

#include <QProcess>

namespace whorlview::testing {
namespace {

struct ToolRun {
  int exit_code = -1;
  QString output;
  QString errors;
};

ToolRun whorlconv(const QStringList &arguments) {
  QProcess process;
  process.start(WHORLCONV_PATH, arguments);
  ToolRun run;
  if (!process.waitForFinished(60000)) return run;
  run.exit_code = process.exitCode();
  run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.errors = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

class Whorlconv : public ::testing::Test {
 protected:
  QString path(const QString &name) const { return files.filePath(name); }
  QTemporaryDir files;
};

TEST_F(Whorlconv, EveryOutputFormatComesBack) {
  const QImage picture = bilevel_picture(136, 120);
  ASSERT_TRUE(write_picture(picture, path("source.png"), "png"));
  struct Case {
    const char *name;
    QStringList options;
    bool lossy;
  };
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
    const ToolRun back = whorlconv({path(c.name), path(QString(c.name) + ".png")});
    ASSERT_EQ(back.exit_code, 0) << back.errors.toStdString();
    const QImage result(path(QString(c.name) + ".png"));
    ASSERT_EQ(result.size(), picture.size());
    if (!c.lossy) {
      EXPECT_TRUE(same_pixels(result, picture));
    }
  }
  EXPECT_EQ(read_bytes(path("raw.txt")), "0\n136\n120\n");
  EXPECT_EQ(read_bytes(path("g4.txt")), "1\n136\n120\n");
  const LoadResult g4 = load_image_file(path("g4.BIN"));
  EXPECT_TRUE(same_pixels(g4.image, picture));
}

TEST_F(Whorlconv, InfoForEveryReadableFile) {
  ASSERT_TRUE(write_picture(test_picture(40, 30), path("small.tif"), "tiff"));
  const ToolRun tiff = whorlconv({"--info", path("small.tif")});
  EXPECT_EQ(tiff.exit_code, 0);
  EXPECT_EQ(tiff.output, "file: " + path("small.tif") + "\nwidth: 40\nheight: 30\n");

  ASSERT_TRUE(write_wsq_fingerprint(path("print.wsq"), 100, 90));
  const ToolRun wsq = whorlconv({"--info", path("print.wsq")});
  EXPECT_EQ(wsq.exit_code, 0);
  EXPECT_TRUE(wsq.output.startsWith("file: " + path("print.wsq") + "\nwidth: 100\nheight: 90\nppi: 500\n"));
  EXPECT_TRUE(wsq.output.contains("bin widths:"));
}

TEST_F(Whorlconv, BadRequestsSayWhy) {
  ASSERT_TRUE(write_picture(test_picture(40, 30), path("small.png"), "png"));
  ASSERT_TRUE(write_bytes(path("sig.bin"), QByteArray(150, '\xFF')));
  struct Case {
    QStringList arguments;
    int exit_code;
    const char *message;
  };
  const Case cases[] = {
      {{path("small.png"), path("out.gif")}, 2, "cannot write files with the extension '.gif'"},
      {{path("small.png"), path("out.bin"), "--type8", "jbig"}, 2, "--type8 needs raw or g4"},
      {{path("sig.bin"), path("out.png")}, 1, "sidecar"},
      {{path("missing.png"), path("out.bmp")}, 1, "missing.png"},
      {{path("small.png"), path("no/such/folder/out.png")}, 1, "cannot write the file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ToolRun run = whorlconv(c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
  }
}

}  // namespace
}  // namespace whorlview::testing
