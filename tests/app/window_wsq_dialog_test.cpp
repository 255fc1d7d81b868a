// The WSQ properties dialog: ratio label, key filters, and the values it
// hands to the viewer's WSQ save settings.
#include "app_test_support.h"

#include "WSQ_properties_form_unit.h"

#include <whorlkit.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace whorlview::testing {
namespace {

class WsqDialog : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
    // The window hands out the same form its dialog uses, so tests can read and fill the boxes
    // through this pointer, even without opening the dialog.
    form = window->WSQpropertiesForm();
  }

  QString ratio() const { return form->CompressionRatioLabel->text(); }

  TWSQpropertiesForm *form = nullptr;
};

TEST_F(WsqDialog, RatioLabelFollowsTheBitrate) {
  struct Case {
    const char *bitrate;
    const char *label;
  };
  // The ratio is 8 bits per pixel divided by the bitrate: 8 / 0.75 = 10.667 and 8 / 2.25 = 3.556.
  // The order of the rows matters, because "0" keeps the label of the row before it.
  const Case cases[] = {
      {"0.75", "Compression ratio (approximately) is 10.667 : 1"},
      {"2.25", "Compression ratio (approximately) is 3.556 : 1"},
      {"0", "Compression ratio (approximately) is 3.556 : 1"},  // unchanged
      {"", "Compression ratio (approximately) is unknown"},
      {"1", "Compression ratio (approximately) is 8.000 : 1"},
  };
  for (const Case &c : cases) {
    form->BitrateEdit->setText(c.bitrate);
    EXPECT_EQ(ratio(), c.label) << c.bitrate;
  }
}

TEST_F(WsqDialog, StartsFromTheSaveSettingsAndHandsItsValuesBack) {
  engine::WsqSettings &settings = window->state().wsq_save;
  settings.bitrate = 2.25;
  settings.ppi = 1000;
  QString shown_bitrate, shown_ppi, shown_ratio;
  // The values are copied while the dialog is open, before the callback overwrites the boxes.
  // Checked after the call, the form would show only the new texts.
  prompts.on_dialog = [&](QDialog &) {
    shown_bitrate = form->BitrateEdit->text();
    shown_ppi = form->ppiEdit->text();
    shown_ratio = ratio();
    EXPECT_EQ(form->comment_textEdit->text(), "Tessarine");
    form->BitrateEdit->setText("1.5");
    form->ppiEdit->setText("600");
    form->comment_textEdit->setText("left thumb");
  };
  window->ShowWSQpropertiesForm();
  EXPECT_EQ(shown_bitrate, "2.25");
  EXPECT_EQ(shown_ppi, "1000");
  EXPECT_EQ(shown_ratio, "Compression ratio (approximately) is 3.556 : 1");
  EXPECT_EQ(settings.bitrate, 1.5);
  EXPECT_EQ(settings.ppi, 600);
  EXPECT_EQ(settings.comment.text(), "left thumb");

  // The comment starts at "Tessarine" every time; unreadable numbers take
  // the defaults.
  prompts.on_dialog = [&](QDialog &) {
    EXPECT_EQ(form->comment_textEdit->text(), "Tessarine");
    // setText goes past the key filters, so the boxes can hold text that is no number, such as a
    // lone point.
    form->BitrateEdit->setText(".");
    form->ppiEdit->setText("");
  };
  window->ShowWSQpropertiesForm();
  EXPECT_EQ(prompts.dialogs_run, 2);
  EXPECT_EQ(settings.bitrate, WK_WSQ_DEFAULT_BITRATE);
  EXPECT_EQ(settings.ppi, WK_WSQ_DEFAULT_PPI);
  EXPECT_EQ(settings.comment.text(), "Tessarine");
}

TEST_F(WsqDialog, KeyFiltersOfTheTwoBoxes) {
  form->show();
  QLineEdit *bitrate = form->BitrateEdit;
  bitrate->setText("1.25");
  bitrate->setFocus();
  bitrate->end(false);
  QTest::keyClick(bitrate, Qt::Key_5);
  EXPECT_EQ(bitrate->text(), "1.255");
  QTest::keyClick(bitrate, Qt::Key_6);
  EXPECT_EQ(bitrate->text(), "1.255") << "five characters at most";
  // This selects the last character of "1.255". The text is already at its five-character limit,
  // so the key is accepted only because it replaces something.
  bitrate->setSelection(4, 1);
  QTest::keyClick(bitrate, Qt::Key_7);
  EXPECT_EQ(bitrate->text(), "1.257") << "a selection is replaced";
  // Backspace brings the text down to four characters. There is room again, so the point and the
  // letter are refused for what they are and not for length.
  QTest::keyClick(bitrate, Qt::Key_Backspace);
  QTest::keyClick(bitrate, Qt::Key_Period);
  QTest::keyClick(bitrate, Qt::Key_A);
  EXPECT_EQ(bitrate->text(), "1.25") << "no second point, no letters";

  QLineEdit *ppi = form->ppiEdit;
  ppi->clear();
  ppi->setFocus();
  // The letter and the point are dropped and the digits kept, so "5x0.0" leaves "500".
  QTest::keyClicks(ppi, "5x0.0");
  EXPECT_EQ(ppi->text(), "500");
  form->hide();
}

}  // namespace
}  // namespace whorlview::testing
