// Files written by independent tools (netpbm, ImageMagick, Pillow) and files
// built from the published format descriptions (see fixtures/), read back to
// the pixels an independent decoder gives (the NAME.expected.ppm beside each).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reader_test_support.h"

namespace reader_tests {
namespace {

// Checks the readers against pictures stored on disk, each paired with a reference PPM. The
// parameterized test takes a file name, picks the reader by extension, and compares size and
// pixels after conversion to RGB. The second test sends one file of each family through
// read_image_file instead, where the caller gets separate colour planes rather than a record. A
// new fixture needs its reference file beside it and an entry in the list of values.
int read_by_extension(const std::string &path, ImageRecord *image) {
  const std::string extension = path.substr(path.rfind('.') + 1);
  if (extension == "pcx") return read_pcx(path.c_str(), image);
  if (extension == "psd") return read_psd(path.c_str(), image);
  if (extension == "iff") return read_iff(path.c_str(), image);
  if (extension == "gif") return read_gif(path.c_str(), image);
  return read_cel(path.c_str(), image);  // .cel, .fli
}

class ToolFixture : public testing::TestWithParam<const char *> {};

TEST_P(ToolFixture, ShowsThePixelsAnIndependentDecoderGives) {
  const std::string path = fixture_path(GetParam());
  Record record;
  ASSERT_EQ(read_by_extension(path, record.get()), NoError) << get_error_message();
  const Rgb expected = read_ppm(path + ".expected.ppm");
  const Rgb actual = shown(record.image);
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both pixel arrays.
  EXPECT_TRUE(actual.pixels == expected.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ToolFixture,
    testing::Values("pcx_netpbm_16_planes.pcx", "pcx_netpbm_16_packed.pcx", "pcx_netpbm_256.pcx",
                    "pcx_netpbm_rgb.pcx", "pcx_netpbm_mono.pcx", "pcx_imagemagick_rgb.pcx",
                    "pcx_imagemagick_palette.pcx", "pcx_pillow_mono.pcx", "pcx_pillow_256.pcx",
                    "psd_imagemagick_rgb_rle.psd", "psd_imagemagick_rgb_raw.psd", "psd_imagemagick_gray.psd",
                    "psd_imagemagick_indexed.psd", "iff_netpbm_4planes.iff", "iff_netpbm_4planes_raw.iff",
                    "iff_netpbm_8planes.iff", "iff_netpbm_1plane.iff", "iff_netpbm_maskplane.iff",
                    "iff_pbm_padded.iff", "iff_pbm_unpadded.iff", "gif_netpbm_16.gif", "gif_netpbm_2.gif",
                    "gif_netpbm_interlaced.gif", "gif_netpbm_transparent.gif", "gif_imagemagick_256.gif",
                    "gif_pillow_16.gif", "gif_offset_on_screen.gif", "gif_local_map_only.gif",
                    "gif_past_screen.gif", "cel_animator.cel", "fli_first_frame.fli", "flc_prefix_copy.cel"),
    [](const testing::TestParamInfo<const char *> &param) {
      // Test names may hold only letters, digits and underscores, so pcx_netpbm_256.pcx becomes
      // pcx_netpbm_256_pcx. Keeping the extension in the name separates files that differ only
      // there; names must stay unique after the replacement.
      std::string name = param.param;
      for (char &c : name) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// The file interface picks these readers by extension and hands out planes.
TEST(FileInterface, ReadsEachFamilyIntoPlanes) {
  for (const char *name : {"pcx_netpbm_rgb.pcx", "psd_imagemagick_indexed.psd", "iff_netpbm_8planes.iff",
                           "flc_prefix_copy.cel", "gif_netpbm_interlaced.gif"}) {
    // Adds the file name to failure messages, which would otherwise not say which pass of the loop
    // failed.
    SCOPED_TRACE(name);
    const std::string path = fixture_path(name);
    int width = 0;
    int height = 0;
    unsigned char *planes = nullptr;
    // Success is 1 here, unlike the record readers, which return NoError.
    ASSERT_EQ(read_image_file(path.c_str(), &width, &height, &planes), 1);
    const Rgb expected = read_ppm(path + ".expected.ppm");
    // The sizes must match before the loop below, which uses the decoded size to index the
    // reference pixels.
    ASSERT_EQ(uint32_t(width), expected.width);
    ASSERT_EQ(uint32_t(height), expected.height);
    const size_t plane = size_t(width) * height;
    bool same = true;
    for (size_t i = 0; i < plane; ++i) {
      // The planes follow one another as all red, all green, all blue, while the reference
      // interleaves them. In a 4 x 2 picture the green of pixel 3 is at 8 + 3 = 11 in the planes
      // and at 3 * 3 + 1 = 10 in the reference.
      for (size_t c = 0; c < 3; ++c) same = same && planes[c * plane + i] == expected.pixels[i * 3 + c];
    }
    EXPECT_TRUE(same);
  }
}

}  // namespace
}  // namespace reader_tests
