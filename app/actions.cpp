/*
 * Turns a constant table of commands into menu items, page buttons and key handling. The
 * constructor creates the menus first and then the items inside them, and MakeButtons adds the
 * page's buttons later; what is made is remembered in maps that the lookup methods read. Clicks
 * and keys end in the run function of a table row, called with the stored window reference. The
 * object is a child of that window, so the window deletes it.
 */
#include "actions.h"

#include "whorlview_main_form.h"
#include "widget_helpers.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace whorlview {

namespace {

using Window = TWhorlviewMainForm;

// One menu of the menu bar: the key that command rows refer to, the object name and the visible
// title.
struct MenuRow {
  MenuName name;
  const char *object_name;
  const char *title;
};

// The rows give the order in the menu bar. A menu needs a row here before a command can name it,
// because the constructor looks menus up with at(), which throws for an unknown key.
constexpr MenuRow kMenus[] = {
    {MenuName::File, "MenuFile", "File"},    {MenuName::Edit, "MenuEdit", "Edit"},
    {MenuName::View, "MenuView", "View"},    {MenuName::Tools, "MenuTools", "Tools"},
    {MenuName::Help, "MenuHelp", "Help"},
};

// One command with everything that can trigger it. The defaults let a row name only what it has,
// but designated initialisers must follow the order in which the fields are declared. The run
// field is a plain function pointer, so its lambdas cannot capture and receive the window as an
// argument.
struct CommandRow {
  Command command;
  // None goes with a null action_name: such a row is skipped before its menu is looked up.
  MenuName menu = MenuName::None;
  const char *action_name = nullptr;  // the menu item's object name; null: no menu item
  const char *menu_text = nullptr;
  // The menu item's shortcuts in portable text, "; "-separated; null: none.
  const char *shortcuts = nullptr;
  const char *button_name = nullptr;  // the Menu page's button; null: none
  const char *button_text = nullptr;
  // The step inside the action is compared only for KeyCommand::Step; for other commands it has no
  // effect.
  KeyAction key = {};  // the key map's command it answers; KeyCommand::None: none
  // Null: the command's owner connects the menu item itself (the update check).
  void (*run)(Window &) = nullptr;
  // Qt flips a checkable item's mark before it emits triggered, so on a click the slot runs with
  // the new state already set.
  bool checkable = false;
};

// Menu items appear in this order within their menus.
const CommandRow kCommands[] = {
    {.command = Command::OpenImage, .menu = MenuName::File, .action_name = "MenuOpenImage",
     .menu_text = "Open Image", .shortcuts = "Ctrl+O", .button_name = "OpenButton", .button_text = "Open",
     .key = {KeyCommand::Open}, .run = [](Window &w) { w.OpenButtonClick(); }},
    {.command = Command::SaveImage, .menu = MenuName::File, .action_name = "MenuSaveImage",
     .menu_text = "Save Image", .shortcuts = "Ctrl+S", .button_name = "SaveButton", .button_text = "Save",
     .key = {KeyCommand::Save}, .run = [](Window &w) { w.SaveButtonClick(); }},
    {.command = Command::SaveTransaction, .menu = MenuName::File, .action_name = "MenuSaveTransaction",
     .menu_text = "Save transaction", .run = [](Window &w) { w.SaveTransactionClick(); }},
    {.command = Command::FileProperties, .menu = MenuName::File, .action_name = "MenuFileProperties",
     .menu_text = "File properties", .shortcuts = "Ctrl+I", .run = [](Window &w) { w.MenuFilePropertiesClick(); }},
    {.command = Command::Exit, .menu = MenuName::File, .action_name = "MenuExit", .menu_text = "Quit",
     .key = {KeyCommand::Quit}, .run = [](Window &w) { w.MenuExitClick(); }},
    {.command = Command::Copy, .menu = MenuName::Edit, .action_name = "MenuCopy", .menu_text = "Copy",
     .shortcuts = "Ctrl+C", .button_name = "CopyButton", .button_text = "Copy image to clipboard",
     .run = [](Window &w) { w.CopyButtonClick(); }},
    {.command = Command::Paste, .menu = MenuName::Edit, .action_name = "MenuPaste", .menu_text = "Paste",
     .shortcuts = "Ctrl+V", .button_name = "PasteButton", .button_text = "Paste image from clipboard",
     .run = [](Window &w) { w.PasteButtonClick(); }},
    {.command = Command::ZoomToolbar, .menu = MenuName::View, .action_name = "MenuZoomToolbar",
     .menu_text = "Show zoom toolbar", .run = [](Window &w) { w.MenuZoomToolbarClick(); }, .checkable = true},
    {.command = Command::CompareWithWsq, .menu = MenuName::View, .action_name = "MenuCompareWithWSQ",
     .menu_text = "Compare with WSQ", .run = [](Window &w) { w.MenuCompareWithWSQClick(); }},
    {.command = Command::OriginalSize, .menu = MenuName::View, .action_name = "MenuOriginalSize",
     .menu_text = "Original size", .shortcuts = "Ctrl+0", .run = [](Window &w) { w.MenuOriginalSizeClick(); }},
    // Ctrl+= is Ctrl++ without the Shift that "+" needs on many keyboards.
    {.command = Command::ZoomIn, .menu = MenuName::View, .action_name = "MenuZoomIn", .menu_text = "Zoom in",
     .shortcuts = "Ctrl++; Ctrl+=", .run = [](Window &w) { w.MenuZoomInClick(); }},
    {.command = Command::ZoomOut, .menu = MenuName::View, .action_name = "MenuZoomOut", .menu_text = "Zoom out",
     .shortcuts = "Ctrl+-", .run = [](Window &w) { w.MenuZoomOutClick(); }},
    {.command = Command::ActualSize, .menu = MenuName::View, .action_name = "MenuActualSize",
     .menu_text = "Actual size", .run = [](Window &w) { w.MenuActualSizeClick(); }},
    {.command = Command::Measure, .menu = MenuName::View, .action_name = "MenuMeasure",
     .menu_text = "Measure", .run = [](Window &w) { w.MenuMeasureClick(); }, .checkable = true},
    {.command = Command::AdjustView, .menu = MenuName::View, .action_name = "MenuAdjustView",
     .menu_text = "Adjust view", .run = [](Window &w) { w.MenuAdjustViewClick(); }, .checkable = true},
    {.command = Command::FullScreen, .menu = MenuName::View, .action_name = "MenuFullScreen",
     .menu_text = "Full screen", .shortcuts = "F11", .run = [](Window &w) { w.MenuFullScreenClick(); },
     .checkable = true},
    {.command = Command::FileConverter, .menu = MenuName::Tools, .action_name = "MenuFileConverter",
     .menu_text = "File format converter", .button_name = "ConverterButton", .button_text = "Converter",
     .run = [](Window &w) { w.ConverterButtonClick(); }},
    {.command = Command::Type8Converter, .menu = MenuName::Tools, .action_name = "MenuNISTType8DataConverter",
     .menu_text = "NIST Type-8 signature image converter", .button_name = "Type8SignatureButton",
     .button_text = "NIST Type-8 signature image", .run = [](Window &w) { w.Type8SignatureButtonClick(); }},
    {.command = Command::HelpContents, .menu = MenuName::Help, .action_name = "MenuItemHelpContents",
     .menu_text = "Help contents", .key = {KeyCommand::Help},
     .run = [](Window &w) { w.MenuItemHelpContentsClick(); }},
    {.command = Command::CheckForUpdates, .menu = MenuName::Help, .action_name = "MenuCheckForWSQUpdates",
     .menu_text = "Check for updates"},
    {.command = Command::About, .menu = MenuName::Help, .action_name = "MenuAboutWhorlview",
     .menu_text = "About Whorlview", .button_name = "AboutButton", .button_text = "About",
     .run = [](Window &w) { w.AboutButtonClick(); }},
    {.command = Command::ToggleMaximized, .key = {KeyCommand::ToggleMaximized},
     .run = [](Window &w) { w.ToggleMaximized(); }},
    {.command = Command::StepPrevious, .key = {KeyCommand::Step, StepCommand::Previous},
     .run = [](Window &w) { w.StepImages(StepCommand::Previous); }},
    {.command = Command::StepNext, .key = {KeyCommand::Step, StepCommand::Next},
     .run = [](Window &w) { w.StepImages(StepCommand::Next); }},
    {.command = Command::StepFirst, .key = {KeyCommand::Step, StepCommand::First},
     .run = [](Window &w) { w.StepImages(StepCommand::First); }},
    {.command = Command::StepLast, .key = {KeyCommand::Step, StepCommand::Last},
     .run = [](Window &w) { w.StepImages(StepCommand::Last); }},
};

// The Menu page's buttons, in their order on the page.
constexpr Command kMenuPageOrder[] = {Command::OpenImage,     Command::SaveImage, Command::Type8Converter,
                                      Command::FileConverter, Command::About,     Command::Copy,
                                      Command::Paste};

// A linear search that returns a reference into the constant table, so the result stays valid for
// the whole run. Every Command value must have a row: reaching the end is undefined behaviour, not
// an error that is reported.
const CommandRow &row_of(Command command) {
  for (const CommandRow &row : kCommands)
    if (row.command == command) return row;
  Q_UNREACHABLE();
}

// Uses find because operator[] would insert an entry for a missing key and does not work on a
// const map. The mapped type has to be a pointer, so that nullptr can stand for not found.
template <typename Map>
auto value_or_null(const Map &map, typename Map::key_type key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

// The menus have to exist before the second loop runs, since each item is added to the menu its
// row names.
WindowActions::WindowActions(TWhorlviewMainForm &window) : QObject(&window), Window(window) {
  QMenuBar *bar = window.menuBar();
  bar->setObjectName("MenuMain");
  for (const MenuRow &row : kMenus) {
    QMenu *menu = bar->addMenu(row.title);
    menu->setObjectName(row.object_name);
    Menus[row.name] = menu;
  }
  for (const CommandRow &row : kCommands) {
    // Rows without an item name, such as ToggleMaximized and the four Step commands, are reached
    // by key or through Run and get no entry in Actions.
    if (row.action_name == nullptr) continue;
    QAction *action = Menus.at(row.menu)->addAction(row.menu_text);
    action->setObjectName(row.action_name);
    action->setCheckable(row.checkable);
    // The list form allows several shortcuts for one item: "Ctrl++; Ctrl+=" is split into two key
    // sequences, and either one triggers the action.
    if (row.shortcuts != nullptr)
      action->setShortcuts(QKeySequence::listFromString(QString::fromLatin1(row.shortcuts)));
    // The function pointer is copied into the lambda, and this object is the context, so the
    // connection ends when the object is destroyed.
    if (row.run != nullptr)
      connect(action, &QAction::triggered, this, [this, run = row.run] { run(Window); });
    Actions[row.command] = action;
  }
}

QAction *WindowActions::action(Command command) const { return value_or_null(Actions, command); }

QMenu *WindowActions::menu(MenuName name) const { return value_or_null(Menus, name); }

QPushButton *WindowActions::button(Command command) const { return value_or_null(Buttons, command); }

// The order comes from kMenuPageOrder, which differs from the order of the menu items. The buttons
// are created without a parent, so the caller has to place them in a widget that will own them. A
// second call would make a new set and point Buttons at it.
QList<QPushButton *> WindowActions::MakeButtons() {
  QList<QPushButton *> buttons;
  for (const Command command : kMenuPageOrder) {
    const CommandRow &row = row_of(command);
    // The namespace is spelled out because the member function button(Command) hides the free
    // helper of the same name.
    QPushButton *widget = whorlview::button(nullptr, row.button_name, row.button_text);
    // There is no null test as in the constructor, so a command listed in kMenuPageOrder must have
    // a run function as well as a button name and text.
    connect(widget, &QPushButton::clicked, this, [this, run = row.run] { run(Window); });
    Buttons[row.command] = widget;
    buttons << widget;
  }
  return buttons;
}

// Calls the slot directly and not through the menu item, so a checkable item's mark is not flipped
// on this path. A command without a run function, such as CheckForUpdates, does nothing here.
void WindowActions::Run(Command command) {
  if (const auto run = row_of(command).run) run(Window);
}

bool WindowActions::Run(const KeyAction &key) {
  // Rows without a key hold KeyCommand::None as well. Without this test an empty key action would
  // match the first of them, SaveTransaction, and run it.
  if (key.command == KeyCommand::None) return false;
  for (const CommandRow &row : kCommands) {
    if (row.key.command != key.command) continue;
    // The Step rows share one KeyCommand, so the direction has to match too: Step with Last passes
    // over Previous, Next and First before it runs StepLast.
    if (key.command == KeyCommand::Step && row.key.step != key.step) continue;
    // Called without a null test, so a row that names a key must also have a run function. The
    // first matching row wins, and later rows with the same key would not be reached.
    row.run(Window);
    return true;
  }
  return false;
}

}  // namespace whorlview
