#include "WSQ_properties_form_unit.h"

#include "core/key_filters.h"
#include "core/number_format.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace whorlview {

namespace {

constexpr double kDefaultBitrate = 0.75;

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

  setTabOrder(SaveWSQpropertiesButton, BitrateEdit);
  setTabOrder(BitrateEdit, ppiEdit);
  setTabOrder(ppiEdit, comment_textEdit);

  BitrateEdit->installEventFilter(this);
  ppiEdit->installEventFilter(this);
  connect(BitrateEdit, &QLineEdit::textChanged, this, &TWSQpropertiesForm::BitrateEditChange);
  connect(SaveWSQpropertiesButton, &QPushButton::clicked, this,
          &TWSQpropertiesForm::SaveWSQpropertiesButtonClick);

  // FormCreate: centred on the screen.
  if (const QScreen *screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
  }
}

void TWSQpropertiesForm::BitrateEditChange() {
  const QString text = BitrateEdit->text();
  if (text.isEmpty()) {
    CompressionRatioLabel->setText("Compression ratio (approximately) is unknown");
    return;
  }
  const double bitrate = parse_decimal(text).value_or(kDefaultBitrate);
  if (bitrate != 0.0)
    CompressionRatioLabel->setText("Compression ratio (approximately) is " +
                                   fixed_decimal(8.0 / bitrate, 3) + " : 1");
}

void TWSQpropertiesForm::SaveWSQpropertiesButtonClick() { accept(); }

void TWSQpropertiesForm::resizeEvent(QResizeEvent *event) {
  QDialog::resizeEvent(event);
  comment_textEdit->resize(width() - 2 * comment_textEdit->x(), comment_textEdit->height());
}

bool TWSQpropertiesForm::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::KeyPress && (watched == BitrateEdit || watched == ppiEdit)) {
    const auto *key_event = static_cast<QKeyEvent *>(event);
    const auto *edit = static_cast<QLineEdit *>(watched);
    const NumberBoxKey press{key_event->key(), key_event->modifiers(), edit->text(),
                             edit->hasSelectedText()};
    // BitrateEditKeyDown and ppiEditKeyDown: a refused key is swallowed.
    const bool passes = watched == BitrateEdit ? bitrate_key_passes(press, decimal_separator())
                                               : ppi_key_passes(press);
    return !passes;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace whorlview
