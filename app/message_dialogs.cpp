/*
 * Puts each message into a MessageRequest and hands it to the prompts in force: those installed
 * with set_user_prompts, or the interactive ones if none are. The free functions only fill in the
 * request and open nothing themselves. The interactive prompts build the box with message_box, run
 * it and turn the button into a result. The choice is made anew for each message, so installed
 * prompts take effect from the next one on.
 */
#include "message_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace whorlview {

namespace {

QMessageBox::Icon icon_for(MsgDlgType type) {
  switch (type) {
    case MsgDlgType::Warning:
      return QMessageBox::Warning;
    case MsgDlgType::Error:
      return QMessageBox::Critical;
    case MsgDlgType::Information:
      return QMessageBox::Information;
    case MsgDlgType::Confirmation:
      return QMessageBox::Question;
  }
  // The switch has no default, so a compiler can warn when a new type is left out; a value without
  // a case gets no icon.
  return QMessageBox::NoIcon;
}

}  // namespace

// The box belongs to the returned pointer and is also a Qt child of owner, so it must be released
// before owner is destroyed, or it would be deleted twice.
std::unique_ptr<QMessageBox> message_box(const MessageRequest &request, QWidget *owner) {
  auto box = std::make_unique<QMessageBox>(owner);
  // Texts can carry outside input (file names, a server's version): never markup.
  box->setTextFormat(Qt::PlainText);
  box->setText(request.text);
  switch (request.kind) {
    case MessageRequest::Kind::Dialog:
      box->setIcon(icon_for(request.type));
      box->setWindowFlag(Qt::WindowStaysOnTopHint);
      break;
    case MessageRequest::Kind::Plain:
      box->setWindowTitle(QApplication::applicationName());
      break;
    case MessageRequest::Kind::ErrorBox:
      box->setIcon(QMessageBox::Critical);
      box->setWindowTitle(request.title);
      break;
    case MessageRequest::Kind::TitledBox:
      box->setWindowTitle(request.title);
      break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  if (request.buttons & mbCancel) buttons |= QMessageBox::Cancel;
  box->setStandardButtons(buttons);
  if (request.kind == MessageRequest::Kind::Dialog && owner) {
    // Centred over the owner window.
    box->adjustSize();
    // For an owner at left 100 and 800 wide, a box 300 wide goes to 350. The size must be settled
    // first, which adjustSize does.
    const QRect frame = owner->frameGeometry();
    box->move(frame.left() + (frame.width() - box->width()) / 2, frame.top() + (frame.height() - box->height()) / 2);
  }
  return box;
}

namespace {

class InteractivePrompts final : public UserPrompts {
 public:
  int show_message(const MessageRequest &request, QWidget *owner) override {
    // Any result but Cancel counts as OK, including the closing of a box that has only an OK
    // button.
    return message_box(request, owner)->exec() == QMessageBox::Cancel ? mrCancel : mrOK;
  }

  bool run_dialog(QDialog &dialog) override { return dialog.exec() == QDialog::Accepted; }

  std::optional<FileChoice> choose_file(QFileDialog &dialog) override {
    // Cancelling and accepting without a file both give no choice. Otherwise the first file
    // counts, and the filter index is -1 if the selected filter is not in the list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return FileChoice{dialog.selectedFiles().front(),
                      static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()))};
  }
};

InteractivePrompts interactive_prompts;
UserPrompts *installed_prompts = nullptr;

}  // namespace

UserPrompts &user_prompts() {
  return installed_prompts ? *installed_prompts : interactive_prompts;
}

// The pointer is kept, not owned: the object must live until another call replaces it. Null brings
// back the interactive prompts.
void set_user_prompts(UserPrompts *prompts) { installed_prompts = prompts; }

int MessageDlgEx(const QString &text, MsgDlgType type, int buttons, QWidget *owner) {
  MessageRequest request;
  request.kind = MessageRequest::Kind::Dialog;
  request.text = text;
  request.type = type;
  request.buttons = buttons;
  return user_prompts().show_message(request, owner);
}

void ShowMessage(const QString &text) {
  MessageRequest request;
  request.kind = MessageRequest::Kind::Plain;
  request.text = text;
  user_prompts().show_message(request, QApplication::activeWindow());
}

namespace {

void titled_box(MessageRequest::Kind kind, const QString &text, const QString &title) {
  MessageRequest request;
  request.kind = kind;
  request.text = text;
  request.title = title;
  user_prompts().show_message(request, QApplication::activeWindow());
}

}  // namespace

void ErrorMessageBox(const QString &text, const QString &title) {
  titled_box(MessageRequest::Kind::ErrorBox, text, title);
}

void TitledMessageBox(const QString &text, const QString &title) {
  titled_box(MessageRequest::Kind::TitledBox, text, title);
}

}  // namespace whorlview
