// The keyboard, the mouse wheel and stepping through a directory; the
// clipboard; help; showing and closing the Type-8 and About pages.
#include "whorlview_main_form.h"

#include "about_page.h"
#include "actions.h"
#include "converter_page.h"
#include "core/image_io.h"
#include "core/key_map.h"
#include "debug_page.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "type8_page.h"
#include "update_check_command.h"
#include "view_adjust_panel.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QWheelEvent>
#include <QWindow>

namespace whorlview {

namespace {

// Turns what the user does outside the pages into commands. Key presses and wheel turns arrive in
// eventFilter: a key goes through FormKeyDown to the command table, a wheel notch to StepImages,
// which moves through the records of an open transaction or else through the current directory.
// ConnectPages is the one place where the pages' signals meet the window's handlers. The clipboard
// and page handlers work on the shared State, with State.WorkBitmap as the picture that is copied
// or replaced.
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

// Needs the command table, AdjustPanel, the page control and the pages to exist already, since
// their pointers are used at once. Run it once: a second run would double the connections, and a
// wanted WSQ dialog, for example, would open twice.
void TWhorlviewMainForm::ConnectPages() {
  connect(Actions->menu(MenuName::File), &QMenu::aboutToShow, this, &TWhorlviewMainForm::MenuFileClick);
  connect(Actions->menu(MenuName::Edit), &QMenu::aboutToShow, this, &TWhorlviewMainForm::MenuEditClick);
  connect(Actions->menu(MenuName::View), &QMenu::aboutToShow, this, &TWhorlviewMainForm::UpdateCommandStates);
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TWhorlviewMainForm::UpdateCommandStates);
  connect(TabSheetImage, &TImagePage::pictureShownChanged, this, &TWhorlviewMainForm::UpdateCommandStates);
  // The adjustments belong to the picture on show: the other pages go without them.
  connect(AdjustPanel, &ViewAdjustPanel::adjustmentsChanged, TabSheetImage, &TImagePage::SetAdjustments);
  // The lambda reads WorkBitmap when the signal arrives, so WorkBitmap has to hold the new picture
  // before the page announces it. AdjustPanel is the context object, which ends the connection
  // when the panel is destroyed.
  connect(TabSheetImage, &TImagePage::pictureShownChanged, AdjustPanel,
          [this] { AdjustPanel->SetPicture(State.WorkBitmap); });
  connect(WhorlviewPageControl, &QTabWidget::currentChanged, AdjustPanel, [this] { MenuAdjustViewClick(); });
  // View › Measure shows whether the page measures.
  connect(TabSheetImage, &TImagePage::measuringChanged, Actions->action(Command::Measure), &QAction::setChecked);
  auto *update_check = new UpdateCheckCommand(Actions->action(Command::CheckForUpdates), this);
  connect(update_check, &UpdateCheckCommand::checkStarted, TabSheetImage,
          [this] { TabSheetImage->SetUpdateCheckRunning(true); });
  connect(update_check, &UpdateCheckCommand::checkFinished, TabSheetImage,
          [this] { TabSheetImage->SetUpdateCheckRunning(false); });

  connect(TabSheetMenu, &TMenuPage::shown, this, &TWhorlviewMainForm::TabSheetMenuShow);
  // This picture does not come through ShowNewPicture, which enables Save for the others, so Save
  // is enabled here.
  connect(TabSheetMenu, &DebugPage::streamPictureDecoded, this, [this](const QImage &picture) {
    Actions->button(Command::SaveImage)->setEnabled(true);
    TabSheetImage->ShowStreamPicture(picture);
  });
  // The load tests repeat whole opens and saves: each runs to its end before
  // the signal returns.
  connect(TabSheetMenu, &DebugPage::loadTestOpen, this,
          [this](const QString &fileName) { OpenFileAndWait(fileName); });
  // The result of SaveFile can be dropped because SaveFile has already told the user about a
  // failure.
  connect(TabSheetMenu, &DebugPage::loadTestSave, this,
          [this](const QString &fileName, int formatIndex) { SaveFile(fileName, formatIndex); });

  connect(TabSheetImage, &TImagePage::previousImageRequested, this,
          &TWhorlviewMainForm::PreviousImageButtonClick);
  connect(TabSheetImage, &TImagePage::nextImageRequested, this, &TWhorlviewMainForm::NextImageButtonClick);
  connect(TabSheetImage, &TImagePage::pictureShownChanged, TabSheetNISTType8Data,
          &TType8Page::SetPictureShown);

  connect(TabSheetNISTType8Data, &TType8Page::closeRequested, this,
          &TWhorlviewMainForm::NISTType8CloseButtonClick);
  connect(TabSheetNISTType8Data, &TType8Page::pictureOpened, this, &TWhorlviewMainForm::ShowType8Picture);
  connect(TabSheetNISTType8Data, &TType8Page::saveRequested, this,
          [this](const QString &fileName, int formatIndex) { SaveFile(fileName, formatIndex); });
  connect(TabSheetNISTType8Data, &TType8Page::invertSavedChanged, TabSheetConverter,
          &TConverterPage::SetInvertType8);

  connect(TabSheetConverter, &TConverterPage::closeRequested, this,
          &TWhorlviewMainForm::CloseCoverterButtonClick);
  // ShowWSQpropertiesForm returns only after it has stored the dialog's values in State.wsq_save,
  // so the converter must be given them after the call, not before.
  connect(TabSheetConverter, &TConverterPage::wsqSettingsWanted, this, [this] {
    ShowWSQpropertiesForm();
    TabSheetConverter->SetWsqSettings(State.wsq_save);
  });

  connect(TabSheetAbout, &TAboutPage::closeRequested, this, &TWhorlviewMainForm::AboutOkButtonClick);
}

// Decides whether the wheel steps, is one of the inputs to key_action, and keeps the transaction
// panel off the other pages.
bool TWhorlviewMainForm::ImagePageActive() const {
  return WhorlviewPageControl->currentWidget() == TabSheetImage;
}

bool TWhorlviewMainForm::eventFilter(QObject *watched, QEvent *event) {
  // The platform window sees each key press and wheel turn once, before the
  // widgets, which then get them as well.
  if (watched == windowHandle() && State.KeyPreview) {
    if (event->type() == QEvent::KeyPress) {
      // Only the key code is passed on; modifiers such as Ctrl or Shift do not reach FormKeyDown.
      FormKeyDown(static_cast<QKeyEvent *>(event)->key());
    } else if (event->type() == QEvent::Wheel && ImagePageActive()) {
      const auto *wheel = static_cast<QWheelEvent *>(event);
      // WheelRotation carries the rest of a partial notch from one event to the next, so small
      // turns add up. The result is signed: 2 runs the first loop twice and the second not at all,
      // -1 runs only the second, once, and 0 runs neither.
      const int notches = take_wheel_notches(WheelRotation, wheel->angleDelta().y());
      for (int notch = 0; notch < notches; ++notch) FormMouseWheelUp();
      for (int notch = 0; notch > notches; --notch) FormMouseWheelDown();
    }
  }
  // The base class does not consume the event, so the focused control still receives it.
  return QMainWindow::eventFilter(watched, event);
}

void TWhorlviewMainForm::FormKeyDown(int key) {
  // The guard lasts until the command has returned. eventFilter acts only while State.KeyPreview
  // is set, so keys pressed in a dialog that the command opens are not taken as further commands.
  const KeyPreviewOff key_preview_off(State);
  // The meaning of a key depends on the active page, on whether a picture is shown and on whether
  // there is a measurement. Clearing the measurement is the one outcome handled here; the others
  // go to the command table.
  const KeyAction action = key_action(key, ImagePageActive(), PictureShown(), TabSheetImage->HasMeasurement());
  if (action.command == KeyCommand::ClearMeasurement)
    TabSheetImage->ClearMeasurement();
  else
    Actions->Run(action);
}

void TWhorlviewMainForm::ToggleMaximized() {
  // An active window carries the WindowActive flag as well, so the flag is masked out before the
  // comparison. A window that is maximised or full screen goes back to its normal size.
  if ((windowState() & ~Qt::WindowActive) == Qt::WindowNoState)
    showMaximized();
  else
    showNormal();
}

// The page is tested again for each notch, as eventFilter tests it only once before its loop.
void TWhorlviewMainForm::FormMouseWheelUp() {
  if (ImagePageActive()) StepImages(StepCommand::Previous);
}

void TWhorlviewMainForm::FormMouseWheelDown() {
  if (ImagePageActive()) StepImages(StepCommand::Next);
}

// The buttons go the way of the arrow keys, so button and key share one mapping in key_action. The
// call is direct and does not depend on State.KeyPreview.
void TWhorlviewMainForm::PreviousImageButtonClick() { FormKeyDown(Qt::Key_Left); }

void TWhorlviewMainForm::NextImageButtonClick() { FormKeyDown(Qt::Key_Right); }

void TWhorlviewMainForm::GetListOfImagesInCurrentDirectory() {
  // The namespace is needed: inside the class the bare name would find this method itself.
  whorlview::GetListOfImagesInCurrentDirectory(State.Stepping, State.CurrentDirectory,
                                               State.CurrentFileName,
                                               stepping_extensions(State.ExtensionGroups));
}

void TWhorlviewMainForm::StepImages(StepCommand command) {
  // An open transaction takes the step even when it has no further record, so the directory is
  // stepped only when no transaction is open.
  if (StepTransactionRecords(command)) return;
  // The list is built on the first step and then reused; OpenButtonClick clears the flag when the
  // chosen file lies in another directory.
  if (!State.Stepping.ImageListBuilt) GetListOfImagesInCurrentDirectory();
  const QString file = step_directory_images(State.Stepping, command);
  // An empty name means there is nothing to step to, and the picture on show stays.
  if (!file.isEmpty()) OpenFile(file);
}

bool TWhorlviewMainForm::ClipboardHoldsPicture() const {
  const QMimeData *contents = QGuiApplication::clipboard()->mimeData();
  return contents && contents->hasImage();
}

void TWhorlviewMainForm::MenuEditClick() { UpdateCommandStates(); }

void TWhorlviewMainForm::TabSheetMenuShow() {
  Actions->button(Command::Paste)->setEnabled(ClipboardHoldsPicture());
  Actions->button(Command::Copy)->setEnabled(PictureShown());
}

void TWhorlviewMainForm::CopyButtonClick() {
  if (!PictureShown()) return;
  QGuiApplication::clipboard()->setImage(State.WorkBitmap);
  Actions->button(Command::Paste)->setEnabled(true);
}

void TWhorlviewMainForm::PasteButtonClick() {
  if (!ClipboardHoldsPicture()) return;
  const QImage picture = QGuiApplication::clipboard()->image();
  // The clipboard can announce an image that cannot be turned into a QImage. Leaving here keeps
  // the present picture and any load in progress.
  if (picture.isNull()) return;
  CancelOpen();  // the pasted picture is newer than one still loading
  State.WorkBitmap = picture;
  State.ShownFileName.clear();  // Save still proposes the name of the file shown before
  // Zero stands for an unknown resolution, as in ShowLoadResult when the file states none.
  State.ShownPpi = 0;
  // The page is made active first so that the picture is centred in the
  // box as it is laid out on screen.
  WhorlviewPageControl->setCurrentWidget(TabSheetImage);
  TabSheetImage->SetPicture();
  TabSheetImage->ShowStatus(image_info_text(State.WorkBitmap.width(), State.WorkBitmap.height(),
                                            ", depth := " + depth_text_for(State.WorkBitmap)));
  TabSheetImage->RestoreOriginalSize();
}

void TWhorlviewMainForm::MenuItemHelpContentsClick() {
  MessageDlgEx(kHelpText, MsgDlgType::Information, mbOK, this);
}

void TWhorlviewMainForm::AboutButtonClick() {
  // The page is not shown when FillSysInfo returns false.
  if (TabSheetAbout->FillSysInfo(State.SettingsFileName)) ShowPage(TabSheetAbout);
}

void TWhorlviewMainForm::AboutOkButtonClick() { HidePage(TabSheetAbout); }

// The Type-8 and Converter pages are shown by command and hidden when they emit closeRequested,
// which ConnectPages ties to the matching close handler.
void TWhorlviewMainForm::Type8SignatureButtonClick() { ShowPage(TabSheetNISTType8Data); }

void TWhorlviewMainForm::NISTType8CloseButtonClick() { HidePage(TabSheetNISTType8Data); }

void TWhorlviewMainForm::ConverterButtonClick() { ShowPage(TabSheetConverter); }

void TWhorlviewMainForm::CloseCoverterButtonClick() { HidePage(TabSheetConverter); }

}  // namespace whorlview
