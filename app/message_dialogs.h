// Every modal question the viewer asks goes through one seam, UserPrompts:
// message dialogs, message boxes, modal forms and file dialogs. The program
// uses the interactive prompts; tests install their own, which answer at once.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QDialog;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace whorlview {

enum class MsgDlgType { Warning, Error, Information, Confirmation };

enum MsgDlgButton { mbOK = 0x1, mbCancel = 0x2 };

// The button the user pressed.
enum ModalResult { mrNone = 0, mrOK = 1, mrCancel = 2 };

struct MessageRequest {
  enum class Kind {
    Dialog,      // MessageDlgEx: a typed message dialog over its owner window
    Plain,       // a plain message with an OK button
    ErrorBox,    // a message box with a title and an error icon
    TitledBox    // a message box with a title and no icon
  };
  Kind kind = Kind::Plain;
  QString text;
  QString title;
  MsgDlgType type = MsgDlgType::Information;
  int buttons = mbOK;
};

struct FileChoice {
  QString path;
  int filter_index = 0;  // 0-based position of the chosen name filter
};

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  virtual int show_message(const MessageRequest &request, QWidget *owner) = 0;
  // Shows a modal form; true when it was closed by its accepting button.
  virtual bool run_dialog(QDialog &dialog) = 0;
  // Runs a file dialog that the caller has prepared (filters, selected
  // filter, suggested name); nothing when the user cancelled.
  virtual std::optional<FileChoice> choose_file(QFileDialog &dialog) = 0;
};

// The message box the interactive prompts show for a request, not yet shown.
std::unique_ptr<QMessageBox> message_box(const MessageRequest &request, QWidget *owner);

// The prompts in use: the interactive ones unless a test installed others.
UserPrompts &user_prompts();
// Installs prompts (not owned); null restores the interactive ones.
void set_user_prompts(UserPrompts *prompts);

// The standard message dialog for the text, type and buttons, on top of every
// window and centred over its owner; returns the button pressed.
int MessageDlgEx(const QString &text, MsgDlgType type, int buttons, QWidget *owner);
// A plain message with an OK button.
void ShowMessage(const QString &text);
// A message box with a title and an error icon.
void ErrorMessageBox(const QString &text, const QString &title);
// A message box with a title and no icon.
void TitledMessageBox(const QString &text, const QString &title);

}  // namespace whorlview
