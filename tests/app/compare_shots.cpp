// Screenshots of the compare view in each mode, the File properties window
// and the WSQ dialog with a target size, made from the real window classes
// in a virtual X server. Usage: whorlview_compare_shots PICTURE.wsq FOLDER
#include "WSQ_properties_form_unit.h"
#include "compare_form.h"
#include "file_properties_form.h"
#include "whorlview_main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>

namespace {

bool save_shot(QWidget &widget, const QString &path) {
  widget.show();
  if (!QTest::qWaitForWindowExposed(&widget)) return false;
  QTest::qWait(200);  // let it paint
  const bool saved = widget.grab().save(path);
  std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
  return saved;
}

}  // namespace

int main(int argc, char *argv[]) {
  QApplication::setApplicationName("Whorlview");
  QApplication application(argc, argv);
  if (argc != 3) return 2;
  const QString picture = argv[1];
  const QDir folder(argv[2]);
  whorlview::TWhorlviewMainForm window(QStringList{picture});
  QSignalSpy opened(&window, &whorlview::TWhorlviewMainForm::openFinished);
  if (window.OpenInProgress() && !opened.wait(30000)) return 1;  // the file loads on a worker
  if (window.workBitmap().isNull()) return 1;

  bool all_saved = true;
  const whorlview::WsqCompareSettings settings{0.75, 0, 500, "Tessarine"};
  const char *names[] = {"compare_original_wsq.png", "compare_original_difference.png", "compare_wsq_difference.png"};
  whorlview::TCompareForm compare(window.workBitmap(), settings);
  QElapsedTimer timer;
  timer.start();
  while (!compare.Ready() && timer.elapsed() < 30000) QTest::qWait(20);
  compare.ZoomInButtonClick();
  for (int mode = 0; mode < 3; ++mode) {
    compare.CompareModeComboBox->setCurrentIndex(mode);
    all_saved = save_shot(compare, folder.filePath(names[mode])) && all_saved;
  }
  compare.hide();

  whorlview::TFilePropertiesForm properties(picture);
  all_saved = save_shot(properties, folder.filePath("file_properties.png")) && all_saved;
  properties.hide();

  whorlview::TWSQpropertiesForm wsq;
  wsq.BitrateEdit->setText("0.75");
  wsq.ppiEdit->setText("500");
  wsq.comment_textEdit->setText("Tessarine");
  wsq.SetPicture(window.workBitmap());
  wsq.TargetSizeCheckBox->setChecked(true);
  all_saved = save_shot(wsq, folder.filePath("wsq_properties_target_size.png")) && all_saved;
  return all_saved ? 0 : 1;
}
