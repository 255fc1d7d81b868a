/*
 * Builds the main window, its pages and the adjust panel, and carries menu commands to them. The
 * pages share State by reference, so the window and the pages work on the same picture, file names
 * and settings. Construction runs in a fixed order: actions, pages, connections, then FormCreate,
 * which reads the settings and may already open a file. UpdateCommandStates derives which commands
 * are enabled from that state, and closing the window cancels a pending open and stores the
 * settings.
 */
#include "whorlview_main_form.h"

#include "WSQ_properties_form_unit.h"
#include "about_page.h"
#include "actions.h"
#include "compare_form.h"
#include "file_properties_form.h"
#include "converter_page.h"
#include "core/image_formats.h"
#include "core/viewer_settings.h"
#include "debug_page.h"
#include "glyphs.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "type8_page.h"
#include "view_adjust_panel.h"
#include "widget_helpers.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <whorlkit.h>

namespace whorlview {

TWhorlviewMainForm::TWhorlviewMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent) {
  setObjectName("WhorlviewMainForm");
  setWindowTitle("Tessarine Whorlview");
  setWindowIcon(glyphs::window_icon());
  resize(644, 629);

  // Comes first, since the Menu page takes its buttons from it and FormCreate uses its actions and
  // menus.
  Actions = new WindowActions(*this);
  // UpdateCommandStates does not touch this command, so its state has to be set separately.
  Actions->action(Command::SaveTransaction)->setEnabled(false);  // until a transaction is open
  WhorlviewPageControl = named<QTabWidget>(this, "WhorlviewPageControl");
  // The arrow keys step through pictures; a focused tab bar would take them
  // to switch pages as well.
  WhorlviewPageControl->tabBar()->setFocusPolicy(Qt::NoFocus);
  setCentralWidget(WhorlviewPageControl);
  TabSheetMenu = new DebugPage(Actions->MakeButtons());
  Actions->button(Command::SaveImage)->setEnabled(false);  // until a picture is shown
  WhorlviewPageControl->addTab(TabSheetMenu, "Menu");
  TabSheetImage = new TImagePage(State);
  WhorlviewPageControl->addTab(TabSheetImage, "Image");
  TabSheetConverter = new TConverterPage(State);
  WhorlviewPageControl->addTab(TabSheetConverter, "Converter");
  TabSheetNISTType8Data = new TType8Page(State);
  WhorlviewPageControl->addTab(TabSheetNISTType8Data, "NIST Type-8 image");
  TabSheetAbout = new TAboutPage;
  WhorlviewPageControl->addTab(TabSheetAbout, "About");

  AdjustPanel = new ViewAdjustPanel(this);
  addDockWidget(Qt::LeftDockWidgetArea, AdjustPanel);
  // Starts hidden; MenuAdjustViewClick shows it.
  AdjustPanel->hide();

  // Both this and the loader's connection come before FormCreate, which can open a file: signals
  // sent before a connection is made are lost.
  ConnectPages();
  connect(&Loader, &PictureLoader::loaded, this, &TWhorlviewMainForm::PictureLoaderLoaded);

  FormCreate(arguments);
  WSQpropertiesForm_ = new TWSQpropertiesForm(this);
  // Runs last, so that it sees what FormCreate has set up.
  UpdateCommandStates();
}

// The loader, destroyed after this, waits for a load still running.
TWhorlviewMainForm::~TWhorlviewMainForm() { CancelOpen(); }

// Makes the tab visible before selecting it, because most pages start with their tab hidden.
void TWhorlviewMainForm::ShowPage(QWidget *page) {
  const int index = WhorlviewPageControl->indexOf(page);
  WhorlviewPageControl->setTabVisible(index, true);
  WhorlviewPageControl->setCurrentIndex(index);
}

// The page stays in the tab widget, so indexOf still finds it when ShowPage needs it again.
void TWhorlviewMainForm::HidePage(QWidget *page) {
  WhorlviewPageControl->setTabVisible(WhorlviewPageControl->indexOf(page), false);
}

// Resets the stepping state, creates the dialogs, applies the stored settings, sets which tabs
// show, and last opens a file named on the command line, when the rest is ready for it.
void TWhorlviewMainForm::FormCreate(const QStringList &arguments) {
#ifdef Q_OS_MACOS
  // The platform's application menu comes first.
  QMenu *application_menu = new QMenu(QString(QChar(0xF8FF)), menuBar());
  menuBar()->insertMenu(Actions->menu(MenuName::File)->menuAction(), application_menu);
#endif
  State.CurrentDirectory.clear();
  State.PreviousDirectory.clear();
  State.Stepping = DirectoryImages();
  State.CurrentFileName.clear();

  OpenDialog = new QFileDialog(this);
  OpenDialog->setObjectName("OpenDialog");
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog->setNameFilters(formats::dialog_name_filters(formats::open_filter_rows()));
  SaveDialog = new QFileDialog(this);
  SaveDialog->setObjectName("SaveDialog");
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setNameFilters(formats::dialog_name_filters(formats::save_filter_rows()));

  State.ApplicationDirectory = QCoreApplication::applicationDirPath() + "/";
  State.SettingsDirectory = settings_directory();
  // The result is not checked here; the exists test that follows decides. If the folder is
  // missing, SettingsFileName stays empty and both the read here and the write in FormClose are
  // given that empty name.
  QDir().mkpath(State.SettingsDirectory);
  if (QDir(State.SettingsDirectory).exists())
    State.SettingsFileName = State.SettingsDirectory + kSettingsFileName;

  const ViewerSettings settings = read_viewer_settings(State.SettingsFileName);
  // Action and panel are set together, because setChecked sends toggled but not triggered, the
  // signal of a user's choice.
  Actions->action(Command::ZoomToolbar)->setChecked(settings.show_zoom_toolbar);
  TabSheetImage->SetZoomPanelVisible(settings.show_zoom_toolbar);
  TabSheetConverter->ApplySettings(settings);

  State.WorkBitmap = QImage();

  State.ExtensionGroups = formats::extension_groups();
  State.OutputExtensions = formats::output_extensions();

  HidePage(TabSheetConverter);
  HidePage(TabSheetNISTType8Data);
  HidePage(TabSheetAbout);
  // The Menu page appears only in debug mode.
  WhorlviewPageControl->setTabVisible(WhorlviewPageControl->indexOf(TabSheetMenu), settings.debug_mode);
  // Selected after the tabs are hidden, since hiding a current tab makes Qt move to another page.
  WhorlviewPageControl->setCurrentWidget(TabSheetImage);

  LoadTimer.invalidate();

  if (!arguments.isEmpty()) {
    // Stepping starts from this file as from one chosen in the open dialog.
    const QFileInfo file(arguments.front());
    // Both folders get the same value, so the first step sees no change of folder between them.
    // For "/pics/a.wsq" both become "/pics/", with the trailing separator that State's folders
    // carry.
    State.CurrentDirectory = State.PreviousDirectory = file.absolutePath() + "/";
    State.CurrentFileName = file.absoluteFilePath();
    OpenFile(State.CurrentFileName);
  }
}

// Centers the window on its screen, frame included: a frame 660 wide on a screen 1920 wide starts
// 630 from the left. Adding the area's own origin keeps it on the right screen when there are
// several.
void TWhorlviewMainForm::FormShow() {
  const QScreen *screen = this->screen();
  if (!screen) return;
  const QRect area = screen->geometry();
  move(area.left() + (area.width() - frameGeometry().width()) / 2,
       area.top() + (area.height() - frameGeometry().height()) / 2);
}

void TWhorlviewMainForm::FormClose() {
  // Collects the values from the controls as they stand now: the toolbar switch here, the
  // Converter's through StoreSettings. A failed write is reported and does not stop the window
  // from closing.
  ViewerSettings current;
  current.show_zoom_toolbar = Actions->action(Command::ZoomToolbar)->isChecked();
  TabSheetConverter->StoreSettings(current);
  QString error;
  if (!write_changed_viewer_settings(State.SettingsFileName, current, &error))
    ShowMessage("Error: the settings could not be saved to\n" + State.SettingsDirectory +
                kSettingsFileName + "\n" + error + ".");
}

// Refreshes the states on demand, because the clipboard may have changed since the last update.
void TWhorlviewMainForm::MenuFileClick() { UpdateCommandStates(); }

void TWhorlviewMainForm::UpdateCommandStates() {
  const bool shown = PictureShown();
  Actions->action(Command::SaveImage)->setEnabled(shown);
  // Depends on a file, not on a picture: after a paste, Copy is enabled while File properties is
  // not.
  Actions->action(Command::FileProperties)->setEnabled(!State.ShownFileName.isEmpty());
  Actions->action(Command::Copy)->setEnabled(shown);
  Actions->action(Command::Paste)->setEnabled(ClipboardHoldsPicture());
  for (const Command command : {Command::CompareWithWsq, Command::OriginalSize, Command::ZoomIn, Command::ZoomOut,
                                Command::ActualSize})
    Actions->action(command)->setEnabled(shown);
}

// This and the other zoom commands do nothing while another page is in front.
void TWhorlviewMainForm::MenuOriginalSizeClick() {
  if (ImagePageActive()) TabSheetImage->OriginalSizeSpeedButtonClick();
}

void TWhorlviewMainForm::MenuZoomInClick() {
  if (ImagePageActive()) TabSheetImage->ZoomInSpeedButtonClick();
}

void TWhorlviewMainForm::MenuZoomOutClick() {
  if (ImagePageActive()) TabSheetImage->ZoomOutSpeedButtonClick();
}

void TWhorlviewMainForm::MenuActualSizeClick() {
  if (ImagePageActive()) TabSheetImage->ActualSizeClick();
}

void TWhorlviewMainForm::MenuMeasureClick() {
  TabSheetImage->SetMeasuring(Actions->action(Command::Measure)->isChecked());
}

void TWhorlviewMainForm::MenuAdjustViewClick() {
  // Needs both the checked item and the image page, so the item can stay checked while the panel
  // is hidden.
  AdjustPanel->setVisible(Actions->action(Command::AdjustView)->isChecked() && ImagePageActive());
}

void TWhorlviewMainForm::MenuFullScreenClick() {
  if (isFullScreen()) {
    setWindowState(StateBeforeFullScreen);
  } else {
    // Remembers the layout, such as maximized, for the way back. The active flag is masked out
    // because it tells of focus, not of layout.
    StateBeforeFullScreen = windowState() & ~Qt::WindowActive;
    showFullScreen();
  }
  // Takes the check mark from the window's real state rather than from the click.
  Actions->action(Command::FullScreen)->setChecked(isFullScreen());
}

void TWhorlviewMainForm::MenuFilePropertiesClick() {
  // Checked here as well as in UpdateCommandStates, since the enabled state is only as fresh as
  // its last update.
  if (State.ShownFileName.isEmpty()) return;
  TFilePropertiesForm properties(State.ShownFileName, this);
  user_prompts().run_dialog(properties);
}

void TWhorlviewMainForm::MenuCompareWithWSQClick() {
  if (!PictureShown()) return;
  // Gets the full-size picture and the current WSQ save settings; the form lives on the stack and
  // is gone once the dialog returns.
  TCompareForm compare(State.WorkBitmap, State.wsq_save, this);
  user_prompts().run_dialog(compare);
}

// Goes through closeEvent, so leaving by the menu stores the settings too.
void TWhorlviewMainForm::MenuExitClick() { close(); }

void TWhorlviewMainForm::MenuZoomToolbarClick() {
  TabSheetImage->SetZoomPanelVisible(Actions->action(Command::ZoomToolbar)->isChecked());
}

bool TWhorlviewMainForm::PictureShown() const { return TabSheetImage->PictureShown(); }

void TWhorlviewMainForm::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // The platform window exists only once the widget has been created natively, so the filter
  // cannot be installed in the constructor. The flag keeps this to one installation over repeated
  // shows.
  if (!PreviewingPlatformWindow && windowHandle()) {
    windowHandle()->installEventFilter(this);
    PreviewingPlatformWindow = true;
  }
  // Spontaneous events come from the window system, as when a minimized window is restored;
  // centering then would move a window the user has placed.
  if (!event->spontaneous()) FormShow();
}

void TWhorlviewMainForm::closeEvent(QCloseEvent *event) {
  // Cancels the pending open before the settings are stored.
  CancelOpen();
  FormClose();
  event->accept();
}

}  // namespace whorlview
