#include "directory_images.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace whorlview {

namespace {

// The run of digits or of other characters starting at position.
QStringView run_at(const QString &text, qsizetype position) {
  const bool digits = text[position].isDigit();
  qsizetype end = position;
  while (end < text.size() && text[end].isDigit() == digits) ++end;
  return QStringView(text).mid(position, end - position);
}

int compare_numbers(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
  while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Only regular files are stepped to (a link to one too): a FIFO would
// hold the loader, a device would be read without end.
bool is_regular_file(const QString &path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

QStringList stepping_extensions(const QStringList &extension_groups) {
  QStringList extensions;
  for (qsizetype i = 0; i + 1 < extension_groups.size(); ++i)
    extensions += extension_groups[i].split(';', Qt::SkipEmptyParts);
  return extensions;
}

int natural_compare(const QString &a, const QString &b) {
  qsizetype i = 0;
  qsizetype j = 0;
  while (i < a.size() && j < b.size()) {
    const QStringView run_a = run_at(a, i);
    const QStringView run_b = run_at(b, j);
    const bool numbers = run_a.front().isDigit() && run_b.front().isDigit();
    const int order =
        numbers ? compare_numbers(run_a, run_b) : run_a.compare(run_b, Qt::CaseInsensitive);
    if (order != 0) return order;
    i += run_a.size();
    j += run_b.size();
  }
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // Names equal but for letter case or leading zeros keep a fixed order.
  return a.compare(b);
}

QStringList list_directory_images(const QString &directory, const QStringList &extensions) {
  const QFileInfoList files =
      QDir(directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
  QStringList list;
  for (const QString &extension : extensions) {
    QStringList matching;
    for (const QFileInfo &file : files)
      if (file.suffix().compare(extension, Qt::CaseInsensitive) == 0 &&
          is_regular_file(file.absoluteFilePath()))
        matching += file.absoluteFilePath();
    std::sort(matching.begin(), matching.end(), [](const QString &a, const QString &b) {
      return natural_compare(QFileInfo(a).fileName(), QFileInfo(b).fileName()) < 0;
    });
    list += matching;
  }
  return list;
}

void GetListOfImagesInCurrentDirectory(DirectoryImages &images, const QString &directory,
                                       const QString &current_file,
                                       const QStringList &extensions) {
  images.ImageListIndex = 0;
  images.LastShownIndex = -1;
  // No directory chosen yet: nothing to step through (an empty path would
  // mean the process's working directory).
  images.ImageList =
      directory.isEmpty() ? QStringList() : list_directory_images(directory, extensions);
  const qsizetype position = images.ImageList.indexOf(current_file);
  if (position >= 0) images.ImageListIndex = static_cast<int>(position);
  images.ImageListBuilt = true;
}

QString step_directory_images(DirectoryImages &images, StepCommand command) {
  const int count = static_cast<int>(images.ImageList.size());
  if (count < 2) return {};
  int &index = images.ImageListIndex;
  int direction = 1;
  switch (command) {
    case StepCommand::First:
      index = 0;
      break;
    case StepCommand::Last:
      index = count - 1;
      direction = -1;
      break;
    case StepCommand::Previous:
      index = index - 1 < 0 ? count - 1 : index - 1;
      direction = -1;
      break;
    case StepCommand::Next:
      index = index + 1 > count - 1 ? 0 : index + 1;
      break;
  }
  // A file that became something else since the list was made (a FIFO, a
  // folder) or went is passed over in the step's direction.
  for (int tried = 1; tried < count && !is_regular_file(images.ImageList[index]); ++tried)
    index = (index + direction + count) % count;
  if (!is_regular_file(images.ImageList[index])) return {};
  const bool shown_already = index == images.LastShownIndex;
  images.LastShownIndex = index;
  return shown_already ? QString() : images.ImageList[index];
}

void move_to_opened_file(DirectoryImages &images, const QString &file) {
  if (!images.ImageListBuilt) return;
  const qsizetype position = images.ImageList.indexOf(file);
  if (position < 0) {
    images.ImageListBuilt = false;
    return;
  }
  images.ImageListIndex = static_cast<int>(position);
  images.LastShownIndex = images.ImageListIndex;
}

}  // namespace whorlview
