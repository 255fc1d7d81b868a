// Whorlview: views and converts WSQ fingerprint images and other pictures.
#include "whorlview_main_form.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication::setApplicationName("Whorlview");
  QApplication application(argc, argv);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  whorlview::TWhorlviewMainForm WhorlviewMainForm(arguments);
  WhorlviewMainForm.show();
  return QApplication::exec();
}
