// Screenshots of every page and dialog of the viewer, made from the real
// window in a virtual X server, and a check that nothing in them is cut: every
// label, button and check box is as large as its text needs and lies inside
// its window. Usage: whorlview_viewer_shots PICTURE.wsq FOLDER PREFIX [maximised]
// (the pages only when maximised; the dialogs and an open transaction at
// the first size). Exit status 1 names what is cut.
#include "WSQ_properties_form_unit.h"
#include "actions.h"
#include "compare_form.h"
#include "core/viewer_settings.h"
#include "debug_page.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "picture_box.h"
#include "transaction_fixture.h"
#include "view_adjust_panel.h"
#include "whorlview_main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cstdio>

namespace {

using namespace whorlview;

int problems = 0;

bool inside_scrolled_contents(const QWidget *widget, const QWidget *root) {
  for (const QWidget *parent = widget->parentWidget(); parent && parent != root; parent = parent->parentWidget())
    if (qobject_cast<const QAbstractScrollArea *>(parent)) return true;
  return false;
}

// Labels, buttons and check boxes at least as large as their texts need,
// inside their window.
void check_nothing_cut(QWidget &root, const QString &name) {
  for (QWidget *widget : root.findChildren<QWidget *>()) {
    if (!widget->isVisibleTo(&root) || inside_scrolled_contents(widget, &root)) continue;
    const auto *label = qobject_cast<QLabel *>(widget);
    const bool text_label = label && !label->text().isEmpty() && !label->wordWrap();
    const auto *button = qobject_cast<QAbstractButton *>(widget);
    const bool text_button = button && !button->text().isEmpty();
    if (!text_label && !text_button) continue;
    // A button's text and icon, not the style's least button width.
    const QSize needed = text_label ? widget->minimumSizeHint()
                                    : QSize(widget->fontMetrics().horizontalAdvance(button->text()) +
                                                (button->icon().isNull() ? 0 : button->iconSize().width() + 4) + 8,
                                            widget->fontMetrics().height());
    const QRect placed(widget->mapTo(&root, QPoint(0, 0)), widget->size());
    const bool too_small = widget->width() < needed.width() || widget->height() < needed.height() - 2;
    if (too_small || !root.rect().contains(placed)) {
      ++problems;
      std::printf("CUT %s: %s \"%s\" is %dx%d at %d,%d, needs %dx%d in %dx%d\n", qPrintable(name),
                  widget->metaObject()->className(), qPrintable(label ? label->text() : button->text()),
                  widget->width(), widget->height(), placed.x(), placed.y(), needed.width(), needed.height(),
                  root.width(), root.height());
    }
  }
}

void shoot(QWidget &widget, const QDir &folder, const QString &name) {
  if (!QTest::qWaitForWindowExposed(&widget)) ++problems;
  QTest::qWait(300);  // let it lay out and paint
  check_nothing_cut(widget, name);
  // A palette of 256 colours keeps the files small.
  const QImage shot = widget.grab().toImage().convertToFormat(QImage::Format_Indexed8);
  const QString path = folder.filePath(name + ".png");
  const bool saved = shot.save(path);
  if (!saved) ++problems;
  std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(path));
}

// Message boxes and modal forms are shot instead of waiting for a person.
class ShotPrompts final : public UserPrompts {
 public:
  ShotPrompts(QDir folder, QString prefix) : folder_(std::move(folder)), prefix_(std::move(prefix)) {}
  QString next;  // the name of the next shot

  int show_message(const MessageRequest &request, QWidget *owner) override {
    std::unique_ptr<QMessageBox> box = message_box(request, owner);
    box->show();
    shoot(*box, folder_, prefix_ + next);
    return mrCancel;
  }
  bool run_dialog(QDialog &dialog) override {
    dialog.show();
    if (auto *compare = qobject_cast<TCompareForm *>(&dialog)) {
      QElapsedTimer timer;
      timer.start();
      while (!compare->Ready() && timer.elapsed() < 30000) QTest::qWait(20);
    }
    shoot(dialog, folder_, prefix_ + next);
    dialog.hide();
    return false;
  }
  std::optional<FileChoice> choose_file(QFileDialog &) override { return std::nullopt; }

 private:
  QDir folder_;
  QString prefix_;
};

void drag(QWidget *target, QPoint from, QPoint to) {
  const auto send = [target](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::ShiftModifier);
    QApplication::sendEvent(target, &event);
  };
  send(QEvent::MouseButtonPress, from, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace

int main(int argc, char *argv[]) {
  QApplication::setApplicationName("Whorlview");
  QApplication application(argc, argv);
  if (argc < 4) return 2;
  const QString picture = argv[1];
  const QDir folder(argv[2]);
  const QString prefix = argv[3];
  const bool maximised = argc > 4 && QString(argv[4]) == "maximised";

  // The Menu page shows in debug mode only.
  QDir().mkpath(settings_directory());
  QFile settings(settings_directory() + kSettingsFileName);
  if (!settings.open(QIODevice::WriteOnly) || settings.write("[Converter]\ndebug_Whorlview=1\n") < 0) return 1;
  settings.close();

  ShotPrompts prompts(folder, prefix);
  set_user_prompts(&prompts);
  TWhorlviewMainForm window(QStringList{picture});
  QSignalSpy opened(&window, &TWhorlviewMainForm::openFinished);
  if (window.OpenInProgress() && !opened.wait(30000)) return 1;
  if (window.workBitmap().isNull()) return 1;
  if (maximised)
    window.showMaximized();
  else
    window.show();

  WindowActions &actions = window.actions();
  actions.action(Command::ZoomToolbar)->trigger();
  window.TabSheetImage->MoreLessCornerButton->click();
  shoot(window, folder, prefix + "image");
  // A measured line over the picture, adjusted for the view beside it.
  actions.action(Command::AdjustView)->trigger();
  window.findChild<ViewAdjustPanel *>()->ContrastSlider->setValue(40);
  drag(window.TabSheetImage->OutputImage, {40, 60}, {240, 300});
  shoot(window, folder, prefix + "image_measure_adjust");
  actions.action(Command::AdjustView)->trigger();
  window.ConverterButtonClick();
  shoot(window, folder, prefix + "converter");
  window.CloseCoverterButtonClick();
  window.Type8SignatureButtonClick();
  shoot(window, folder, prefix + "type8");
  window.NISTType8CloseButtonClick();
  window.AboutButtonClick();
  shoot(window, folder, prefix + "about");
  window.AboutOkButtonClick();
  window.WhorlviewPageControl->setCurrentWidget(window.TabSheetMenu);
  shoot(window, folder, prefix + "menu");
  window.WhorlviewPageControl->setCurrentWidget(window.TabSheetImage);

  if (!maximised) {
    prompts.next = "wsq_properties";
    window.WSQpropertiesForm()->show();
    shoot(*window.WSQpropertiesForm(), folder, prefix + "wsq_properties");
    window.WSQpropertiesForm()->hide();
    prompts.next = "file_properties";
    window.MenuFilePropertiesClick();
    prompts.next = "compare";
    window.MenuCompareWithWSQClick();
    prompts.next = "help";
    window.MenuItemHelpContentsClick();
    // A transaction's records beside its first print.
    const QString transaction = folder.filePath("transaction.an2");
    const QByteArray bytes = whorlview::testing::TransactionFixture().data();
    QFile file(transaction);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return 1;
    file.close();
    if (!window.OpenFileAndWait(transaction)) return 1;
    shoot(window, folder, prefix + "transaction");
    prompts.next = "open_failure";
    window.OpenFile(folder.filePath("no such file.wsq"));
    if (window.OpenInProgress()) opened.wait(30000);
  }
  set_user_prompts(nullptr);
  std::printf("%d cut\n", problems);
  return problems == 0 ? 0 : 1;
}
