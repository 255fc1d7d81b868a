/*
 * Has the engine derive the sidecar's name, converting to and from the file system's encoding.
 */
#include "type8_sidecar.h"

#include "engine/picture_files.h"

#include <QFile>

namespace whorlview {

QString sidecar_path_for(const QString &bin_path) {
  return QFile::decodeName(
      QByteArray::fromStdString(engine::sidecar_path_for(QFile::encodeName(bin_path).toStdString())));
}

}  // namespace whorlview
