// Help › Check for updates: runs the update check without freezing the
// window (the menu item disabled, the cursor busy and checkStarted sent
// meanwhile), then shows its outcome and, on OK, opens the download page in
// the browser, or says where it is when no browser can be started.
#pragma once

#include "core/update_check.h"

#include <QObject>

class QAction;
class QWidget;

namespace whorlview {

class UpdateCheckCommand : public QObject {
  Q_OBJECT

 public:
  // menuItem: Help › Check for updates; owner: the main window.
  UpdateCheckCommand(QAction *menuItem, QWidget *owner);
  ~UpdateCheckCommand() override;

  void MenuCheckForWSQUpdatesClick();
  // Where the check asks; the maker's server unless a test points elsewhere.
  void setServer(const UpdateServer &server) { Server = server; }

 signals:
  // The request went out: the window shows that it is busy until checkFinished.
  void checkStarted();
  // After the outcome's message has been answered.
  void checkFinished();

 private:
  void CheckFinished(const UpdateCheckResult &result);

  QAction *MenuItem;
  QWidget *Owner;
  UpdateServer Server = product_update_server();
  UpdateCheck Check;
};

}  // namespace whorlview
