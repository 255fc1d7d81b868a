// The main window: a page control with the Image, Menu, Converter, NIST
// Type-8 and About pages (one class each), the main menu, and the viewer
// state the pages share. Pages know nothing of one another: each announces
// through signals, the window (ConnectPages) passes it on through the others'
// setters. The commands live in one table (actions.h). Handlers are named
// after their component and event.
//   whorlview_main_form.cpp        construction, start-up, settings, menus
//   whorlview_main_form_image.cpp  opening and saving pictures
//   whorlview_main_form_commands.cpp  the pages' wiring, keys, wheel, stepping,
//                                  clipboard, help and the pages' show and close commands
//   whorlview_main_form_transaction.cpp  ANSI/NIST-ITL transactions: records
#pragma once

#include "core/directory_images.h"
#include "core/picture_loader.h"
#include "viewer_state.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>
#include <QStringList>

class QTabWidget;

namespace whorlview {

class DebugPage;
class TAboutPage;
class TConverterPage;
class TImagePage;
class TType8Page;
class TWSQpropertiesForm;
class TransactionPanel;
class ViewAdjustPanel;
class WindowActions;
struct LoadResult;

class TWhorlviewMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // arguments: the command-line arguments after the program name.
  explicit TWhorlviewMainForm(const QStringList &arguments, QWidget *parent = nullptr);
  ~TWhorlviewMainForm() override;

  ViewerState &state() { return State; }
  const QImage &workBitmap() const { return State.WorkBitmap; }
  TWSQpropertiesForm *WSQpropertiesForm() const { return WSQpropertiesForm_; }
  QFileDialog *openDialog() const { return OpenDialog; }
  QFileDialog *saveDialog() const { return SaveDialog; }
  // A picture is shown when OutputImage holds one.
  bool PictureShown() const;

  // The commands: the main menu, the Menu page's buttons and the keys.
  WindowActions &actions() const { return *Actions; }

  QTabWidget *WhorlviewPageControl;
  DebugPage *TabSheetMenu;  // the Menu page: a TMenuPage with the debug controls
  TImagePage *TabSheetImage;
  TConverterPage *TabSheetConverter;
  TType8Page *TabSheetNISTType8Data;
  TAboutPage *TabSheetAbout;

  // Window events and the main menu.
  void FormCreate(const QStringList &arguments);
  void FormShow();
  void FormClose();
  void MenuFileClick();
  void MenuExitClick();
  void MenuZoomToolbarClick();
  // The File properties window for the current file.
  void MenuFilePropertiesClick();
  // The compare view of the shown picture and its WSQ round trip at the
  // viewer's WSQ save settings.
  void MenuCompareWithWSQClick();
  // View › Original size, Zoom in, Zoom out: the zoom panel's commands, on
  // the Image page only.
  void MenuOriginalSizeClick();
  void MenuZoomInClick();
  void MenuZoomOutClick();
  // View › Actual size: the print as large on the screen as on paper.
  void MenuActualSizeClick();
  // View › Measure: dragging over the picture measures instead of panning.
  void MenuMeasureClick();
  // View › Adjust view: the panel of display adjustments and the histogram.
  void MenuAdjustViewClick();
  // View › Full screen, and back to the window's state before it.
  void MenuFullScreenClick();

  // Opening and saving (whorlview_main_form_image.cpp).
  void OpenButtonClick();
  // Starts loading the file on a worker thread, with the busy indicator
  // showing; the picture replaces WorkBitmap when the load ends
  // (openFinished). A newer open supersedes one still loading.
  void OpenFile(const QString &fileName);
  // An open was asked for and has not finished.
  bool OpenInProgress() const { return Loader.loading(); }
  // Opens the file and waits for the open to finish, events running
  // meanwhile; true when WorkBitmap holds the new picture. For the Menu
  // page's load test, which repeats whole opens.
  bool OpenFileAndWait(const QString &fileName);
  void SaveButtonClick();
  // File > Save transaction: the open transaction with its edits, written atomically.
  void SaveTransactionClick();
  // True when the file was written; a failure has been reported to the user.
  bool SaveFile(const QString &fileName, int formatIndex);
  // The WSQ properties dialog, starting from the WSQ save settings and
  // leaving its values in them.
  void ShowWSQpropertiesForm();
  // Shows WorkBitmap as a newly loaded picture: Save enabled, the Image page
  // active, the picture at full size and centred. An open still loading is
  // dropped.
  void ShowNewPicture();

  // Keys, wheel and stepping (whorlview_main_form_commands.cpp).
  void FormKeyDown(int key);
  // Enter: maximised, or back to the normal size.
  void ToggleMaximized();
  void FormMouseWheelUp();
  void FormMouseWheelDown();
  void PreviousImageButtonClick();
  void NextImageButtonClick();
  void GetListOfImagesInCurrentDirectory();
  void StepImages(StepCommand command);

  // Clipboard, help and the pages.
  void MenuEditClick();
  void TabSheetMenuShow();
  void CopyButtonClick();
  void PasteButtonClick();
  void MenuItemHelpContentsClick();
  void AboutButtonClick();
  void AboutOkButtonClick();
  void Type8SignatureButtonClick();
  void NISTType8CloseButtonClick();
  void ConverterButtonClick();
  void CloseCoverterButtonClick();

 signals:
  // An open finished: the picture is shown (loaded), or the failure has been
  // reported, or closing the window dropped it. Not sent for a superseded open.
  void openFinished(bool loaded);

 protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  // Key preview and the wheel: keys and wheel turns reach the window's
  // platform window once each, before the focused control.
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // The menus' enabling as they open, and every page's signals: the pages
  // know nothing of one another, the window passes on what each announces.
  void ConnectPages();
  void ShowPage(QWidget *page);
  void HidePage(QWidget *page);
  bool ImagePageActive() const;
  // Enables the commands that need a picture, a file on show or a picture on
  // the clipboard, so that their shortcuts act only when they can.
  void UpdateCommandStates();
  bool ClipboardHoldsPicture() const;
  void StartLoading(const QString &fileName, quint64 maxPixels);
  // Drops the open in progress: the window closes, or a newer picture or a
  // transaction takes its place.
  void CancelOpen();
  // The busy indicator: the status bar's progress bar and the busy cursor.
  void SetLoading(bool loading);
  // Applies a finished load, as the open's handler.
  void PictureLoaderLoaded(const QString &fileName, const LoadResult &result);
  // Makes a loaded picture the shown one (WorkBitmap, status line, caption),
  // adopting a WSQ file's resolution and comment into the WSQ save settings;
  // true when it holds a picture.
  bool ShowLoadResult(const LoadResult &result, const QString &fileName);
  // The picture on show came from this file: File properties and Save's
  // suggested name follow it.
  void ShowingFile(const QString &fileName);
  // Shows a Type-8 picture that the Type-8 page opened.
  void ShowType8Picture(const QString &fileName, const QImage &picture, const QString &details);

  // ANSI/NIST-ITL transactions (whorlview_main_form_transaction.cpp).
  bool OpenTransaction(const QString &fileName);
  bool ShowTransactionRecord(int record);
  // False when no transaction is open: the stepping is the directory's.
  bool StepTransactionRecords(StepCommand command);
  void CloseTransaction();
  TransactionPanel *TransactionRecords();
  // Shows the transaction again after an edit, on `record`.
  void TransactionEdited(int record);
  TransactionPanel *Transactions = nullptr;

  ViewerState State;
  WindowActions *Actions = nullptr;
  QElapsedTimer LoadTimer;
  PictureLoader Loader;
  bool BusyCursorSet = false;
  QFileDialog *OpenDialog = nullptr;
  QFileDialog *SaveDialog = nullptr;
  TWSQpropertiesForm *WSQpropertiesForm_ = nullptr;
  bool PreviewingPlatformWindow = false;
  Qt::WindowStates StateBeforeFullScreen = Qt::WindowNoState;
  ViewAdjustPanel *AdjustPanel = nullptr;
  int WheelRotation = 0;  // wheel units not yet making up a whole notch
};

}  // namespace whorlview
