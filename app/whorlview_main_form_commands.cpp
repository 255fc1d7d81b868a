// The keyboard, the mouse wheel and stepping through a directory; the
// clipboard; help; showing and closing the Type-8 and About pages.
#include "whorlview_main_form.h"

#include "about_page.h"
#include "converter_page.h"
#include "core/image_io.h"
#include "core/key_map.h"
#include "debug_page.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "type8_page.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QWheelEvent>
#include <QWindow>

namespace whorlview {

namespace {

const QString kHelpText = QStringList{
    QString::fromUtf8("To open image press \u201cO\u201d key."),
    QString::fromUtf8("To save image press \u201cS\u201d key."),
    "",
    "To navigate through images in current directory please use keyboard keys:",
    "Page Down, Page Up, right arrow, left arrow,",
    "or use mouse wheel up and down.",
    "",
    "To maximize window press Enter.",
    "To close Whorlview press ESC."}.join('\n');

}  // namespace

void TWhorlviewMainForm::ConnectCommands() {
  connect(MenuEdit, &QMenu::aboutToShow, this, &TWhorlviewMainForm::MenuEditClick);
  connect(MenuCopy, &QAction::triggered, this, &TWhorlviewMainForm::CopyButtonClick);
  connect(MenuPaste, &QAction::triggered, this, &TWhorlviewMainForm::PasteButtonClick);
  connect(MenuNISTType8DataConverter, &QAction::triggered, this,
          &TWhorlviewMainForm::Type8SignatureButtonClick);
  connect(MenuItemHelpContents, &QAction::triggered, this,
          &TWhorlviewMainForm::MenuItemHelpContentsClick);
  connect(MenuAboutWhorlview, &QAction::triggered, this, &TWhorlviewMainForm::AboutButtonClick);

  connect(TabSheetMenu, &TMenuPage::shown, this, &TWhorlviewMainForm::TabSheetMenuShow);
  connect(TabSheetMenu->Type8SignatureButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::Type8SignatureButtonClick);
  connect(TabSheetMenu->AboutButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::AboutButtonClick);
  connect(TabSheetMenu->CopyButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::CopyButtonClick);
  connect(TabSheetMenu->PasteButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::PasteButtonClick);
  connect(TabSheetMenu, &DebugPage::streamPictureDecoded, TabSheetImage,
          &TImagePage::ShowStreamPicture);

  connect(TabSheetImage->PreviousImageButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::PreviousImageButtonClick);
  connect(TabSheetImage->NextImageButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::NextImageButtonClick);
  connect(TabSheetNISTType8Data->NISTType8CloseButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::NISTType8CloseButtonClick);
  connect(TabSheetAbout->AboutOkButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::AboutOkButtonClick);

  connect(MenuFileConverter, &QAction::triggered, this, &TWhorlviewMainForm::ConverterButtonClick);
  connect(TabSheetMenu->ConverterButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::ConverterButtonClick);
  connect(TabSheetConverter->CloseCoverterButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::CloseCoverterButtonClick);
}

bool TWhorlviewMainForm::ImagePageActive() const {
  return WhorlviewPageControl->currentWidget() == TabSheetImage;
}

bool TWhorlviewMainForm::eventFilter(QObject *watched, QEvent *event) {
  // The platform window sees each key press and wheel turn once, before the
  // widgets, which then get them as well.
  if (watched == windowHandle() && State.KeyPreview) {
    if (event->type() == QEvent::KeyPress) {
      FormKeyDown(static_cast<QKeyEvent *>(event)->key());
    } else if (event->type() == QEvent::Wheel && ImagePageActive()) {
      const auto *wheel = static_cast<QWheelEvent *>(event);
      const int notches = take_wheel_notches(WheelRotation, wheel->angleDelta().y());
      for (int notch = 0; notch < notches; ++notch) FormMouseWheelUp();
      for (int notch = 0; notch > notches; --notch) FormMouseWheelDown();
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TWhorlviewMainForm::FormKeyDown(int key) {
  const KeyPreviewOff key_preview_off(State);
  const KeyAction action = key_action(key, ImagePageActive(), PictureShown());
  switch (action.command) {
    case KeyCommand::None:
      return;
    case KeyCommand::Quit:
      close();
      return;
    case KeyCommand::Open:
      OpenButtonClick();
      return;
    case KeyCommand::Save:
      SaveButtonClick();
      return;
    case KeyCommand::ToggleMaximized:
      if ((windowState() & ~Qt::WindowActive) == Qt::WindowNoState)
        showMaximized();
      else
        showNormal();
      return;
    case KeyCommand::Help:
      MenuItemHelpContentsClick();
      return;
    case KeyCommand::Step:
      StepImages(action.step);
      return;
  }
}

void TWhorlviewMainForm::FormMouseWheelUp() {
  if (ImagePageActive()) StepImages(StepCommand::Previous);
}

void TWhorlviewMainForm::FormMouseWheelDown() {
  if (ImagePageActive()) StepImages(StepCommand::Next);
}

void TWhorlviewMainForm::PreviousImageButtonClick() { FormKeyDown(Qt::Key_Left); }

void TWhorlviewMainForm::NextImageButtonClick() { FormKeyDown(Qt::Key_Right); }

void TWhorlviewMainForm::GetListOfImagesInCurrentDirectory() {
  whorlview::GetListOfImagesInCurrentDirectory(State.Stepping, State.CurrentDirectory,
                                               State.CurrentFileName,
                                               stepping_extensions(State.ExtensionGroups));
}

void TWhorlviewMainForm::StepImages(StepCommand command) {
  if (StepTransactionRecords(command)) return;
  if (!State.Stepping.ImageListBuilt) GetListOfImagesInCurrentDirectory();
  const QString file = step_directory_images(State.Stepping, command);
  if (!file.isEmpty()) OpenFile(file);
}

bool TWhorlviewMainForm::ClipboardHoldsPicture() const {
  const QMimeData *contents = QGuiApplication::clipboard()->mimeData();
  return contents && contents->hasImage();
}

void TWhorlviewMainForm::MenuEditClick() {
  MenuPaste->setEnabled(ClipboardHoldsPicture());
  MenuCopy->setEnabled(PictureShown());
}

void TWhorlviewMainForm::TabSheetMenuShow() {
  TabSheetMenu->PasteButton->setEnabled(ClipboardHoldsPicture());
  TabSheetMenu->CopyButton->setEnabled(PictureShown());
}

void TWhorlviewMainForm::CopyButtonClick() {
  if (!PictureShown()) return;
  QGuiApplication::clipboard()->setImage(State.WorkBitmap);
  TabSheetMenu->PasteButton->setEnabled(true);
}

void TWhorlviewMainForm::PasteButtonClick() {
  if (!ClipboardHoldsPicture()) return;
  const QImage picture = QGuiApplication::clipboard()->image();
  if (picture.isNull()) return;
  CancelOpen();  // the pasted picture is newer than one still loading
  State.WorkBitmap = picture;
  // The page is made active first so that the picture is centred in the
  // box as it is laid out on screen.
  WhorlviewPageControl->setCurrentWidget(TabSheetImage);
  TabSheetImage->SetPicture();
  State.DepthText = depth_text_for(State.WorkBitmap);
  TabSheetImage->BottomStatusBar->showMessage(image_info_text(
      State.WorkBitmap.width(), State.WorkBitmap.height(), ", depth := " + State.DepthText));
  TabSheetImage->RestoreOriginalSize();
}

void TWhorlviewMainForm::MenuItemHelpContentsClick() {
  MessageDlgEx(kHelpText, MsgDlgType::Information, mbOK, this);
}

void TWhorlviewMainForm::AboutButtonClick() {
  if (TabSheetAbout->FillSysInfo(State.SettingsFileName)) ShowPage(TabSheetAbout);
}

void TWhorlviewMainForm::AboutOkButtonClick() { HidePage(TabSheetAbout); }

void TWhorlviewMainForm::Type8SignatureButtonClick() { ShowPage(TabSheetNISTType8Data); }

void TWhorlviewMainForm::NISTType8CloseButtonClick() { HidePage(TabSheetNISTType8Data); }

void TWhorlviewMainForm::ConverterButtonClick() { ShowPage(TabSheetConverter); }

void TWhorlviewMainForm::CloseCoverterButtonClick() { HidePage(TabSheetConverter); }

}  // namespace whorlview
