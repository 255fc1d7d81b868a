// The real window with its About page open, for a screenshot in a virtual
// X server.
#include "whorlview_main_form.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication::setApplicationName("Whorlview");
  QApplication application(argc, argv);
  whorlview::TWhorlviewMainForm window(QStringList{});
  window.show();
  window.AboutButtonClick();
  return QApplication::exec();
}
