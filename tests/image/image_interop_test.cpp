// Interoperability with independent tools: files they made (committed under
// fixtures/, see make_fixtures.sh) read to the pixels they hold, and files
// our writers make read back by the tools to the same pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "image_test_support.h"

namespace {

using namespace image_test;

// Runs a reader that fills an ImageRecord and turns the result into planes. The file name is
// attached to a failure because callers loop over many fixtures.
Bytes record_planes(int (*reader)(const char *, ImageRecord *), const std::string &name) {
  Record record;
  const int status = reader(fixture(name).c_str(), record.get());
  EXPECT_EQ(status, NoError) << name;
  return planes_of_record(record.image);
}

using MemoryReader = int (*)(const unsigned char *, int, unsigned char **, int *, int *);

// Runs a reader that works on bytes in memory. The planes are copied into a vector before the
// malloc'd buffer is freed, so callers own nothing that needs releasing. width may be null.
Bytes memory_planes(MemoryReader reader, const std::string &name, int *width = nullptr) {
  const Bytes file = read_file(fixture(name));
  unsigned char *planes = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(reader(file.data(), static_cast<int>(file.size()), &planes, &w, &h), 0) << name;
  Bytes out(planes, planes + 3 * static_cast<std::size_t>(w) * h);
  std::free(planes);
  if (width != nullptr) *width = w;
  return out;
}

// Fixes the format argument so that read_jpeg2000 fits the MemoryReader signature, which has no
// place for it.
int read_jp2(const unsigned char *b, int n, unsigned char **p, int *w, int *h) {
  return read_jpeg2000(b, n, p, w, h, "jp2");
}
int read_jpc(const unsigned char *b, int n, unsigned char **p, int *w, int *h) {
  return read_jpeg2000(b, n, p, w, h, "jpc");
}

// The pattern's red samples as gray, passed through a maximum value and back.
Bytes gray_pattern(unsigned maxval) {
  return planes_of(kPatternWidth, kPatternHeight, [maxval](int x, int y, unsigned char rgb[3]) {
    pattern_pixel(x, y, rgb);
    // Both steps round to nearest. With a maximum of 15, red 100 is stored as 6 and comes back as
    // 102; with 255 the value is unchanged.
    const double stored = std::floor(rgb[0] * double(maxval) / 255.0 + 0.5);
    rgb[0] = rgb[1] = rgb[2] = static_cast<unsigned char>(std::floor(stored * 255.0 / maxval + 0.5));
  });
}

TEST(Interop, ColourFixturesReadToThePattern) {
  const Bytes expected = pattern_planes();
  // One expected picture serves the whole list: however a file stores its pixels, the reader has
  // to deliver the same planes.
  for (const char *name : {"netpbm_rgb.tga", "netpbm_rgb_rle.tga", "netpbm_cmap_rle.tga", "pillow_rgba_rle.tga",
                           "pillow_rgb_topleft.tga",
                           "pillow_rgb_rle.tga"}) {
    EXPECT_EQ(record_planes(read_tga, name), expected) << name;
  }
  for (const char *name : {"netpbm_rle.rgb", "imagemagick_rle.rgb", "pillow_verbatim.rgb", "pillow_rgba.rgb"}) {
    EXPECT_EQ(record_planes(read_sgi_rgb, name), expected) << name;
  }
  EXPECT_EQ(memory_planes(read_jp2, "opj_lossless.jp2"), expected);
  EXPECT_EQ(memory_planes(read_jpc, "opj_lossless.jpc"), expected);
  // With a maximum of 65535 a sample takes two bytes. An 8-bit value v scales to 257 * v, so
  // bringing it back to 8 bits loses nothing.
  EXPECT_EQ(memory_planes(read_ppm, "netpbm_maxval65535.ppm"), expected);
}

TEST(Interop, GrayFixturesReadToThePattern) {
  EXPECT_EQ(record_planes(read_tga, "netpbm_gray.tga"), gray_pattern(255));
  EXPECT_EQ(record_planes(read_sgi_rgb, "netpbm_gray.rgb"), gray_pattern(255));
  EXPECT_EQ(memory_planes(read_jp2, "opj_gray.jp2"), gray_pattern(255));
  EXPECT_EQ(memory_planes(read_jp2, "opj_gray12.jp2"), gray_pattern(255));  // 12-bit samples
  // Only 16 levels survive in this file, so it is compared with the pattern reduced in the same
  // way, not with the original.
  EXPECT_EQ(memory_planes(read_pgm, "netpbm_maxval15.pgm"), gray_pattern(15));
  const Bytes bitmap = memory_planes(read_pbm, "netpbm_threshold.pbm");
  EXPECT_EQ(bitmap, planes_of(kPatternWidth, kPatternHeight, [](int x, int y, unsigned char rgb[3]) {
              pattern_pixel(x, y, rgb);
              rgb[0] = rgb[1] = rgb[2] = rgb[0] < 128 ? 0 : 255;
            }));
}

// Runs a shell command; false when it fails or the tool is missing.
bool run(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// command -v succeeds when the shell can find the tool, and it accepts an absolute path as well as
// a bare name.
bool have(const char *tool) { return run(std::string("command -v ") + tool + " >/dev/null"); }

// The planes of a binary PPM made by a tool.
Bytes ppm_planes(const std::filesystem::path &path) {
  const Bytes file = read_file(path);
  unsigned char *planes = nullptr;
  int w = 0, h = 0;
  // Unreadable output gives an empty vector, so the caller's comparison or size check fails
  // instead of the helper.
  if (read_ppm(file.data(), static_cast<int>(file.size()), &planes, &w, &h) != 0) return {};
  Bytes out(planes, planes + 3 * static_cast<std::size_t>(w) * h);
  std::free(planes);
  return out;
}

// A 40 x 30 picture: big enough for the rate rule to apply to JPEG 2000.
Bytes test_picture() {
  // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so the ramps do not wrap. Blue
  // alternates in 5 x 5 squares, which adds sharp edges to the smooth ramps.
  return planes_of(40, 30, [](int x, int y, unsigned char rgb[3]) {
    rgb[0] = static_cast<unsigned char>(x * 6);
    rgb[1] = static_cast<unsigned char>(y * 8);
    rgb[2] = static_cast<unsigned char>(((x / 5 + y / 5) % 2) ? 60 : 190);
  });
}

// Turns planar RGB, top row first, into the record's form of blue, green, red with the bottom row
// first, then calls the writer. Its fatal assertions leave this helper only; the calling test
// carries on.
void write_record_file(int (*writer)(const char *, const ImageRecord *), const std::filesystem::path &path,
                       const Bytes &planes, int w, int h) {
  Record record;
  // Size, depth and layout have to be set before allocate_image, which derives scan_width and the
  // buffer from them.
  record->width = static_cast<uint32_t>(w);
  record->height = static_cast<uint32_t>(h);
  record->bits_per_pixel = 24;
  record->bitmap_layout = 1;
  ASSERT_EQ(allocate_image(record.get()), NoError);
  const std::size_t plane = static_cast<std::size_t>(w) * h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Picture row 0 goes to record row h - 1, here 29. Rows are stepped by scan_width and not w
      // * 3, since a row may end in padding.
      unsigned char *p = record->pixels + static_cast<std::size_t>(h - 1 - y) * record->scan_width + x * 3;
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      p[0] = planes[2 * plane + i];
      p[1] = planes[plane + i];
      p[2] = planes[i];
    }
  }
  ASSERT_EQ(writer(path.c_str(), record.get()), NoError);
}

TEST(Interop, ToolsReadOurTgaAndSgiFiles) {
  // GTEST_SKIP returns from the test, so machines without the tools report a skip rather than a
  // failure.
  if (!have("tgatoppm") || !have("sgitopnm")) GTEST_SKIP() << "netpbm is not installed";
  TempDir dir;
  const Bytes planes = test_picture();
  write_record_file(write_tga, dir / "ours.tga", planes, 40, 30);
  write_record_file(write_sgi_rgb, dir / "ours.rgb", planes, 40, 30);
  ASSERT_TRUE(run("tgatoppm " + (dir / "ours.tga").string() + " > " + (dir / "tga.ppm").string()));
  ASSERT_TRUE(run("sgitopnm " + (dir / "ours.rgb").string() + " > " + (dir / "sgi.ppm").string()));
  EXPECT_EQ(ppm_planes(dir / "tga.ppm"), planes);
  EXPECT_EQ(ppm_planes(dir / "sgi.ppm"), planes);
  // An extra check that runs when this program exists; its absence does not skip the netpbm checks
  // above.
  if (have("/usr/bin/convert")) {
    ASSERT_TRUE(run("/usr/bin/convert " + (dir / "ours.tga").string() + " ppm:" + (dir / "im.ppm").string()));
    EXPECT_EQ(ppm_planes(dir / "im.ppm"), planes);
  }
}

TEST(Interop, ToolsReadOurAnymaps) {
  if (!have("pamtopnm")) GTEST_SKIP() << "netpbm is not installed";
  TempDir dir;
  const Bytes planes = test_picture();
  Malloced ppm, pgm;
  ASSERT_EQ(write_ppm(planes.data(), 40, 30, &ppm.bytes, &ppm.length), 0);
  ASSERT_EQ(write_pgm(planes.data(), 40, 30, &pgm.bytes, &pgm.length), 0);
  write_file(dir / "ours.ppm", ppm.vector());
  write_file(dir / "ours.pgm", pgm.vector());
  ASSERT_TRUE(run("pamtopnm " + (dir / "ours.ppm").string() + " > " + (dir / "back.ppm").string()));
  EXPECT_EQ(ppm_planes(dir / "back.ppm"), planes);
  // Expands the gray file to a colour one with equal channels, so ppm_planes can read it and the
  // first plane is enough to compare.
  ASSERT_TRUE(run("pgmtoppm white " + (dir / "ours.pgm").string() + " > " + (dir / "gray.ppm").string()));
  const Bytes gray = ppm_planes(dir / "gray.ppm");
  ASSERT_EQ(gray.size(), planes.size());
  const std::size_t plane = 40 * 30;
  for (std::size_t i = 0; i < plane; ++i) {
    // The mean is truncated: at x = 1, y = 2 the samples 6, 16 and 190 add up to 212 and give 70.
    ASSERT_EQ(gray[i], (planes[i] + planes[plane + i] + planes[2 * plane + i]) / 3) << i;
  }
}

// Peak signal-to-noise ratio in decibels over the whole buffers. Equal inputs give 99, which
// avoids a division by zero. b must be at least as long as a.
double psnr(const Bytes &a, const Bytes &b) {
  double squared = 0;
  for (std::size_t i = 0; i < a.size(); ++i) squared += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squared);
}

TEST(Interop, OpenJpegToolsReadOurJpeg2000) {
  if (!have("opj_decompress")) GTEST_SKIP() << "OpenJPEG's tools are not installed";
  TempDir dir;
  const Bytes planes = test_picture();
  for (const char *format : {"jp2", "jpc"}) {
    Malloced encoded;
    ASSERT_EQ(write_jpeg2000(planes.data(), 40, 30, &encoded.bytes, &encoded.length, format), 0);
    // opj_decompress tells the two forms apart by extension.
    const auto in = dir / (std::string("ours.") + (std::string(format) == "jp2" ? "jp2" : "j2k"));
    write_file(in, encoded.vector());
    const auto out = dir / (std::string(format) + ".ppm");
    ASSERT_TRUE(run("opj_decompress -quiet -i " + in.string() + " -o " + out.string() + " >/dev/null"));
    const Bytes decoded = ppm_planes(out);
    // The sizes must agree before psnr indexes both buffers by the length of the first.
    ASSERT_EQ(decoded.size(), planes.size()) << format;
    // The rate rule applies at this size, so closeness is tested instead of equality. More than 40
    // dB means a mean squared error below about 6.5.
    EXPECT_GT(psnr(decoded, planes), 40.0) << format;
  }
}

}  // namespace
