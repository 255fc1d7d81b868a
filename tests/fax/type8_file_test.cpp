// Type-8 ".bin" files with their ".txt" sidecar, written the way a save does
// and read back through read_image_file the way an open does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bilevel_rasters.h"
#include "whorlkit/compat/fax.h"
#include "whorlkit/compat/image.h"

namespace {

namespace fs = std::filesystem;

class Type8Files : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::path(::testing::TempDir()) / ("type8_files_" + std::to_string(getpid()));
    fs::remove_all(directory_);
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }

  // Saves data and sidecar; returns the ".bin" path.
  std::string save(const std::string &name, const unsigned char *bytes, int length, int compression, int width,
                   int height) {
    const std::string path = (directory_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes), length);
    char sidecar[4096];
    EXPECT_GT(type8_sidecar_path(path.c_str(), sidecar, sizeof sidecar), 0);
    EXPECT_EQ(type8_write_sidecar(sidecar, compression, width, height), FAX_OK);
    return path;
  }

  // Opens a ".bin" file as the viewer does: sidecar first, then the library.
  std::vector<unsigned char> open(const std::string &path, int expected_width, int expected_height) {
    char sidecar[4096];
    EXPECT_GT(type8_sidecar_path(path.c_str(), sidecar, sizeof sidecar), 0);
    int compression = -1, width = 0, height = 0;
    EXPECT_EQ(type8_read_sidecar(sidecar, &compression, &width, &height), FAX_OK);
    set_type8_parameters(width, height, compression);
    unsigned char *planes = nullptr;
    EXPECT_EQ(read_image_file(path.c_str(), &width, &height, &planes), 1);
    EXPECT_EQ(width, expected_width);
    EXPECT_EQ(height, expected_height);
    if (planes == nullptr || width != expected_width || height != expected_height) {
      return {};
    }
    const std::size_t plane = static_cast<std::size_t>(width) * height;
    // Gray pictures come back as three equal planes.
    EXPECT_EQ(std::vector<unsigned char>(planes, planes + plane),
              std::vector<unsigned char>(planes + plane, planes + 2 * plane));
    EXPECT_EQ(std::vector<unsigned char>(planes, planes + plane),
              std::vector<unsigned char>(planes + 2 * plane, planes + 3 * plane));
    return std::vector<unsigned char>(planes, planes + plane);
  }

  fs::path directory_;
};

std::vector<unsigned char> bilevel_gray(const faxtest::PackedRaster &raster) {
  std::vector<unsigned char> gray(static_cast<std::size_t>(raster.width) * raster.height);
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      gray[static_cast<std::size_t>(y) * raster.width + x] = raster.black(x, y) ? 0 : 255;
    }
  }
  return gray;
}

TEST_F(Type8Files, BothFormsRoundTripThroughReadImageFile) {
  for (const auto &[width, height] : {std::pair{640, 480}, {100, 37}, {13, 5}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const std::vector<unsigned char> gray = bilevel_gray(faxtest::signature(width, height));
    unsigned char *bytes = nullptr;
    int length = 0;

    ASSERT_EQ(image_to_type8_raw(gray.data(), width, height, &bytes, &length), 1);
    EXPECT_EQ(length, (width + 7) / 8 * height);
    EXPECT_EQ(open(save("raw.bin", bytes, length, 0, width, height), width, height), gray);

    ASSERT_EQ(image_to_type8_g4(gray.data(), width, height, &bytes, &length), 1);
    EXPECT_EQ(open(save("g4.bin", bytes, length, 1, width, height), width, height), gray);
  }
}

TEST_F(Type8Files, ShortFilesOpenWithTheMissingPartFilled) {
  const int width = 64;
  const int height = 40;
  faxtest::PackedRaster black(width, height);
  black.fill_rect(0, 0, width, height);
  const std::vector<unsigned char> gray = bilevel_gray(black);
  unsigned char *bytes = nullptr;
  int length = 0;

  // Uncompressed data cut in half: the missing rows are black (and so is all of it here).
  ASSERT_EQ(image_to_type8_raw(gray.data(), width, height, &bytes, &length), 1);
  EXPECT_EQ(open(save("raw.bin", bytes, length / 2, 0, width, height), width, height), gray);

  // A Group 4 stream cut short: the rows it reached are black, the rest white.
  ASSERT_EQ(image_to_type8_g4(gray.data(), width, height, &bytes, &length), 1);
  const std::vector<unsigned char> pixels = open(save("g4.bin", bytes, length - 4, 1, width, height), width, height);
  ASSERT_EQ(pixels.size(), gray.size());
  EXPECT_EQ(pixels.front(), 0);
  EXPECT_EQ(pixels.back(), 255);
}

}  // namespace
