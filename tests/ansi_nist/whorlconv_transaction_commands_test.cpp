// whorlconv's commands that check, build and edit transactions, run as the
// built program.
#include <gtest/gtest.h>

#include <string>

#include "transaction_writer.h"
#include "whorlconv_run.h"
#include "whorlkit.h"

namespace ansinist_test {
namespace {

class WhorlconvTransactions : public WhorlconvRun {};

TEST_F(WhorlconvTransactions, ValidatePrintsOneLineAFindingAndExitsByTheWorst) {
  struct Case {
    const char *name;
    Bytes bytes;
    int exit_code;
    const char *output;
  };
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
    EXPECT_EQ(run.output, c.output);
  }
  const ToolRun missing = whorlconv("--validate '" + (directory / "none.an2").string() + "'");
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.output, "");
  EXPECT_NE(missing.errors.find("cannot read the file"), std::string::npos) << missing.errors;
}

}  // namespace
}  // namespace ansinist_test
