// A small INI file: "[section]" lines and "key=value" lines. Sections and keys
// match without regard to letter case; lines it does not change are kept as
// they are, comments included.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace whorlview {

class IniFile {
 public:
  // An absent file reads as empty. Returns false when it exists but cannot be
  // read.
  bool load(const QString &path);
  // Writes beside the old file and renames it into place.
  bool save(const QString &path, QString *error) const;

  std::optional<QString> value(const QString &section, const QString &key) const;
  void set_value(const QString &section, const QString &key, const QString &value);

 private:
  // Index of the "[section]" line, or -1.
  qsizetype section_line(const QString &section) const;
  // Index of the key's line inside the section starting at section_index, or -1.
  qsizetype key_line(qsizetype section_index, const QString &key) const;
  // Index one past the last line of the section starting at section_index.
  qsizetype section_end(qsizetype section_index) const;

  QStringList lines_;
};

}  // namespace whorlview
