#include "whorlview_main_form.h"

#include "WSQ_properties_form_unit.h"
#include "core/image_formats.h"
#include "core/number_format.h"
#include "core/viewer_settings.h"
#include "debug_page.h"
#include "glyphs.h"
#include "message_dialogs.h"
#include "picture_box.h"
#include "scroll_box.h"
#include "update_check_command.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace whorlview {

namespace {

template <typename Widget>
Widget *named(QWidget *parent, const char *name) {
  auto *widget = new Widget(parent);
  widget->setObjectName(name);
  return widget;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption) {
  auto *widget = named<QPushButton>(parent, name);
  widget->setText(caption);
  return widget;
}

QLabel *label(QWidget *parent, const char *name, const QString &caption) {
  auto *widget = named<QLabel>(parent, name);
  widget->setText(caption);
  return widget;
}

QAction *menu_item(QMenu *menu, const char *name, const QString &caption) {
  QAction *action = menu->addAction(caption);
  action->setObjectName(name);
  return action;
}

// The fixed description on the About page.
QStringList about_text() {
  QStringList lines{
      "Views and converts between WSQ and other graphic file formats.",
      "The Whorlkit WSQ codec library behind this program is also available as an add-on SDK for "
      "software developers.",
      "",
      "For latest version and more information please visit:",
      "https://www.tessarine.example/",
      "",
      "Supported image formats:"};
  lines << "WSQ - FBI's Wavelet Scalar Quantization"
        << "JP2 - JPEG-2000 Part-1"
        << "JPC - JPEG-2000 Code Stream"
        << "JPG - Joint Photographic Experts Group"
        << "PNG - Portable Network Graphics"
        << "PNM - Portable Any Map"
        << "BMP - Windows Bitmap Graphics"
        << "ICO - Windows icons"
        << "TIF - Tagged Information File Format"
        << "GIF - Compuserve Graphic Interchange Format"
        << "TGA - Truevision Targa Graphic"
        << "PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)"
        << "RGB - Silicon Graphics International true color"
        << "PSD - Photoshop"
        << "CEL - Autodesk / Animator Graphic (FLC and FLI formats)"
        << "IFF - Amiga Bitmap Graphic (8 bits)"
        << "PBM - Portable Bitmap Format"
        << "PGM - Portable Graymap Format"
        << "PPM - Portable Pixmap Format"
        << "BIN - ANSI/NIST-ITL 1-2000 Type-8 signature";
  lines << ""
        << "WSQ format description"
        << ""
        << "Since 1924 the FBI has collected fingerprint cards, and the collection has grown by "
           "thousands of cards every working day."
        << "By 1995 it held some 200 million cards. The FBI began to digitise them for its "
           "Integrated Automated Fingerprint Identification System (IAFIS): scanned at 500 dpi "
           "with 8-bit grayscale, one card takes about 10 Mbytes."
        << "Lossless methods reach only about 2:1 on such images, and JPEG blurs and blocks the "
           "ridge detail at useful ratios. Wavelet Scalar Quantization was therefore developed and "
           "became the FBI standard for 500 dpi fingerprint images."
        << "WSQ is a lossy method that keeps the fine ridge detail examiners rely on at typical "
           "compression ratios of 12:1 to 15:1."
        << ""
        << "WSQ file format specifications"
        << ""
        << "Name: FBI's Wavelet Scalar Quantization file format."
        << "Also known as: FBI Fingerprint Format or FBI WSQ"
        << "Application: The standard file format used by the FBI for storage and interchange of "
           "grayscale fingerprint images"
        << "Originator: FBI (U.S. Federal Bureau of Investigation)"
        << "Type: Bitmap"
        << "Colors: 8 bit grayscale"
        << "Compression: Wavelet Scalar Quantization"
        << "Maximum image size: 64K x 64K"
        << "Multiple images per file: No"
        << ""
        << "Importance of WSQ format"
        << ""
        << "Electronic fingerprints submitted to the FBI either through Integrated Automated "
           "Fingerprint Identification System (IAFIS), or Electronic Fingerprint Image Print "
           "System (EFIPS) may not be compressed with any technique other than WSQ.";
  return lines;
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
  setCentralWidget(WhorlviewPageControl);
  BuildMenuPage();
  BuildImagePage();
  BuildConverterPage();
  BuildType8Page();
  BuildAboutPage();

  FormCreate(arguments);
  WSQpropertiesForm_ = new TWSQpropertiesForm(this);
}

TWhorlviewMainForm::~TWhorlviewMainForm() = default;

void TWhorlviewMainForm::BuildMenu() {
  QMenuBar *bar = menuBar();
  bar->setObjectName("MenuMain");
  MenuFile = bar->addMenu("File");
  MenuFile->setObjectName("MenuFile");
  MenuOpenImage = menu_item(MenuFile, "MenuOpenImage", "Open Image");
  MenuSaveImage = menu_item(MenuFile, "MenuSaveImage", "Save Image");
  MenuExit = menu_item(MenuFile, "MenuExit", "Exit");
  MenuEdit = bar->addMenu("Edit");
  MenuEdit->setObjectName("MenuEdit");
  MenuCopy = menu_item(MenuEdit, "MenuCopy", "Copy");
  MenuPaste = menu_item(MenuEdit, "MenuPaste", "Paste");
  MenuView = bar->addMenu("View");
  MenuView->setObjectName("MenuView");
  MenuZoomToolbar = menu_item(MenuView, "MenuZoomToolbar", "Show zoom toolbar");
  MenuZoomToolbar->setCheckable(true);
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
  new UpdateCheckCommand(MenuCheckForWSQUpdates, this);
}

void TWhorlviewMainForm::BuildImagePage() {
  TabSheetImage = named<QWidget>(nullptr, "TabSheetImage");
  auto *layout = new QVBoxLayout(TabSheetImage);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  ProcessedImageScrollBox = named<ScrollBox>(TabSheetImage, "ProcessedImageScrollBox");
  OutputImage = named<PictureBox>(ProcessedImageScrollBox->viewport(), "OutputImage");
  OutputImage->setGeometry(0, 0, 0, 0);
  BottomStatusBar = named<QStatusBar>(TabSheetImage, "BottomStatusBar");
  BottomStatusBar->setFixedHeight(23);
  BottomStatusBar->setSizeGripEnabled(false);
  layout->addWidget(ProcessedImageScrollBox, 1);
  layout->addWidget(BottomStatusBar);
  BuildZoomPanel();
  WhorlviewPageControl->addTab(TabSheetImage, "Image");

  OutputImage->installEventFilter(this);
  connect(ProcessedImageScrollBox, &ScrollBox::resized, this, &TWhorlviewMainForm::FormResize);
}

void TWhorlviewMainForm::BuildZoomPanel() {
  ZoomPanel = named<QFrame>(TabSheetImage, "ZoomPanel");
  ZoomPanel->setFrameShape(QFrame::StyledPanel);
  ZoomPanel->setGeometry(368, 264, 160, 120);
  ZoomPanel->setAutoFillBackground(false);

  PreviousImageButton = button(ZoomPanel, "PreviousImageButton", "<<");
  PreviousImageButton->setGeometry(0, 0, 65, 33);
  PreviousImageButton->setToolTip("Previous image");
  NextImageButton = button(ZoomPanel, "NextImageButton", ">>");
  NextImageButton->setGeometry(80, 0, 65, 33);
  NextImageButton->setToolTip("Next image");

  const auto glyph_button = [this](const char *name, int left, glyphs::Zoom glyph,
                                   const QString &hint) {
    auto *widget = named<QToolButton>(ZoomPanel, name);
    widget->setGeometry(left, 48, 32, 32);
    widget->setAutoRaise(true);
    widget->setIcon(glyphs::zoom(glyph));
    widget->setIconSize(QSize(24, 24));
    widget->setToolTip(hint);
    return widget;
  };
  FitViewSpeedButton = glyph_button("FitViewSpeedButton", 0, glyphs::Zoom::FitView, "Fit view");
  ZoomInSpeedButton = glyph_button("ZoomInSpeedButton", 42, glyphs::Zoom::ZoomIn, "Zoom in");
  ZoomOutSpeedButton = glyph_button("ZoomOutSpeedButton", 80, glyphs::Zoom::ZoomOut, "Zoom out");
  OriginalSizeSpeedButton =
      glyph_button("OriginalSizeSpeedButton", 120, glyphs::Zoom::OriginalSize, "Original size");

  ZoomLabel = label(ZoomPanel, "ZoomLabel", "Zoom scale");
  ZoomLabel->move(2, 88);
  ZoomTrackBar = named<QSlider>(ZoomPanel, "ZoomTrackBar");
  ZoomTrackBar->setOrientation(Qt::Horizontal);
  ZoomTrackBar->setRange(1, 10);
  ZoomTrackBar->setTickPosition(QSlider::TicksBelow);
  ZoomTrackBar->setGeometry(8, 104, 137, 34);
  ZoomEdit = named<QLineEdit>(ZoomPanel, "ZoomEdit");
  ZoomEdit->setGeometry(8, 136, 56, 23);
  MoreLessCornerButton = button(ZoomPanel, "MoreLessCornerButton", "More");
  MoreLessCornerButton->setGeometry(80, 136, 75, 30);

  connect(FitViewSpeedButton, &QToolButton::clicked, this,
          &TWhorlviewMainForm::FitViewSpeedButtonClick);
  connect(ZoomInSpeedButton, &QToolButton::clicked, this,
          &TWhorlviewMainForm::ZoomInSpeedButtonClick);
  connect(ZoomOutSpeedButton, &QToolButton::clicked, this,
          &TWhorlviewMainForm::ZoomOutSpeedButtonClick);
  connect(OriginalSizeSpeedButton, &QToolButton::clicked, this,
          &TWhorlviewMainForm::OriginalSizeSpeedButtonClick);
  connect(MoreLessCornerButton, &QPushButton::clicked, this,
          &TWhorlviewMainForm::MoreLessCornerButtonClick);
  ZoomPanel->installEventFilter(this);
  ZoomLabel->installEventFilter(this);
  ZoomEdit->installEventFilter(this);
  ZoomPanel->raise();
}

void TWhorlviewMainForm::BuildMenuPage() {
  TabSheetMenu = new DebugPage(*this);
  WhorlviewPageControl->addTab(TabSheetMenu, "Menu");
  connect(TabSheetMenu->OpenButton, &QPushButton::clicked, this, &TWhorlviewMainForm::OpenButtonClick);
  connect(TabSheetMenu->SaveButton, &QPushButton::clicked, this, &TWhorlviewMainForm::SaveButtonClick);
  connect(TabSheetMenu, &DebugPage::streamPictureDecoded, this, [this](const QImage &picture) {
    OutputImage->set_picture(picture);
    SetOutputImageBounds(0, 0, picture.width(), picture.height());
  });
}

void TWhorlviewMainForm::BuildConverterPage() {
  TabSheetConverter = named<QWidget>(nullptr, "TabSheetConverter");
  auto *layout = new QGridLayout(TabSheetConverter);
  CloseCoverterButton = button(TabSheetConverter, "CloseCoverterButton", "Close");
  StartBatchConversionButton = button(TabSheetConverter, "StartBatchConversionButton", "Start");
  StopBatchConversionButton = button(TabSheetConverter, "StopBatchConversionButton", "Stop");
  InputFileFormatsLabel = label(TabSheetConverter, "InputFileFormatsLabel", "Input file formats");
  InputFileFormatsCheckListBox = named<QListWidget>(TabSheetConverter, "InputFileFormatsCheckListBox");
  InputDirectoryLabel = label(TabSheetConverter, "InputDirectoryLabel", "Input directory");
  OpenInputDirectorySpeedButton = named<QToolButton>(TabSheetConverter, "OpenInputDirectorySpeedButton");
  InputDirectoryNameEdit = named<QLineEdit>(TabSheetConverter, "InputDirectoryNameEdit");
  IncludeSubdirectoriesCheckBox = named<QCheckBox>(TabSheetConverter, "IncludeSubdirectoriesCheckBox");
  IncludeSubdirectoriesCheckBox->setText("Include subdirectories");
  OutputDirectoryLabel = label(TabSheetConverter, "OutputDirectoryLabel", "Output directory");
  OpenOutputDirectorySpeedButton = named<QToolButton>(TabSheetConverter, "OpenOutputDirectorySpeedButton");
  OutputDirectoryNameEdit = named<QLineEdit>(TabSheetConverter, "OutputDirectoryNameEdit");
  OutputFileFormatLabel = label(TabSheetConverter, "OutputFileFormatLabel", "Output file format");
  OutputFileTypeComboBox = named<QComboBox>(TabSheetConverter, "OutputFileTypeComboBox");
  // The long format names must not widen the window.
  OutputFileTypeComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  OutputFileTypeComboBox->setMinimumContentsLength(24);
  ConvertProgressLabel = label(TabSheetConverter, "ConvertProgressLabel", "0 %");
  ConvertProgressBar = named<QProgressBar>(TabSheetConverter, "ConvertProgressBar");
  ConvertProgressBar->setRange(0, 100);
  ConvertProgressBar->setValue(0);
  ConverterStatusBar = named<QStatusBar>(TabSheetConverter, "ConverterStatusBar");
  ConverterStatusBar->setSizeGripEnabled(false);
  const QIcon folder = style()->standardIcon(QStyle::SP_DirOpenIcon);
  OpenInputDirectorySpeedButton->setIcon(folder);
  OpenOutputDirectorySpeedButton->setIcon(folder);

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(CloseCoverterButton);
  buttons->addStretch(1);
  buttons->addWidget(StartBatchConversionButton);
  buttons->addWidget(StopBatchConversionButton);
  layout->addLayout(buttons, 0, 0, 1, 3);
  layout->addWidget(InputFileFormatsLabel, 1, 0);
  layout->addWidget(InputFileFormatsCheckListBox, 2, 0, 8, 1);
  layout->addWidget(InputDirectoryLabel, 1, 1, 1, 2);
  layout->addWidget(OpenInputDirectorySpeedButton, 2, 1);
  layout->addWidget(InputDirectoryNameEdit, 2, 2);
  layout->addWidget(IncludeSubdirectoriesCheckBox, 3, 1, 1, 2);
  layout->addWidget(OutputDirectoryLabel, 4, 1, 1, 2);
  layout->addWidget(OpenOutputDirectorySpeedButton, 5, 1);
  layout->addWidget(OutputDirectoryNameEdit, 5, 2);
  layout->addWidget(OutputFileFormatLabel, 6, 1, 1, 2);
  layout->addWidget(OutputFileTypeComboBox, 7, 1, 1, 2);
  layout->addWidget(ConvertProgressLabel, 8, 1, 1, 2);
  layout->addWidget(ConvertProgressBar, 9, 1, 1, 2);
  layout->addWidget(ConverterStatusBar, 10, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  WhorlviewPageControl->addTab(TabSheetConverter, "Converter");
}

void TWhorlviewMainForm::BuildType8Page() {
  TabSheetNISTType8Data = named<QWidget>(nullptr, "TabSheetNISTType8Data");
  auto *layout = new QGridLayout(TabSheetNISTType8Data);
  NISTType8WidthLabel = label(TabSheetNISTType8Data, "NISTType8WidthLabel", "Width");
  NISTType8HeightLabel = label(TabSheetNISTType8Data, "NISTType8HeightLabel", "Height");
  NISTType8WidthEdit = named<QLineEdit>(TabSheetNISTType8Data, "NISTType8WidthEdit");
  NISTType8HeightEdit = named<QLineEdit>(TabSheetNISTType8Data, "NISTType8HeightEdit");
  NISTType8CloseButton = button(TabSheetNISTType8Data, "NISTType8CloseButton", "Close");
  NISTType8ComboBox = named<QComboBox>(TabSheetNISTType8Data, "NISTType8ComboBox");
  NISTType8OpenButton = button(TabSheetNISTType8Data, "NISTType8OpenButton",
                               "Open NIST Type-8 signature image");
  NISTType8SaveButton = button(TabSheetNISTType8Data, "NISTType8SaveButton",
                               "Save to NIST Type-8 signature image");
  InputInvertType8ImageCheckBox = named<QCheckBox>(TabSheetNISTType8Data, "InputInvertType8ImageCheckBox");
  InputInvertType8ImageCheckBox->setText("Invert colors of opened image");
  OutputInvertType8ImageCheckBox = named<QCheckBox>(TabSheetNISTType8Data, "OutputInvertType8ImageCheckBox");
  OutputInvertType8ImageCheckBox->setText("Invert colors of saved image");
  DetectCompressionCheckBox = named<QCheckBox>(TabSheetNISTType8Data, "DetectCompressionCheckBox");
  DetectCompressionCheckBox->setText("Auto detect compression using file size");
  NISTType8InfoMemo = named<QPlainTextEdit>(TabSheetNISTType8Data, "NISTType8InfoMemo");
  NISTType8InfoMemo->setReadOnly(true);
  NISTType8InfoMemo->setEnabled(false);
  NIST8StatusBar = named<QStatusBar>(TabSheetNISTType8Data, "NIST8StatusBar");
  NIST8StatusBar->setSizeGripEnabled(false);

  layout->addWidget(NISTType8CloseButton, 0, 0);
  layout->addWidget(NISTType8WidthLabel, 1, 0);
  layout->addWidget(NISTType8HeightLabel, 1, 1);
  layout->addWidget(NISTType8WidthEdit, 2, 0);
  layout->addWidget(NISTType8HeightEdit, 2, 1);
  layout->addWidget(NISTType8ComboBox, 3, 0, 1, 3);
  layout->addWidget(DetectCompressionCheckBox, 4, 0, 1, 3);
  layout->addWidget(InputInvertType8ImageCheckBox, 5, 0, 1, 3);
  layout->addWidget(OutputInvertType8ImageCheckBox, 6, 0, 1, 3);
  layout->addWidget(NISTType8OpenButton, 7, 0, 1, 3);
  layout->addWidget(NISTType8SaveButton, 8, 0, 1, 3);
  layout->addWidget(NISTType8InfoMemo, 9, 0, 1, 3);
  layout->addWidget(NIST8StatusBar, 10, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  WhorlviewPageControl->addTab(TabSheetNISTType8Data, "NIST Type-8 image");
}

void TWhorlviewMainForm::BuildAboutPage() {
  TabSheetAbout = named<QWidget>(nullptr, "TabSheetAbout");
  auto *layout = new QGridLayout(TabSheetAbout);
  AboutOkButton = button(TabSheetAbout, "AboutOkButton", "Ok");
  WhorlviewAboutLabel = named<QLabel>(TabSheetAbout, "WhorlviewAboutLabel");
  QFont bold = WhorlviewAboutLabel->font();
  bold.setBold(true);
  WhorlviewAboutLabel->setFont(bold);
  WhorlviewAboutLabel->setFixedHeight(27);
  TessarineLogoImage = named<QLabel>(TabSheetAbout, "TessarineLogoImage");
  TessarineLogoImage->setPixmap(glyphs::maker_logo());
  WSQiconImage = named<QLabel>(TabSheetAbout, "WSQiconImage");
  WSQiconImage->setPixmap(glyphs::wsq_icon(48));
  AboutMemo = named<QPlainTextEdit>(TabSheetAbout, "AboutMemo");
  AboutMemo->setReadOnly(true);
  SysInfoMemo = named<QPlainTextEdit>(TabSheetAbout, "SysInfoMemo");
  SysInfoMemo->setReadOnly(true);
  for (QPlainTextEdit *memo : {AboutMemo, SysInfoMemo}) {
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  }
  SysInfoMemo->setFixedHeight(120);

  layout->addWidget(TessarineLogoImage, 0, 0);
  layout->addWidget(WhorlviewAboutLabel, 0, 1);
  layout->addWidget(WSQiconImage, 0, 2);
  layout->addWidget(AboutOkButton, 0, 3);
  layout->addWidget(AboutMemo, 1, 0, 1, 4);
  layout->addWidget(SysInfoMemo, 2, 0, 1, 4);
  layout->setColumnStretch(1, 1);
  WhorlviewPageControl->addTab(TabSheetAbout, "About");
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
  State.ImageListBuilt = false;
  State.ImageList.clear();
  State.ImageListIndex = 0;
  State.LastShownIndex = -1;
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

  State.ZoomFactor = 1.3;
  {
    const QSignalBlocker edit_blocker(ZoomEdit);
    const QSignalBlocker bar_blocker(ZoomTrackBar);
    ZoomEdit->setText(shortest_decimal(State.ZoomFactor));
    ZoomTrackBar->setValue(static_cast<int>((State.ZoomFactor - 1) * 10));
  }
  connect(ZoomEdit, &QLineEdit::textChanged, this, &TWhorlviewMainForm::ZoomEditChange);
  connect(ZoomTrackBar, &QSlider::valueChanged, this, &TWhorlviewMainForm::ZoomTrackBarChange);

  // Zoom panel: collapsed, scale controls hidden, open-hand cursors.
  State.ZoomPanelExpanded = false;
  ZoomLabel->hide();
  ZoomEdit->hide();
  ZoomTrackBar->hide();
  MoreLessCornerButton->setText("More");
  MoreLessCornerButton->setToolTip("Open zoom settings");
  MoreLessCornerButton->setIcon(glyphs::more_settings_arrow(false));
  SetZoomPanelHeight(120);
  State.ShownWidth = State.ShownHeight = 0;
  Panning = false;
  OutputImage->setCursor(Qt::OpenHandCursor);
  ZoomPanel->setCursor(Qt::OpenHandCursor);

  NISTType8SaveButton->setEnabled(false);

  State.ApplicationDirectory = QCoreApplication::applicationDirPath() + "/";
  State.SettingsDirectory = settings_directory();
  QDir().mkpath(State.SettingsDirectory);
  if (QDir(State.SettingsDirectory).exists())
    State.SettingsFileName = State.SettingsDirectory + kSettingsFileName;

  const ViewerSettings settings = read_viewer_settings(State.SettingsFileName);
  MenuZoomToolbar->setChecked(settings.show_zoom_toolbar);
  ZoomPanel->setVisible(settings.show_zoom_toolbar);
  IncludeSubdirectoriesCheckBox->setChecked(settings.include_subdirectories);
  InputDirectoryNameEdit->setText(settings.input_directory);
  OutputDirectoryNameEdit->setText(settings.output_directory);
  State.DebugMode = settings.debug_mode;

  WorkBitmap = QImage();
  WhorlviewAboutLabel->setText(QStringLiteral("Whorlview v. ") + WHORLVIEW_PRODUCT_VERSION);
  AboutMemo->setPlainText(about_text().join('\n'));

  NISTType8InfoMemo->clear();
  NISTType8InfoMemo->appendPlainText(
      "ANSI/NIST-ITL 1-2000 Type-8 signature image files do not contain width and height "
      "information inside the file, however without knowing width and height, the image cannot "
      "be neither decoded nor encoded.");
  NISTType8InfoMemo->appendPlainText("Please enter manually width and height of the image.");
  NISTType8InfoMemo->appendPlainText(
      "ANSI/NIST-ITL 1-2000 Type-8 signature image can be stored can be in two formats:");
  NISTType8InfoMemo->appendPlainText("1) Uncompressed scanned binary image data;");
  NISTType8InfoMemo->appendPlainText("2) ANSI/EIA-538-1988 facsimile compression.");
  DetectCompressionCheckBox->setChecked(true);
  NISTType8ComboBox->addItems(formats::type8_compression_names());
  NISTType8ComboBox->setCurrentIndex(0);
  NISTType8WidthEdit->setText("0");
  NISTType8HeightEdit->setText("0");

  OutputFileTypeComboBox->addItems(formats::output_format_names());
  OutputFileTypeComboBox->setCurrentIndex(0);
  for (const QString &name : formats::input_format_names()) {
    auto *item = new QListWidgetItem(name, InputFileFormatsCheckListBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }

  State.ExtensionGroups = formats::extension_groups();
  State.OutputExtensions = formats::output_extensions();

  HidePage(TabSheetConverter);
  HidePage(TabSheetNISTType8Data);
  HidePage(TabSheetAbout);
  WhorlviewPageControl->setTabVisible(WhorlviewPageControl->indexOf(TabSheetMenu), State.DebugMode);
  WhorlviewPageControl->setCurrentWidget(TabSheetImage);

  LoadTimer.invalidate();

  if (!arguments.isEmpty()) OpenFile(arguments.front());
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
  current.include_subdirectories = IncludeSubdirectoriesCheckBox->isChecked();
  current.input_directory = InputDirectoryNameEdit->text();
  current.output_directory = OutputDirectoryNameEdit->text();
  QString error;
  if (!write_changed_viewer_settings(State.SettingsFileName, current, &error))
    ShowMessage("Error: the settings could not be saved to\n" + State.SettingsDirectory +
                kSettingsFileName + "\n" + error + ".");
}

void TWhorlviewMainForm::FormResize() { RestoreOriginalSize(); }

void TWhorlviewMainForm::MenuFileClick() { MenuSaveImage->setEnabled(PictureShown()); }

void TWhorlviewMainForm::MenuExitClick() { close(); }

void TWhorlviewMainForm::MenuZoomToolbarClick() {
  ZoomPanel->setVisible(MenuZoomToolbar->isChecked());
}

bool TWhorlviewMainForm::PictureShown() const { return OutputImage->has_picture(); }

void TWhorlviewMainForm::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TWhorlviewMainForm::closeEvent(QCloseEvent *event) {
  FormClose();
  event->accept();
}

}  // namespace whorlview
