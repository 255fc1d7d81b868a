// The file functions of wk.h: the whole-file read refuses what is not a
// regular file or is over the limit before reading, the replacing write
// keeps the old file on failure, and Type-8 data travel with their sidecar.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <whorlkit.h>

namespace {

namespace fs = std::filesystem;

// Gives a test its own empty folder. The process number and the test's name are part of the
// folder's name, so tests running side by side do not share files.
class WkFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("wk_files_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by a run that ended before TearDown could carry the same name, and its files
    // would upset the tests that count directory entries.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const std::string &name) const { return (folder_ / name).string(); }
  // The stream is a temporary, so the file is flushed and closed before put returns and can be
  // read at once.
  static void put(const std::string &file, const std::string &text) { std::ofstream(file, std::ios::binary) << text; }
  static std::string get(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path folder_;
};

TEST_F(WkFiles, TheVersionIsTheHeadersOwn) {
  const std::string expected = std::to_string(WHORLKIT_VERSION_MAJOR) + "." + std::to_string(WHORLKIT_VERSION_MINOR) +
                               "." + std::to_string(WHORLKIT_VERSION_PATCH);
  EXPECT_EQ(expected, wk_version());
}

TEST_F(WkFiles, AWholeFileIsReadOnlyFromARegularFileWithinTheLimit) {
  put(path("five.bin"), "12345");
  // No writer opens this FIFO, so an ordinary blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  struct Case {
    std::string file;
    // 0 means no limit. Otherwise the limit is inclusive: five bytes pass with 5 and are refused
    // with 4.
    std::uint64_t limit;
    int status;
  } cases[] = {
      {path("five.bin"), 0, WK_OK},
      {path("five.bin"), 5, WK_OK},
      {path("five.bin"), 4, WK_ERR_LIMIT},
      {path("fifo"), 0, WK_ERR_IO},  // refused at once, never waited on
      {folder_.string(), 0, WK_ERR_IO},
      {path("absent"), 0, WK_ERR_IO},
  };
  for (const Case &c : cases) {
    std::uint8_t *data = nullptr;
    // Starts at 99 so that a failing call is seen to set the size to 0 itself.
    std::size_t size = 99;
    EXPECT_EQ(wk_read_file_bytes(c.file.c_str(), c.limit, &data, &size), c.status) << c.file << " " << c.limit;
    if (c.status == WK_OK) {
      EXPECT_EQ(std::string(reinterpret_cast<char *>(data), size), "12345");
    } else {
      EXPECT_EQ(data, nullptr);
      EXPECT_EQ(size, 0u);
    }
    wk_free(data);
  }
}

TEST_F(WkFiles, AReplacingWriteLeavesNoTemporaryAndAFailedOneKeepsTheOldFile) {
  const std::string target = path("out.dat");
  put(target, "old");
  const std::string text = "new bytes";
  ASSERT_EQ(wk_write_file_bytes(target.c_str(), reinterpret_cast<const std::uint8_t *>(text.data()), text.size()),
            WK_OK);
  EXPECT_EQ(get(target), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 1);

  // A folder in the way cannot be replaced by a file: the write fails.
  fs::create_directories(path("taken"));
  EXPECT_EQ(wk_write_file_bytes(path("taken").c_str(), reinterpret_cast<const std::uint8_t *>(text.data()), 1),
            WK_ERR_IO);
  EXPECT_TRUE(fs::is_directory(path("taken")));
  // The two entries are out.dat and the folder taken; a temporary file left by the failed write
  // would make three.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator{}), 2);
}

TEST_F(WkFiles, Type8DataAreWrittenAndReadWithTheirSidecar) {
  // A 10 x 3 picture: black and white columns.
  std::vector<std::uint8_t> pixels(30);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 2) ? 255 : 0;
  const wk_image picture{10, 3, 1, 10, pixels.data(), -1, nullptr};
  const wk_format *type8 = wk_format_by_name("BIN");
  ASSERT_NE(type8, nullptr);
  for (int compression : {0, 1}) {
    const std::string data = path("sig" + std::to_string(compression) + ".bin");
    wk_write_options options{};
    options.type8_compression = compression;
    ASSERT_EQ(wk_write_file(data.c_str(), &picture, type8, &options), WK_OK);
    EXPECT_EQ(get(path("sig" + std::to_string(compression) + ".txt")), std::to_string(compression) + "\n10\n3\n");

    wk_image read{};
    // No options are passed, so the width and height can only come from the sidecar.
    ASSERT_EQ(wk_read_file(data.c_str(), nullptr, nullptr, &read, nullptr), WK_OK) << compression;
    ASSERT_EQ(read.width, 10);
    ASSERT_EQ(read.height, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(read.pixels, read.pixels + 30), pixels);
    wk_image_free(&read);
  }

  // The sidecar's path, and what a missing or damaged one gives.
  char sidecar[4096];
  std::size_t length = 0;
  ASSERT_EQ(wk_type8_sidecar_path(path("sig0.bin").c_str(), sidecar, sizeof sidecar, &length), WK_OK);
  EXPECT_EQ(std::string(sidecar, length), path("sig0.txt"));
  // With no room at all the call still reports the length needed, 14 without the ending zero, so a
  // caller can size its buffer from it. The dot in the folder b.c is not taken for an extension,
  // and .txt is added to the name.
  EXPECT_EQ(wk_type8_sidecar_path("a/b.c/name", sidecar, 0, &length), WK_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, std::string("a/b.c/name.txt").size());

  wk_image read{};
  fs::copy_file(path("sig0.bin"), path("alone.bin"));
  EXPECT_EQ(wk_read_file(path("alone.bin").c_str(), nullptr, nullptr, &read, nullptr), WK_ERR_SIDECAR_MISSING);
  // In turn an unknown compression, a width that is no number, a zero width and an empty file. A
  // sidecar that exists but is bad has a status of its own, apart from a missing one.
  for (const char *text : {"2\n10\n3\n", "0\nten\n3\n", "0\n0\n3\n", ""}) {
    put(path("alone.txt"), text);
    EXPECT_EQ(wk_read_file(path("alone.bin").c_str(), nullptr, nullptr, &read, nullptr), WK_ERR_SIDECAR) << text;
  }
  // A size given by the caller wins over the sidecar.
  wk_read_options given{};
  given.type8_width = 10;
  given.type8_height = 3;
  EXPECT_EQ(wk_read_file(path("alone.bin").c_str(), nullptr, &given, &read, nullptr), WK_OK);
  wk_image_free(&read);
}

TEST_F(WkFiles, AGrayCopyIsTheMeanOfTheSamples) {
  // The mean is cut, not rounded: 30 + 60 + 91 = 181 gives 60, and 255 + 255 + 254 = 764 gives 254
  // although 764 / 3 is 254.67. Only the gray copy goes to wk_image_free, since these samples and
  // the comment are local arrays.
  std::uint8_t rgb[] = {30, 60, 91, 255, 255, 254, 0, 0, 0};
  char comment[] = "text";
  const wk_image colour{3, 1, 3, 9, rgb, 333, comment};
  wk_image gray{};
  ASSERT_EQ(wk_image_to_gray(&colour, &gray), WK_OK);
  EXPECT_EQ(gray.channels, 1);
  EXPECT_EQ(std::vector<int>(gray.pixels, gray.pixels + 3), (std::vector<int>{60, 254, 0}));
  EXPECT_EQ(gray.ppi, 333);
  EXPECT_STREQ(gray.comment, "text");
  wk_image_free(&gray);
}

}  // namespace
