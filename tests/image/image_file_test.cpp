/*
 * Exercises reading and saving whole picture files: the reader is picked from the file name, the
 * writer from a numeric code. A test puts hand-made or encoded bytes into a temporary directory,
 * reads them back and compares status, size and pixels, or saves planar RGB and inspects the
 * resulting file. Pixels travel as three planes, red, green, blue, top row first, and gray sources
 * come back as three equal planes. The WSQ resolution and the type 8 parameters are settings that
 * outlive a call, so tests that change them set them again at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "image_test_support.h"
#include "synthetic_fingerprint.h"
#include "wsq/wsq_inspect.h"

namespace {

using namespace image_test;

// Result of one read. The starting values differ from what a reader stores, so a test can tell an
// output that was set to 0 from one left untouched: an unknown extension leaves width at -1, a
// missing file sets it to 0.
struct Read {
  int status = -99;
  int width = -1;
  int height = -1;
  unsigned char *planes = nullptr;
  Bytes bytes() const {
    // A null pointer gives an empty vector, which keeps a width of -1 out of the size calculation.
    // Casting width first makes the whole product a size_t.
    return planes == nullptr ? Bytes() : Bytes(planes, planes + 3 * static_cast<std::size_t>(width) * height);
  }
};

Read read_image(const std::filesystem::path &path) {
  Read r;
  r.status = read_image_file(path.c_str(), &r.width, &r.height, &r.planes);
  return r;
}

// Takes the left operand by value, so chains such as gray + gray + gray leave the named vectors
// unchanged.
Bytes operator+(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes encode_wsq(int width, int height, int ppi) {
  const Bytes gray = whorlview::testsupport::synthetic_fingerprint(width, height);
  Malloced out;
  // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot be used in a
  // function that returns a value. After a failure the caller still gets whatever out holds.
  EXPECT_EQ(wsq_encode_1(&out.bytes, &out.length, gray.data(), width, height, 8, 0.75f, ppi, nullptr), 0);
  return out.vector();
}

// Inserts comment segments after the encoder's own, before the tables.
Bytes with_comments(const Bytes &stream, std::initializer_list<std::string> texts) {
  // Offset 2 skips the two-byte start marker. A segment's length field counts itself but not its
  // FF A8 marker, so the step is 2 + length: a one-letter comment has length 3 and takes 5 bytes.
  // The at + 4 test keeps the four header reads inside the stream.
  std::size_t at = 2;
  while (at + 4 <= stream.size() && stream[at] == 0xFF && stream[at + 1] == 0xA8) {
    at += 2 + ((stream[at + 2] << 8) | stream[at + 3]);
  }
  Bytes segments;
  for (const std::string &text : texts) {
    // The stored length is the text size plus 2 for the length field, high byte first, so "A"
    // becomes FF A8 00 03 41.
    segments.insert(segments.end(), {0xFF, 0xA8, static_cast<unsigned char>((text.size() + 2) >> 8),
                                     static_cast<unsigned char>((text.size() + 2) & 0xFF)});
    segments.insert(segments.end(), text.begin(), text.end());
  }
  Bytes result(stream.begin(), stream.begin() + static_cast<long>(at));
  return result + segments + Bytes(stream.begin() + static_cast<long>(at), stream.end());
}

TEST(ImageFile, ExtensionsChooseTheReader) {
  TempDir dir;
  write_file(dir / "scan.WsQ", encode_wsq(70, 66, 500));
  // The mixed-case name shows that extensions are matched without regard to case.
  const Read wsq = read_image(dir / "scan.WsQ");
  EXPECT_EQ(wsq.status, 1);
  EXPECT_EQ(wsq.width, 70);
  EXPECT_EQ(wsq.height, 66);

  // No '.' in the file name; one in a directory name does not count.
  std::filesystem::create_directory(dir / "dir.d");
  const Read none = read_image(dir / "dir.d" / "scan");
  EXPECT_EQ(none.status, 8);
  EXPECT_EQ(none.width, -1);  // nothing else happens

  // Three bytes that are no JPEG still give status 1, with a size of 0 x 0. Status 1 alone
  // therefore does not promise a picture; the size has to be checked as well.
  write_file(dir / "scan.jpeg", {1, 2, 3});
  const Read jpeg = read_image(dir / "scan.jpeg");
  EXPECT_EQ(jpeg.status, 1);
  EXPECT_EQ(jpeg.width, 0);
  EXPECT_EQ(jpeg.height, 0);

  // A known extension with no file behind it does reset the size to 0, unlike the unknown
  // extension above.
  const Read missing = read_image(dir / "missing.pgm");
  EXPECT_EQ(missing.status, -2);
  EXPECT_EQ(missing.width, 0);
  EXPECT_EQ(missing.height, 0);
  EXPECT_EQ(missing.planes, nullptr);

  // The name selects the PGM reader, which then finds the colour magic P6 and refuses the data
  // instead of switching to another reader.
  write_file(dir / "colour.pgm", Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3});
  const Read wrong_magic = read_image(dir / "colour.pgm");
  EXPECT_EQ(wrong_magic.status, -1);
  EXPECT_EQ(wrong_magic.planes, nullptr);

  // A start marker followed by half a marker. The test fixes the sign of the status, not the exact
  // code.
  write_file(dir / "damaged.wsq", Bytes{0xFF, 0xA0, 0xFF});
  const Read damaged = read_image(dir / "damaged.wsq");
  EXPECT_LT(damaged.status, 0);
  EXPECT_EQ(damaged.planes, nullptr);
}

TEST(ImageFile, WsqReadGivesThreeEqualPlanesAndUpdatesTheSettings) {
  TempDir dir;
  // The order of the two texts matters: "B" ends up as the last comment in the stream, and that is
  // the one get_wsq_comment is expected to hold after the read.
  const Bytes stream = with_comments(encode_wsq(80, 70, 1000), {"A", "B"});
  write_file(dir / "a.wsq", stream);
  const Read r = read_image(dir / "a.wsq");
  ASSERT_EQ(r.status, 1);

  unsigned char *pixels = nullptr;
  int w = 0, h = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
  // Decodes the same bytes directly from memory to get reference pixels and the software number
  // that the file reader should have recorded.
  ASSERT_EQ(wsq_decode_mem(&pixels, &w, &h, &depth, &ppi, &lossy, &encoder, &software, stream.data(),
                           static_cast<int>(stream.size())),
            0);
  const Bytes gray(pixels, pixels + static_cast<std::size_t>(w) * h);
  std::free(pixels);
  EXPECT_EQ(r.bytes(), gray + gray + gray);
  EXPECT_EQ(get_wsq_ppi(), 1000);
  ASSERT_NE(get_wsq_comment(), nullptr);
  EXPECT_STREQ(get_wsq_comment(), "B");
  EXPECT_EQ(get_wsq_implementation_number(), software);

  // The next save uses the resolution just read.
  const Bytes planes = r.bytes();
  // The name has no extension, so code 1 makes the save append one; that is why "again.wsq" is
  // opened below.
  ASSERT_EQ(write_image_file((dir / "again").c_str(), 1, r.width, r.height, planes.data()), 1);
  whorlkit::wsq::StreamDescription description;
  ASSERT_EQ(whorlkit::wsq::describe_stream(read_file(dir / "again.wsq"), description), 0);
  EXPECT_EQ(description.ppi, 1000);
  // The 1000 picked up from the file would otherwise carry over into later WSQ saves in this
  // process.
  set_wsq_ppi(500);
}

TEST(ImageFile, WsqSaveAveragesThePlanesToGray) {
  TempDir dir;
  // The samples add up to 61, and 61 / 3 is 20 in whole numbers, so the gray picture is a flat 20.
  const Bytes planes = planes_of(72, 68, [](int, int, unsigned char rgb[3]) {
    rgb[0] = 10;
    rgb[1] = 20;
    rgb[2] = 31;
  });
  set_wsq_comment("");
  ASSERT_EQ(write_image_file((dir / "flat.wsq").c_str(), 1, 72, 68, planes.data()), 1);
  const Read r = read_image(dir / "flat.wsq");
  ASSERT_EQ(r.status, 1);
  // WSQ is lossy, hence the tolerance of 1. ASSERT ends the test at the first bad sample instead
  // of reporting thousands.
  for (unsigned char v : r.bytes()) ASSERT_NEAR(v, 20, 1);
}

TEST(ImageFile, LowerLeftTgaComesBackTopRowFirst) {
  TempDir dir;
  // 2 x 2, origin lower left: the file's first row is the picture's bottom.
  Bytes file(18, 0);
  // Image type 2 is uncompressed true colour. Width and height sit at offsets 12 and 14, low byte
  // first, and offset 16 is the bits per pixel. Byte 17 stays 0, which places the origin at the
  // lower left.
  file[2] = 2;
  put16le(file, 12, 2);
  put16le(file, 14, 2);
  file[16] = 24;
  file = file + Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  write_file(dir / "ll.tga", file);
  const Read r = read_image(dir / "ll.tga");
  ASSERT_EQ(r.status, 1);
  // File pixels are blue, green, red. The second file row (7,8,9), (10,11,12) is the picture's
  // top, so red reads 9, 12 and then 3, 6 from the bottom row; green and blue follow in the same
  // way.
  EXPECT_EQ(r.bytes(), (Bytes{9, 12, 3, 6, 8, 11, 2, 5, 7, 10, 1, 4}));

  // A rejected record file: status 1, an empty picture, the reason kept.
  file[2] = 4;
  write_file(dir / "bad.tga", file);
  const Read bad = read_image(dir / "bad.tga");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.width, 0);
  EXPECT_EQ(get_last_error(), UnsupportedOption);
}

TEST(ImageFile, SavePathsAndCodes) {
  TempDir dir;
  const Bytes planes = pattern_planes();
  const int w = kPatternWidth, h = kPatternHeight;
  EXPECT_EQ(write_image_file((dir / "out").c_str(), 12, w, h, planes.data()), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "out.ppm"));
  EXPECT_EQ(write_image_file((dir / "same.ppm").c_str(), 12, w, h, planes.data()), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "same.ppm"));
  EXPECT_FALSE(std::filesystem::exists(dir / "same.ppm.ppm"));
  // Code 5 reports success, yet the directory listing at the end shows that no scan.jpeg was
  // created.
  EXPECT_EQ(write_image_file((dir / "scan.jpeg").c_str(), 5, w, h, planes.data()), 1);
  // Codes outside the known range return 0, which sets them apart from the negative results of a
  // save that was tried and failed.
  EXPECT_EQ(write_image_file((dir / "x").c_str(), 13, w, h, planes.data()), 0);
  EXPECT_EQ(write_image_file((dir / "x").c_str(), 0, w, h, planes.data()), 0);
  EXPECT_EQ(write_image_file((dir / "bad").c_str(), 12, 0, h, planes.data()), -1);
  // A missing directory gives -2 for both a PPM and a TGA save, so callers see one code whichever
  // writer is used.
  EXPECT_EQ(write_image_file((dir / "no" / "dir").c_str(), 12, w, h, planes.data()), -2);
  EXPECT_EQ(write_image_file((dir / "no" / "dir").c_str(), 7, w, h, planes.data()), -2);
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before the comparison. The
  // exact match also proves that the failed saves left nothing behind.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.ppm", "same.ppm"}));  // no temporary files left
}

TEST(ImageFile, TargetPathNamesWhatTheWriterWrites) {
  struct Case {
    const char *path;
    int code;
    const char *target;
  };
  // The extension is appended unless the name already ends in it, in either case: photo.dat with
  // code 6 becomes photo.dat.rgb, while a.PPM stays as it is. A dot in a directory name does not
  // count.
  const Case cases[] = {
      {"out", 12, "out.ppm"},           {"photo.dat", 6, "photo.dat.rgb"},
      {"dir.v2/scan", 1, "dir.v2/scan.wsq"}, {"same.ppm", 12, "same.ppm"},
      {"a.PPM", 12, "a.PPM"},           {"print.wsq", 1, "print.wsq"},
  };
  char target[64];
  for (const Case &c : cases) {
    // The return value is the length without the NUL, so "out.ppm" gives 7.
    EXPECT_EQ(image_file_target_path(c.path, c.code, target, sizeof target), int(std::strlen(c.target)));
    EXPECT_STREQ(target, c.target);
  }
  char exact[13];  // "photo.dat.rgb" needs 14 bytes with its NUL
  EXPECT_EQ(image_file_target_path("photo.dat", 6, exact, sizeof exact), -2);
  // An unknown code and a null path share -1; -2 is kept for a buffer that is too small.
  EXPECT_EQ(image_file_target_path("photo.dat", 13, target, sizeof target), -1);
  EXPECT_EQ(image_file_target_path(nullptr, 6, target, sizeof target), -1);
}

TEST(ImageFile, EveryWrittenFormatReadsBack) {
  TempDir dir;
  const Bytes planes = pattern_planes();
  const int w = kPatternWidth, h = kPatternHeight;
  struct Case {
    int code;
    const char *name;
  };
  // These formats must return the pattern exactly, including the two JPEG 2000 forms, codes 8 and
  // 9.
  for (const Case &c : {Case{6, "p.rgb"}, Case{7, "p.tga"}, Case{8, "p.jp2"}, Case{9, "p.jpc"}, Case{12, "p.ppm"}}) {
    ASSERT_EQ(write_image_file((dir / c.name).c_str(), c.code, w, h, planes.data()), 1) << c.name;
    const Read r = read_image(dir / c.name);
    ASSERT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    EXPECT_EQ(r.bytes(), planes) << c.name;
  }
  // PGM and PBM drop the colour, so they are checked against the mean of the three planes instead
  // of the original.
  ASSERT_EQ(write_image_file((dir / "p.pgm").c_str(), 11, w, h, planes.data()), 1);
  ASSERT_EQ(write_image_file((dir / "p.pbm").c_str(), 10, w, h, planes.data()), 1);
  const std::size_t plane = static_cast<std::size_t>(w) * h;
  const Read pgm = read_image(dir / "p.pgm");
  const Bytes gray = pgm.bytes();
  const Read pbm = read_image(dir / "p.pbm");
  const Bytes bits = pbm.bytes();
  ASSERT_EQ(gray.size(), 3 * plane);
  ASSERT_EQ(bits.size(), 3 * plane);
  for (std::size_t i = 0; i < plane; ++i) {
    const int mean = (planes[i] + planes[plane + i] + planes[2 * plane + i]) / 3;
    EXPECT_EQ(gray[i], mean);
    // The cut is made on the truncated mean: 127 turns black, 128 turns white.
    EXPECT_EQ(bits[i], mean < 128 ? 0 : 255);
  }
}

TEST(ImageFile, TgaSaveBuildsPaddedRecordsButWritesWholeRows) {
  TempDir dir;
  const Bytes planes = planes_of(3, 2, [](int x, int y, unsigned char rgb[3]) {
    rgb[0] = static_cast<unsigned char>(10 * y + x);
    rgb[1] = static_cast<unsigned char>(100 + 10 * y + x);
    rgb[2] = static_cast<unsigned char>(200 + 10 * y + x);
  });
  ASSERT_EQ(write_image_file((dir / "t.tga").c_str(), 7, 3, 2, planes.data()), 1);
  const Bytes file = read_file(dir / "t.tga");
  // A row holds 3 pixels of 3 bytes, 9 in total, so two rows make 18 after the 18-byte header.
  // Rows padded to a multiple of four would take 12 bytes and make the file 42 long.
  ASSERT_EQ(file.size(), 18u + 18u);
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()),
            (Bytes{200, 100, 0, 201, 101, 1, 202, 102, 2, 210, 110, 10, 211, 111, 11, 212, 112, 12}));
}

TEST(ImageFile, FailedSavesKeepTheExistingFile) {
  TempDir dir;
  const auto target = dir / "keep.wsq";
  // Recognizable old content: a failed save must leave these three bytes in place rather than
  // truncate the file first.
  write_file(target, {7, 7, 7});
  // Too small for the WSQ filter bank: the encoder fails, nothing is written.
  const Bytes tiny = planes_of(10, 10, [](int, int, unsigned char rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 9; });
  EXPECT_LT(write_image_file(target.c_str(), 1, 10, 10, tiny.data()), 0);
  EXPECT_EQ(read_file(target), (Bytes{7, 7, 7}));

  // A directory in the way cannot be replaced.
  std::filesystem::create_directory(dir / "taken.ppm");
  EXPECT_EQ(write_raw_from_memsize((dir / "taken.ppm").c_str(), tiny.data(), 3), -3);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.ppm"));
  // -2 means the file could not be created at all, while -3 above means the finished data could
  // not take the target's place.
  EXPECT_EQ(write_raw_from_memsize((dir / "no" / "x").c_str(), tiny.data(), 3), -2);
}

TEST(ImageFile, RawFileHelpers) {
  TempDir dir;
  EXPECT_EQ(filesize((dir / "absent").c_str()), -2);
  unsigned char *bytes = nullptr;
  int length = -1;
  EXPECT_EQ(read_raw_from_filesize((dir / "absent").c_str(), &bytes, &length), -2);
  const Bytes data = {1, 2, 3, 4, 5};
  ASSERT_EQ(write_raw_from_memsize((dir / "five").c_str(), data.data(), 5), 0);
  EXPECT_EQ(filesize((dir / "five").c_str()), 5);
  ASSERT_EQ(read_raw_from_filesize((dir / "five").c_str(), &bytes, &length), 0);
  EXPECT_EQ(Bytes(bytes, bytes + length), data);
  // The buffer belongs to the caller and is released with std::free.
  std::free(bytes);
  write_file(dir / "empty", {});
  // An empty file is a success with length 0, not an error.
  ASSERT_EQ(read_raw_from_filesize((dir / "empty").c_str(), &bytes, &length), 0);
  EXPECT_EQ(length, 0);
  std::free(bytes);
}

TEST(ImageFile, Type8DataFollowTheParameters) {
  TempDir dir;
  write_file(dir / "sig.bin", {0xF0, 0x0F, 0xFF, 0x00});  // 16 x 2, 1 = white
  // The data carry no header, so the size must be set before the read. At one bit per pixel a
  // 16-wide row takes 2 bytes; F0 0F gives four white, eight black and four white pixels.
  set_type8_parameters(16, 2, 0);
  const Read r = read_image(dir / "sig.bin");
  ASSERT_EQ(r.status, 1);
  EXPECT_EQ(r.width, 16);
  EXPECT_EQ(r.height, 2);
  const Bytes gray = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255,
                      255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(r.bytes(), gray + gray + gray);

  // A third parameter of 7 or a width of 0 makes the read fail with -1, although the file itself
  // has not changed.
  set_type8_parameters(16, 2, 7);
  EXPECT_EQ(read_image(dir / "sig.bin").status, -1);
  set_type8_parameters(0, 2, 0);
  EXPECT_EQ(read_image(dir / "sig.bin").status, -1);
  set_type8_parameters(0, 0, 0);
}

TEST(ImageFile, ResultsOfOtherKindsStayValid) {
  TempDir dir;
  write_file(dir / "a.pgm", Bytes{'P', '5', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 42});
  write_file(dir / "b.ppm", Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 1, 2, 3});
  // Both results are held at once and a is examined after b was read. If the two kinds shared one
  // buffer, a would show b's pixels.
  const Read a = read_image(dir / "a.pgm");
  const Read b = read_image(dir / "b.ppm");
  ASSERT_EQ(a.status, 1);
  ASSERT_EQ(b.status, 1);
  EXPECT_EQ(a.bytes(), (Bytes{42, 42, 42}));
  EXPECT_EQ(b.bytes(), (Bytes{1, 2, 3}));
}

}  // namespace
