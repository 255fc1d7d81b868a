#include "whorlview_main_form.h"

#include "WSQ_properties_form_unit.h"
#include "about_page.h"
#include "compare_form.h"
#include "file_properties_form.h"
#include "converter_page.h"
#include "core/image_formats.h"
#include "core/viewer_settings.h"
#include "debug_page.h"
#include "glyphs.h"
#include "image_page.h"
#include "message_dialogs.h"
#include "scroll_box.h"
#include "type8_page.h"
#include "update_check_command.h"
#include "widget_helpers.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QWindow>

#include <whorlkit.h>

namespace whorlview {

namespace {

QAction *menu_item(QMenu *menu, const char *name, const QString &caption) {
  QAction *action = menu->addAction(caption);
  action->setObjectName(name);
  return action;
}

}  // namespace

TWhorlviewMainForm::TWhorlviewMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent) {
  setObjectName("WhorlviewMainForm");
  setWindowTitle("Tessarine Whorlview");
  setWindowIcon(glyphs::window_icon());
  resize(644, 629);

  BuildMenu();
  WhorlviewPageControl = named<QTabWidget>(this, "WhorlviewPageControl");
  // The arrow keys step through pictures; a focused tab bar would take them
  // to switch pages as well.
  WhorlviewPageControl->tabBar()->setFocusPolicy(Qt::NoFocus);
  setCentralWidget(WhorlviewPageControl);
  BuildMenuPage();
  TabSheetImage = new TImagePage(State);
  WhorlviewPageControl->addTab(TabSheetImage, "Image");
  connect(TabSheetImage->ProcessedImageScrollBox, &ScrollBox::resized, this,
          &TWhorlviewMainForm::FormResize);
  TabSheetConverter = new TConverterPage(*this);
  WhorlviewPageControl->addTab(TabSheetConverter, "Converter");
  TabSheetNISTType8Data = new TType8Page(*this);
  WhorlviewPageControl->addTab(TabSheetNISTType8Data, "NIST Type-8 image");
  TabSheetAbout = new TAboutPage;
  WhorlviewPageControl->addTab(TabSheetAbout, "About");

  ConnectCommands();
  connect(&Loader, &PictureLoader::loaded, this, &TWhorlviewMainForm::PictureLoaderLoaded);

  FormCreate(arguments);
  WSQpropertiesForm_ = new TWSQpropertiesForm(this);
}

// The loader, destroyed after this, waits for a load still running.
TWhorlviewMainForm::~TWhorlviewMainForm() { CancelOpen(); }

void TWhorlviewMainForm::BuildMenu() {
  QMenuBar *bar = menuBar();
  bar->setObjectName("MenuMain");
  MenuFile = bar->addMenu("File");
  MenuFile->setObjectName("MenuFile");
  MenuOpenImage = menu_item(MenuFile, "MenuOpenImage", "Open Image");
  MenuSaveImage = menu_item(MenuFile, "MenuSaveImage", "Save Image");
  MenuFileProperties = menu_item(MenuFile, "MenuFileProperties", "File properties");
  MenuExit = menu_item(MenuFile, "MenuExit", "Exit");
  MenuEdit = bar->addMenu("Edit");
  MenuEdit->setObjectName("MenuEdit");
  MenuCopy = menu_item(MenuEdit, "MenuCopy", "Copy");
  MenuPaste = menu_item(MenuEdit, "MenuPaste", "Paste");
  MenuView = bar->addMenu("View");
  MenuView->setObjectName("MenuView");
  MenuZoomToolbar = menu_item(MenuView, "MenuZoomToolbar", "Show zoom toolbar");
  MenuZoomToolbar->setCheckable(true);
  MenuCompareWithWSQ = menu_item(MenuView, "MenuCompareWithWSQ", "Compare with WSQ");
  MenuTools = bar->addMenu("Tools");
  MenuTools->setObjectName("MenuTools");
  MenuFileConverter = menu_item(MenuTools, "MenuFileConverter", "File format converter");
  MenuNISTType8DataConverter = menu_item(MenuTools, "MenuNISTType8DataConverter",
                                         "NIST Type-8 signature image converter");
  MenuHelp = bar->addMenu("Help");
  MenuHelp->setObjectName("MenuHelp");
  MenuItemHelpContents = menu_item(MenuHelp, "MenuItemHelpContents", "Help contents");
  MenuCheckForWSQUpdates = menu_item(MenuHelp, "MenuCheckForWSQUpdates", "Check for updates");
  MenuAboutWhorlview = menu_item(MenuHelp, "MenuAboutWhorlview", "About Whorlview");

  connect(MenuFile, &QMenu::aboutToShow, this, &TWhorlviewMainForm::MenuFileClick);
  connect(MenuOpenImage, &QAction::triggered, this, &TWhorlviewMainForm::OpenButtonClick);
  connect(MenuSaveImage, &QAction::triggered, this, &TWhorlviewMainForm::SaveButtonClick);
  connect(MenuExit, &QAction::triggered, this, &TWhorlviewMainForm::MenuExitClick);
  connect(MenuZoomToolbar, &QAction::triggered, this, &TWhorlviewMainForm::MenuZoomToolbarClick);
  connect(MenuFileProperties, &QAction::triggered, this, &TWhorlviewMainForm::MenuFilePropertiesClick);
  connect(MenuView, &QMenu::aboutToShow, this, [this] { MenuCompareWithWSQ->setEnabled(PictureShown()); });
  connect(MenuCompareWithWSQ, &QAction::triggered, this, &TWhorlviewMainForm::MenuCompareWithWSQClick);
  new UpdateCheckCommand(MenuCheckForWSQUpdates, this);
}

void TWhorlviewMainForm::BuildMenuPage() {
  TabSheetMenu = new DebugPage(*this);
  WhorlviewPageControl->addTab(TabSheetMenu, "Menu");

  connect(TabSheetMenu->OpenButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::OpenButtonClick);
  connect(TabSheetMenu->SaveButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::SaveButtonClick);
}

void TWhorlviewMainForm::ShowPage(QWidget *page) {
  const int index = WhorlviewPageControl->indexOf(page);
  WhorlviewPageControl->setTabVisible(index, true);
  WhorlviewPageControl->setCurrentIndex(index);
}

void TWhorlviewMainForm::HidePage(QWidget *page) {
  WhorlviewPageControl->setTabVisible(WhorlviewPageControl->indexOf(page), false);
}

void TWhorlviewMainForm::FormCreate(const QStringList &arguments) {
#ifdef Q_OS_MACOS
  // The platform's application menu comes first.
  QMenu *application_menu = new QMenu(QString(QChar(0xF8FF)), menuBar());
  menuBar()->insertMenu(MenuFile->menuAction(), application_menu);
#endif
  MenuExit->setText("Quit");
  State.DebugMode = false;

  State.QuietMode = false;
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
  QDir().mkpath(State.SettingsDirectory);
  if (QDir(State.SettingsDirectory).exists())
    State.SettingsFileName = State.SettingsDirectory + kSettingsFileName;

  const ViewerSettings settings = read_viewer_settings(State.SettingsFileName);
  MenuZoomToolbar->setChecked(settings.show_zoom_toolbar);
  TabSheetImage->ZoomPanel->setVisible(settings.show_zoom_toolbar);
  TabSheetConverter->IncludeSubdirectoriesCheckBox->setChecked(settings.include_subdirectories);
  TabSheetConverter->InputDirectoryNameEdit->setText(settings.input_directory);
  TabSheetConverter->OutputDirectoryNameEdit->setText(settings.output_directory);
  State.DebugMode = settings.debug_mode;

  State.WorkBitmap = QImage();

  State.ExtensionGroups = formats::extension_groups();
  State.OutputExtensions = formats::output_extensions();

  HidePage(TabSheetConverter);
  HidePage(TabSheetNISTType8Data);
  HidePage(TabSheetAbout);
  WhorlviewPageControl->setTabVisible(WhorlviewPageControl->indexOf(TabSheetMenu), State.DebugMode);
  WhorlviewPageControl->setCurrentWidget(TabSheetImage);

  LoadTimer.invalidate();

  if (!arguments.isEmpty()) {
    // Stepping starts from this file as from one chosen in the open dialog.
    const QFileInfo file(arguments.front());
    State.CurrentDirectory = State.PreviousDirectory = file.absolutePath() + "/";
    State.CurrentFileName = file.absoluteFilePath();
    OpenFile(State.CurrentFileName);
  }
}

void TWhorlviewMainForm::FormShow() {
  const QScreen *screen = this->screen();
  if (!screen) return;
  const QRect area = screen->geometry();
  move(area.left() + (area.width() - frameGeometry().width()) / 2,
       area.top() + (area.height() - frameGeometry().height()) / 2);
}

void TWhorlviewMainForm::FormClose() {
  ViewerSettings current;
  current.show_zoom_toolbar = MenuZoomToolbar->isChecked();
  current.include_subdirectories = TabSheetConverter->IncludeSubdirectoriesCheckBox->isChecked();
  current.input_directory = TabSheetConverter->InputDirectoryNameEdit->text();
  current.output_directory = TabSheetConverter->OutputDirectoryNameEdit->text();
  QString error;
  if (!write_changed_viewer_settings(State.SettingsFileName, current, &error))
    ShowMessage("Error: the settings could not be saved to\n" + State.SettingsDirectory +
                kSettingsFileName + "\n" + error + ".");
}

void TWhorlviewMainForm::FormResize() { TabSheetImage->RestoreOriginalSize(); }

void TWhorlviewMainForm::MenuFileClick() {
  MenuSaveImage->setEnabled(PictureShown());
  MenuFileProperties->setEnabled(!State.CurrentFileName.isEmpty());
}

void TWhorlviewMainForm::MenuFilePropertiesClick() {
  if (State.CurrentFileName.isEmpty()) return;
  TFilePropertiesForm properties(State.CurrentFileName, this);
  user_prompts().run_dialog(properties);
}

void TWhorlviewMainForm::MenuCompareWithWSQClick() {
  if (!PictureShown()) return;
  TCompareForm compare(State.WorkBitmap, State.wsq_save, this);
  user_prompts().run_dialog(compare);
}

void TWhorlviewMainForm::MenuExitClick() { close(); }

void TWhorlviewMainForm::MenuZoomToolbarClick() {
  TabSheetImage->ZoomPanel->setVisible(MenuZoomToolbar->isChecked());
}

bool TWhorlviewMainForm::PictureShown() const { return TabSheetImage->PictureShown(); }

void TWhorlviewMainForm::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (!PreviewingPlatformWindow && windowHandle()) {
    windowHandle()->installEventFilter(this);
    PreviewingPlatformWindow = true;
  }
  if (!event->spontaneous()) FormShow();
}

void TWhorlviewMainForm::closeEvent(QCloseEvent *event) {
  CancelOpen();
  FormClose();
  event->accept();
}

}  // namespace whorlview
