#include "menu_page.h"

#include "widget_helpers.h"

#include <QGridLayout>
#include <QPushButton>

namespace whorlview {

TMenuPage::TMenuPage(QWidget *parent) : QWidget(parent) {
  setObjectName("TabSheetMenu");
  Grid = new QGridLayout(this);
  OpenButton = button(this, "OpenButton", "Open");
  SaveButton = button(this, "SaveButton", "Save");
  SaveButton->setEnabled(false);
  Type8SignatureButton = button(this, "Type8SignatureButton", "NIST Type-8 signature image");
  ConverterButton = button(this, "ConverterButton", "Converter");
  AboutButton = button(this, "AboutButton", "About");
  CopyButton = button(this, "CopyButton", "Copy image to clipboard");
  PasteButton = button(this, "PasteButton", "Paste image from clipboard");
  for (QWidget *widget : {OpenButton, SaveButton, Type8SignatureButton, ConverterButton,
                          AboutButton, CopyButton, PasteButton})
    AddRow(widget);
  Grid->setColumnStretch(2, 1);
}

void TMenuPage::AddRow(QWidget *control, QWidget *beside) {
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
