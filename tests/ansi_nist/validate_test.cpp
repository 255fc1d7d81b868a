// The validation of transactions: a sound transaction with records of every
// image kind gives no finding; each rule, broken once in a copy of it, gives
// its finding at the right record and field.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "synthetic_fingerprint.h"
#include "transaction_writer.h"
#include "whorlkit.h"

namespace ansinist_test {
namespace {

// Sound transactions are assembled from editable parts, damaged in one place, and run through the
// library's validator. sound_parts builds the records, derives the CNT list from them and the
// header from that list; assemble turns header and records into bytes; validate turns the
// library's findings into plain values. The table in planted_faults pairs a builder of damaged
// bytes with the exact findings wanted, and one test walks it. Records are numbered from 1 with
// the Type-1 record first, so records[i] of the parts appears in a finding as record i + 2.
struct FindingText {
  int record;
  std::string field;
  std::string severity;
  std::string message;
};

// The texts are copied into std::string members, so the result outlives the findings list, which
// is freed before returning. EXPECT is used because a gtest ASSERT cannot stand in a function that
// returns a value.
std::vector<FindingText> validate(const Bytes &bytes) {
  wk_ansi_nist_findings *findings = nullptr;
  EXPECT_EQ(wk_ansi_nist_validate(bytes.data(), bytes.size(), nullptr, &findings), WK_OK);
  std::vector<FindingText> out;
  for (int i = 0; i < wk_ansi_nist_finding_count(findings); ++i) {
    wk_ansi_nist_finding finding{};
    EXPECT_EQ(wk_ansi_nist_finding_at(findings, i, &finding), WK_OK);
    out.push_back({finding.record, finding.field, finding.severity == WK_ANSI_NIST_ERROR ? "error" : "warning",
                   finding.message});
  }
  wk_ansi_nist_findings_free(findings);
  return out;
}

// The stream belongs to the library, so it is copied and then given back with wk_free.
Bytes wsq_of(int width, int height) {
  const std::vector<unsigned char> pixels = whorlview::testsupport::synthetic_fingerprint(width, height);
  std::uint8_t *stream = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(wk_wsq_encode(pixels.data(), width, height, static_cast<std::size_t>(width), nullptr, &stream, &size),
            WK_OK);
  Bytes out(stream, stream + size);
  wk_free(stream);
  return out;
}

// Pixel i is i * 7 modulo 256, a pattern that is easy to reproduce: pixel 37 is 259, stored as 3.
// The image handed to the writer only points at `pixels`, which must therefore live until the call
// returns.
Bytes png_of(int width, int height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  const wk_image image{width, height, 1, static_cast<std::size_t>(width), pixels.data(), 500, nullptr};
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(wk_write_memory(&image, wk_format_by_name("PNG"), nullptr, &data, &size), WK_OK);
  Bytes out(data, data + size);
  wk_free(data);
  return out;
}

// LEN (1.001) is left out because tagged_record works it out. The values are those
// transaction_bytes uses, kept here as a list so that a test can change or drop one before LEN is
// computed.
std::vector<Field> header_fields(const std::string &content) {
  return {{2, "0500"},          {3, content},       {4, "CAR"},   {5, "20240131"}, {7, "DAI000000"},
          {8, "ORI000000"},     {9, "TCN-0001"},    {11, "19.69"}, {12, "19.69"}};
}

// The count leaves out the Type-1 record itself. For the sound transaction the text is 1 US 4,
// then RS 2 US 0, RS 4 US 1, RS 8 US 2 and RS 14 US 3.
std::string content_of(const std::vector<std::pair<int, int>> &listed) {
  std::string content = std::string("1") + kUS + std::to_string(listed.size());
  for (const auto &[type, idc] : listed) content += kRS + std::to_string(type) + kUS + std::to_string(idc);
  return content;
}

// A sound transaction: a name, a WSQ Type-4, a raw Type-8 and a PNG Type-14.
struct Parts {
  // Type-1 fields in the order they are written, without LEN.
  std::vector<Field> header;
  // Only `bytes` reaches the assembled file; `type` and `idc` serve to derive the list for CNT.
  std::vector<Record> records;
  // The pairs behind the current CNT. assemble does not read them, so a change takes effect only
  // through relist.
  std::vector<std::pair<int, int>> listed;
};

// The Type-8 image is 16 x 2 at one bit a pixel, hence its 4 bytes. Each declared size matches its
// data, so a test that changes one value gets findings for that value alone.
Parts sound_parts() {
  Parts parts;
  parts.records = {{2, 0, type2_record(0, "DOE,JANE")},
                   {4, 1, type4_record(1, 2, 80, 72, 1, wsq_of(80, 72))},
                   {8, 2, type8_record(2, 0, 16, 2, {0xFF, 0x00, 0x00, 0xFF})},
                   {14, 3, image_record(14, 3, 12, 9, "PNG", 8, png_of(12, 9), 11)}};
  for (const Record &record : parts.records) parts.listed.emplace_back(record.type, record.idc);
  parts.header = header_fields(content_of(parts.listed));
  return parts;
}

// The LEN of Type-1 is computed here, so header edits stay consistent. The other records carry the
// LEN they were built with: editing their bytes afterwards leaves it as it was.
Bytes assemble(const Parts &parts) {
  Bytes out = tagged_record(1, parts.header);
  for (const Record &record : parts.records) out.insert(out.end(), record.bytes.begin(), record.bytes.end());
  return out;
}

// Changes a field that is already there; a number the header lacks is silently ignored, not added.
void set_header(Parts &parts, int number, const std::string &value) {
  for (Field &field : parts.header) {
    if (field.number == number) field.value = value;
  }
}

// Rewrites CNT and leaves the records alone, so the list may deliberately disagree with them.
void relist(Parts &parts, const std::vector<std::pair<int, int>> &listed) {
  parts.listed = listed;
  set_header(parts, 3, content_of(listed));
}

// Replaces the first `from` in `bytes` by `to`.
void patch(Bytes &bytes, const std::string &from, const std::string &to) {
  const auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  // A missing pattern ends patch only; the caller goes on with the bytes unchanged and the failure
  // recorded.
  ASSERT_NE(at, bytes.end()) << from;
  // The position is kept as an offset because erase invalidates iterators from that point on.
  const auto offset = at - bytes.begin();
  bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
  bytes.insert(bytes.begin() + offset, to.begin(), to.end());
}

TEST(Validate, SoundTransactionHasNoFinding) {
  const Bytes bytes = assemble(sound_parts());
  EXPECT_TRUE(validate(bytes).empty());
  // The reader agrees that it is whole.
  wk_ansi_nist_transaction *transaction = nullptr;
  // ASSERT, since the calls below need an open transaction.
  ASSERT_EQ(wk_ansi_nist_open(bytes.data(), bytes.size(), &transaction), WK_OK);
  EXPECT_EQ(wk_ansi_nist_damage(transaction, nullptr), WK_OK);
  wk_ansi_nist_close(transaction);
}

// `make` is run inside the test's loop rather than when the table is built, so an assertion that
// fails within it, such as the one in patch, is reported under the name of its rule.
struct PlantedFault {
  const char *rule;
  std::function<Bytes()> make;
  std::vector<FindingText> expected;  // every finding; each message a part of the finding's
};

// Each rule broken once, with all the findings it must give.
const std::vector<PlantedFault> &planted_faults() {
  static const std::vector<PlantedFault> faults = {
      {"LEN differs from the record's length",
       [] {
         // The Type-2 record is 32 bytes long, so "2.001:32" becomes "2.001:33". The number of
         // digits stays the same and the record really is still 32 bytes.
         Parts parts = sound_parts();
         Bytes bytes = assemble(parts);
         const std::string len = "2.001:" + std::to_string(parts.records[0].bytes.size());
         patch(bytes, len, "2.001:" + std::to_string(parts.records[0].bytes.size() + 1));
         return bytes;
       },
       {{2, "2.001", "error", "LEN is"}}},
      {"a record that does not end on FS",
       [] {
         // One byte is exchanged for another, so LEN still holds and the missing FS is the sole
         // finding. The field is "-" because it concerns the record as a whole.
         Parts parts = sound_parts();
         parts.records[0].bytes.back() = kGS;
         return assemble(parts);
       },
       {{2, "-", "error", "does not end on FS"}}},
      {"bytes after the last record",
       [] {
         // The extra bytes are charged to record 5, the last one, counting Type-1 as the first.
         Bytes bytes = assemble(sound_parts());
         bytes.insert(bytes.end(), {'x', 'y', 'z'});
         return bytes;
       },
       {{5, "-", "error", "3 bytes follow the last record"}}},
      {"CNT lists a record the file does not hold",
       [] {
         // relist raises the count along with the list, 5 and 5, so the finding is about the
         // absent record and not about the count.
         Parts parts = sound_parts();
         std::vector<std::pair<int, int>> listed = parts.listed;
         listed.emplace_back(2, 9);
         relist(parts, listed);
         return assemble(parts);
       },
       {{1, "1.003", "error", "the file ends before it"}}},
      {"CNT's count differs from its list",
       [] {
         Parts parts = sound_parts();
         std::string content = content_of(parts.listed);
         // Index 2 is the count: the text begins with '1' and US, and a count below ten takes one
         // character.
         content[2] = '5';
         set_header(parts, 3, content);
         return assemble(parts);
       },
       {{1, "1.003", "error", "counts 5 records but lists 4"}}},
      {"CNT lists the records in another order",
       [] {
         Parts parts = sound_parts();
         // CNT still gives Type-8 before Type-14. Two places now disagree with it, yet a single
         // finding is expected.
         std::swap(parts.records[2], parts.records[3]);
         return assemble(parts);
       },
       {{1, "1.003", "error", "as Type-8"}}},
      {"CNT gives a record another IDC",
       [] {
         Parts parts = sound_parts();
         // The 0 in the Record is not written anywhere; the 7 goes into 2.002, where it
         // contradicts the IDC 0 in CNT.
         parts.records[0] = {2, 0, type2_record(7, "DOE,JANE")};
         return assemble(parts);
       },
       {{1, "1.003", "error", "IDC is 7"}}},
      {"a mandatory Type-1 field missing",
       [] {
         Parts parts = sound_parts();
         // Erased directly, as set_header can only change values.
         std::erase_if(parts.header, [](const Field &field) { return field.number == 9; });
         return assemble(parts);
       },
       {{1, "1.009", "error", "1.009 TCN is missing"}}},
      {"a mandatory image field missing",
       [] {
         Parts parts = sound_parts();
         // Built field by field because image_record adds field 13 to records of types other than
         // 10. LEN and the image fields remain right.
         parts.records[3].bytes = tagged_record(
             14, {{2, "3"}, {3, "0"}, {4, "AGENCY"}, {5, "20240131"}, {6, "12"}, {7, "9"}, {8, "1"}, {9, "500"},
                  {10, "500"}, {11, "PNG"}, {12, "8"}},
             png_of(12, 9));
         return assemble(parts);
       },
       {{5, "14.013", "error", "is missing"}}},
      {"fields out of ascending order",
       [] {
         Parts parts = sound_parts();
         // Field 5 comes after 18, and the finding names the field that falls back, not the one
         // before it.
         parts.records[0].bytes = tagged_record(2, {{2, "0"}, {18, "DOE,JANE"}, {5, "Y"}});
         return assemble(parts);
       },
       {{2, "2.005", "error", "ascending order"}}},
      {"a letter in a numeric field",
       [] {
         Parts parts = sound_parts();
         // Still eight characters long; the one finding expected is for the letter, with none for
         // the date besides.
         set_header(parts, 5, "2024013A");
         return assemble(parts);
       },
       {{1, "1.005", "error", "digits only"}}},
      {"an impossible date",
       [] {
         Parts parts = sound_parts();
         // Digits throughout, so the numeric rule is met, but the month is 13 and the day 41.
         set_header(parts, 5, "20241341");
         return assemble(parts);
       },
       {{1, "1.005", "error", "YYYYMMDD"}}},
      {"a control character in a text field",
       [] {
         Parts parts = sound_parts();
         // The escape ends at J, which is not a hexadecimal digit, so the byte is 0x01.
         parts.records[0].bytes = type2_record(0, "DOE\x01JANE");
         return assemble(parts);
       },
       {{2, "2.018", "error", "control characters"}}},
      {"characters beyond ASCII without a character set",
       [] {
         Parts parts = sound_parts();
         // The two bytes are one accented letter in UTF-8. With no 1.015 in the header the result
         // is a warning, not an error.
         parts.records[0].bytes = type2_record(0, "DO\xC3\x89,JANE");
         return assemble(parts);
       },
       {{2, "2.018", "warning", "beyond ASCII"}}},
      {"HLL differs from the image's width",
       [] {
         Parts parts = sound_parts();
         // Only the declared width changes, 13 against the 12 pixels in the PNG.
         parts.records[3].bytes = image_record(14, 3, 13, 9, "PNG", 8, png_of(12, 9), 11);
         return assemble(parts);
       },
       {{5, "14.006", "error", "HLL is 13 but the image is 12 pixels wide"}}},
      {"VLL differs from a Type-4 image's height",
       [] {
         Parts parts = sound_parts();
         // The header says 70 rows while the WSQ stream was encoded with 72.
         parts.records[1].bytes = type4_record(1, 2, 80, 70, 1, wsq_of(80, 72));
         return assemble(parts);
       },
       {{3, "4.007", "error", "VLL is 70 but the image is 72 pixels high"}}},
      {"a compression name the data contradict",
       [] {
         Parts parts = sound_parts();
         parts.records[3].bytes = image_record(14, 3, 12, 9, "WSQ20", 8, png_of(12, 9), 11);
         return assemble(parts);
       },
       {{5, "14.011", "error", "the data are PNG"}}},
      {"a compression code the data contradict",
       [] {
         Parts parts = sound_parts();
         // Width and height are those of the PNG, so nothing but the compression code 1, used for
         // WSQ in the sound record, is contradicted.
         parts.records[1].bytes = type4_record(1, 2, 12, 9, 1, png_of(12, 9));
         return assemble(parts);
       },
       {{3, "4.008", "error", "the data are PNG"}}},
      {"image data that cannot be decoded",
       [] {
         Parts parts = sound_parts();
         Bytes png = png_of(12, 9);
         // The front half keeps the PNG signature, so the data still look like PNG but break off.
         // LEN is computed from the shortened data and stays right.
         png.resize(png.size() / 2);
         parts.records[3].bytes = image_record(14, 3, 12, 9, "PNG", 8, png, 11);
         return assemble(parts);
       },
       {{5, "14.999", "error", "cannot be decoded"}}},
      {"uncompressed Type-8 data short of HLL x VLL",
       [] {
         Parts parts = sound_parts();
         // 16 x 2 pixels at one bit each need 4 bytes and 3 are given; LEN counts the 3, so it
         // agrees with the record.
         parts.records[2].bytes = type8_record(2, 0, 16, 2, {0xFF, 0x00, 0x00});
         return assemble(parts);
       },
       {{4, "-", "error", "holds 3 bytes"}}},
      {"a binary record's resolution source stating none",
       [] {
         Parts parts = sound_parts();
         // The writer sets the resolution source of binary records to 0, which refers them to NTR.
         // The Type-14 record states its own 500 and is not affected.
         set_header(parts, 12, "00.00");
         return assemble(parts);
       },
       // Both the Type-4 and the Type-8 record take it from NTR.
       {{3, "4.005", "error", "1.012 (NTR), which states none"}, {4, "8.005", "error", "1.012 (NTR)"}}},
      {"a Type-4 resolution other than 500 ppi",
       [] {
         Parts parts = sound_parts();
         // 15.75 pixels per millimetre is about 400 per inch, where 19.69 is about 500. The Type-8
         // record uses the same value but gives no finding.
         set_header(parts, 12, "15.75");
         return assemble(parts);
       },
       {{3, "4.005", "warning", "19.69"}}},
      {"a resolution that is not a number",
       [] {
         Parts parts = sound_parts();
         // NSR is changed and not NTR, which would also bear on the binary records.
         set_header(parts, 11, "19,69");
         return assemble(parts);
       },
       {{1, "1.011", "error", "pixels per millimetre"}}},
      {"a binary LEN beyond the file",
       [] {
         Parts parts = sound_parts();
         // Emptying the Type-14 record makes Type-8 the last, so that its LEN can run past the end
         // of the file.
         parts.records[3].bytes.clear();
         // Byte 3 is the lowest of the big-endian LEN: 16 becomes 56, with no carry into the byte
         // above.
         parts.records[2].bytes[3] = static_cast<std::uint8_t>(parts.records[2].bytes[3] + 40);
         // Type-14 is taken off the list too, or CNT would add a finding of its own.
         relist(parts, {{2, 0}, {4, 1}, {8, 2}});
         return assemble(parts);
       },
       {{4, "8.001", "error", "bytes remain in the file"}}},
      {"not a transaction at all", [] { return Bytes{'h', 'e', 'l', 'l', 'o'}; },
       {{1, "-", "error", "does not begin with the Type-1 record"}}},
  };
  return faults;
}

TEST(Validate, EachPlantedFaultIsFoundAtItsRecordAndField) {
  for (const PlantedFault &fault : planted_faults()) {
    SCOPED_TRACE(fault.rule);
    const std::vector<FindingText> findings = validate(fault.make());
    // The count is compared first, so an unexpected extra finding fails and the indexing below
    // stays in range. A mismatch ends the whole test, leaving the later rules unchecked.
    ASSERT_EQ(findings.size(), fault.expected.size()) << (findings.empty() ? "" : findings.front().message);
    for (std::size_t i = 0; i < findings.size(); ++i) {
      EXPECT_EQ(findings[i].record, fault.expected[i].record);
      EXPECT_EQ(findings[i].field, fault.expected[i].field);
      EXPECT_EQ(findings[i].severity, fault.expected[i].severity);
      EXPECT_NE(findings[i].message.find(fault.expected[i].message), std::string::npos) << findings[i].message;
    }
  }
}

// A wrong LEN does not hide the faults of the records after it.
TEST(Validate, CheckingGoesOnPastAWrongLength) {
  Parts parts = sound_parts();
  // The second fault sits in the last record, three records after the wrong LEN.
  parts.records[3].bytes = image_record(14, 3, 13, 9, "PNG", 8, png_of(12, 9), 11);
  Bytes bytes = assemble(parts);
  const std::string len = "2.001:" + std::to_string(parts.records[0].bytes.size());
  // 32 becomes 31, which would end the Type-2 record just before its FS. Taken at its word, it
  // would make the Type-4 record begin on that separator.
  patch(bytes, len, "2.001:" + std::to_string(parts.records[0].bytes.size() - 1));
  const std::vector<FindingText> findings = validate(bytes);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].field, "2.001");
  EXPECT_EQ(findings[1].field, "14.006");
}

}  // namespace
}  // namespace ansinist_test
