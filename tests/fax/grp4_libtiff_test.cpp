// Cross-check with libtiff's CCITT Group 4 codec: for rasters of several
// kinds and widths both coders write the same stream, and each decodes the
// other's stream to the same pixels.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bilevel_rasters.h"
#include "libtiff_group4.h"
#include "whorlkit/compat/fax.h"

namespace {

using faxtest::PackedRaster;

// Runs a table of raster generators against a table of sizes and sends each raster through both
// coders. The streams are compared first; then libtiff decodes ours and our decoder reads
// libtiff's, so an error shared by one coder's two halves cannot hide. The generators use fixed
// seeds, so a failing kind and size can be repeated.
struct RasterKind {
  const char *name;
  std::function<PackedRaster(int width, int height)> make;
};

// Adds the column band and the row band and paints where the sum is even. The pattern shifts
// colour every 3 rows, so period 1 gives single-pixel columns that swap every third row, not a
// swap on each row. The period must not be 0.
PackedRaster stripes(int width, int height, int period) {
  PackedRaster raster(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      raster.set(x, y, (x / period + y / 3) % 2 == 0);
    }
  }
  return raster;
}

// Long runs of both colours, many beyond the longest make-up code, with
// changes that drift from row to row so that every mode occurs.
PackedRaster long_runs(int width, int height) {
  PackedRaster raster(width, height);
  faxtest::Random random(5);
  for (int y = 0; y < height; ++y) {
    int x = 0;
    // Odd rows begin with black, which makes the coder deal with a white run of length 0 at the
    // line's start.
    bool black = y % 2 == 1;
    while (x < width) {
      // About one run in four may reach 5999 pixels; the others stay below 70. A run past the
      // right edge is clipped by the raster.
      const int run = random.below(4) == 0 ? random.below(6000) : random.below(70);
      if (black) {
        raster.fill_rect(x, y, run, 1);
      }
      // The extra pixel moves x on even when the run is 0, so the loop ends. After a black run
      // that pixel stays white.
      x += run + 1;
      black = !black;
    }
  }
  return raster;
}

const RasterKind kKinds[] = {
    {"white", [](int w, int h) { return PackedRaster(w, h); }},
    {"black",
     [](int w, int h) {
       PackedRaster r(w, h);
       r.fill_rect(0, 0, w, h);
       return r;
     }},
    {"sparse noise", [](int w, int h) { return faxtest::noise_raster(w, h, 3, 1); }},
    {"dense noise", [](int w, int h) { return faxtest::noise_raster(w, h, 50, 2); }},
    {"checkerboard", [](int w, int h) { return stripes(w, h, 1); }},
    {"stripes", [](int w, int h) { return stripes(w, h, 5); }},
    {"text", [](int w, int h) { return faxtest::text_page(w, h); }},
    {"signature", [](int w, int h) { return faxtest::signature(w, h); }},
    {"long runs", long_runs},
};

// Gives the coder a buffer of its own bound, then trims it to the length reported. EXPECT is used
// because GoogleTest's ASSERT cannot return from a function with a result.
std::vector<unsigned char> our_stream(const PackedRaster &raster) {
  std::vector<unsigned char> output(static_cast<std::size_t>(grp4_compress_bound(raster.width, raster.height)));
  int length = 0;
  EXPECT_EQ(grp4_compress(raster.bits.data(), static_cast<int>(raster.bits.size()), raster.width, raster.height,
                          output.data(), static_cast<int>(output.size()), &length),
            FAX_OK);
  output.resize(static_cast<std::size_t>(length));
  return output;
}

TEST(Grp4AgainstLibtiff, SameStreamsAndSamePixels) {
  // Widths on and off a byte boundary test the pad bits, and 2561 and 6007 leave room for runs
  // above 2560, the longest make-up code.
  const std::pair<int, int> sizes[] = {{1, 5}, {7, 9}, {8, 8}, {13, 11}, {64, 20}, {100, 37},
                                       {1728, 30}, {2561, 12}, {6007, 8}};
  for (const RasterKind &kind : kKinds) {
    for (const auto &[width, height] : sizes) {
      SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(width) + "x" + std::to_string(height));
      const PackedRaster raster = kind.make(width, height);
      const std::vector<unsigned char> ours = our_stream(raster);
      const std::vector<unsigned char> theirs = faxtest::libtiff_compress(raster.bits, width, height);
      EXPECT_EQ(ours, theirs);

      std::vector<unsigned char> decoded_by_libtiff;
      ASSERT_TRUE(faxtest::libtiff_decompress(ours, width, height, decoded_by_libtiff));
      EXPECT_EQ(decoded_by_libtiff, raster.bits);

      // Filled with a pattern, so that a byte or pad bit the decoder leaves unwritten shows as a
      // difference from the raster.
      std::vector<unsigned char> decoded_by_us(raster.bits.size(), 0x5A);
      int length = 0;
      EXPECT_EQ(grp4_decompress(theirs.data(), static_cast<int>(theirs.size()), width, height,
                                decoded_by_us.data(), &length),
                FAX_OK);
      EXPECT_EQ(decoded_by_us, raster.bits);
    }
  }
}

}  // namespace
