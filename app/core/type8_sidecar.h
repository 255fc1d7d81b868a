// The ".txt" sidecar of a Type-8 ".bin" file: three decimal lines holding the
// compression code (0 raw, 1 Group 4), the width and the height. Whorlkit
// reads and writes it; this adds Qt paths and the reasons the user reads.
#pragma once

#include <QString>

namespace whorlview {

struct Type8Parameters {
  int compression = 0;
  int width = 0;
  int height = 0;
};

enum class SidecarStatus { Read, Missing, Unreadable, Invalid };

struct SidecarReadResult {
  SidecarStatus status = SidecarStatus::Missing;
  Type8Parameters parameters;
  QString reason;  // why the file could not be used, for the user
};

// The sidecar path of a ".bin" file: its extension replaced by ".txt".
QString sidecar_path_for(const QString &bin_path);

SidecarReadResult read_type8_sidecar(const QString &sidecar_path);
// Writes beside the old file and renames, so a failed write keeps it.
bool write_type8_sidecar(const QString &sidecar_path, const Type8Parameters &parameters,
                         QString *error);

}  // namespace whorlview
