// The engine's picture files: what a read reports beside the picture (a WSQ
// file's header, a Type-8 file's sidecar) and the names a save writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/picture_files.h"
#include "synthetic_fingerprint.h"

namespace whorlview::engine {
namespace {

namespace fs = std::filesystem;

class PictureFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time apart. Ids are used again, so a
    // folder left under the same name is removed first.
    root = fs::temp_directory_path() / ("picture_files_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  std::string path(const char *name) const { return (root / name).string(); }
  // The temporary stream is closed when the statement ends, so the text can be read back at once.
  static void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path root;
};

TEST_F(PictureFiles, AWsqReadReportsTheHeaderAlsoWhenThePictureIsOverTheLimit) {
  const int width = 96, height = 80;
  std::vector<unsigned char> pixels = testsupport::synthetic_fingerprint(width, height, 3);
  const wk_image image{width, height, 1, static_cast<std::size_t>(width), pixels.data(), -1, nullptr};
  // The braces set every option to zero before two are filled in. The 600 stands only here and not
  // in the image, so reading it back shows that the option reached the file.
  wk_write_options options{};
  options.ppi = 600;
  options.comment = "left thumb";
  ASSERT_EQ(wk_write_file(path("print.wsq").c_str(), &image, nullptr, &options), WK_OK);

  Picture picture;
  ReadOutcome outcome = read_picture_file(path("print.wsq"), {}, picture);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  ASSERT_TRUE(outcome.wsq.has_value());
  const std::string bytes = read_text(path("print.wsq"));
  wk_wsq_header header{};
  // The header is also read straight from the bytes, which gives something to compare the encoder
  // and software numbers with, as the test does not choose them itself.
  ASSERT_EQ(wk_wsq_read_header(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), &header), WK_OK);
  EXPECT_EQ(outcome.wsq->width, width);
  EXPECT_EQ(outcome.wsq->height, height);
  EXPECT_EQ(outcome.wsq->ppi, 600);
  EXPECT_EQ(outcome.wsq->encoder, header.encoder);
  EXPECT_EQ(outcome.wsq->software, header.software);
  EXPECT_EQ(picture.format(), wk_format_by_name("WSQ"));
  EXPECT_EQ(picture.image().ppi, 600);
  ASSERT_NE(picture.image().comment, nullptr);
  EXPECT_STREQ(picture.image().comment, "left thumb") << "the last comment";
  // A read without Type-8 data reports -1 as its compression.
  EXPECT_EQ(outcome.type8_compression, -1);

  ReadRequest small;
  // The limit is 96 * 80 - 1 = 7679 pixels, one fewer than the picture has, so the size alone
  // makes the read fail.
  small.max_pixels = width * height - 1;
  outcome = read_picture_file(path("print.wsq"), small, picture);
  EXPECT_EQ(outcome.problem, ReadProblem::Library);
  EXPECT_EQ(outcome.status, WK_ERR_LIMIT);
  // The header has to be there although the read failed, so a caller can still tell the size of a
  // picture that is over the limit.
  ASSERT_TRUE(outcome.wsq.has_value());
  EXPECT_EQ(outcome.wsq->width, width);
  EXPECT_EQ(outcome.wsq->height, height);

  // Other formats carry no WSQ header.
  ASSERT_EQ(wk_write_file(path("print.pgm").c_str(), &image, nullptr, nullptr), WK_OK);
  outcome = read_picture_file(path("print.pgm"), {}, picture);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  EXPECT_FALSE(outcome.wsq.has_value());
}

TEST_F(PictureFiles, Type8DataTravelWithTheirSidecarThroughTheLibrary) {
  const int width = 40, height = 24;
  // Starts all 255, then sets blocks of 4 by 3 pixels to 0 like a chessboard: (0,0) becomes 0,
  // (4,0) and (0,3) stay 255. With only these two values the pixels can come back exactly from
  // Type-8.
  std::vector<unsigned char> pixels(std::size_t(width) * height, 255);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if ((x / 4 + y / 3) % 2 == 0) pixels[std::size_t(y) * width + x] = 0;
  const wk_image image{width, height, 1, static_cast<std::size_t>(width), pixels.data(), -1, nullptr};
  wk_write_options options{};
  options.type8_compression = 1;
  const WriteOutcome written = write_picture_file(path("sig.bin"), image, nullptr, options);
  ASSERT_TRUE(written.ok()) << written.reason;
  // The sidecar takes the data file's name with .txt in place of .bin, and the read below must
  // find it from the data file's path alone.
  EXPECT_EQ(written.sidecar_path, path("sig.txt"));
  EXPECT_EQ(read_text(path("sig.txt")), "1\n40\n24\n");

  Picture picture;
  ReadOutcome outcome = read_picture_file(path("sig.bin"), {}, picture);
  ASSERT_TRUE(outcome.ok()) << outcome.reason;
  EXPECT_EQ(outcome.sidecar_path, path("sig.txt"));
  EXPECT_EQ(outcome.type8_compression, 1);
  EXPECT_FALSE(outcome.wsq.has_value());
  ASSERT_EQ(picture.image().width, width);
  ASSERT_EQ(picture.image().height, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      ASSERT_EQ(picture.image().pixels[std::size_t(y) * picture.image().stride + x],
                pixels[std::size_t(y) * width + x])
          << x << ", " << y;

  struct Case {
    const char *sidecar;  // null: none
    ReadProblem problem;
    int status;
  };
  // The first case has no sidecar at all, the second has a word where the width belongs. Each must
  // give its own problem and status, so a caller can tell them apart.
  const Case cases[] = {
      {nullptr, ReadProblem::SidecarMissing, WK_ERR_SIDECAR_MISSING},
      {"1\nwide\n24\n", ReadProblem::SidecarUnreadable, WK_ERR_SIDECAR},
  };
  for (const Case &c : cases) {
    // Removes what the write or the case before left behind; otherwise the case without a sidecar
    // would find one. sig.bin stays the same throughout.
    fs::remove(path("sig.txt"));
    if (c.sidecar != nullptr) write_text(path("sig.txt"), c.sidecar);
    outcome = read_picture_file(path("sig.bin"), {}, picture);
    EXPECT_EQ(outcome.problem, c.problem) << outcome.reason;
    EXPECT_EQ(outcome.status, c.status);
    // The path is reported even when no such file exists, and the reason contains it too, so a
    // message can say which file is needed.
    EXPECT_EQ(outcome.sidecar_path, path("sig.txt"));
    EXPECT_NE(outcome.reason.find(path("sig.txt")), std::string::npos) << outcome.reason;
  }
}

TEST_F(PictureFiles, ASaveNameGetsTheFormatsExtensionUnlessItHasOne) {
  const wk_format *wsq = wk_format_by_name("WSQ");
  const wk_format *jpeg = wk_format_by_name("JPG");
  // Checked before the table uses it, because a name that is not found would put a null format
  // into the cases.
  ASSERT_NE(jpeg, nullptr);
  struct Case {
    const char *path;
    const wk_format *format;
    const char *target;
  };
  // An extension counts in any case and in any spelling the format has, so .WSQ and .jpeg stay.
  // Another format's extension is kept and the new one added after it: photo.tif becomes
  // photo.tif.jpg, not photo.jpg.
  const Case cases[] = {
      {"/data/print.wsq", wsq, "/data/print.wsq"},  {"/data/print.WSQ", wsq, "/data/print.WSQ"},
      {"/data/print", wsq, "/data/print.wsq"},      {"/data/print.png", wsq, "/data/print.png.wsq"},
      {"/data/photo.jpeg", jpeg, "/data/photo.jpeg"}, {"/data/photo.tif", jpeg, "/data/photo.tif.jpg"},
  };
  for (const Case &c : cases) EXPECT_EQ(target_path_for(c.path, c.format), c.target) << c.path;
}

}  // namespace
}  // namespace whorlview::engine
