// Runs the built whorlconv in a scratch folder of its own for the tests of
// its transaction commands: the exit status, what it printed and why.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "transaction_writer.h"

namespace ansinist_test {

namespace fs = std::filesystem;

// Test fixtures derived from WhorlconvRun write input files into a folder of their own, run the
// tool through the shell and get back its exit status and both output streams as text. The folder
// exists from SetUp to TearDown.
struct ToolRun {
  int exit_code;
  std::string output;
  std::string errors;
};

// A file that cannot be opened reads as an empty string, with no failure reported.
inline std::string read_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline Bytes read_bytes(const fs::path &path) {
  const std::string text = read_text(path);
  return Bytes(text.begin(), text.end());
}

class WhorlconvRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test processes running at the same time apart.
    directory = fs::temp_directory_path() /
                (std::string("whorlconv_") + test->name() + "_" + std::to_string(::getpid()));
    fs::create_directories(directory);
  }
  void TearDown() override { fs::remove_all(directory); }

  fs::path write(const std::string &name, const Bytes &bytes) const {
    const fs::path path = directory / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tool reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // `arguments` goes to the shell as it stands, so callers must quote their paths.
  ToolRun whorlconv(const std::string &arguments) const {
    const fs::path out = directory / "stdout", err = directory / "stderr";
    const std::string command =
        std::string("'") + WHORLCONV_PATH + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    // -1 stands for a command that did not exit normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
  }

  fs::path directory;
};

}  // namespace ansinist_test
