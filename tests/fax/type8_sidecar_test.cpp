// The ".txt" sidecar of Type-8 files: its path, its text, writing and reading.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "whorlkit/compat/fax.h"

namespace {

namespace fs = std::filesystem;

// Folds both outcomes into one string, so a single EXPECT_EQ covers path and error: a negative
// return becomes "status N", and otherwise the returned length cuts the buffer, so a wrong length
// shows up as a wrong path.
std::string sidecar_path(const std::string &data_path) {
  char buffer[256];
  const int length = type8_sidecar_path(data_path.c_str(), buffer, sizeof buffer);
  return length < 0 ? "status " + std::to_string(length) : std::string(buffer, static_cast<std::size_t>(length));
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, not as an error.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test starts with an empty directory, which the entry counts below rely on. The process id
// keeps test processes running side by side apart; tests within one process share the name, so
// SetUp and TearDown both clear it.
class SidecarFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::path(::testing::TempDir()) / ("type8_sidecar_" + std::to_string(getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  fs::path directory_;
};

// Only a dot in the last path component starts an extension: "dir.d/scan" gains ".txt", and
// "archive.tar.bin" loses just ".bin".
TEST(Type8Sidecar, PathReplacesTheFileNamesExtension) {
  EXPECT_EQ(sidecar_path("scan.bin"), "scan.txt");
  EXPECT_EQ(sidecar_path("/data/scans/sig.BIN"), "/data/scans/sig.txt");
  EXPECT_EQ(sidecar_path("archive.tar.bin"), "archive.tar.txt");
  EXPECT_EQ(sidecar_path("scan"), "scan.txt");
  EXPECT_EQ(sidecar_path("dir.d/scan"), "dir.d/scan.txt");
  EXPECT_EQ(sidecar_path(".bin"), ".txt");

  // Eight characters and the terminator need nine bytes. The returned length leaves the terminator
  // out, so a buffer of 8 is one byte short and is refused.
  char exact[9];
  EXPECT_EQ(type8_sidecar_path("scan.bin", exact, sizeof exact), 8);
  EXPECT_STREQ(exact, "scan.txt");
  EXPECT_EQ(type8_sidecar_path("scan.bin", exact, 8), FAX_OUTPUT_TOO_SMALL);
  EXPECT_EQ(type8_sidecar_path(nullptr, exact, 8), FAX_BAD_ARGUMENT);
}

TEST(Type8Sidecar, ParsesThreeIntegerLines) {
  struct Case {
    const char *text;
    int status;
    int compression = 0, width = 0, height = 0;
  };
  // A number must end at white space or the end of the text: "400 width" passes, "640px" does not.
  // Blank lines are skipped and the rest of a line is dropped, so "0 640 480" yields one value and
  // then runs out of lines. 2147483648 is one above the largest 32-bit int.
  const Case cases[] = {
      {"0\n640\n480\n", FAX_OK, 0, 640, 480},
      {"1\r\n400\r\n200", FAX_OK, 1, 400, 200},
      {"  \n 1  compression\n\t400 width\n\n200 height\nmore\n", FAX_OK, 1, 400, 200},
      {"+1\n-5\n0\n", FAX_OK, 1, -5, 0},  // range checks belong to the callers
      {"0\n640\n", FAX_SIDECAR_NOT_A_NUMBER},
      {"", FAX_SIDECAR_NOT_A_NUMBER},
      {"zero\n640\n480\n", FAX_SIDECAR_NOT_A_NUMBER},
      {"0\n640px\n480\n", FAX_SIDECAR_NOT_A_NUMBER},
      {"0\n0x280\n480\n", FAX_SIDECAR_NOT_A_NUMBER},
      {"0\n640\n-\n", FAX_SIDECAR_NOT_A_NUMBER},
      {"0\n2147483648\n480\n", FAX_SIDECAR_NOT_A_NUMBER},
      {"0 640 480\n", FAX_SIDECAR_NOT_A_NUMBER},  // one value a line
      {"2\n640\n480\n", FAX_SIDECAR_BAD_COMPRESSION},
      {"-1\n640\n480\n", FAX_SIDECAR_BAD_COMPRESSION},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    int compression = 99, width = 99, height = 99;
    EXPECT_EQ(type8_parse_sidecar(c.text, static_cast<int>(std::strlen(c.text)), &compression, &width, &height),
              c.status);
    if (c.status == FAX_OK) {
      EXPECT_EQ(compression, c.compression);
      EXPECT_EQ(width, c.width);
      EXPECT_EQ(height, c.height);
    } else {
      EXPECT_EQ(compression, 99);  // untouched on failure
    }
  }
  // The length bounds the text: no terminating zero needed.
  int compression = 0, width = 0, height = 0;
  // The fifth of the six characters is the 3 of "34", so a length of 5 gives a height of 3.
  EXPECT_EQ(type8_parse_sidecar("1\n2\n34", 5, &compression, &width, &height), FAX_OK);
  EXPECT_EQ(height, 3);
}

TEST_F(SidecarFiles, WritesThreeLinesAndReadsThemBack) {
  const fs::path path = directory_ / "signature.txt";
  ASSERT_EQ(type8_write_sidecar(path.c_str(), 1, 400, 200), FAX_OK);
  EXPECT_EQ(read_file(path), "1\n400\n200\n");
  int compression = 0, width = 0, height = 0;
  ASSERT_EQ(type8_read_sidecar(path.c_str(), &compression, &width, &height), FAX_OK);
  EXPECT_EQ(compression, 1);
  EXPECT_EQ(width, 400);
  EXPECT_EQ(height, 200);

  // Replacing an existing sidecar.
  ASSERT_EQ(type8_write_sidecar(path.c_str(), 0, 640, 480), FAX_OK);
  EXPECT_EQ(read_file(path), "0\n640\n480\n");
  // One entry means that replacing the sidecar left no second file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 1);
}

TEST_F(SidecarFiles, ReportsWhatCannotBeReadOrWritten) {
  int compression = 0, width = 0, height = 0;
  EXPECT_EQ(type8_read_sidecar((directory_ / "missing.txt").c_str(), &compression, &width, &height),
            FAX_SIDECAR_UNREADABLE);
  // The first three lines are valid by themselves; it is the 70000 blanks after them that make the
  // file too large to accept.
  const fs::path huge = directory_ / "huge.txt";
  std::ofstream(huge) << "1\n2\n3\n" << std::string(70000, ' ');
  EXPECT_EQ(type8_read_sidecar(huge.c_str(), &compression, &width, &height), FAX_SIDECAR_UNREADABLE);
  const fs::path bad = directory_ / "bad.txt";
  std::ofstream(bad) << "3\n2\n1\n";
  EXPECT_EQ(type8_read_sidecar(bad.c_str(), &compression, &width, &height), FAX_SIDECAR_BAD_COMPRESSION);

  EXPECT_EQ(type8_write_sidecar((directory_ / "no" / "such.txt").c_str(), 0, 8, 8), FAX_SIDECAR_UNWRITABLE);
  EXPECT_EQ(type8_write_sidecar(bad.c_str(), 2, 8, 8), FAX_BAD_ARGUMENT);
  EXPECT_EQ(type8_write_sidecar(bad.c_str(), 0, 0, 8), FAX_BAD_ARGUMENT);
  // A failed rename (a directory in the way) leaves nothing behind.
  const fs::path in_the_way = directory_ / "dir.txt";
  fs::create_directory(in_the_way);
  // The child keeps the directory from being empty, so it cannot be replaced or removed like an
  // empty one.
  fs::create_directory(in_the_way / "child");
  EXPECT_EQ(type8_write_sidecar(in_the_way.c_str(), 0, 8, 8), FAX_SIDECAR_UNWRITABLE);
  EXPECT_EQ(read_file(bad), "3\n2\n1\n");
  // The three entries are huge.txt, bad.txt and dir.txt. The iterator does not descend, so "child"
  // is not counted, and a leftover temporary file would make four.
  EXPECT_EQ(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()), 3);
}

}  // namespace
