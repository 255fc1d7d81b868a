// Editing transactions: an edit changes what it names and leaves every other
// record byte for byte; written without edits, a transaction is unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "built_sample.h"

namespace ansinist_test {
namespace {

// Builds a sample transaction in memory, edits it through the C editor interface and compares what
// is written with what went in. edit() opens the editor and gives it to a smart pointer, written()
// turns its present state into bytes, and expect_untouched() compares the two byte strings record
// by record. Tests then open the written bytes again to read single fields and images. Record
// indexes count from 0, the header record, and keep meaning positions in the opened transaction
// even after a removal.
struct EditorFree {
  void operator()(wk_ansi_nist_editor *editor) const { wk_ansi_nist_editor_free(editor); }
};
using Editor = std::unique_ptr<wk_ansi_nist_editor, EditorFree>;

Editor edit(const Bytes &bytes) {
  wk_ansi_nist_editor *editor = nullptr;
  EXPECT_EQ(wk_ansi_nist_editor_open(bytes.data(), bytes.size(), &editor), WK_OK);
  return Editor(editor);
}

Bytes written(const Editor &editor) {
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(wk_ansi_nist_editor_write(editor.get(), &data, &size), WK_OK);
  return taken(data, size);
}

// `after` holds the records of `before` but those at `changed` (indexes in
// `before`) and `removed`, unchanged to the byte.
void expect_untouched(const Bytes &before, const Bytes &after, const std::vector<int> &changed,
                      const std::vector<int> &removed = {}) {
  const std::vector<Bytes> old_records = records_of(before);
  const std::vector<Bytes> new_records = records_of(after);
  // A wrong count has to stop here, because new_records[j] below would run past the end. The
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(new_records.size(), old_records.size() - removed.size());
  // j trails i by the number of removed records passed so far: with {3, 6} removed from eight
  // records, old record 4 is compared with new record 3 and old record 7 with new record 5.
  std::size_t j = 0;
  for (std::size_t i = 0; i < old_records.size(); ++i) {
    if (std::find(removed.begin(), removed.end(), static_cast<int>(i)) != removed.end()) continue;
    const bool edited = std::find(changed.begin(), changed.end(), static_cast<int>(i)) != changed.end();
    // The check works both ways: a record listed as changed that comes out identical fails too, so
    // `changed` must be exact.
    EXPECT_EQ(new_records[j] == old_records[i], !edited) << "record " << i;
    ++j;
  }
}

TEST(Edit, WithoutEditsWritesTheSameBytes) {
  // A LEN with leading zeros and fields out of order stay as they are.
  const Bytes odd = transaction_bytes({{2, 0, tagged_record(2, {{2, "00"}, {18, "DOE"}, {5, "X"}})}});
  for (const Bytes &bytes : {build_sample().bytes, odd}) {
    EXPECT_EQ(written(edit(bytes)), bytes);
  }
}

TEST(Edit, SetFieldChangesThatFieldAndLenOnly) {
  const Bytes before = build_sample().bytes;
  const Editor editor = edit(before);
  const std::string name = "DOE,JANE MARIE";
  ASSERT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 18, name.data(), name.size()), WK_OK);
  const std::string place = "ROME";
  ASSERT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 20, place.data(), place.size()), WK_OK);
  ASSERT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 5, "X", 1), WK_OK);
  // A null value of length 0 deletes the field, so the record must end up as if field 5 had never
  // been set.
  ASSERT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 5, nullptr, 0), WK_OK);  // removed again
  const std::string tcn = "TCN0043";
  ASSERT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 0, 9, tcn.data(), tcn.size()), WK_OK);
  const Bytes after = written(editor);
  EXPECT_EQ(findings_of(after), std::vector<std::string>{});
  expect_untouched(before, after, {0, 1});
  const Transaction transaction = open(after);
  EXPECT_EQ(field_text(transaction, 1, 18), name);
  EXPECT_EQ(field_text(transaction, 1, 20), place);
  EXPECT_EQ(field_text(transaction, 1, 5), "(none)");
  EXPECT_EQ(field_text(transaction, 0, 9), tcn);
  // The new field went in ascending order.
  int count = 0;
  // field_at takes a position in the record, not a field number, so count - 1 is the field written
  // last; finding 20 there shows it was put after 18.
  wk_ansi_nist_field_count(transaction.get(), 1, &count);
  wk_ansi_nist_field last{};
  wk_ansi_nist_field_at(transaction.get(), 1, count - 1, &last);
  EXPECT_EQ(last.number, 20);
}

TEST(Edit, ReplaceImageRecodesInTheRecordsOwnCompression) {
  Sample sample = build_sample();
  const Bytes &before = sample.bytes;
  Gray print = fingerprint(72, 88, 9);
  Gray plain = signature(30, 11);
  Gray sign = signature(45, 16);
  const Editor editor = edit(before);
  wk_image picture = print.image();
  // The last argument reaches the WSQ encoder: the stored stream must equal what wsq_oracle gives
  // for the same pixels and 0.6.
  ASSERT_EQ(wk_ansi_nist_editor_replace_image(editor.get(), 2, &picture, 0.6), WK_OK);
  // The same wk_image is overwritten between calls and before the write, so the editor may not go
  // back to the caller's struct later.
  picture = plain.image();
  ASSERT_EQ(wk_ansi_nist_editor_replace_image(editor.get(), 4, &picture, 0), WK_OK);
  picture = sign.image();
  ASSERT_EQ(wk_ansi_nist_editor_replace_image(editor.get(), 6, &picture, 0), WK_OK);
  const Bytes after = written(editor);
  EXPECT_EQ(findings_of(after), std::vector<std::string>{});
  expect_untouched(before, after, {2, 4, 6});
  const Transaction transaction = open(after);
  wk_ansi_nist_record record{};
  wk_ansi_nist_record_at(transaction.get(), 2, &record);
  EXPECT_EQ(record.width, 72);
  EXPECT_EQ(record.height, 88);
  EXPECT_EQ(image_data(transaction, after, 2), wsq_oracle(print, 0.6));
  EXPECT_EQ(pixels_of(transaction, 4), plain.pixels);
  // In a tagged record the new size has to appear as text in the fields for width (6) and height
  // (7), not only in the image data.
  EXPECT_EQ(field_text(transaction, 4, 6), "30");
  EXPECT_EQ(field_text(transaction, 4, 7), "11");
  // Record 6 gives back the thresholded picture, not its grey values.
  EXPECT_EQ(pixels_of(transaction, 6), thresholded(sign));

  // JPEG data are written again as JPEG; a colour record keeps colour.
  std::vector<std::uint8_t> colour(10 * 6 * 3, 90);
  const wk_image face{10, 6, 3, 30, colour.data(), -1, nullptr};
  // The editor is still usable after a write, and this edit adds to the three before it.
  ASSERT_EQ(wk_ansi_nist_editor_replace_image(editor.get(), 5, &face, 0), WK_OK);
  const Bytes recoloured = written(editor);
  EXPECT_EQ(findings_of(recoloured), std::vector<std::string>{});
  int channels = 0;
  pixels_of(open(recoloured), 5, &channels);
  EXPECT_EQ(channels, 3);
}

TEST(Edit, RemoveRecordRewritesCntAndKeepsTheOthers) {
  const Bytes before = build_sample().bytes;
  const Editor editor = edit(before);
  ASSERT_EQ(wk_ansi_nist_editor_remove_record(editor.get(), 3), WK_OK);
  // Index 6 still means the seventh record of the opened transaction, although record 3 is already
  // gone.
  ASSERT_EQ(wk_ansi_nist_editor_remove_record(editor.get(), 6), WK_OK);
  const Bytes after = written(editor);
  EXPECT_EQ(findings_of(after), std::vector<std::string>{});
  // Record 0 counts as changed because its CNT field lists the other records.
  expect_untouched(before, after, {0}, {3, 6});
  const Transaction transaction = open(after);
  // CNT opens with 1 and the number of records after the header, here 5, then gives type and IDC
  // of each. IDCs are not renumbered, so 02 and 05 are simply absent. The literals are split
  // because a hex escape swallows following hex digits: "\x1F5" would be a single escape.
  EXPECT_EQ(field_text(transaction, 0, 3), "1\x1F" "5\x1E" "2\x1F" "00\x1E" "4\x1F" "01\x1E" "14\x1F" "03\x1E"
                                           "10\x1F" "04\x1E" "8\x1F" "06");
}

TEST(Edit, RefusesEditsItCannotMake) {
  const Bytes before = build_sample().bytes;
  const Editor editor = edit(before);
  const char *value = "1";
  Gray gray = signature(8, 8);
  const wk_image picture = gray.image();
  EXPECT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 2, 3, value, 1), WK_ERR_ARGUMENT);  // binary record
  EXPECT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 0, 3, value, 1), WK_ERR_ARGUMENT);  // CNT
  EXPECT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 1, value, 1), WK_ERR_ARGUMENT);  // LEN
  EXPECT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 2, value, 1), WK_ERR_ARGUMENT);  // IDC
  // 0x1C is the separator that ends a tagged record, so inside a value it would cut the record
  // short.
  EXPECT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 18, "A\x1C", 2), WK_ERR_ARGUMENT);
  EXPECT_EQ(wk_ansi_nist_editor_replace_image(editor.get(), 1, &picture, 0), WK_ERR_ARGUMENT);  // no image
  EXPECT_EQ(wk_ansi_nist_editor_remove_record(editor.get(), 0), WK_ERR_ARGUMENT);
  ASSERT_EQ(wk_ansi_nist_editor_remove_record(editor.get(), 1), WK_OK);
  EXPECT_EQ(wk_ansi_nist_editor_set_field(editor.get(), 1, 18, value, 1), WK_ERR_ARGUMENT);  // removed
  EXPECT_EQ(wk_ansi_nist_editor_remove_record(editor.get(), 99), WK_ERR_ARGUMENT);

  // Only a transaction the reader walks whole is edited.
  Bytes cut = before;
  // One byte less makes the last record's LEN reach past the end. The plain reader would open such
  // a file and report damage; the editor refuses it and leaves the handle null.
  cut.pop_back();
  wk_ansi_nist_editor *refused = nullptr;
  EXPECT_EQ(wk_ansi_nist_editor_open(cut.data(), cut.size(), &refused), WK_ERR_TRUNCATED);
  EXPECT_EQ(refused, nullptr);
}

}  // namespace
}  // namespace ansinist_test
