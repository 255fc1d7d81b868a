// The Menu page: a button for each of the viewer's commands. Its tab exists
// only in debug mode.
#pragma once

#include <QWidget>

class QGridLayout;
class QPushButton;

namespace whorlview {

class TMenuPage : public QWidget {
  Q_OBJECT

 public:
  explicit TMenuPage(QWidget *parent = nullptr);

  // Adds a row of one or two controls below the page's own buttons.
  void AddRow(QWidget *control, QWidget *beside = nullptr);

  QPushButton *OpenButton;
  QPushButton *SaveButton;
  QPushButton *Type8SignatureButton;
  QPushButton *ConverterButton;
  QPushButton *AboutButton;
  QPushButton *CopyButton;
  QPushButton *PasteButton;

 signals:
  // TabSheetMenuShow: the page is being shown.
  void shown();

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  QGridLayout *Grid;
  int NextRow = 0;
};

}  // namespace whorlview
