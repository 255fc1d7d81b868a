// The pictures of one directory that the viewer steps through with the
// keys, the wheel and the zoom panel's arrow buttons, and the position in
// them. Files are listed extension by extension in the order given; the
// files of one extension in natural name order (img2 before img10, letter
// case ignored). Extensions match in any letter case.
#pragma once

#include <QString>
#include <QStringList>

namespace whorlview {

enum class StepCommand { First, Last, Previous, Next };

struct DirectoryImages {
  QStringList ImageList;  // full paths
  bool ImageListBuilt = false;
  int ImageListIndex = 0;
  int LastShownIndex = -1;  // the position last opened by stepping
};

// The extensions stepped to: every group but the last ("bin": Type-8 data
// needs its sidecar), split at ';'.
QStringList stepping_extensions(const QStringList &extension_groups);

// Negative, zero or positive as a sorts before, with or after b.
int natural_compare(const QString &a, const QString &b);

// The full paths of the regular files of directory (not of its
// subdirectories) with these extensions (without their dot); a symbolic
// link counts as the file it leads to.
QStringList list_directory_images(const QString &directory, const QStringList &extensions);

// Builds the list; the position is current_file's when it is listed, else 0.
void GetListOfImagesInCurrentDirectory(DirectoryImages &images, const QString &directory,
                                       const QString &current_file,
                                       const QStringList &extensions);

// Moves the position (with wrap-around for Previous and Next) and returns
// the file to open, or an empty text when there is nothing to open: fewer
// than two pictures, or the position is the one shown last. A listed file
// that is no longer a regular file is passed over.
QString step_directory_images(DirectoryImages &images, StepCommand command);

// A file opened through the dialog in the listed directory becomes the
// position; a file the list does not hold makes the next step rebuild it.
void move_to_opened_file(DirectoryImages &images, const QString &file);

}  // namespace whorlview
