/*
 * Starts an update check from a menu item and returns at once; the result comes back later through
 * the finished signal. The click pushes a busy cursor and disables the item, and CheckFinished
 * undoes both before it shows the outcome. Those two steps must stay paired, because Qt stacks
 * override cursors.
 */
#include "update_check_command.h"

#include "message_dialogs.h"
#include "url_opener.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

namespace whorlview {

UpdateCheckCommand::UpdateCheckCommand(QAction *menuItem, QWidget *owner)
    : QObject(owner), MenuItem(menuItem), Owner(owner) {
  setObjectName("UpdateCheckCommand");
  connect(MenuItem, &QAction::triggered, this, &UpdateCheckCommand::MenuCheckForWSQUpdatesClick);
  connect(&Check, &UpdateCheck::finished, this, &UpdateCheckCommand::CheckFinished);
}

// Restores only while a request runs: at other times this object has no cursor on the stack, and a
// restore could remove one set elsewhere.
UpdateCheckCommand::~UpdateCheckCommand() {
  // A window closed while the request runs takes it along; its cursor goes too.
  if (Check.running()) QApplication::restoreOverrideCursor();
}

void UpdateCheckCommand::MenuCheckForWSQUpdatesClick() {
  // When start returns false, the item and cursor stay as they are and checkStarted is not sent.
  if (!Check.start(Server, QStringLiteral(WHORLVIEW_PRODUCT_VERSION))) return;
  MenuItem->setEnabled(false);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  emit checkStarted();
}

void UpdateCheckCommand::CheckFinished(const UpdateCheckResult &result) {
  // Comes before the message boxes, so that they do not open under a busy cursor.
  QApplication::restoreOverrideCursor();
  MenuItem->setEnabled(true);
  switch (result.outcome) {
    case UpdateCheckResult::Outcome::Latest:
      MessageDlgEx(kLatestVersionMessage, MsgDlgType::Information, mbOK, Owner);
      break;
    case UpdateCheckResult::Outcome::Newer:
      if (MessageDlgEx(newer_version_message(result.newest_version), MsgDlgType::Information,
                       mbOK | mbCancel, Owner) == mrOK) {
        const QUrl page = download_page_url(Server.base);
        if (!url_opener().open_url(page))
          MessageDlgEx("Error: no web browser could be started.\nThe installer can be downloaded from\n" +
                           page.toString(),
                       MsgDlgType::Information, mbOK, Owner);
      }
      break;
    case UpdateCheckResult::Outcome::Failed:
      ShowMessage(QString(kUpdateCheckFailedMessage) + "\n" + result.failure);
      break;
  }
  emit checkFinished();
}

}  // namespace whorlview
