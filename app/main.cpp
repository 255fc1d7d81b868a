// Whorlview: views and converts WSQ fingerprint images and other pictures.
//   whorlview [FILE]
// A measuring aid for bench/viewer_launch.sh, not for users:
//   whorlview --quit-after-paint [FILE]
// quits once the picture of FILE has been painted, or, without FILE, once
// the empty window has been painted.
#include "image_page.h"
#include "picture_box.h"
#include "whorlview_main_form.h"

#include <QApplication>
#include <QEvent>
#include <QStatusBar>

namespace {

// Quits the application after the first paint of a widget.
class QuitAfterPaint : public QObject {
 public:
  explicit QuitAfterPaint(QWidget *painted) : QObject(painted) { painted->installEventFilter(this); }

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    // Queued, so that the paint under way reaches the screen first.
    if (event->type() == QEvent::Paint)
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

int main(int argc, char *argv[]) {
  QApplication::setApplicationName("Whorlview");
  QApplication application(argc, argv);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  const bool quit_after_paint = arguments.removeAll("--quit-after-paint") > 0;
  whorlview::TWhorlviewMainForm WhorlviewMainForm(arguments);
  if (quit_after_paint) {
    whorlview::TImagePage &page = *WhorlviewMainForm.TabSheetImage;
    // The picture box is painted only once it holds a picture.
    new QuitAfterPaint(arguments.isEmpty() ? static_cast<QWidget *>(page.BottomStatusBar)
                                           : page.OutputImage);
  }
  WhorlviewMainForm.show();
  return QApplication::exec();
}
