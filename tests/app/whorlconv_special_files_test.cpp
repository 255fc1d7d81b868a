// whorlconv given what is not a regular file: a FIFO that nobody writes to,
// or a folder, is refused at once by every command that reads a file,
// never waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <whorlkit.h>

namespace whorlview::testing {
namespace {

// Starts the whorlconv program through QProcess on paths made in a temporary folder and judges it
// by its exit code, its error text and the output files it leaves. One test gives five commands a
// FIFO and a folder, the other gives the thumbnailer an oversized file. A run must end within ten
// seconds, so a hang shows as a failure.
TEST(WhorlconvSpecialFiles, EveryCommandRefusesAFifoOrAFolderAtOnce) {
  QTemporaryDir folder;
  // Opening a FIFO for reading normally blocks until a writer appears, which is the hang the time
  // limit below catches.
  const QString fifo = folder.filePath("print.wsq");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString directory = folder.filePath("scans.png");
  ASSERT_EQ(::mkdir(QFile::encodeName(directory).constData(), 0700), 0);
  const QString out = folder.filePath("out.pgm");
  for (const QString &input : {fifo, directory}) {
    const QList<QStringList> commands = {
        {input, out},
        {"--info", input},
        {"--thumbnail", "64", input, folder.filePath("thumb.png")},
        {"--compare", input, input},
        {"--records", input},
    };
    for (const QStringList &arguments : commands) {
      SCOPED_TRACE(arguments.join(' ').toStdString());
      QProcess process;
      process.start(WHORLCONV_PATH, arguments);
      const bool finished = process.waitForFinished(10000);
      // The kill comes first because a failed ASSERT_TRUE leaves the test at once.
      if (!finished) process.kill();
      ASSERT_TRUE(finished) << "whorlconv waited on the file";
      EXPECT_EQ(process.exitCode(), 1);
      EXPECT_FALSE(process.readAllStandardError().isEmpty()) << "a refusal says why";
    }
  }
  EXPECT_FALSE(QFile::exists(out));
}

TEST(WhorlconvSpecialFiles, TheThumbnailerRefusesAnInputOverItsBudgetBeforeReadingIt) {
  QTemporaryDir folder;
  const QString big = folder.filePath("big.wsq");
  QFile file(big);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write("\xFF\xA0\xFF\xA8", 4), 4);
  // 65 << 20 is 68,157,440 bytes, of which just the first four were written.
  ASSERT_TRUE(file.resize(qint64{65} << 20));  // sparse: nothing is stored
  file.close();
  QProcess process;
  process.start(WHORLCONV_PATH, {"--thumbnail", "64", big, folder.filePath("thumb.png")});
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError()).contains(wk_status_message(WK_ERR_LIMIT)));
  EXPECT_FALSE(QFile::exists(folder.filePath("thumb.png")));
}

}  // namespace
}  // namespace whorlview::testing
