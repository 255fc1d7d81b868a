// The Menu page: a button for each of the viewer's commands that has one in
// the window's command table (actions.h). Its tab exists only in debug mode.
#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;
class QPushButton;

namespace whorlview {

class TMenuPage : public QWidget {
  Q_OBJECT

 public:
  // commandButtons: the command table's buttons, one a row, first on the page.
  explicit TMenuPage(const QList<QPushButton *> &commandButtons, QWidget *parent = nullptr);

  // Adds a row of one or two controls below the rows there are.
  void AddRow(QWidget *control, QWidget *beside = nullptr);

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
