// The main window: a page control with the Image, Menu, Converter, NIST
// Type-8 and About pages, the main menu, and the viewer state its handlers
// share. Handlers are named after their component and event. The class is
// spread over a few files by concern:
//   whorlview_main_form.cpp        construction, start-up, settings, menus
//   whorlview_main_form_image.cpp  opening, showing and saving pictures
//   whorlview_main_form_zoom.cpp   zoom, fit, pan and the zoom panel
// The Menu (debug) page is its own class, DebugPage.
#pragma once

#include "core/type8_sidecar.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace whorlview {

class DebugPage;
class PictureBox;
class ScrollBox;
class TWSQpropertiesForm;

// The state the window's handlers share for the whole run.
struct ViewerState {
  QString CurrentFileName;
  QString CurrentDirectory;   // with a trailing separator
  QString PreviousDirectory;
  QStringList ImageList;
  bool ImageListBuilt = false;
  int ImageListIndex = 0;
  int LastShownIndex = -1;
  QStringList ExtensionGroups;
  QStringList OutputExtensions;
  int ImageWidth = 0;
  int ImageHeight = 0;
  qint64 PlaneSize = 0;
  int ShownWidth = 0;
  int ShownHeight = 0;
  double ZoomFactor = 1.3;
  double ZoomFactorBeforeEdit = 0;
  bool ZoomPanelExpanded = false;
  QString DepthText;
  bool QuietMode = false;
  bool DebugMode = false;
  QString ApplicationDirectory;
  QString SettingsDirectory;
  QString SettingsFileName;
  Type8Parameters Type8;  // Type8Compression, Type8Width, Type8Height
  QString SidecarFileName;
};

class TWhorlviewMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // arguments: the command-line arguments after the program name.
  explicit TWhorlviewMainForm(const QStringList &arguments, QWidget *parent = nullptr);
  ~TWhorlviewMainForm() override;

  ViewerState &state() { return State; }
  const QImage &workBitmap() const { return WorkBitmap; }
  TWSQpropertiesForm *WSQpropertiesForm() const { return WSQpropertiesForm_; }
  QFileDialog *openDialog() const { return OpenDialog; }
  QFileDialog *saveDialog() const { return SaveDialog; }
  // A picture is shown when OutputImage holds one.
  bool PictureShown() const;

  // Main menu.
  QMenu *MenuFile;
  QMenu *MenuEdit;
  QMenu *MenuView;
  QMenu *MenuTools;
  QMenu *MenuHelp;
  QAction *MenuOpenImage;
  QAction *MenuSaveImage;
  QAction *MenuExit;
  QAction *MenuCopy;
  QAction *MenuPaste;
  QAction *MenuZoomToolbar;
  QAction *MenuFileConverter;
  QAction *MenuNISTType8DataConverter;
  QAction *MenuItemHelpContents;
  QAction *MenuCheckForWSQUpdates;
  QAction *MenuAboutWhorlview;

  QTabWidget *WhorlviewPageControl;
  DebugPage *TabSheetMenu;  // the Menu page
  QWidget *TabSheetImage;
  QWidget *TabSheetConverter;
  QWidget *TabSheetNISTType8Data;
  QWidget *TabSheetAbout;

  // Image page.
  ScrollBox *ProcessedImageScrollBox;
  PictureBox *OutputImage;
  QStatusBar *BottomStatusBar;
  QFrame *ZoomPanel;
  QPushButton *PreviousImageButton;
  QPushButton *NextImageButton;
  QToolButton *FitViewSpeedButton;
  QToolButton *ZoomInSpeedButton;
  QToolButton *ZoomOutSpeedButton;
  QToolButton *OriginalSizeSpeedButton;
  QLabel *ZoomLabel;
  QSlider *ZoomTrackBar;
  QLineEdit *ZoomEdit;
  QPushButton *MoreLessCornerButton;

  // Converter page.
  QPushButton *CloseCoverterButton;
  QPushButton *StartBatchConversionButton;
  QPushButton *StopBatchConversionButton;
  QLabel *InputFileFormatsLabel;
  QListWidget *InputFileFormatsCheckListBox;
  QLabel *InputDirectoryLabel;
  QToolButton *OpenInputDirectorySpeedButton;
  QLineEdit *InputDirectoryNameEdit;
  QCheckBox *IncludeSubdirectoriesCheckBox;
  QLabel *OutputDirectoryLabel;
  QToolButton *OpenOutputDirectorySpeedButton;
  QLineEdit *OutputDirectoryNameEdit;
  QLabel *OutputFileFormatLabel;
  QComboBox *OutputFileTypeComboBox;
  QLabel *ConvertProgressLabel;
  QProgressBar *ConvertProgressBar;
  QStatusBar *ConverterStatusBar;

  // NIST Type-8 image page.
  QLabel *NISTType8WidthLabel;
  QLabel *NISTType8HeightLabel;
  QLineEdit *NISTType8WidthEdit;
  QLineEdit *NISTType8HeightEdit;
  QPushButton *NISTType8CloseButton;
  QComboBox *NISTType8ComboBox;
  QPushButton *NISTType8OpenButton;
  QPushButton *NISTType8SaveButton;
  QCheckBox *InputInvertType8ImageCheckBox;
  QCheckBox *OutputInvertType8ImageCheckBox;
  QCheckBox *DetectCompressionCheckBox;
  QPlainTextEdit *NISTType8InfoMemo;
  QStatusBar *NIST8StatusBar;

  // About page.
  QPushButton *AboutOkButton;
  QLabel *WhorlviewAboutLabel;
  QLabel *TessarineLogoImage;
  QLabel *WSQiconImage;
  QPlainTextEdit *AboutMemo;
  QPlainTextEdit *SysInfoMemo;

  // Window events and the main menu.
  void FormCreate(const QStringList &arguments);
  void FormShow();
  void FormClose();
  void FormResize();
  void MenuFileClick();
  void MenuExitClick();
  void MenuZoomToolbarClick();

  // Opening, showing and saving (whorlview_main_form_image.cpp).
  void OpenButtonClick();
  // True when WorkBitmap holds the new picture.
  bool OpenFile(const QString &fileName);
  void SaveButtonClick();
  // True when the file was written; a failure has been reported to the user.
  bool SaveFile(const QString &fileName, int formatIndex);
  void ShowWSQpropertiesForm();

  // Zoom and pan (whorlview_main_form_zoom.cpp).
  void OriginalSizeSpeedButtonClick();
  void FitViewSpeedButtonClick();
  void ZoomInSpeedButtonClick();
  void ZoomOutSpeedButtonClick();
  void ZoomImage(int width, int height, int offsetX, int offsetY);
  void RestoreOriginalSize();
  void ZoomTrackBarChange();
  void ZoomEditChange();
  void ZoomEditEnter();
  void ZoomEditExit();
  void MoreLessCornerButtonClick();
  void OutputImageMouseDown(const QPoint &screenPos);
  void OutputImageMouseMove(const QPoint &screenPos, Qt::MouseButtons buttons,
                            Qt::KeyboardModifiers modifiers);
  void OutputImageMouseUp();
  void ZoomPanelMouseDown(QWidget *control, const QPoint &pos);
  void ZoomPanelMouseMove(QWidget *control, const QPoint &pos);
  void ZoomPanelMouseUp();

  // The window previews keys before the focused control; long handlers
  // switch that off while they run.
  bool KeyPreview = true;

 protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // Switches key preview off for a handler's run.
  class KeyPreviewOff {
   public:
    explicit KeyPreviewOff(TWhorlviewMainForm &form) : form_(form) { form_.KeyPreview = false; }
    ~KeyPreviewOff() { form_.KeyPreview = true; }
    KeyPreviewOff(const KeyPreviewOff &) = delete;
    KeyPreviewOff &operator=(const KeyPreviewOff &) = delete;

   private:
    TWhorlviewMainForm &form_;
  };

  void BuildMenu();
  void BuildImagePage();
  void BuildZoomPanel();
  void BuildMenuPage();
  void BuildConverterPage();
  void BuildType8Page();
  void BuildAboutPage();
  void ShowPage(QWidget *page);
  void HidePage(QWidget *page);

  // OpenFile's work; OpenFile keeps it from running nested.
  bool LoadAndShowFile(const QString &fileName);

  // Redraws WorkBitmap stretched to width x height into OutputImage.
  void RedrawOutputImage(int width, int height);
  void SetOutputImageBounds(int left, int top, int width, int height);
  void MoveOutputImage(int left, int top);
  void SetZoomPanelHeight(int height);
  // Runs a zoom-panel command: panel disabled and key preview off meanwhile,
  // nothing done while no picture is shown.
  template <typename Action>
  void RunViewChange(Action action);

  ViewerState State;
  QImage WorkBitmap;
  int OriginalWidth = 0;
  int OriginalHeight = 0;
  double AspectRatio = 1;
  QElapsedTimer LoadTimer;
  bool OpenFileRunning = false;
  QString PendingOpenFileName;  // asked for while OpenFile ran
  QFileDialog *OpenDialog = nullptr;
  QFileDialog *SaveDialog = nullptr;
  TWSQpropertiesForm *WSQpropertiesForm_ = nullptr;

  QPoint PanGrabPoint;
  bool Panning = false;
  bool ZoomPanelDragging = false;
  QPoint ZoomPanelPressPos;
};

}  // namespace whorlview
