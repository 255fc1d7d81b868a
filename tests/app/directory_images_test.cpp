// Directory stepping never opens what is not a regular file: a FIFO or a
// folder named like a picture is not listed, and a listed file replaced by
// one afterwards is passed over.
#include "core/directory_images.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace whorlview {
namespace {

TEST(DirectorySteppingSpecialFiles, OnlyRegularFilesAreSteppedTo) {
  QTemporaryDir dir;
  const auto path = [&](const char *name) { return QDir(dir.path()).absoluteFilePath(name); };
  for (const char *name : {"a.png", "b.png", "c.png", "d.png"}) {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("b2.png")).constData(), 0600), 0);
  ASSERT_TRUE(QDir(dir.path()).mkdir("b3.png"));
  ASSERT_TRUE(QFile::link(path("b2.png"), path("b4.png")));  // a link to the FIFO

  DirectoryImages images;
  GetListOfImagesInCurrentDirectory(images, dir.path(), path("a.png"), {"png"});
  QStringList listed;
  for (const QString &file : images.ImageList) listed += QFileInfo(file).fileName();
  EXPECT_EQ(listed, QStringList({"a.png", "b.png", "c.png", "d.png"}));

  // b.png becomes a FIFO, d.png a folder after the list was made.
  ASSERT_TRUE(QFile::remove(path("b.png")));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path("b.png")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::remove(path("d.png")));
  ASSERT_TRUE(QDir(dir.path()).mkdir("d.png"));
  struct Step {
    StepCommand command;
    const char *opened;
  };
  const Step steps[] = {
      {StepCommand::Next, "c.png"}, {StepCommand::Next, "a.png"}, {StepCommand::Previous, "c.png"},
      {StepCommand::Last, ""},  // d.png passed over for c.png, shown already
      {StepCommand::First, "a.png"},
  };
  for (const Step &step : steps)
    EXPECT_EQ(QFileInfo(step_directory_images(images, step.command)).fileName(), step.opened);
}

}  // namespace
}  // namespace whorlview
