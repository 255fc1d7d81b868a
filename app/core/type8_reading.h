// Opening Type-8 ".bin" data with a size and form that the user gives:
// the size rules, choosing the form by the file's size, and the read and
// decode into a gray picture.
#pragma once

#include "type8_sidecar.h"

#include <QImage>
#include <QString>

namespace whorlview {

inline constexpr int kType8MaximumSide = 4000;

// Width and height run from 1 to 4000.
bool type8_side_valid(int side);
// Bytes of uncompressed data: rows of whole bytes, (width + 7) / 8 x height.
qint64 type8_expected_size(int width, int height);
// A file smaller than uncompressed data of this size is taken as Group 4
// data (1); one of that size or larger as uncompressed (0).
int detect_type8_compression(qint64 file_size, int width, int height);

struct Type8Decoding {
  QImage image;     // 8 bits a pixel, 0 black and 255 white; null on failure
  QString failure;  // why the file could not be read, for the user; empty
                    // when it was read (the image is null only for lack of memory)
  QString damage;   // the library's reason when the data end early or break
                    // the rules and the picture was completed without them
};

// Reads the file and decodes it with the parameters' size and compression
// (the bytes after the picture are not used); damaged data still give a
// picture, with the damage named. Inverting turns 0 into 255 and every other
// value into 0.
Type8Decoding decode_type8_file(const QString &path, const Type8Parameters &parameters,
                                bool invert);

}  // namespace whorlview
