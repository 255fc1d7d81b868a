/*
 * Stacks the given buttons as rows of a grid, becoming their parent, and emits a signal whenever
 * the page is shown.
 */
#include "menu_page.h"

#include <QGridLayout>
#include <QPushButton>

namespace whorlview {

TMenuPage::TMenuPage(const QList<QPushButton *> &commandButtons, QWidget *parent) : QWidget(parent) {
  setObjectName("TabSheetMenu");
  Grid = new QGridLayout(this);
  for (QPushButton *button : commandButtons) {
    button->setParent(this);
    AddRow(button);
  }
  Grid->setColumnStretch(2, 1);
}

void TMenuPage::AddRow(QWidget *control, QWidget *beside) {
  // The stretch belongs to the empty row below the last one, which keeps the rows packed at the
  // top; a row being filled gives it up.
  Grid->setRowStretch(NextRow, 0);
  Grid->addWidget(control, NextRow, 0);
  if (beside) Grid->addWidget(beside, NextRow, 1);
  ++NextRow;
  Grid->setRowStretch(NextRow, 1);
}

void TMenuPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  emit shown();
}

}  // namespace whorlview
