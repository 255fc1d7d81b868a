// The viewer's per-user settings file "Whorlview.ini".
#pragma once

#include <QString>

namespace whorlview {

struct ViewerSettings {
  bool show_zoom_toolbar = false;       // [Show] show_zoom_toolbar
  bool include_subdirectories = false;  // [Converter] include_subdirectories
  QString input_directory;              // [Converter] input_directory
  QString output_directory;             // [Converter] output_directory
  bool debug_mode = false;              // [Converter] debug_Whorlview, never written
};

// The settings folder with a trailing '/': on macOS
// ~/Library/Application Support/Tessarine/Whorlview/, elsewhere
// $XDG_CONFIG_HOME (default ~/.config) followed by Tessarine/Whorlview/.
QString settings_directory();
inline constexpr const char *kSettingsFileName = "Whorlview.ini";

// Absent or empty keys take their defaults.
ViewerSettings read_viewer_settings(const QString &path);
// Writes each key whose value differs from what the file holds now (or from
// its default when absent); leaves the file untouched when none differs. An
// unreadable file, or an empty path (a settings folder that could not be
// made), fails only when something differs from the defaults.
bool write_changed_viewer_settings(const QString &path, const ViewerSettings &current,
                                   QString *error);

}  // namespace whorlview
