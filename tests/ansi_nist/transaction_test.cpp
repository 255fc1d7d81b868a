// The walk over a transaction: records, their fields and image descriptions,
// and the damage a hostile or broken file can carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "transaction_writer.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace ansinist_test {
namespace {

// Walks transactions built in memory and checks what the reader reports about records, fields,
// images and damage. Three kinds of fault are kept apart: an unsound header record makes the open
// fail, a broken later record ends the walk but keeps the records before it, and an image that
// disagrees with its description only sets that record's image_status. open() checks the status
// and owns the handle; record_at() and fields_of() read through it. Record indexes count from 0,
// the header record.
struct TransactionCloser {
  void operator()(wk_ansi_nist_transaction *transaction) const { wk_ansi_nist_close(transaction); }
};
using Transaction = std::unique_ptr<wk_ansi_nist_transaction, TransactionCloser>;

// A refused open must give a null handle, which the header tests check. Damage after the header
// record is no refusal: the open still returns WK_OK and wk_ansi_nist_damage tells the rest.
Transaction open(const Bytes &bytes, int expected_status = WK_OK) {
  wk_ansi_nist_transaction *transaction = nullptr;
  EXPECT_EQ(wk_ansi_nist_open(bytes.data(), bytes.size(), &transaction), expected_status);
  return Transaction(transaction);
}

wk_ansi_nist_record record_at(const Transaction &transaction, int index) {
  wk_ansi_nist_record record{};
  EXPECT_EQ(wk_ansi_nist_record_at(transaction.get(), index, &record), WK_OK);
  return record;
}

// "NAME=value" for each field of a record, separators shown as '|' and '^'.
std::vector<std::string> fields_of(const Transaction &transaction, int index) {
  int count = 0;
  EXPECT_EQ(wk_ansi_nist_field_count(transaction.get(), index, &count), WK_OK);
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_field field{};
    EXPECT_EQ(wk_ansi_nist_field_at(transaction.get(), index, i, &field), WK_OK);
    // The value is taken by its length, so nothing here relies on a terminating zero.
    std::string value(field.value, field.length);
    for (char &c : value) c = c == kRS ? '|' : c == kUS ? '^' : c;
    // Fields without a name have a null name pointer and appear by number, as in "18=DOE,JOHN".
    fields.push_back((field.name != nullptr ? std::string(field.name) : std::to_string(field.number)) + "=" + value);
  }
  return fields;
}

// Parentheses are needed: with braces this would be a list of two bytes, size and value.
Bytes filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Every kind of record the reader handles; the compressed data are stand-ins
// (the walk does not decode).
std::vector<Record> every_kind_of_record() {
  // IDCs run from 0 to 8 in list order, so a record's index in the transaction is its IDC plus
  // one, the header being index 0.
  return {
      {2, 0, type2_record(0, "DOE,JOHN")},
      {4, 1, type4_record(1, 2, 8, 4, 0, filled(32, 0x80))},
      {4, 2, type4_record(2, 7, 40, 30, 1, filled(50, 0xFF))},
      {8, 3, type8_record(3, 0, 16, 2, {0xFF, 0x00, 0x00, 0xFF})},
      {8, 4, type8_record(4, 1, 16, 2, {0x26, 0xA2})},
      {10, 5, image_record(10, 5, 20, 10, "JPEGB", 24, filled(70, 0xD8))},
      {14, 6, image_record(14, 6, 40, 30, "WSQ20", 8, filled(60, 0xA0), 11)},
      {14, 7, image_record(14, 7, 12, 9, "PNG", 8, filled(40, 0x89), 12)},
      {14, 8, image_record(14, 8, 3, 2, "NONE", 8, {1, 2, 3, 4, 5, 6}, 13)},
  };
}

TEST(AnsiNistTransaction, ListsEveryRecordWithItsImage) {
  const Transaction transaction = open(transaction_bytes(every_kind_of_record()));
  ASSERT_TRUE(transaction);
  EXPECT_EQ(wk_ansi_nist_damage(transaction.get(), nullptr), WK_OK);
  // A value of -1 means that the record has none: the header has no IDC, and the Type-8 and
  // Type-10 records have no position. Records without an image have width 0, from which the loop
  // derives the expected has_image.
  struct Expected {
    int type, idc, width, height;
    const char *compression;
    int ppi, position, bits;
  };
  const Expected expected[] = {
      {1, -1, 0, 0, "", -1, -1, 0},        {2, 0, 0, 0, "", -1, -1, 0},
      {4, 1, 8, 4, "NONE", 500, 2, 8},     {4, 2, 40, 30, "WSQ20", 500, 7, 8},
      {8, 3, 16, 2, "RAW", 500, -1, 1},    {8, 4, 16, 2, "G4", 500, -1, 1},
      {10, 5, 20, 10, "JPEGB", 500, -1, 24}, {14, 6, 40, 30, "WSQ20", 500, 11, 8},
      {14, 7, 12, 9, "PNG", 500, 12, 8},   {14, 8, 3, 2, "NONE", 500, 13, 8},
  };
  ASSERT_EQ(wk_ansi_nist_record_count(transaction.get()), static_cast<int>(std::size(expected)));
  // Records follow each other without gaps, so each offset must be the sum of the lengths before
  // it.
  std::size_t offset = 0;
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
    SCOPED_TRACE(i);
    const wk_ansi_nist_record record = record_at(transaction, i);
    const Expected &e = expected[i];
    EXPECT_EQ(record.type, e.type);
    EXPECT_EQ(record.idc, e.idc);
    EXPECT_EQ(record.offset, offset);
    EXPECT_EQ(record.has_image, e.width > 0 ? 1 : 0);
    EXPECT_EQ(record.width, e.width);
    EXPECT_EQ(record.height, e.height);
    // Records without an image give an empty string here, not a null pointer.
    EXPECT_STREQ(record.compression, e.compression);
    EXPECT_EQ(record.ppi, e.ppi);
    EXPECT_EQ(record.position, e.position);
    EXPECT_EQ(record.bits_per_pixel, e.bits);
    EXPECT_EQ(record.image_status, WK_OK);
    offset += record.length;
  }
  // 3 x 2 pixels of one byte each; the tagged fields before them do not count.
  EXPECT_EQ(record_at(transaction, 9).image_size, 6u);
  wk_ansi_nist_record out_of_range{};
  // There are ten records, so 10 is the first index out of range.
  EXPECT_EQ(wk_ansi_nist_record_at(transaction.get(), 10, &out_of_range), WK_ERR_ARGUMENT);
}

TEST(AnsiNistTransaction, GivesFieldsByName) {
  const Transaction transaction = open(transaction_bytes(every_kind_of_record()));
  ASSERT_TRUE(transaction);
  const std::vector<std::string> header = fields_of(transaction, 0);
  ASSERT_EQ(header.size(), 10u);
  EXPECT_EQ(header[1], "VER=0500");
  // The first pair says that nine records follow the header; then come type and IDC of each in
  // file order.
  EXPECT_EQ(header[2], "CNT=1^9|2^0|4^1|4^2|8^3|8^4|10^5|14^6|14^7|14^8");
  EXPECT_EQ(header[7], "TCN=TCN-0001");
  // The resolution is in pixels per millimetre: 19.69 * 25.4 is about 500, the ppi the records
  // report.
  EXPECT_EQ(header[8], "NSR=19.69");
  // LEN counts the whole record with its separators: 9 bytes for the LEN field, 8 for IDC, 15 for
  // field 18 with its tag and the closing FS, 32 in all.
  EXPECT_EQ(fields_of(transaction, 1), (std::vector<std::string>{"LEN=32", "IDC=0", "18=DOE,JOHN"}));
  // A binary record's LEN covers its fixed 18-byte header and the image: 18 + 32 = 50. The Type-8
  // record below has a 12-byte header and 2 bytes of data, hence 14.
  EXPECT_EQ(fields_of(transaction, 2), (std::vector<std::string>{"LEN=50", "IDC=1", "IMP=0", "FGP=2", "ISR=0",
                                                                 "HLL=8", "VLL=4", "GCA=0"}));
  EXPECT_EQ(fields_of(transaction, 5), (std::vector<std::string>{"LEN=14", "IDC=4", "SIG=0", "SRT=1", "ISR=0",
                                                                 "HLL=16", "VLL=2"}));
  // The image data are not a field; the field before them is whole.
  const std::vector<std::string> fingerprint = fields_of(transaction, 7);
  ASSERT_EQ(fingerprint.size(), 13u);
  EXPECT_EQ(fingerprint[10], "CGA=WSQ20");
  EXPECT_EQ(fingerprint[12], "FGP=11");
  EXPECT_STREQ(wk_ansi_nist_field_name(1, 9), "TCN");
  // A Type-2 field such as 18 has no name, which is why fields_of() falls back to numbers.
  EXPECT_EQ(wk_ansi_nist_field_name(2, 18), nullptr);
}

// Records whose frame is sound but whose image is not: the walk goes on,
// the record says why its image cannot be decoded.
TEST(AnsiNistTransaction, ReportsImagesThatDisagreeWithTheirSize) {
  struct Case {
    const char *name;
    Bytes record;
    int type;
    int image_status;
  };
  // An uncompressed 8 x 4 image needs 32 bytes: 31 are truncated and 33 corrupt. Type-8 raw data
  // pack eight pixels to a byte, so 16 x 2 needs 4 bytes, and 24-bit 2 x 2 needs 12. The 16-bit
  // case has the right 8 bytes and is refused for its depth alone.
  const Case cases[] = {
      {"Type-4 shorter than HLL x VLL", type4_record(1, 1, 8, 4, 0, filled(31, 0)), 4, WK_ERR_TRUNCATED},
      {"Type-4 longer than HLL x VLL", type4_record(1, 1, 8, 4, 0, filled(33, 0)), 4, WK_ERR_CORRUPT},
      {"Type-4 of width 0", type4_record(1, 1, 0, 4, 0, {}), 4, WK_ERR_CORRUPT},
      {"Type-4 of an unknown compression", type4_record(1, 1, 8, 4, 7, filled(9, 0)), 4, WK_ERR_UNSUPPORTED},
      {"Type-8 raw data short", type8_record(1, 0, 16, 2, {0xFF}), 8, WK_ERR_TRUNCATED},
      {"Type-8 vectors", type8_record(1, 2, 0, 0, {1, 2, 3}), 8, WK_ERR_UNSUPPORTED},
      {"Type-14 24-bit data short", image_record(14, 1, 2, 2, "NONE", 24, filled(11, 0)), 14, WK_ERR_TRUNCATED},
      {"Type-14 16-bit data", image_record(14, 1, 2, 2, "NONE", 16, filled(8, 0)), 14, WK_ERR_UNSUPPORTED},
      {"Type-14 without HLL", tagged_record(14, {{2, "1"}, {11, "WSQ20"}}, filled(4, 0)), 14, WK_ERR_CORRUPT},
      {"Type-14 of an unknown compression", image_record(14, 1, 2, 2, "LZW", 8, filled(4, 0)), 14,
       WK_ERR_UNSUPPORTED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes after = type2_record(2, "AFTER");
    // The sound Type-2 record behind each case shows that the walk steps on by LEN, whatever is
    // wrong with the image.
    const Transaction transaction = open(transaction_bytes({{c.type, 1, c.record}, {2, 2, after}}));
    ASSERT_TRUE(transaction);
    // Damage is about the frame of records only, so a bad image must leave it at WK_OK.
    EXPECT_EQ(wk_ansi_nist_damage(transaction.get(), nullptr), WK_OK);
    ASSERT_EQ(wk_ansi_nist_record_count(transaction.get()), 3);
    EXPECT_EQ(record_at(transaction, 1).image_status, c.image_status);
    EXPECT_EQ(record_at(transaction, 2).type, 2);
  }
}

TEST(AnsiNistTransaction, StopsAtTheFirstDamagedRecordAndKeepsTheOnesBefore) {
  const Bytes type2 = type2_record(0, "DOE,JOHN");
  const Bytes type4 = type4_record(1, 2, 8, 4, 0, filled(32, 0x80));
  const Bytes type14 = image_record(14, 2, 3, 2, "NONE", 8, {1, 2, 3, 4, 5, 6});
  const std::vector<Record> sound = {{2, 0, type2}, {4, 1, type4}, {14, 2, type14}};
  // The digits of LEN are overwritten in place further down, so the record keeps its size and only
  // the number is wrong.
  const std::size_t type14_len_digits = std::to_string(type14.size()).size();

  struct Case {
    const char *name;
    Bytes bytes;
    int damage;
    int records_read;  // the Type-1 record included
  };
  std::vector<Case> cases;
  // Normally CNT is made from the records themselves; `listed` replaces its entries so that the
  // header can disagree with what follows.
  auto with = [&](const char *name, std::vector<Record> records, int damage, int read,
                  std::optional<std::vector<std::pair<int, int>>> listed = {}) {
    cases.push_back({name, transaction_bytes(records, std::move(listed)), damage, read});
  };
  Bytes cut = transaction_bytes(sound);
  // The last record loses three bytes, so its LEN points past the end; the header and the two
  // records before it remain, which makes 3.
  cut.resize(cut.size() - 3);
  cases.push_back({"LEN beyond the file", cut, WK_ERR_TRUNCATED, 3});
  Bytes type4_len0 = type4;
  // A binary record starts with LEN in four bytes. With a length of 0 the walk would never move
  // forward, so it has to stop here.
  type4_len0[0] = type4_len0[1] = type4_len0[2] = type4_len0[3] = 0;
  with("binary LEN 0", {{2, 0, type2}, {4, 1, type4_len0}, {14, 2, type14}}, WK_ERR_CORRUPT, 2);
  Bytes type14_len0 = type14;
  // The tag "14.001:" is seven characters long, so the digits of LEN start at offset 7.
  for (std::size_t i = 0; i < type14_len_digits; ++i) type14_len0[7 + i] = '0';
  with("tagged LEN 0", {{2, 0, type2}, {4, 1, type4}, {14, 2, type14_len0}}, WK_ERR_CORRUPT, 3);
  // All four records present are read and the fifth is looked for at the end of the data, hence
  // truncated. With one entry fewer, bytes are left over after the last listed record, hence
  // corrupt.
  with("CNT names one record more", sound, WK_ERR_TRUNCATED, 4,
       std::vector<std::pair<int, int>>{{2, 0}, {4, 1}, {14, 2}, {14, 3}});
  with("CNT names one record fewer", sound, WK_ERR_CORRUPT, 3,
       std::vector<std::pair<int, int>>{{2, 0}, {4, 1}});
  with("an unknown record type", {{2, 0, type2}, {42, 1, type4}, {14, 2, type14}}, WK_ERR_UNSUPPORTED, 2);
  // CNT announces type 13 while the record's own tags say 14; neither is preferred and the walk
  // stops.
  with("CNT's type disagrees with the record's tag", {{2, 0, type2}, {4, 1, type4}, {13, 2, type14}},
       WK_ERR_CORRUPT, 3);
  Bytes type2_no_fs = type2;
  // LEN stays right and only the last byte changes, so the closing separator is checked on its
  // own.
  type2_no_fs.back() = kGS;
  with("tagged record without its FS", {{2, 0, type2_no_fs}, {4, 1, type4}}, WK_ERR_CORRUPT, 1);
  Bytes type2_early_fs = type2;
  // Counted from the end, this is the J of JOHN: an FS now stands before the place where LEN puts
  // the end of the record.
  type2_early_fs[type2.size() - 5] = kFS;
  with("an FS inside a tagged record", {{2, 0, type2_early_fs}, {4, 1, type4}}, WK_ERR_CORRUPT, 1);
  Bytes type2_bad_tag = type2;
  // Ten from the end is the colon, so the field reads "2.018xDOE,JOHN" and no longer has a
  // complete tag.
  type2_bad_tag[type2.size() - 10] = 'x';  // inside "2.018:"
  with("a field without its tag", {{2, 0, type2_bad_tag}}, WK_ERR_CORRUPT, 1);
  // The CNT entry is 1 and 0, a header that no records follow; this is sound, not truncated.
  Bytes header_only = tagged_record(1, {{2, "0500"}, {3, std::string("1") + kUS + "0"}});
  cases.push_back({"the header record alone", header_only, WK_OK, 1});
  // Separators in binary data are data, in binary records and in field 999.
  const Bytes separators = {0x1C, 0x1D, 0x1E, 0x1F, 0x1C, 0x1D, 0x1E, 0x1F};
  with("separators inside binary data",
       {{4, 1, type4_record(1, 2, 4, 2, 0, separators)}, {14, 2, image_record(14, 2, 4, 2, "NONE", 8, separators)}},
       WK_OK, 3);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Transaction transaction = open(c.bytes);
    ASSERT_TRUE(transaction);
    int damaged = 0;
    EXPECT_EQ(wk_ansi_nist_damage(transaction.get(), &damaged), c.damage);
    // Indexes count from 0, so the first damaged record has the number of records read as its
    // index: with two read, it is index 2. Without damage the index is -1.
    EXPECT_EQ(damaged, c.damage == WK_OK ? -1 : c.records_read);
    ASSERT_EQ(wk_ansi_nist_record_count(transaction.get()), c.records_read);
    for (int i = 0; i < c.records_read; ++i) {
      EXPECT_EQ(record_at(transaction, i).image_status, WK_OK);
    }
  }
}

TEST(AnsiNistTransaction, RefusesWhatHasNoSoundHeaderRecord) {
  const Bytes sound = transaction_bytes({{2, 0, type2_record(0, "DOE,JOHN")}});
  struct Case {
    const char *name;
    Bytes bytes;
    int status;
  };
  // The header starts with "1.001:" and then the digits of LEN, so offset 0 is the record type, 4
  // the last digit of the field number and 6 the first digit of LEN.
  auto replaced = [&](std::size_t at, char c) {
    Bytes bytes = sound;
    bytes[at] = static_cast<std::uint8_t>(c);
    return bytes;
  };
  const std::string png_start = "\x89PNG\r\n\x1a\n";
  // A prefix of a sound file is truncated, while wrong content is corrupt. The last case claims
  // two records after the header but lists only one.
  const Case cases[] = {
      {"empty", {}, WK_ERR_TRUNCATED},
      {"a PNG file", Bytes(png_start.begin(), png_start.end()), WK_ERR_CORRUPT},
      {"cut inside the first tag", Bytes(sound.begin(), sound.begin() + 4), WK_ERR_TRUNCATED},
      {"cut inside LEN", Bytes(sound.begin(), sound.begin() + 7), WK_ERR_TRUNCATED},
      {"LEN beyond the file", Bytes(sound.begin(), sound.begin() + 40), WK_ERR_TRUNCATED},
      {"LEN not a number", replaced(6, 'x'), WK_ERR_CORRUPT},
      {"first field not LEN", replaced(4, '2'), WK_ERR_CORRUPT},
      {"not a Type-1 record", replaced(0, '2'), WK_ERR_CORRUPT},
      {"without CNT", tagged_record(1, {{2, "0500"}}), WK_ERR_CORRUPT},
      {"CNT count disagrees with its list", tagged_record(1, {{3, std::string("1") + kUS + "2" + kRS + "2" + kUS + "0"}}),
       WK_ERR_CORRUPT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(open(c.bytes, c.status));
  }
  EXPECT_EQ(wk_ansi_nist_is_transaction(sound.data(), sound.size()), 1);
  EXPECT_EQ(wk_ansi_nist_is_transaction(reinterpret_cast<const std::uint8_t *>(png_start.data()), png_start.size()), 0);
  EXPECT_EQ(wk_ansi_nist_open(sound.data(), sound.size(), nullptr), WK_ERR_ARGUMENT);
  EXPECT_EQ(wk_ansi_nist_record_count(nullptr), 0);
  // Starting from 1 shows that the call sets the size to 0 for a null transaction instead of
  // leaving it alone.
  std::size_t size = 1;
  EXPECT_EQ(wk_ansi_nist_bytes(nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

// The transaction keeps its own copy: the caller's buffer may change or go.
TEST(AnsiNistTransaction, KeepsItsOwnCopyOfTheBytes) {
  Bytes bytes = transaction_bytes({{2, 0, type2_record(0, "DOE,JANE")}});
  const Bytes original = bytes;
  const Transaction transaction = open(bytes);
  ASSERT_TRUE(transaction);
  // Zeroing the caller's buffer while the transaction is open would show through if it only
  // pointed into that buffer.
  std::fill(bytes.begin(), bytes.end(), 0);
  std::size_t size = 0;
  const std::uint8_t *kept = wk_ansi_nist_bytes(transaction.get(), &size);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Bytes(kept, kept + size), original);
}

}  // namespace
}  // namespace ansinist_test
