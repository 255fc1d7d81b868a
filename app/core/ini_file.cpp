/*
 * Keeps an INI file as a plain list of lines, so comments, blank lines and their order survive an
 * edit. Lookups and edits first find a section's header, then scan for the key up to the next
 * header. No index is kept, so a lookup sees the lines as the last edit left them. load replaces
 * the list, set_value changes it in memory, and nothing reaches the disk until save.
 */
#include "ini_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace whorlview {

namespace {

bool is_section_header(const QString &line) {
  const QString trimmed = line.trimmed();
  return trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'));
}

QString section_name(const QString &line) {
  const QString trimmed = line.trimmed();
  return trimmed.mid(1, trimmed.size() - 2).trimmed();
}

}  // namespace

bool IniFile::load(const QString &path) {
  lines_.clear();
  if (!QFileInfo::exists(path)) return true;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  const QString text = QString::fromUtf8(file.readAll());
  lines_ = text.split(QLatin1Char('\n'));
  // Text that ends in a newline splits into one empty extra line. It goes, because save ends each
  // line with a newline and the file would otherwise grow by a line per round trip.
  if (!lines_.isEmpty() && lines_.back().isEmpty()) lines_.removeLast();
  return true;
}

bool IniFile::save(const QString &path, QString *error) const {
  QSaveFile file(path);
  QByteArray text;
  for (const QString &line : lines_) text += line.toUtf8() + '\n';
  // The order matters: commit replaces the old file, so it runs once the whole text has been
  // written. A failure before that leaves the old file in place.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

qsizetype IniFile::section_line(const QString &section) const {
  for (qsizetype i = 0; i < lines_.size(); ++i)
    if (is_section_header(lines_[i]) &&
        section_name(lines_[i]).compare(section, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

qsizetype IniFile::section_end(qsizetype section_index) const {
  qsizetype i = section_index + 1;
  while (i < lines_.size() && !is_section_header(lines_[i])) ++i;
  return i;
}

qsizetype IniFile::key_line(qsizetype section_index, const QString &key) const {
  const qsizetype end = section_end(section_index);
  for (qsizetype i = section_index + 1; i < end; ++i) {
    const qsizetype equals = lines_[i].indexOf(QLatin1Char('='));
    // Above zero, not merely found: a line that starts with "=" has no key.
    if (equals > 0 && lines_[i].left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0)
      return i;
  }
  return -1;
}

std::optional<QString> IniFile::value(const QString &section, const QString &key) const {
  const qsizetype section_index = section_line(section);
  if (section_index < 0) return std::nullopt;
  const qsizetype index = key_line(section_index, key);
  if (index < 0) return std::nullopt;
  const QString &line = lines_[index];
  // Splits at the first "=", so "a=b=c" gives "b=c" for key a.
  return line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
}

void IniFile::set_value(const QString &section, const QString &key, const QString &value) {
  const QString line = key + "=" + value;
  qsizetype section_index = section_line(section);
  if (section_index < 0) {
    if (!lines_.isEmpty() && !lines_.back().trimmed().isEmpty()) lines_ << QString();
    lines_ << "[" + section + "]" << line;
    return;
  }
  const qsizetype index = key_line(section_index, key);
  if (index >= 0) {
    lines_[index] = line;
    return;
  }
  // After the section's last non-empty line, so blank separators stay last.
  qsizetype insert_at = section_end(section_index);
  while (insert_at > section_index + 1 && lines_[insert_at - 1].trimmed().isEmpty()) --insert_at;
  // With "[a]", "x=1", a blank line and "[b]" at indexes 0 to 3, the search starts at 3 and backs
  // up to 2, right under "x=1".
  lines_.insert(insert_at, line);
}

}  // namespace whorlview
