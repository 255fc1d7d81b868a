// The size and form of Type-8 ".bin" data, which their ".txt" sidecar
// states (three decimal lines: the compression code, 0 raw or 1 Group 4, the
// width and the height). Whorlkit reads and writes the sidecar itself; the
// viewer keeps the values and the sidecar's name.
#pragma once

#include <QString>

namespace whorlview {

struct Type8Parameters {
  int compression = 0;
  int width = 0;
  int height = 0;
};

// The sidecar path of a ".bin" file: its extension replaced by ".txt".
QString sidecar_path_for(const QString &bin_path);

}  // namespace whorlview
