// The transaction panel beside the picture on the 800-pixel-wide test
// screen, at the window's first size and maximised: the zoom panel's >>
// button stays on the picture's box, and every column of the record list
// shows its heading, and every record's type, IDC, size and codec whole,
// without scrolling sideways.
#include "app_test_support.h"

#include "scroll_box.h"
#include "transaction_fixture.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace whorlview::testing {
namespace {

class WindowTransactionLayout : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
    ASSERT_TRUE(write_bytes(path("case.nist"), fixture.data()));
    find<QAction>("MenuZoomToolbar")->trigger();
  }

  // Where a widget lies in the window, or an empty rectangle while it is hidden.
  QRect placed(const QWidget *widget) {
    return widget->isVisible() ? QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()) : QRect();
  }

  static std::string text(const QRect &r) {
    return QString("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
  }

  void expect_fitting(const char *window_state) {
    SCOPED_TRACE(window_state);
    const QRect box = placed(find<ScrollBox>("ProcessedImageScrollBox"));
    const QRect next = placed(find<QPushButton>("NextImageButton"));
    EXPECT_TRUE(window->rect().contains(box)) << text(box) << " in " << text(window->rect());
    EXPECT_TRUE(box.contains(next)) << ">> at " << text(next) << ", the picture's box at " << text(box);

    const QTableWidget *records = find<QTableWidget>("TransactionRecordList");
    const QRect list = placed(records);
    EXPECT_TRUE(window->rect().contains(list)) << text(list) << " in " << text(window->rect());
    const QHeaderView *header = records->horizontalHeader();
    const int last = records->columnCount() - 1;
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), records->viewport()->width())
        << "the last column ends beyond the list";
    const auto *view = static_cast<const QAbstractItemView *>(records);
    for (int column = 0; column <= last; ++column) {
      const std::string heading = records->horizontalHeaderItem(column)->text().toStdString();
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "heading " << heading;
      // Only the kind may end in "…", with the whole text in its tooltip.
      if (column != 2) {
        EXPECT_GE(header->sectionSize(column), view->sizeHintForColumn(column)) << "column " << heading;
      }
    }
    EXPECT_EQ(records->item(3, 2)->toolTip(), "Right thumb");
  }

  TransactionFixture fixture;
};

TEST_F(WindowTransactionLayout, PanelAndZoomPanelFitAtFirstSizeAndMaximised) {
  ASSERT_TRUE(window->OpenFileAndWait(path("case.nist")));
  QApplication::processEvents();
  expect_fitting("first size");

  window->showMaximized();
  QApplication::processEvents();
  expect_fitting("maximised");
}

}  // namespace
}  // namespace whorlview::testing
