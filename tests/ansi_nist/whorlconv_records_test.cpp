// whorlconv on transactions: the record list, the Type-1 fields of --info
// and one record's image written to a file, run as the built program.
#include <gtest/gtest.h>

#include <string>

#include "transaction_writer.h"
#include "whorlconv_run.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace ansinist_test {
namespace {

// A small transaction is written to the scratch folder, the tool is run on it, and its exit
// status, printed text and output files are compared with what the transaction was built from. The
// tests share sample_transaction, whose records the tool numbers from 1 with Type-1 first: Type-2
// is record 2, Type-4 is 3, Type-8 is 4 and Type-14 is 5.
class WhorlconvRecords : public WhorlconvRun {};

// Twelve grey values for a 4 x 3 image, stored uncompressed in both the Type-4 and the Type-14
// record so that output can be compared byte for byte.
const Bytes kSmall = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

// The Type-8 record announces Group 4 data but holds a single byte that does not decode. Listing
// it still works; asking for its image must fail.
Bytes sample_transaction() {
  return transaction_bytes({
      {2, 0, type2_record(0, "DOE,JOHN")},
      {4, 1, type4_record(1, 2, 4, 3, 0, kSmall)},
      {8, 2, type8_record(2, 1, 16, 2, {0x26})},
      {14, 3, image_record(14, 3, 4, 3, "NONE", 8, kSmall)},
  });
}

// The columns are record number, type, IDC, width, height and compression, with "-" where a record
// has no such value.
TEST_F(WhorlconvRecords, ListsTheRecordsOfATransaction) {
  const fs::path file = write("sample.EFT", sample_transaction());
  const ToolRun run = whorlconv("--records '" + file.string() + "'");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.output,
            "1\t1\t-\t-\t-\t-\n"
            "2\t2\t0\t-\t-\t-\n"
            "3\t4\t1\t4\t3\tNONE\n"
            "4\t8\t2\t16\t2\tG4\n"
            "5\t14\t3\t4\t3\tNONE\n");

  // A damaged transaction: the records before the damage, and why it stopped.
  Bytes cut = sample_transaction();
  // This removes the closing FS and the last image byte, so the LEN of record 5 reaches past the
  // end.
  cut.resize(cut.size() - 2);
  const ToolRun damaged = whorlconv("--records '" + write("cut.an2", cut).string() + "'");
  EXPECT_EQ(damaged.exit_code, 1);
  // Taking the text from the last "4\t8" to the end also proves that no line for record 5 follows.
  EXPECT_EQ(damaged.output.substr(damaged.output.rfind("4\t8")), "4\t8\t2\t16\t2\tG4\n");
  EXPECT_NE(damaged.errors.find("record 5 cannot be read: the file ends before it does"), std::string::npos)
      << damaged.errors;
}

TEST_F(WhorlconvRecords, InfoPrintsTheType1FieldsByName) {
  const ToolRun run = whorlconv("--info '" + write("sample.nist", sample_transaction()).string() + "'");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_NE(run.output.find("records: 5\n1.001 LEN: "), std::string::npos) << run.output;
  // The separators inside CNT are shown as "; " between entries and ", " within one.
  EXPECT_NE(run.output.find("\n1.003 CNT: 1, 4; 2, 0; 4, 1; 8, 2; 14, 3\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\n1.009 TCN: TCN-0001\n1.011 NSR: 19.69\n"), std::string::npos) << run.output;
}

TEST_F(WhorlconvRecords, WritesOneRecordsImage) {
  const fs::path file = write("sample.an2", sample_transaction());
  const fs::path out = directory / "print.png";
  const ToolRun run = whorlconv("'" + file.string() + "' '" + out.string() + "' --record 5");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  wk_image image{};
  ASSERT_EQ(wk_read_file(out.c_str(), nullptr, nullptr, &image, nullptr), WK_OK);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.channels, 1);
  // PNG is lossless, so the pixels must come back exactly as they were stored.
  EXPECT_EQ(Bytes(image.pixels, image.pixels + 12), kSmall);
  wk_image_free(&image);

  // Type-8 output takes its size along in the sidecar.
  const ToolRun bilevel =
      whorlconv("'" + file.string() + "' '" + (directory / "print.bin").string() + "' --record 3 --type8 g4");
  ASSERT_EQ(bilevel.exit_code, 0) << bilevel.errors;
  // The last two lines are the width and height of record 3, the Type-4 image.
  EXPECT_EQ(read_text(directory / "print.txt"), "1\n4\n3\n");

  struct Case {
    const char *arguments;
    const char *message;
  };
  const Case refusals[] = {
      {" --record 2", "record 2 (Type-2) holds no image"},
      {" --record 9", "there is no record 9 (records 1 to 5)"},
      {" --record 4", "record 4: its image cannot be decoded"},
  };
  for (const Case &c : refusals) {
    SCOPED_TRACE(c.arguments);
    const ToolRun refused = whorlconv("'" + file.string() + "' '" + (directory / "x.png").string() + "'" + c.arguments);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.errors.find(c.message), std::string::npos) << refused.errors;
    // No refused run may leave a file, and since the cases share this name, a leftover would also
    // fail the later ones.
    EXPECT_FALSE(fs::exists(directory / "x.png"));
  }
}

}  // namespace
}  // namespace ansinist_test
