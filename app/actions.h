// The window's commands, each defined once in one table: its menu item (menu,
// object name, text, shortcut), its button on the Menu page, the key-map
// command it answers and the window's slot it runs. The main menu, the Menu
// page's buttons and the keys are built from the table, so all three run the
// same slots. Keys stay the key map's (core/key_map.h): a key gives a
// KeyAction, which resolves to its command here. The menu items' shortcuts
// take no key of the map, and Ctrl+O and Ctrl+S, whose letters the map
// answers with any modifier, run the same commands as O and S.
#pragma once

#include "core/key_map.h"

#include <QList>
#include <QObject>

#include <map>

class QAction;
class QMenu;
class QPushButton;

namespace whorlview {

class TWhorlviewMainForm;

enum class Command {
  OpenImage,
  SaveImage,
  SaveTransaction,
  FileProperties,
  Exit,
  Copy,
  Paste,
  ZoomToolbar,
  CompareWithWsq,
  OriginalSize,
  ZoomIn,
  ZoomOut,
  ActualSize,
  FullScreen,
  Measure,
  AdjustView,
  FileConverter,
  Type8Converter,
  HelpContents,
  CheckForUpdates,
  About,
  ToggleMaximized,
  StepPrevious,
  StepNext,
  StepFirst,
  StepLast
};

enum class MenuName { None, File, Edit, View, Tools, Help };

class WindowActions : public QObject {
 public:
  // Builds the main menu in the window's menu bar; the menu items run their
  // slots on the window.
  explicit WindowActions(TWhorlviewMainForm &window);

  // The command's menu item; null for a command without one.
  QAction *action(Command command) const;
  QMenu *menu(MenuName name) const;
  // Makes the Menu page's buttons, in the table's order; each runs its
  // command's slot. Made once.
  QList<QPushButton *> MakeButtons();
  // The command's button on the Menu page; null before MakeButtons and for
  // a command without one.
  QPushButton *button(Command command) const;

  // Runs the command's slot, whether or not its menu item is enabled (the
  // menus enable their items only as they open).
  void Run(Command command);
  // Runs the command the key map's action stands for; false when none does.
  bool Run(const KeyAction &key);

 private:
  TWhorlviewMainForm &Window;
  std::map<MenuName, QMenu *> Menus;
  std::map<Command, QAction *> Actions;
  std::map<Command, QPushButton *> Buttons;
};

}  // namespace whorlview
