/*
 * Maps the settings file to a ViewerSettings and back, touching only the keys that changed.
 * Reading and writing both go through settings_from(), so the writer compares the current values
 * with the same interpretation of the file that the reader gives. The writer loads the file again
 * on each call, so changes are measured against what it holds at that moment, not against what was
 * read at start-up.
 */
#include "viewer_settings.h"

#include "ini_file.h"

#include <QDir>
#include <QtGlobal>

namespace whorlview {

namespace {

// A boolean is true exactly when its text starts with "1".
bool read_bool(const IniFile &ini, const char *section, const char *key, bool fallback) {
  const auto text = ini.value(section, key);
  // An empty value counts as absent, so it yields the fallback instead of false.
  if (!text || text->isEmpty()) return fallback;
  return text->startsWith(QLatin1Char('1'));
}

QString read_text(const IniFile &ini, const char *section, const char *key) {
  return ini.value(section, key).value_or(QString());
}

ViewerSettings settings_from(const IniFile &ini) {
  ViewerSettings settings;
  settings.show_zoom_toolbar = read_bool(ini, "Show", "show_zoom_toolbar", false);
  settings.include_subdirectories = read_bool(ini, "Converter", "include_subdirectories", false);
  settings.input_directory = read_text(ini, "Converter", "input_directory");
  settings.output_directory = read_text(ini, "Converter", "output_directory");
  settings.debug_mode = read_bool(ini, "Converter", "debug_Whorlview", false);
  return settings;
}

}  // namespace

QString settings_directory() {
  const QString home = QDir::homePath();
#ifdef Q_OS_MACOS
  return home + "/Library/Application Support/Tessarine/Whorlview/";
#else
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is treated like an unset one; otherwise the folder would depend on
  // the current working directory.
  if (config.isEmpty() || QDir::isRelativePath(config)) config = home + "/.config";
  if (!config.endsWith(QLatin1Char('/'))) config += QLatin1Char('/');
  return config + "Tessarine/Whorlview/";
#endif
}

ViewerSettings read_viewer_settings(const QString &path) {
  IniFile ini;
  if (path.isEmpty() || !ini.load(path)) return {};
  return settings_from(ini);
}

bool write_changed_viewer_settings(const QString &path, const ViewerSettings &current,
                                   QString *error) {
  IniFile ini;
  // An unreadable file gave the defaults at start-up; compare with those.
  const bool readable = path.isEmpty() || ini.load(path);
  // Drops whatever the failed load may have left, so that stored holds plain defaults.
  if (!readable) ini = IniFile();
  const ViewerSettings stored = settings_from(ini);
  bool changed = false;
  // Compares parsed values, not text: a key holding "10" already reads as true and is not
  // rewritten as "1".
  const auto update_bool = [&](const char *section, const char *key, bool now, bool before) {
    if (now == before) return;
    ini.set_value(section, key, now ? "1" : "0");
    changed = true;
  };
  const auto update_text = [&](const char *section, const char *key, const QString &now,
                               const QString &before) {
    if (now == before) return;
    ini.set_value(section, key, now);
    changed = true;
  };
  update_bool("Show", "show_zoom_toolbar", current.show_zoom_toolbar, stored.show_zoom_toolbar);
  update_bool("Converter", "include_subdirectories", current.include_subdirectories,
              stored.include_subdirectories);
  update_text("Converter", "input_directory", current.input_directory, stored.input_directory);
  update_text("Converter", "output_directory", current.output_directory, stored.output_directory);
  // Comes before the path check, so an unreadable file with nothing to store still counts as
  // success.
  if (!changed) return true;
  // After a failed load ini holds just the changed keys, so saving it would replace the existing
  // file's other content.
  if (path.isEmpty() || !readable) {
    if (error)
      *error = path.isEmpty() ? "the settings folder could not be created"
                              : "the settings file cannot be read";
    return false;
  }
  return ini.save(path, error);
}

}  // namespace whorlview
