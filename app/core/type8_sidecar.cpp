#include "type8_sidecar.h"

#include <whorlkit.h>

#include <QFile>
#include <QFileInfo>

namespace whorlview {

QString sidecar_path_for(const QString &bin_path) {
  const QByteArray data_path = QFile::encodeName(bin_path);
  QByteArray sidecar(data_path.size() + 8, '\0');
  const int length = type8_sidecar_path(data_path.constData(), sidecar.data(), int(sidecar.size()));
  return length < 0 ? QString() : QFile::decodeName(sidecar.left(length));
}

SidecarReadResult read_type8_sidecar(const QString &sidecar_path) {
  SidecarReadResult result;
  if (!QFileInfo::exists(sidecar_path)) return result;
  Type8Parameters &parameters = result.parameters;
  const int status = type8_read_sidecar(QFile::encodeName(sidecar_path).constData(),
                                        &parameters.compression, &parameters.width,
                                        &parameters.height);
  if (status != FAX_OK) {
    result.status = status == FAX_SIDECAR_UNREADABLE ? SidecarStatus::Unreadable
                                                     : SidecarStatus::Invalid;
    result.reason = QString::fromUtf8(fax_status_message(status));
    return result;
  }
  if (parameters.width < 1 || parameters.height < 1) {
    result.status = SidecarStatus::Invalid;
    result.reason = "its width and height must be positive";
    return result;
  }
  result.status = SidecarStatus::Read;
  return result;
}

bool write_type8_sidecar(const QString &sidecar_path, const Type8Parameters &parameters,
                         QString *error) {
  const int status = type8_write_sidecar(QFile::encodeName(sidecar_path).constData(),
                                         parameters.compression, parameters.width,
                                         parameters.height);
  if (status != FAX_OK && error) *error = QString::fromUtf8(fax_status_message(status));
  return status == FAX_OK;
}

}  // namespace whorlview
