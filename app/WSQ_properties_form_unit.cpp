/*
 * Lets the user set the bitrate or a target file size, the resolution and the comment of a WSQ
 * save, and turns the texts in the boxes into a settings struct. Closing runs through done, which
 * either ends the dialog at once or first starts a worker thread that looks for the bitrate of the
 * target size. Its finished signal leads to TargetSizeSearchDone, which writes the bitrate and
 * closes, or reports the failure and stays open. Search is set only while that thread exists, and
 * done uses it to ignore further closing attempts.
 */
#include "WSQ_properties_form_unit.h"

#include "compare_form.h"
#include "core/key_filters.h"
#include "core/number_format.h"
#include "message_dialogs.h"

#include <whorlkit.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <initializer_list>

namespace whorlview {

namespace {

// Without a width the widget keeps its default size; with a width but no height it takes the
// height of its size hint.
template <typename Widget>
Widget *make(QWidget *parent, const char *name, int left, int top, int width = -1, int height = -1) {
  auto *widget = new Widget(parent);
  widget->setObjectName(name);
  widget->move(left, top);
  if (width > 0) widget->resize(width, height > 0 ? height : widget->sizeHint().height());
  return widget;
}

}  // namespace

TWSQpropertiesForm::TWSQpropertiesForm(QWidget *parent) : QDialog(parent) {
  setObjectName("WSQpropertiesForm");
  setWindowTitle("WSQ properties");
  resize(456, 206);

  SaveWSQpropertiesButton = make<QPushButton>(this, "SaveWSQpropertiesButton", 8, 168, 152, 33);
  SaveWSQpropertiesButton->setText("OK");
  SaveWSQpropertiesButton->setDefault(true);

  BitrateLabel = make<QLabel>(this, "BitrateLabel", 8, 8, 440);
  BitrateLabel->setText(QString::fromUtf8(
      "Bitrate (range approx. 0.75 \u2013 2.25). Bitrate value 0.75 is recommended by FBI."));
  BitrateEdit = make<QLineEdit>(this, "BitrateEdit", 8, 24, 80);
  CompressionRatioLabel = make<QLabel>(this, "CompressionRatioLabel", 96, 28, 350);
  CompressionRatioLabel->setText("Compression ratio (approximately) is");
  ppiLabel = make<QLabel>(this, "ppiLabel", 8, 56, 300);
  ppiLabel->setText("Pixels per inch (ppi)");
  ppiEdit = make<QLineEdit>(this, "ppiEdit", 8, 72, 80);
  comment_textLabel = make<QLabel>(this, "comment_textLabel", 8, 112, 300);
  comment_textLabel->setText("Comment text");
  comment_textEdit = make<QLineEdit>(this, "comment_textEdit", 8, 128, 436);

  TargetSizeCheckBox = make<QCheckBox>(this, "TargetSizeCheckBox", 200, 54, 250);
  TargetSizeCheckBox->setText("Target file size (KB)");
  TargetSizeEdit = make<QLineEdit>(this, "TargetSizeEdit", 200, 72, 80);
  TargetSizeEdit->setText("30");
  TargetSizeEdit->setEnabled(false);
  PreviewButton = make<QPushButton>(this, "PreviewButton", 168, 168, 152, 33);
  PreviewButton->setText("Preview...");
  PreviewButton->setEnabled(false);

  // Each call puts its second widget right after its first, so the chain has to be built from
  // front to back.
  setTabOrder(SaveWSQpropertiesButton, BitrateEdit);
  setTabOrder(BitrateEdit, TargetSizeCheckBox);
  setTabOrder(TargetSizeCheckBox, TargetSizeEdit);
  setTabOrder(TargetSizeEdit, ppiEdit);
  setTabOrder(ppiEdit, comment_textEdit);
  setTabOrder(comment_textEdit, PreviewButton);

  BitrateEdit->installEventFilter(this);
  ppiEdit->installEventFilter(this);
  TargetSizeEdit->installEventFilter(this);
  connect(TargetSizeCheckBox, &QCheckBox::toggled, this, &TWSQpropertiesForm::TargetSizeCheckBoxClick);
  connect(PreviewButton, &QPushButton::clicked, this, &TWSQpropertiesForm::PreviewButtonClick);
  connect(BitrateEdit, &QLineEdit::textChanged, this, &TWSQpropertiesForm::BitrateEditChange);
  connect(SaveWSQpropertiesButton, &QPushButton::clicked, this,
          &TWSQpropertiesForm::SaveWSQpropertiesButtonClick);

  // Labels as wide as their texts and the dialog wide enough for them: the
  // desktop's font decides how wide a text is.
  int right = 0;
  for (QWidget *widget : std::initializer_list<QWidget *>{BitrateLabel, CompressionRatioLabel, ppiLabel,
                                                          comment_textLabel, TargetSizeCheckBox}) {
    // The hints are only used to grow a widget, so the widths given above remain the minimum.
    const QSize hint = widget->sizeHint();
    widget->resize(std::max(widget->width(), hint.width()), std::max(widget->height(), hint.height()));
    right = std::max(right, widget->geometry().right());
  }
  // QRect's right() is left + width - 1, so adding 9 leaves an 8 pixel margin: a label at 8 that
  // is 440 wide has right() 447 and needs a dialog 456 wide.
  resize(std::max(width(), right + 9), height());

  // FormCreate: centred on the screen.
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    // This has to follow the last resize, because the position is worked out from the final width
    // and height.
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

// Destroying a QThread that still runs aborts the program, so closing early blocks until the
// search ends. Disconnecting first keeps TargetSizeSearchDone from being called on a form that is
// going away.
TWSQpropertiesForm::~TWSQpropertiesForm() {
  if (Search) {
    Search->disconnect(this);
    Search->wait();
  }
}

// A null picture leaves nothing to encode, so preview and target size are switched off. Clearing a
// ticked box also fires toggled, and TargetSizeCheckBoxClick then makes the bitrate editable
// again.
void TWSQpropertiesForm::SetPicture(const QImage &picture) {
  Picture = picture;
  PreviewButton->setEnabled(!Picture.isNull());
  TargetSizeCheckBox->setEnabled(!Picture.isNull());
  if (Picture.isNull()) TargetSizeCheckBox->setChecked(false);
}

// Text that does not parse falls back to the library's default for bitrate and resolution, and to
// 0 for the target size, which done takes as no target. A target of 30 becomes 30 * 1024 = 30720
// bytes.
WsqCompareSettings TWSQpropertiesForm::Settings() const {
  WsqCompareSettings settings;
  settings.bitrate = parse_decimal(BitrateEdit->text()).value_or(WK_WSQ_DEFAULT_BITRATE);
  if (TargetSizeCheckBox->isChecked())
    settings.target_size = static_cast<std::size_t>(parse_integer(TargetSizeEdit->text()).value_or(0)) * 1024;
  settings.ppi = parse_integer(ppiEdit->text()).value_or(WK_WSQ_DEFAULT_PPI);
  settings.comment = comment_textEdit->text().toStdString();
  return settings;
}

// Only one of the two boxes accepts input at a time, since a target size makes the bitrate a
// result of the search.
void TWSQpropertiesForm::TargetSizeCheckBoxClick() {
  const bool target = TargetSizeCheckBox->isChecked();
  TargetSizeEdit->setEnabled(target);
  BitrateEdit->setEnabled(!target);
}

// The compare form lives on the stack, and its destructor waits for its own worker, so this method
// returns only after that encoding has ended.
void TWSQpropertiesForm::PreviewButtonClick() {
  TCompareForm preview(Picture, Settings(), this);
  user_prompts().run_dialog(preview);
}

void TWSQpropertiesForm::done(int result) {
  if (Search) return;  // closes when the search ends
  const WsqCompareSettings settings = Settings();
  // The box can be ticked before SetPicture has been called, so the null picture is tested here as
  // well. In these cases there is nothing to search for and the dialog closes directly.
  if (!TargetSizeCheckBox->isChecked() || Picture.isNull() || settings.target_size == 0) {
    QDialog::done(result);
    return;
  }
  CompressionRatioLabel->setText("Finding the bitrate for " + TargetSizeEdit->text() + " KB...");
  SaveWSQpropertiesButton->setEnabled(false);
  PreviewButton->setEnabled(false);
  // Each search gets a new result object, shared with the thread. The thread works on captured
  // copies and never touches the form; the form reads Found only after finished has arrived, so no
  // lock is needed.
  Found = std::make_shared<engine::WsqEncoding>();
  Search.reset(QThread::create([found = Found, picture = Picture, settings] {
    *found = encode_picture_wsq(picture, settings);
  }));
  // The form is the context object, so the lambda runs in the form's thread although the signal
  // comes from the worker. It carries the result code that the dialog will finally close with.
  connect(Search.get(), &QThread::finished, this, [this, result] { TargetSizeSearchDone(result); });
  Search->start();
}

void TWSQpropertiesForm::TargetSizeSearchDone(int result) {
  // Clearing Search first makes Searching() false and lets done work again, which the failure path
  // needs because the dialog stays open.
  Search.reset();
  SaveWSQpropertiesButton->setEnabled(true);
  PreviewButton->setEnabled(true);
  if (!Found->ok()) {
    CompressionRatioLabel->setText(QString("No WSQ file of ") + TargetSizeEdit->text() + " KB: " +
                                   wk_status_message(Found->status));
    emit TargetSizeSearched();
    return;  // stays open: the user chooses another size or the bitrate
  }
  // A changed text fires BitrateEditChange, which replaces the search message with the ratio for
  // the bitrate found.
  BitrateEdit->setText(fixed_decimal(Found->bitrate, 4));
  emit TargetSizeSearched();
  // The base class is called by name because the box is still ticked: this class's own done would
  // start the same search again.
  QDialog::done(result);
}

void TWSQpropertiesForm::BitrateEditChange() {
  const QString text = BitrateEdit->text();
  if (text.isEmpty()) {
    CompressionRatioLabel->setText("Compression ratio (approximately) is unknown");
    return;
  }
  // Text that does not parse counts as the default bitrate, just as in Settings, so the label
  // matches what a save would use. The 8 is the bits per pixel of grayscale: a bitrate of 0.75
  // gives 8 / 0.75, about 10.667.
  const double bitrate = parse_decimal(text).value_or(WK_WSQ_DEFAULT_BITRATE);
  if (bitrate != 0.0)
    CompressionRatioLabel->setText("Compression ratio (approximately) is " +
                                   fixed_decimal(8.0 / bitrate, 3) + " : 1");
}

// QDialog::accept calls the virtual done, so the OK button also goes through the target size
// search.
void TWSQpropertiesForm::SaveWSQpropertiesButtonClick() { accept(); }

// Qt holds back resize events while a widget is hidden, so the constructor's early resize does not
// get here before the child widgets exist.
void TWSQpropertiesForm::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  // The left margin is repeated on the right: with x at 8, a dialog 456 wide gives an edit 440
  // wide.
  comment_textEdit->resize(width() - 2 * comment_textEdit->x(), comment_textEdit->height());
  // The ratio label also carries the target size search's longer texts.
  CompressionRatioLabel->resize(width() - CompressionRatioLabel->x() - 8, CompressionRatioLabel->height());
}

bool TWSQpropertiesForm::eventFilter(QObject *watched, QEvent *event) {
  // The type test has to come first, because the cast to QKeyEvent below is valid only for key
  // events; likewise only the three line edits reach the cast to QLineEdit.
  if (event->type() == QEvent::KeyPress && (watched == BitrateEdit || watched == ppiEdit || watched == TargetSizeEdit)) {
    const auto *key_event = static_cast<QKeyEvent *>(event);
    const auto *edit = static_cast<QLineEdit *>(watched);
    const NumberBoxKey press{key_event->key(), key_event->modifiers(), edit->text(),
                             edit->hasSelectedText()};
    // BitrateEditKeyDown and ppiEditKeyDown: a refused key is swallowed.
    // The target size takes whole numbers, as the resolution does.
    const bool passes = watched == BitrateEdit ? bitrate_key_passes(press, decimal_separator())
                                               : ppi_key_passes(press);
    // Returning true stops the event before the edit sees it, so the result is the inverse of
    // whether the key passes.
    return !passes;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace whorlview
