// Editing an ANSI/NIST-ITL transaction in the window: the panel lists what
// the check finds (choosing a problem chooses its record), edits a Type-2
// field, replaces and removes records, and File > Save transaction writes
// what is shown for a reopen.
#include "app_test_support.h"

#include "transaction_fixture.h"

#include <whorlkit.h>

#include <QAction>
#include <QPushButton>
#include <QTableWidget>

namespace whorlview::testing {
namespace {

class WindowTransactionEdit : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    start_window();
    ASSERT_TRUE(write_bytes(path("case.an2"), fixture.data()));
  }

  QTableWidget *records() { return find<QTableWidget>("TransactionRecordList"); }
  QTableWidget *fields() { return find<QTableWidget>("TransactionFieldTable"); }
  QTableWidgetItem *field_value(const QString &tag) {
    for (int row = 0; row < fields()->rowCount(); ++row)
      if (fields()->item(row, 0)->text() == tag) return fields()->item(row, 2);
    return nullptr;
  }

  TransactionFixture fixture;
};

// The bytes of a transaction from its third record (the one after Type-2) on.
QByteArray after_type2(const QByteArray &bytes) {
  wk_ansi_nist_transaction *transaction = nullptr;
  if (wk_ansi_nist_open(reinterpret_cast<const uint8_t *>(bytes.constData()), std::size_t(bytes.size()),
                        &transaction) != WK_OK)
    return {};
  wk_ansi_nist_record record{};
  wk_ansi_nist_record_at(transaction, 2, &record);
  wk_ansi_nist_close(transaction);
  return bytes.mid(qsizetype(record.offset));
}

TEST_F(WindowTransactionEdit, EditsATypeTwoFieldSavesAndReopens) {
  ASSERT_TRUE(window->OpenFileAndWait(path("case.an2")));
  EXPECT_FALSE(find<QTableWidget>("TransactionProblemList")->isVisible());
  QTableWidgetItem *name = field_value("2.018");
  ASSERT_NE(name, nullptr);
  EXPECT_FALSE(field_value("1.009")->flags() & Qt::ItemIsEditable);
  ASSERT_TRUE(name->flags() & Qt::ItemIsEditable);
  name->setText("ROE, RICHARD");
  EXPECT_EQ(field_value("2.018")->text(), "ROE, RICHARD");

  prompts.file_choices.push_back({path("saved.an2"), 0});
  find<QAction>("MenuSaveTransaction")->trigger();
  const QByteArray saved = read_bytes(path("saved.an2"));
  ASSERT_FALSE(saved.isEmpty());
  wk_ansi_nist_findings *findings = nullptr;
  ASSERT_EQ(wk_ansi_nist_validate(reinterpret_cast<const uint8_t *>(saved.constData()), std::size_t(saved.size()),
                                  nullptr, &findings),
            WK_OK);
  EXPECT_EQ(wk_ansi_nist_finding_count(findings), 0);
  wk_ansi_nist_findings_free(findings);
  // The records after the Type-2 record are the file's own bytes.
  EXPECT_EQ(after_type2(saved), after_type2(fixture.data()));

  ASSERT_TRUE(window->OpenFileAndWait(path("saved.an2")));
  EXPECT_EQ(field_value("2.018")->text(), "ROE, RICHARD");
  EXPECT_EQ(read_bytes(path("case.an2")), fixture.data()) << "the file opened is left as it was";
}

TEST_F(WindowTransactionEdit, ProblemsChooseTheirRecordAndRecordsAreReplacedAndRemoved) {
  using namespace ansinist_test;
  const Bytes faulty = transaction_bytes({{2, 0, type2_record(0, "DOE\x01JANE")},
                                          {14, 1, image_record(14, 1, 4, 3, "NONE", 8, Bytes(12, 100), 1)}});
  ASSERT_TRUE(write_bytes(path("faulty.an2"), QByteArray(reinterpret_cast<const char *>(faulty.data()),
                                                          qsizetype(faulty.size()))));
  ASSERT_TRUE(window->OpenFileAndWait(path("faulty.an2")));
  QTableWidget *problems = find<QTableWidget>("TransactionProblemList");
  ASSERT_TRUE(problems->isVisible());
  ASSERT_EQ(problems->rowCount(), 1);
  EXPECT_EQ(problems->item(0, 0)->text(), "2");
  EXPECT_EQ(problems->item(0, 1)->text(), "2.018");
  EXPECT_EQ(problems->item(0, 2)->text(), "error");
  emit problems->cellClicked(0, 3);
  EXPECT_EQ(records()->currentRow(), 1);

  // The fault mended in the field table clears the problem.
  field_value("2.018")->setText("DOE,JANE");
  EXPECT_FALSE(problems->isVisible());

  // A new picture for the Type-14 record, in its own compression.
  records()->selectRow(2);
  const QImage picture = gray_picture(9, 5);
  ASSERT_TRUE(write_picture(picture, path("new.png"), "png"));
  prompts.file_choices.push_back({path("new.png"), 0});
  find<QPushButton>("TransactionReplaceButton")->click();
  EXPECT_EQ(window->workBitmap().size(), QSize(9, 5));
  EXPECT_EQ(records()->item(2, 3)->text(), QString::fromUtf8("9 \u00d7 5"));

  // Removing the name leaves the print.
  records()->selectRow(1);
  find<QPushButton>("TransactionRemoveButton")->click();
  ASSERT_EQ(records()->rowCount(), 2);
  EXPECT_EQ(records()->item(1, 0)->text(), "Type-14");
  EXPECT_FALSE(find<QPushButton>("TransactionRemoveButton")->isEnabled() && records()->currentRow() == 0);
}

}  // namespace
}  // namespace whorlview::testing
