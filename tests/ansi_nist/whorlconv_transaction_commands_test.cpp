// whorlconv's commands that check, build and edit transactions, run as the
// built program.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "built_sample.h"
#include "transaction_writer.h"
#include "whorlconv_run.h"
#include "whorlkit.h"

namespace ansinist_test {
namespace {

// The tool's --validate, --build and --edit commands are run on files in the scratch folder, and
// what they write is read back through the library and compared with the source pictures and
// records. Build tests first call write_pictures, since the descriptions refer to its files by
// name. Refused runs are checked for their message and for leaving no output file. Helpers such as
// field_text take record indexes from 0, while the command line counts from 1.
class WhorlconvTransactions : public WhorlconvRun {};

// Exit status 0 covers a clean file and one with warnings alone, 1 means an error was found, and 2
// that the file could not be read.
TEST_F(WhorlconvTransactions, ValidatePrintsOneLineAFindingAndExitsByTheWorst) {
  struct Case {
    const char *name;
    Bytes bytes;
    int exit_code;
    const char *output;
  };
  // The last case lists two records but holds one: with Type-1 as record 1 and the Type-2 record
  // as 2, the listed IDC 9 would be record 3.
  const Case cases[] = {
      {"valid", transaction_bytes({{2, 0, type2_record(0, "DOE,JANE")}}), 0, ""},
      {"warning", transaction_bytes({{2, 0, type2_record(0, "DO\xC3\x89,JANE")}}), 0,
       "2\t2.018\twarning\tthe field holds characters beyond ASCII, but 1.015 (DCS) declares no character set\n"},
      {"error", transaction_bytes({{2, 0, type2_record(0, "DOE,JANE")}}, {{{2, 0}, {2, 9}}}), 1,
       "1\t1.003\terror\tCNT lists a Type-2 record (IDC 9) as record 3 but the file ends before it\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = whorlconv("--validate '" + write(std::string(c.name) + ".an2", c.bytes).string() + "'");
    EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
    // Compared whole, so an extra line or a changed column fails as well.
    EXPECT_EQ(run.output, c.output);
  }
  const ToolRun missing = whorlconv("--validate '" + (directory / "none.an2").string() + "'");
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.output, "");
  EXPECT_NE(missing.errors.find("cannot read the file"), std::string::npos) << missing.errors;
}

// The pictures of the description in the README, written into `folder`.
void write_pictures(const fs::path &folder, Gray &flat, Gray &plain, Gray &sign) {
  Gray index = fingerprint(100, 90, 7);
  const wk_image index_image = index.image();
  // An ASSERT here leaves only this helper; the calling test carries on and fails later for want
  // of the picture.
  ASSERT_EQ(wk_write_file((folder / "r_index.png").c_str(), &index_image, nullptr, nullptr), WK_OK);
  // The PGM is put together by hand: for a flat picture of 110 x 80 the header is P5, "110 80" and
  // 255 on lines of their own, followed by one byte a pixel.
  const std::string pgm = "P5\n" + std::to_string(flat.width) + " " + std::to_string(flat.height) + "\n255\n";
  Bytes flat_file(pgm.begin(), pgm.end());
  flat_file.insert(flat_file.end(), flat.pixels.begin(), flat.pixels.end());
  std::ofstream(folder / "flat.pgm", std::ios::binary)
      .write(reinterpret_cast<const char *>(flat_file.data()), static_cast<std::streamsize>(flat_file.size()));
  const wk_image plain_image = plain.image();
  ASSERT_EQ(wk_write_file((folder / "x.png").c_str(), &plain_image, nullptr, nullptr), WK_OK);
  const wk_image sign_image = sign.image();
  ASSERT_EQ(wk_write_file((folder / "signature.png").c_str(), &sign_image, nullptr, nullptr), WK_OK);
  std::vector<std::uint8_t> colour(24 * 30 * 3, 200);
  // Rows are 72 bytes, 24 pixels of 3 channels, without padding.
  const wk_image face{24, 30, 3, 72, colour.data(), -1, nullptr};
  ASSERT_EQ(wk_write_file((folder / "face.jpg").c_str(), &face, nullptr, nullptr), WK_OK);
}

// Entry i of "records" becomes index i + 1 in the built transaction, because Type-1 takes index 0.
// The nested array in 2.020 covers both separator levels, and "bitrate" applies to the WSQ
// records.
const char *const kDescription = R"({"version": "0400",
 "type1": {"1.004": "CAR", "1.005": "20261215", "1.007": "DEST00000", "1.008": "ORIG00000",
           "1.009": "TCN0042", "1.011": "19.69", "1.012": "19.69"},
 "bitrate": 0.75,
 "records": [{"type": 2, "fields": {"2.018": "DOE,JANE", "2.020": ["A", ["B", "C"]]}},
             {"type": 4, "image": "r_index.png", "fgp": 2, "compression": "WSQ20"},
             {"type": 14, "image": "flat.pgm", "compression": "WSQ20", "fields": {"14.013": "13"}},
             {"type": 14, "image": "x.png", "compression": "PNG"},
             {"type": 10, "image": "face.jpg", "compression": "JPEGB"},
             {"type": 8, "image": "signature.png", "compression": "G4"}]})";

TEST_F(WhorlconvTransactions, BuildWritesTheTransactionADescriptionGives) {
  Gray flat = fingerprint(110, 80, 8);
  Gray plain = signature(17, 6);
  Gray sign = signature(40, 12);
  write_pictures(directory, flat, plain, sign);
  // strlen leaves the terminating zero out of the JSON file.
  const fs::path description = write("transaction.json", Bytes(kDescription, kDescription + std::strlen(kDescription)));
  const fs::path out = directory / "out.an2";
  const ToolRun run = whorlconv("--build '" + description.string() + "' '" + out.string() + "'");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  const Bytes bytes = read_bytes(out);
  EXPECT_EQ(findings_of(bytes), std::vector<std::string>{});
  const Transaction transaction = open(bytes);
  // Type-1 and the six described records. ASSERT, as the checks below index into them.
  ASSERT_EQ(wk_ansi_nist_record_count(transaction.get()), 7);
  // Outer array items are joined by RS and inner ones by US. The literal is split because B and C
  // are hexadecimal digits and would otherwise be read as part of the escapes.
  EXPECT_EQ(field_text(transaction, 1, 20), "A\x1E" "B\x1F" "C");
  EXPECT_EQ(field_text(transaction, 2, 4), "2");
  // The stored stream must equal one encoded from the same pixels at the description's bit rate of
  // 0.75.
  EXPECT_EQ(image_data(transaction, bytes, 3), wsq_oracle(flat, 0.75));
  EXPECT_EQ(pixels_of(transaction, 4), plain.pixels);
  // The JPEG is embedded as it is, byte for byte, not decoded and encoded again.
  EXPECT_EQ(image_data(transaction, bytes, 5), read_bytes(directory / "face.jpg"));
  // Group 4 holds one bit a pixel, so the grey signature comes back as its thresholded form.
  EXPECT_EQ(pixels_of(transaction, 6), thresholded(sign));
}

TEST_F(WhorlconvTransactions, BuildRefusesAFaultyDescriptionAndWritesNothing) {
  Gray flat = fingerprint(110, 80, 8);
  Gray plain = signature(17, 6);
  Gray sign = signature(40, 12);
  write_pictures(directory, flat, plain, sign);
  struct Case {
    std::string description;
    const char *message;
  };
  // 200 nested arrays: well-formed JSON, so the refusal is for the depth.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // In the first case the text is 20 bytes long and stops after a comma, so the error is placed at
  // byte 20, its end, where a member name should start.
  const std::vector<Case> cases = {
      {R"({"version": "0400", )", "not valid JSON at byte 20: a member name (a string) is expected"},
      {deep, "nested too deeply"},
      {R"({"version": "0400", "records": [{"type": 2, "fields": {"3.018": "X"}}]})",
       "records[0] \"fields\" \"3.018\": a field of this record is named 2.NNN"},
      {R"({"version": "0400", "records": [{"type": 4, "image": "none.png"}]})", "records[0]: none.png: "},
      {R"({"version": "0400", "records": [{"type": 4, "image": "x.png", "compression": "PNG"}]})",
       "records[0]: a Type-4 record cannot hold \"PNG\" data"},
      {R"({"version": "0400", "records": [{"type": 10, "image": "x.png", "compression": "JPEGB"}]})",
       "the file is not of that compression"},
      // Type-1 without its mandatory fields: the check's findings, and nothing written.
      {R"({"version": "0400", "records": [{"type": 2}]})", "1\t1.004\terror\tthe mandatory field 1.004 TOT"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    const fs::path description = write("faulty.json", Bytes(c.description.begin(), c.description.end()));
    const fs::path out = directory / "out.an2";
    const ToolRun run = whorlconv("--build '" + description.string() + "' '" + out.string() + "'");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
    // `out` is the same path in each case and must never come into being, even when the
    // description is good JSON and only the check of the result fails.
    EXPECT_FALSE(fs::exists(out));
  }
}

// A description names its pictures inside its own folder: a path or a link
// that leads out is refused, so a description from elsewhere cannot make the
// build embed another file.
TEST_F(WhorlconvTransactions, BuildTakesPicturesOnlyFromTheDescriptionsFolder) {
  Gray flat = fingerprint(110, 80, 8);
  Gray plain = signature(17, 6);
  Gray sign = signature(40, 12);
  write_pictures(directory, flat, plain, sign);
  // The description sits one level below the pictures, which puts directory / "x.png" outside its
  // folder although it exists. A refusal is thus due to where the file lies, not to its absence.
  const fs::path folder = directory / "description";
  fs::create_directories(folder / "pictures");
  fs::copy_file(directory / "x.png", folder / "pictures" / "x.png");
  // A relative link target is resolved from the link's own folder: this one leads to the x.png
  // outside, the next to the copy beside it.
  fs::create_symlink("../x.png", folder / "outside.png");
  fs::create_symlink("x.png", folder / "pictures" / "inside.png");
  struct Case {
    std::string image;
    const char *compression;
    bool built;
  };
  // What counts is where the path ends up: the third case contains ".." and is accepted because it
  // stays inside, while an absolute path and a link leading out are refused.
  const Case cases[] = {
      {"pictures/x.png", "PNG", true},
      {"pictures/inside.png", "PNG", true},
      {"pictures/../pictures/x.png", "PNG", true},
      {"../x.png", "PNG", false},
      {(directory / "x.png").string(), "PNG", false},
      {"outside.png", "PNG", false},
      {"../face.jpg", "JPEGB", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.image);
    const std::string text = R"({"version": "0400",
 "type1": {"1.004": "CAR", "1.005": "20261215", "1.007": "DEST00000", "1.008": "ORIG00000", "1.009": "TCN0042"},
 "records": [{"type": 10, "image": ")" + c.image + R"(", "compression": ")" + c.compression + R"("}]})";
    const fs::path description = folder / "build.json";
    std::ofstream(description) << text;
    const fs::path out = directory / "out.an2";
    // An accepted case leaves its file behind, which would make a refused case after it look as if
    // it had been built.
    fs::remove(out);
    const ToolRun run = whorlconv("--build '" + description.string() + "' '" + out.string() + "'");
    EXPECT_EQ(run.exit_code, c.built ? 0 : 1) << run.errors;
    EXPECT_EQ(fs::exists(out), c.built);
    if (!c.built) {
      EXPECT_NE(run.errors.find("the path leads outside its folder"), std::string::npos) << run.errors;
    }
  }
}

TEST_F(WhorlconvTransactions, EditChangesWhatItNamesAndKeepsTheRest) {
  const Bytes before = build_sample().bytes;
  const fs::path file = write("sample.an2", before);
  const fs::path same = directory / "same.an2";
  // An edit without any change must reproduce the file byte for byte.
  ASSERT_EQ(whorlconv("--edit '" + file.string() + "' '" + same.string() + "'").exit_code, 0);
  EXPECT_EQ(read_bytes(same), before);

  Gray plain = signature(25, 7);
  const wk_image plain_image = plain.image();
  ASSERT_EQ(wk_write_file((directory / "new.png").c_str(), &plain_image, nullptr, nullptr), WK_OK);
  // In place: OUT is FILE.
  const ToolRun run = whorlconv("--edit '" + file.string() + "' '" + file.string() +
                                "' --set 2:2.018=ROE,RICHARD --set 1:1.009=TCN0043 --remove 8 --replace 5 '" +
                                (directory / "new.png").string() + "'");
  // ASSERT, because the checks below read the file this run has overwritten.
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  const Bytes after = read_bytes(file);
  EXPECT_EQ(findings_of(after), std::vector<std::string>{});
  const Transaction transaction = open(after);
  // The sample had eight records, of which --remove took the last.
  EXPECT_EQ(wk_ansi_nist_record_count(transaction.get()), 7);
  EXPECT_EQ(field_text(transaction, 1, 18), "ROE,RICHARD");
  EXPECT_EQ(field_text(transaction, 0, 9), "TCN0043");
  // Record 5 on the command line is index 4 here.
  EXPECT_EQ(pixels_of(transaction, 4), plain.pixels);
  const std::vector<Bytes> old_records = records_of(before);
  const std::vector<Bytes> new_records = records_of(after);
  // Index 0 is left out because Type-1 has a new TCN and a shorter CNT, 1 because its name was set
  // and 4 because its image was replaced. The remaining four must be the same bytes.
  for (int unchanged : {2, 3, 5, 6}) EXPECT_EQ(new_records[unchanged], old_records[unchanged]) << unchanged;

  struct Case {
    std::string arguments;
    const char *message;
  };
  // These run on the edited file, hence "records 1 to 7". They cover a field of another type, the
  // computed LEN, removing Type-1, a record number past the end, and an image for a record that
  // holds none.
  const std::vector<Case> refusals = {
      {"--set 3:2.018=X", "record 3 is of Type-4; name the field as 4.NNN"},
      {"--set 2:2.001=9", "--set 2:2.001=9: not possible on record 2"},
      {"--remove 1", "--remove 1: not possible on record 1"},
      {"--remove 9", "there is no record 9 (records 1 to 7)"},
      {"--replace 2 '" + (directory / "new.png").string() + "'", "--replace 2: not possible on record 2"},
  };
  for (const Case &c : refusals) {
    SCOPED_TRACE(c.arguments);
    const fs::path out = directory / "refused.an2";
    const ToolRun refused = whorlconv("--edit '" + file.string() + "' '" + out.string() + "' " + c.arguments);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.errors.find(c.message), std::string::npos) << refused.errors;
    EXPECT_FALSE(fs::exists(out));
  }
  // A --set without field and value is a malformed command line and exits with 2, where an edit
  // that cannot be carried out exits with 1.
  EXPECT_EQ(whorlconv("--edit '" + file.string() + "' '" + same.string() + "' --set 2").exit_code, 2);
}

}  // namespace
}  // namespace ansinist_test
