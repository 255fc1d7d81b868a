/*
 * Encodes a picture as WSQ on a worker thread and shows two of the original, the round trip and
 * the difference side by side. The constructor builds the window with its controls disabled and
 * starts the thread; the finished signal calls ShowComparison, which fills in the figures, picks a
 * starting zoom and enables the controls. From then on mode and zoom changes redraw through
 * ShowPanes. The worker writes the shared Result before it finishes and the form reads it only
 * afterwards, so no lock is used.
 */
#include "compare_form.h"

#include "widget_helpers.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace whorlview {

namespace {

// The limits are powers of the step, so doubling and halving from 1.0 stay on nine exact levels,
// 1/16 to 16, and zooming in and out again returns to the same value.
constexpr double kZoomStep = 2.0;
constexpr double kSmallestZoom = 1.0 / 16.0;
constexpr double kLargestZoom = 16.0;

// Returns the scroll area and hands the label back through the reference. The area does not resize
// its widget by default, so the label keeps the size ShowPanes gives it and scroll bars appear
// when that exceeds the view.
QScrollArea *picture_pane(QWidget *parent, const char *area_name, const char *label_name, QLabel *&picture) {
  auto *area = named<QScrollArea>(parent, area_name);
  picture = named<QLabel>(area, label_name);
  area->setWidget(picture);
  area->setAlignment(Qt::AlignCenter);
  return area;
}

// Scroll bars that move together in both directions (setting an equal value
// emits nothing, so there is no loop).
void lock_together(QScrollBar *a, QScrollBar *b) {
  QObject::connect(a, &QScrollBar::valueChanged, b, &QScrollBar::setValue);
  QObject::connect(b, &QScrollBar::valueChanged, a, &QScrollBar::setValue);
}

}  // namespace

TCompareForm::TCompareForm(const QImage &picture, const WsqCompareSettings &settings, QWidget *parent)
    : QDialog(parent), Result(std::make_shared<WsqComparison>()) {
  setObjectName("CompareForm");
  setWindowTitle("Compare with WSQ");
  resize(900, 600);

  CompareModeComboBox = named<QComboBox>(this, "CompareModeComboBox");
  // The order of the entries is the mode: ShowPanes compares the current index with the mode
  // constants. Filling the box before its signal is connected keeps the first index change from
  // calling the handler.
  CompareModeComboBox->addItems({"Original | WSQ round trip", "Original | Difference", "WSQ round trip | Difference"});
  ZoomOutButton = button(this, "ZoomOutButton", "Zoom out");
  ZoomInButton = button(this, "ZoomInButton", "Zoom in");
  ZoomLabel = label(this, "ZoomLabel", "100 %");
  LeftCaptionLabel = label(this, "LeftCaptionLabel", "Original");
  RightCaptionLabel = label(this, "RightCaptionLabel", "WSQ round trip");
  LeftScrollArea = picture_pane(this, "LeftScrollArea", "LeftPictureLabel", LeftPictureLabel);
  RightScrollArea = picture_pane(this, "RightScrollArea", "RightPictureLabel", RightPictureLabel);
  CompareStatusLabel = label(this, "CompareStatusLabel", "Encoding...");
  FiguresLabel = label(this, "FiguresLabel", "");
  SizeLabel = label(this, "SizeLabel", "");
  DifferenceScaleLabel = label(this, "DifferenceScaleLabel", "");
  CloseButton = button(this, "CloseButton", "Close");
  for (QLabel *text : {FiguresLabel, SizeLabel, DifferenceScaleLabel})
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto *controls = new QHBoxLayout;
  controls->addWidget(CompareModeComboBox);
  controls->addWidget(ZoomOutButton);
  controls->addWidget(ZoomInButton);
  controls->addWidget(ZoomLabel);
  controls->addStretch();
  auto *panes = new QGridLayout;
  panes->addWidget(LeftCaptionLabel, 0, 0);
  panes->addWidget(RightCaptionLabel, 0, 1);
  panes->addWidget(LeftScrollArea, 1, 0);
  panes->addWidget(RightScrollArea, 1, 1);
  auto *bottom = new QHBoxLayout;
  auto *figures = new QVBoxLayout;
  for (QLabel *text : {CompareStatusLabel, FiguresLabel, SizeLabel, DifferenceScaleLabel}) figures->addWidget(text);
  bottom->addLayout(figures, 1);
  bottom->addWidget(CloseButton, 0, Qt::AlignBottom);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(controls);
  layout->addLayout(panes, 1);
  layout->addLayout(bottom);

  // ShowPanes gives both labels the same size, so an equal scroll position shows the same spot in
  // both pictures.
  lock_together(LeftScrollArea->horizontalScrollBar(), RightScrollArea->horizontalScrollBar());
  lock_together(LeftScrollArea->verticalScrollBar(), RightScrollArea->verticalScrollBar());
  // The zoom handlers redraw without checking for a result, so these controls must stay disabled
  // until ShowComparison has one.
  CompareModeComboBox->setEnabled(false);
  ZoomInButton->setEnabled(false);
  ZoomOutButton->setEnabled(false);
  connect(CompareModeComboBox, &QComboBox::currentIndexChanged, this, &TCompareForm::CompareModeComboBoxChange);
  connect(ZoomInButton, &QPushButton::clicked, this, &TCompareForm::ZoomInButtonClick);
  connect(ZoomOutButton, &QPushButton::clicked, this, &TCompareForm::ZoomOutButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

  // The thread works on its own copy of the picture and the shared result;
  // the window waits for it when closed early.
  Worker.reset(QThread::create([result = Result, picture = picture.copy(), settings] {
    *result = compare_with_wsq(picture, settings);
  }));
  // Connected before the start, so that even a very quick encoding cannot finish unnoticed. The
  // slot runs in the form's thread.
  connect(Worker.get(), &QThread::finished, this, &TCompareForm::ShowComparison);
  Worker->start();
}

// A QThread must not be destroyed while it runs, so closing early blocks here until the encoding
// ends. The disconnect comes first so that ShowComparison is not called on a form being destroyed.
TCompareForm::~TCompareForm() {
  Worker->disconnect(this);
  Worker->wait();
}

void TCompareForm::ShowComparison() {
  const WsqComparison &comparison = *Result;
  // Set for a failed encoding too: it means that the worker is done and Result may be read, not
  // that there are pictures.
  Ready_ = true;
  // On failure the controls stay disabled and the panes empty, but ComparisonReady is still
  // emitted, so a listener hears of both outcomes.
  if (!comparison.ok()) {
    CompareStatusLabel->setText(QString("The picture cannot be encoded as WSQ: ") +
                                wk_status_message(comparison.status));
    emit ComparisonReady();
    return;
  }
  CompareStatusLabel->setText(QString("%1 x %2 pixels").arg(comparison.original.width()).arg(comparison.original.height()));
  FiguresLabel->setText(comparison_figures_text(comparison));
  SizeLabel->setText(comparison_size_text(comparison));
  DifferenceScaleLabel->setText(difference_scale_text(comparison.scale));
  // Start with the whole picture in view, never enlarged. The panes share
  // the window's width; before the window is first laid out their own size
  // is not yet known.
  const QSize pane = LeftScrollArea->viewport()->size().expandedTo(QSize((width() - 50) / 2, height() - 170));
  // Halves the zoom until both sides fit or the smallest level is reached. A 900 x 600 window
  // counts as panes of at least 425 x 430; at exactly that size a 2000 x 1500 picture goes from 1
  // through 0.5 and 0.25 (500 wide, still too wide) to 0.125, which shows it at 250 x 188.
  ZoomFactor = 1.0;
  while (ZoomFactor > kSmallestZoom && (comparison.original.width() * ZoomFactor > pane.width() ||
                                        comparison.original.height() * ZoomFactor > pane.height()))
    ZoomFactor /= kZoomStep;
  CompareModeComboBox->setEnabled(true);
  ZoomInButton->setEnabled(true);
  ZoomOutButton->setEnabled(true);
  ShowPanes();
  emit ComparisonReady();
}

void TCompareForm::ShowPanes() {
  const WsqComparison &comparison = *Result;
  const int mode = CompareModeComboBox->currentIndex();
  // The left pane holds the original except in the last mode, and the right pane holds the
  // difference except in the first.
  LeftShown = mode == WsqAndDifference ? comparison.round_trip : comparison.original;
  RightShown = mode == OriginalAndWsq ? comparison.round_trip : comparison.difference;
  LeftCaptionLabel->setText(mode == WsqAndDifference ? "WSQ round trip" : "Original");
  RightCaptionLabel->setText(mode == OriginalAndWsq ? "WSQ round trip"
                                                    : "Difference x " + QString::number(comparison.scale));
  // One size, taken from the left picture, serves both panes. The lower bound of 1 keeps a tiny
  // picture visible: 5 pixels at 1/16 would round to 0.
  const QSize size(std::max(1, qRound(LeftShown.width() * ZoomFactor)),
                   std::max(1, qRound(LeftShown.height() * ZoomFactor)));
  // Enlarged pixels stay sharp squares, so single grey levels can be seen.
  const Qt::TransformationMode how = ZoomFactor >= 1.0 ? Qt::FastTransformation : Qt::SmoothTransformation;
  // Scaling starts from the full-size images each time, so repeated zooming does not add up
  // losses.
  for (auto [picture, shown] : {std::pair{LeftPictureLabel, &LeftShown}, std::pair{RightPictureLabel, &RightShown}}) {
    picture->setPixmap(QPixmap::fromImage(shown->scaled(size, Qt::IgnoreAspectRatio, how)));
    picture->resize(size);
  }
  // Four significant digits are enough for every level, from 6.25 % to 1600 %.
  ZoomLabel->setText(QString::number(ZoomFactor * 100.0, 'g', 4) + " %");
}

void TCompareForm::CompareModeComboBoxChange() {
  // Ready_ has to be tested first, because until it is set the worker may still be writing Result.
  if (Ready_ && Result->ok()) ShowPanes();
}

void TCompareForm::ZoomInButtonClick() {
  // At the limit the value stays put: 8 becomes 16, and another click leaves it at 16.
  ZoomFactor = std::min(kLargestZoom, ZoomFactor * kZoomStep);
  ShowPanes();
}

void TCompareForm::ZoomOutButtonClick() {
  ZoomFactor = std::max(kSmallestZoom, ZoomFactor / kZoomStep);
  ShowPanes();
}

}  // namespace whorlview
