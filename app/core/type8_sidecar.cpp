#include "type8_sidecar.h"

#include "image_formats.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace whorlview {

namespace {

// A sidecar is three short lines; anything longer is not one.
constexpr qint64 kMaximumSidecarBytes = 4096;

}  // namespace

QString sidecar_path_for(const QString &bin_path) {
  return formats::replace_extension(bin_path, ".txt");
}

SidecarReadResult read_type8_sidecar(const QString &sidecar_path) {
  SidecarReadResult result;
  if (!QFileInfo::exists(sidecar_path)) return result;
  QFile file(sidecar_path);
  if (!file.open(QIODevice::ReadOnly)) {
    result.status = SidecarStatus::Unreadable;
    result.reason = file.errorString();
    return result;
  }
  const QByteArray text = file.read(kMaximumSidecarBytes + 1);
  if (text.size() > kMaximumSidecarBytes) {
    result.status = SidecarStatus::Invalid;
    result.reason = "the file is too long for a sidecar";
    return result;
  }
  // Each value: a decimal integer after blanks and line breaks; the rest of
  // its line is ignored.
  const QList<QByteArray> lines = text.split('\n');
  int values[3] = {0, 0, 0};
  int found = 0;
  for (const QByteArray &line : lines) {
    if (found == 3) break;
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty()) continue;
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == '-' || trimmed[end] == '+')) ++end;
    while (end < trimmed.size() && trimmed[end] >= '0' && trimmed[end] <= '9') ++end;
    bool ok = false;
    const int value = trimmed.left(end).toInt(&ok);
    if (!ok) break;
    values[found++] = value;
  }
  if (found < 3) {
    result.status = SidecarStatus::Invalid;
    result.reason = "it does not hold three whole numbers (compression, width, height)";
    return result;
  }
  result.parameters = {values[0], values[1], values[2]};
  if (values[0] != 0 && values[0] != 1) {
    result.status = SidecarStatus::Invalid;
    result.reason = "its compression type is neither 0 nor 1";
    return result;
  }
  if (values[1] < 1 || values[2] < 1) {
    result.status = SidecarStatus::Invalid;
    result.reason = "its width and height must be positive";
    return result;
  }
  result.status = SidecarStatus::Read;
  return result;
}

bool write_type8_sidecar(const QString &sidecar_path, const Type8Parameters &parameters,
                         QString *error) {
  QSaveFile file(sidecar_path);
  const QByteArray text = QByteArray::number(parameters.compression) + '\n' +
                          QByteArray::number(parameters.width) + '\n' +
                          QByteArray::number(parameters.height) + '\n';
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace whorlview
