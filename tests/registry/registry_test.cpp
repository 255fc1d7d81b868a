// The format registry over its whole table: every readable format read from
// a fixture by path and from memory, found by content and by extension, its
// pixels against an independent decoding, cut copies refused, the pixel
// limit applied; every writable format round-tripped through memory and
// through a file.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_test_support.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace {

using image_test::Bytes;
using image_test::read_file;
using image_test::TempDir;

// Two tables drive the tests: a row of kFixtures names a stored file and what reading it must
// give, a row of kWriters names a format and how much of a picture it keeps. Pictures from either
// side are brought to the same packed three-byte form by rgb_of, so that gray and colour, padded
// and unpadded rows compare byte for byte. Expected pixels come from stored PPM files, from the
// older WSQ decoder, or from a generated source reduced by kept. Plain tests then check table
// order, name lookup and failed saves. Paths to fixtures are built here from the source directory
// given at compile time.
std::string source_path(const std::string &relative) { return std::string(WHORLVIEW_SOURCE_DIR) + "/" + relative; }

// An RGB picture, three bytes a pixel, rows from the top without gaps.
struct Rgb {
  int width = 0;
  int height = 0;
  Bytes pixels;
};

// Binary PPM with maxval 255, as the reference tools write it.
Rgb read_reference_ppm(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned maxval = 0;
  // Width and height start at zero, and a file that cannot be opened leaves them so. The caller's
  // size comparison then fails instead of comparing garbage.
  Rgb rgb;
  in >> magic >> rgb.width >> rgb.height >> maxval;
  // Exactly one whitespace byte separates the maxval from the samples. Skipping more, as formatted
  // extraction does, would swallow leading samples that happen to equal a space or newline.
  in.get();
  rgb.pixels.resize(static_cast<std::size_t>(rgb.width) * rgb.height * 3);
  in.read(reinterpret_cast<char *>(rgb.pixels.data()), static_cast<std::streamsize>(rgb.pixels.size()));
  return rgb;
}

// A wk_image released at scope exit.
struct Image {
  wk_image image{};
  // Runs after refused reads too, so the release must accept a picture that is still all zero or
  // has null pixels.
  ~Image() { wk_image_free(&image); }
  // Lets a test pass &image straight to the C functions. The address of the wrapper itself is
  // therefore not available through the & operator.
  wk_image *operator&() { return &image; }
  wk_image *operator->() { return &image; }
};

// The picture as RGB (gray pictures with their sample in all three).
Rgb rgb_of(const wk_image &image) {
  Rgb rgb{image.width, image.height, {}};
  for (int y = 0; y < image.height; ++y) {
    // Rows are located by stride, not by width times channels, since a picture may carry padding
    // after each row.
    const uint8_t *row = image.pixels + static_cast<std::size_t>(y) * image.stride;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t *p = row + static_cast<std::size_t>(x) * image.channels;
      const bool gray = image.channels == 1;
      // A gray pixel has a single byte, so indexes 1 and 2 must not be touched: sample 90 becomes
      // 90, 90, 90, while a colour pixel is copied as it is.
      rgb.pixels.insert(rgb.pixels.end(), {p[0], p[gray ? 0 : 1], p[gray ? 0 : 2]});
    }
  }
  return rgb;
}

// The pixels WSQ data decode to through the older entry point, whose
// output the bit-exact tests pin.
Rgb wsq_reference(const Bytes &stream) {
  unsigned char *pixels = nullptr;
  int width = 0, height = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
  // EXPECT is used because the fatal ASSERT macros need a function returning void.
  EXPECT_EQ(wsq_decode_mem(&pixels, &width, &height, &depth, &ppi, &lossy, &encoder, &software, stream.data(),
                           static_cast<int>(stream.size())),
            0);
  Rgb rgb{width, height, {}};
  for (int i = 0; i < width * height; ++i) rgb.pixels.insert(rgb.pixels.end(), 3, pixels[i]);
  // This buffer is released with std::free, unlike those of the wk_ functions, which go back
  // through wk_free or wk_image_free.
  std::free(pixels);
  return rgb;
}

// The two format names differ where several extensions share one content reader: a .pgm file is
// found as PGM by its name but as PNM by its first bytes.
struct Fixture {
  const char *path;            // under the source tree
  const char *format;          // the entry of its extension
  const char *content_format;  // the entry its first bytes name; null: none
  int channels;                // of the picture read
  const char *expected;        // Pillow's pixels under the source tree; null: WSQ's reference
};

constexpr const char *kHere = "tests/registry/fixtures/";

// Each row yields one run of each RegistryReader test. The file name alone becomes the test name,
// so two rows must not share one, even from different directories. A new readable format needs a
// row here, or the table test at the end of the reader section fails.
const Fixture kFixtures[] = {
    {"samples/fingerprint.wsq", "WSQ", "WSQ", 1, nullptr},
    {"tests/image/fixtures/opj_lossless.jp2", "JP2", "JP2", 3, "tests/registry/fixtures/opj_lossless.jp2.expected.ppm"},
    {"tests/image/fixtures/opj_lossless.jpc", "JPC", "JPC", 3, "tests/registry/fixtures/opj_lossless.jpc.expected.ppm"},
    {"tests/registry/fixtures/pattern.jpg", "JPG", "JPG", 3, "tests/registry/fixtures/pattern.jpg.expected.ppm"},
    {"tests/registry/fixtures/pattern_gray.jpg", "JPG", "JPG", 1,
     "tests/registry/fixtures/pattern_gray.jpg.expected.ppm"},
    {"tests/registry/fixtures/pattern.png", "PNG", "PNG", 3, "tests/registry/fixtures/pattern.png.expected.ppm"},
    {"tests/registry/fixtures/pattern_gray.png", "PNG", "PNG", 1,
     "tests/registry/fixtures/pattern_gray.png.expected.ppm"},
    {"tests/registry/fixtures/pattern_plain.pnm", "PNM", "PNM", 3,
     "tests/registry/fixtures/pattern_plain.pnm.expected.ppm"},
    {"tests/registry/fixtures/pattern.bmp", "BMP", "BMP", 3, "tests/registry/fixtures/pattern.bmp.expected.ppm"},
    {"tests/registry/fixtures/pattern_palette.bmp", "BMP", "BMP", 3,
     "tests/registry/fixtures/pattern_palette.bmp.expected.ppm"},
    {"tests/registry/fixtures/pattern.ico", "ICO", "ICO", 3, "tests/registry/fixtures/pattern.ico.expected.ppm"},
    {"tests/registry/fixtures/pattern.tif", "TIF", "TIF", 3, "tests/registry/fixtures/pattern.tif.expected.ppm"},
    {"tests/registry/fixtures/pattern_gray.tif", "TIF", "TIF", 1,
     "tests/registry/fixtures/pattern_gray.tif.expected.ppm"},
    {"tests/image_readers/fixtures/gif_netpbm_16.gif", "GIF", "GIF", 3,
     "tests/image_readers/fixtures/gif_netpbm_16.gif.expected.ppm"},
    {"tests/image/fixtures/netpbm_rgb.tga", "TGA", "TGA", 3, "tests/registry/fixtures/netpbm_rgb.tga.expected.ppm"},
    {"tests/image/fixtures/netpbm_gray.tga", "TGA", "TGA", 1, "tests/registry/fixtures/netpbm_gray.tga.expected.ppm"},
    {"tests/image_readers/fixtures/pcx_netpbm_256.pcx", "PCX", "PCX", 3,
     "tests/image_readers/fixtures/pcx_netpbm_256.pcx.expected.ppm"},
    {"tests/image/fixtures/netpbm_rle.rgb", "RGB", "RGB", 3, "tests/registry/fixtures/netpbm_rle.rgb.expected.ppm"},
    {"tests/image/fixtures/netpbm_gray.rgb", "RGB", "RGB", 1, "tests/registry/fixtures/netpbm_gray.rgb.expected.ppm"},
    {"tests/image_readers/fixtures/psd_imagemagick_rgb_rle.psd", "PSD", "PSD", 3,
     "tests/registry/fixtures/psd_imagemagick_rgb_rle.psd.expected.ppm"},
    {"tests/image_readers/fixtures/cel_animator.cel", "CEL", "CEL", 3,
     "tests/image_readers/fixtures/cel_animator.cel.expected.ppm"},
    {"tests/image_readers/fixtures/iff_netpbm_8planes.iff", "IFF", "IFF", 3,
     "tests/image_readers/fixtures/iff_netpbm_8planes.iff.expected.ppm"},
    {"tests/image/fixtures/netpbm_threshold.pbm", "PBM", "PNM", 1,
     "tests/registry/fixtures/netpbm_threshold.pbm.expected.ppm"},
    {"tests/image/fixtures/netpbm_maxval15.pgm", "PGM", "PNM", 1,
     "tests/registry/fixtures/netpbm_maxval15.pgm.expected.ppm"},
    {"tests/image/fixtures/netpbm_maxval65535.ppm", "PPM", "PNM", 3,
     "tests/registry/fixtures/netpbm_maxval65535.ppm.expected.ppm"},
    // Type-8 data: 7 x 5, uncompressed, its size given as the sidecar would.
    {"tests/registry/fixtures/pattern.bin", "BIN", nullptr, 1, "tests/registry/fixtures/pattern.bin.expected.ppm"},
};

wk_read_options options_for(const Fixture &fixture) {
  wk_read_options options{};
  // The pattern.bin data do not tell their own size, so width and height must come from outside.
  // The other formats get options that are all zero.
  if (std::strcmp(fixture.format, "BIN") == 0) {
    options.type8_width = 7;
    options.type8_height = 5;
    options.type8_compression = 0;
  }
  return options;
}

class RegistryReader : public testing::TestWithParam<Fixture> {};

TEST_P(RegistryReader, ReadsByPathAndFromMemoryWithTheReferencePixels) {
  const Fixture &fixture = GetParam();
  const std::string path = source_path(fixture.path);
  const Bytes bytes = read_file(path);
  ASSERT_FALSE(bytes.empty()) << path;
  const wk_format *format = wk_format_by_name(fixture.format);
  ASSERT_NE(format, nullptr);
  // Entries are compared by address: lookups by name, extension and content must lead to the same
  // table entry, not to an equal copy.
  EXPECT_EQ(wk_format_by_extension(path.c_str()), format);
  const wk_format *by_content = wk_format_by_content(bytes.data(), bytes.size());
  if (fixture.content_format == nullptr) {
    EXPECT_EQ(by_content, nullptr);
  } else {
    ASSERT_NE(by_content, nullptr);
    EXPECT_STREQ(by_content->name, fixture.content_format);
  }

  const wk_read_options options = options_for(fixture);
  Image from_file;
  // Starts at a value that is neither yes nor no, so the check for 0 also proves that the call
  // wrote the flag.
  int truncated = -1;
  ASSERT_EQ(wk_read_file(path.c_str(), nullptr, &options, &from_file, &truncated), WK_OK);
  EXPECT_EQ(truncated, 0);
  EXPECT_EQ(from_file->channels, fixture.channels);
  EXPECT_GE(from_file->stride, static_cast<std::size_t>(from_file->width) * from_file->channels);

  // A null expected path selects the older decoder as the reference, which serves the WSQ row.
  const Rgb expected = fixture.expected != nullptr ? read_reference_ppm(source_path(fixture.expected))
                                                   : wsq_reference(bytes);
  const Rgb read = rgb_of(from_file.image);
  // Sizes are compared first because the byte arrays alone cannot tell a 10 x 20 picture from a 20
  // x 10 one.
  ASSERT_EQ(read.width, expected.width);
  ASSERT_EQ(read.height, expected.height);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole pixel arrays.
  EXPECT_TRUE(read.pixels == expected.pixels);

  // From memory the format comes from the content (Type-8 data have none).
  Image from_memory;
  // A null format asks the library to recognise the bytes. The BIN row has no recognisable content
  // and must name its format.
  const wk_format *given = fixture.content_format == nullptr ? format : nullptr;
  ASSERT_EQ(wk_read_memory(bytes.data(), bytes.size(), given, &options, &from_memory, nullptr), WK_OK);
  EXPECT_TRUE(rgb_of(from_memory.image).pixels == expected.pixels);
}

TEST_P(RegistryReader, CutCopiesAreRefusedOrFlagged) {
  const Fixture &fixture = GetParam();
  const Bytes bytes = read_file(source_path(fixture.path));
  const wk_format *format = wk_format_by_name(fixture.format);
  // For a file of 100 bytes the lengths are 0, 50 and 75. The format is passed explicitly below,
  // so a refusal tests the reader itself and not the recognition of short data.
  for (const std::size_t length : {std::size_t{0}, bytes.size() / 2, bytes.size() * 3 / 4}) {
    SCOPED_TRACE(length);
    // Built anew for each length, since allow_truncated is switched on further down and must not
    // leak into the next strict read.
    wk_read_options options = options_for(fixture);
    Image image;
    EXPECT_NE(wk_read_memory(bytes.data(), length, format, &options, &image, nullptr), WK_OK);
    EXPECT_EQ(image->pixels, nullptr);

    // Asking for partial pictures: either refused, or read and flagged.
    options.allow_truncated = 1;
    Image partial;
    // Preset to 0, so a reader that returns a partial picture without reporting it is caught.
    int truncated = 0;
    if (wk_read_memory(bytes.data(), length, format, &options, &partial, &truncated) == WK_OK) {
      EXPECT_EQ(truncated, 1);
    }
  }
}

// Reads once without a limit to learn the size, then sets the limit just below it and exactly at
// it. For the 7 x 5 picture, 34 is refused and 35 accepted, which pins the limit as inclusive.
TEST_P(RegistryReader, PixelLimitBelowThePictureIsRefused) {
  const Fixture &fixture = GetParam();
  const Bytes bytes = read_file(source_path(fixture.path));
  const wk_format *format = wk_format_by_name(fixture.format);
  wk_read_options options = options_for(fixture);
  Image image;
  ASSERT_EQ(wk_read_memory(bytes.data(), bytes.size(), format, &options, &image, nullptr), WK_OK);
  // Both factors are widened before the multiplication, so the product is formed in 64 bits and
  // not in int.
  const uint64_t pixels = static_cast<uint64_t>(image->width) * static_cast<uint64_t>(image->height);

  // Needs a picture of more than one pixel: for a single pixel this would give 0, the value with
  // which the first read above succeeds.
  options.limits.max_pixels = pixels - 1;
  Image refused;
  EXPECT_EQ(wk_read_memory(bytes.data(), bytes.size(), format, &options, &refused, nullptr), WK_ERR_LIMIT);
  // A refused read must hand back no pixels, so that a caller has nothing to use or release by
  // mistake.
  EXPECT_EQ(refused->pixels, nullptr);
  options.limits.max_pixels = pixels;
  Image at_limit;
  EXPECT_EQ(wk_read_memory(bytes.data(), bytes.size(), format, &options, &at_limit, nullptr), WK_OK);
}

// GoogleTest accepts letters, digits and underscores in parameter names, so pattern.jpg becomes
// pattern_jpg.
std::string fixture_name(const testing::TestParamInfo<Fixture> &info) {
  std::string name = std::filesystem::path(info.param.path).filename().string();
  for (char &c : name) {
    // The cast matters because std::isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// The full name of one run is, for example,
// Fixtures/RegistryReader.PixelLimitBelowThePictureIsRefused/pattern_jpg, which helps when
// filtering.
INSTANTIATE_TEST_SUITE_P(Fixtures, RegistryReader, testing::ValuesIn(kFixtures), fixture_name);

// Pins the exact names and their order, so that adding, removing or moving an entry has to be
// repeated here on purpose.
TEST(Registry, EveryReadableEntryHasAFixtureAndTheTableKeepsItsOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < wk_format_count(); ++i) names.push_back(wk_format_at(i)->name);
  const std::vector<std::string> expected = {"WSQ", "JP2", "JPC", "JPG", "PNG", "PNM", "BMP", "ICO", "TIF", "GIF",
                                             "TGA", "PCX", "RGB", "PSD", "CEL", "IFF", "PBM", "PGM", "PPM", "BIN"};
  EXPECT_EQ(names, expected);
  for (const std::string &name : names) {
    // Entries that cannot be read need no fixture.
    if ((wk_format_by_name(name.c_str())->flags & WK_FORMAT_READ) == 0) continue;
    EXPECT_TRUE(std::any_of(std::begin(kFixtures), std::end(kFixtures),
                            [&](const Fixture &f) { return name == f.format; }))
        << name;
  }
  // Case is ignored both in the file extension and in the format name.
  EXPECT_EQ(wk_format_by_extension("scan.JPEG"), wk_format_by_name("jpg"));
  EXPECT_EQ(wk_format_by_extension(".tiff"), wk_format_by_name("TIF"));
  // A dot in a directory name must not count as the start of an extension.
  EXPECT_EQ(wk_format_by_extension("dir.wsq/scan"), nullptr);
  // The index one past the last entry gives null instead of reading beyond the table.
  EXPECT_EQ(wk_format_at(wk_format_count()), nullptr);
}

// ---- Round trips through every writer ----

enum class Fidelity { Exact, Gray, Bilevel, Lossy };

struct Writer {
  const char *format;
  // Decides how a round trip is judged: Exact, Gray and Bilevel compare bytes with what kept
  // leaves of the source, Lossy allows a small mean difference.
  Fidelity fidelity;
  int gray_threshold = 0;  // Bilevel: the gray values above this are white
  int side = 40;           // of the square picture written
};

// 40 x 40 pictures keep JPEG 2000 files lossless; WSQ needs a larger one.
const Writer kWriters[] = {
    {"WSQ", Fidelity::Lossy, 0, 96},  {"JP2", Fidelity::Exact},        {"JPC", Fidelity::Exact},
    {"JPG", Fidelity::Lossy},         {"PNG", Fidelity::Exact},        {"PNM", Fidelity::Exact},
    {"BMP", Fidelity::Exact},         {"TIF", Fidelity::Exact},        {"TGA", Fidelity::Exact},
    {"RGB", Fidelity::Exact},         {"PBM", Fidelity::Bilevel, 127}, {"PGM", Fidelity::Gray},
    {"PPM", Fidelity::Exact},         {"BIN", Fidelity::Bilevel, 128},
};

// A smooth square picture with `padding` bytes after each row.
struct Source {
  Bytes storage;
  wk_image image{};
  // With side 40, three channels and padding 5 the stride is 125 bytes and the storage 5000. The
  // image borrows that storage, so it must not be given to wk_image_free, and a copied Source
  // would still point into the original.
  Source(int channels, std::size_t padding, int side = 40) {
    image.width = side;
    image.height = side;
    image.channels = channels;
    image.stride = static_cast<std::size_t>(image.width * channels) + padding;
    image.ppi = -1;
    // The padding keeps this filler byte while the samples are overwritten, so a writer that
    // ignores the stride produces visibly wrong pixels.
    storage.assign(image.stride * image.height, 0xEE);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        uint8_t *p = storage.data() + y * image.stride + static_cast<std::size_t>(x) * channels;
        // The mask wraps large sums: at x = 39, y = 39 the sum 273 becomes 17.
        p[0] = static_cast<uint8_t>((x * 5 + y * 2) & 255);
        if (channels == 3) {
          p[1] = static_cast<uint8_t>((y * 5 + 20) & 255);
          p[2] = static_cast<uint8_t>((x * 3 + y * 3) & 255);
        }
      }
    }
    image.pixels = storage.data();
  }
};

// What a writer of this fidelity keeps of the source.
Rgb kept(const wk_image &source, const Writer &writer) {
  Rgb rgb = rgb_of(source);
  // Lossy sources are returned whole as well; the tolerance is applied by the test, not here.
  if (writer.fidelity == Fidelity::Exact || writer.fidelity == Fidelity::Lossy) return rgb;
  for (std::size_t i = 0; i < rgb.pixels.size(); i += 3) {
    // The integer mean drops the remainder: 10, 20 and 22 sum to 52 and give 17. Three equal
    // samples give themselves, so a gray source passes unchanged.
    auto gray = static_cast<uint8_t>((rgb.pixels[i] + rgb.pixels[i + 1] + rgb.pixels[i + 2]) / 3);
    // The comparison is strict: with threshold 127 the value 128 is the first white one, with
    // threshold 128 it is still black.
    if (writer.fidelity == Fidelity::Bilevel) gray = gray > writer.gray_threshold ? 255 : 0;
    std::fill_n(rgb.pixels.begin() + static_cast<std::ptrdiff_t>(i), 3, gray);
  }
  return rgb;
}

// Averages the absolute difference over all samples, so differences of 3, 0 and 3 give 2.0. Both
// pictures must have the same size and at least one pixel, since b is indexed by the length of a
// and the sum is divided by it.
double mean_difference(const Rgb &a, const Rgb &b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
  return sum / static_cast<double>(a.pixels.size());
}

class RegistryWriter : public testing::TestWithParam<Writer> {};

// Each writer gets a gray and a colour source with padded rows. The picture read back from memory
// is judged against the source, and the one read back from a file against the memory result.
TEST_P(RegistryWriter, RoundTripsGrayAndColourThroughMemoryAndFiles) {
  const Writer &writer = GetParam();
  const wk_format *format = wk_format_by_name(writer.format);
  ASSERT_NE(format, nullptr);
  ASSERT_NE(format->flags & WK_FORMAT_WRITE, 0u);
  wk_read_options read_options{};
  // Given for all writers alike; BIN data need the size from outside to be read back.
  read_options.type8_width = writer.side;
  read_options.type8_height = writer.side;
  TempDir dir;

  for (const int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    // Gray sources for the writers that write gray (WSQ: colour turns gray).
    const Source source(channels, 5, writer.side);
    const bool to_gray = (format->flags & WK_FORMAT_COLOUR) == 0;
    Rgb expected = kept(source.image, writer);
    // A lossy writer without colour is compared with the gray mean of the source, borrowed from
    // kept through a temporary Writer. Comparing with the colour source would count the lost
    // colour as coding error.
    if (writer.fidelity == Fidelity::Lossy && to_gray) expected = kept(source.image, {"", Fidelity::Gray});

    uint8_t *data = nullptr;
    std::size_t size = 0;
    ASSERT_EQ(wk_write_memory(&source.image, format, nullptr, &data, &size), WK_OK);
    Image from_memory;
    const int status = wk_read_memory(data, size, format, &read_options, &from_memory, nullptr);
    // Released before the status is asserted, so that a failed read does not leak it. The picture
    // read must own its pixels, because they are examined after this point.
    wk_free(data);
    ASSERT_EQ(status, WK_OK);
    const Rgb read = rgb_of(from_memory.image);
    ASSERT_EQ(read.width, writer.side);
    ASSERT_EQ(read.height, writer.side);
    if (writer.fidelity == Fidelity::Lossy) {
      EXPECT_LT(mean_difference(read, expected), 6.0);
    } else {
      EXPECT_TRUE(read.pixels == expected.pixels);
    }

    // A file named by its first extension: the format from the name, and
    // back by content (by the name for Type-8 data).
    std::string extension = format->extensions;
    // The extensions are separated by semicolons. With a single one, find returns npos and substr
    // keeps the whole string.
    extension = extension.substr(0, extension.find(';'));
    const std::string path = (dir / ("out." + extension)).string();
    ASSERT_EQ(wk_write_file(path.c_str(), &source.image, nullptr, nullptr), WK_OK);
    Image from_file;
    ASSERT_EQ(wk_read_file(path.c_str(), nullptr, &read_options, &from_file, nullptr), WK_OK);
    // Compared with the memory result and not with the source, so even lossy formats must match
    // exactly: both routes have to encode and decode alike.
    EXPECT_TRUE(rgb_of(from_file.image).pixels == read.pixels);
  }
}

std::string writer_name(const testing::TestParamInfo<Writer> &writer) { return writer.param.format; }

INSTANTIATE_TEST_SUITE_P(Writers, RegistryWriter, testing::ValuesIn(kWriters), writer_name);

// Tries one refusal after another in a directory that holds a single old file. The different error
// codes separate a bad picture or option, a known format without a writer, an unknown extension
// and a path that cannot be created.
TEST(RegistryWriter, FailedSaveKeepsTheExistingFileAndRefusalsAreClear) {
  TempDir dir;
  const std::string path = (dir / "kept.png").string();
  { std::ofstream(path) << "old"; }
  const Source source(3, 0);
  // A picture of zero size without pixels is an argument error, and it is aimed at the existing
  // file to show that the refusal comes without damage to it.
  wk_image empty{};
  EXPECT_EQ(wk_write_file(path.c_str(), &empty, nullptr, nullptr), WK_ERR_ARGUMENT);
  EXPECT_EQ(wk_write_file((dir / "x.gif").string().c_str(), &source.image, nullptr, nullptr), WK_ERR_UNSUPPORTED);
  EXPECT_EQ(wk_write_file((dir / "x.unknown").string().c_str(), &source.image, nullptr, nullptr),
            WK_ERR_UNKNOWN_FORMAT);
  EXPECT_EQ(wk_write_file((dir / "missing/x.png").string().c_str(), &source.image, nullptr, nullptr), WK_ERR_IO);
  wk_write_options type8{};
  type8.type8_compression = 7;
  EXPECT_EQ(wk_write_file((dir / "x.bin").string().c_str(), &source.image, nullptr, &type8), WK_ERR_ARGUMENT);
  EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'}));
  // One entry left means that no refused save created its target or left a temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A file that stops growing halfway (a full disk, a quota) fails the save as
// an I/O error and leaves the old file and nothing else: the picture is
// written to the file as it is encoded, so the failure comes mid-stream.
TEST(RegistryWriter, WriteFailingMidStreamKeepsTheExistingFile) {
  TempDir dir;
  Source source(1, 0, 600);
  // Noise, so that no format compresses the picture below the limit.
  std::uint32_t state = 12345;
  // The generator relies on unsigned arithmetic wrapping at 32 bits, and takes the top byte
  // because the low bits of such a sequence repeat after short periods.
  for (uint8_t &sample : source.storage) sample = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
  source.image.pixels = source.storage.data();
  for (const char *name : {"kept.pgm", "kept.ppm", "kept.png", "kept.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir / name).string();
    { std::ofstream(path) << "old"; }
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the library can report.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit alone. The hard limit stays as it was, so the process may raise the
    // soft one again without privileges. The 600 x 600 source has 360,000 samples, far above 2048
    // bytes.
    small.rlim_cur = 2048;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int status = wk_write_file(path.c_str(), &source.image, nullptr, nullptr);
    // The limit and the handler belong to the whole process, so both are restored before any
    // expectation can write output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous_handler);
    EXPECT_EQ(status, WK_ERR_IO);
    EXPECT_EQ(read_file(path), (Bytes{'o', 'l', 'd'}));
    // With the old file removed the directory must be empty, which shows that no partial file
    // remains, and the next name starts clean.
    std::filesystem::remove(path);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

}  // namespace
