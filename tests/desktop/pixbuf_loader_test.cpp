// The gdk-pixbuf loader as GTK programs meet it: through gdk-pixbuf's own
// calls, with the build's loader cache (or the one GDK_PIXBUF_MODULE_FILE
// already names) and the image/x-wsq MIME type from the build tree. The
// library's own entries give the expected pixels.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "synthetic_fingerprint.h"
#include <whorlkit.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A decoded picture, one byte a pixel. The helpers that fail return it with both sides 0 and no
// pixels, and expect_same takes empty pixels as that sign.
struct Gray {
  int width = 0, height = 0;
  Bytes pixels;  // rows without padding
};

// Encodes with a stride equal to the width, then copies the stream into a vector so that the
// library's buffer can go back through wk_free at once. An encoder failure gives an empty stream.
// The default options are also what the saving test expects when no option is passed.
Bytes library_stream(const std::vector<unsigned char> &gray, int width, int height,
                     const wk_wsq_options &options = {0.75, 500, nullptr}) {
  std::uint8_t *stream = nullptr;
  size_t length = 0;
  if (wk_wsq_encode(gray.data(), width, height, static_cast<size_t>(width), &options, &stream, &length) != WK_OK)
    return {};
  Bytes bytes(stream, stream + length);
  wk_free(stream);
  return bytes;
}

Bytes library_stream(int width, int height, std::uint32_t seed) {
  return library_stream(whorlview::testsupport::synthetic_fingerprint(width, height, seed), width, height);
}

// Reads the header for the full size, works out the size at the given level, then decodes straight
// to that level; level 0 is the whole picture. The || matters: wk_wsq_reduced_size uses the header
// only once it has been read. Any failure gives an empty picture.
Gray library_picture(const Bytes &stream, int level) {
  wk_wsq_header header{};
  Gray picture;
  if (wk_wsq_read_header(stream.data(), stream.size(), &header) != WK_OK ||
      wk_wsq_reduced_size(header.width, header.height, level, &picture.width, &picture.height) != WK_OK)
    return {};
  picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
  if (wk_wsq_decode_reduced(stream.data(), stream.size(), nullptr, level, picture.pixels.data(),
                            picture.pixels.size(), static_cast<size_t>(picture.width), nullptr, nullptr) != WK_OK)
    return {};
  return picture;
}

// The pixbuf's pixels when it is an RGB picture of three equal samples a
// pixel; otherwise a picture of size 0.
Gray gray_of(GdkPixbuf *pixbuf) {
  if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) != 3 || gdk_pixbuf_get_has_alpha(pixbuf)) return {};
  Gray gray{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf), {}};
  const guint8 *pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < gray.height; ++y) {
    // Pixbuf rows may be padded beyond 3 * width bytes, so each row starts at a multiple of the
    // rowstride, while the copy in Gray is packed like library_picture's.
    const guint8 *row = pixels + static_cast<std::ptrdiff_t>(y) * rowstride;
    for (int x = 0; x < gray.width; ++x) {
      if (row[3 * x] != row[3 * x + 1] || row[3 * x] != row[3 * x + 2]) return {};
      gray.pixels.push_back(row[3 * x]);
    }
  }
  return gray;
}

// The expected picture has to hold pixels first; otherwise two failed decodes, both empty, would
// compare as equal. The ASSERT leaves only this helper, so the calling test carries on after it.
void expect_same(const Gray &actual, const Gray &expected) {
  ASSERT_FALSE(expected.pixels.empty());
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_TRUE(actual.pixels == expected.pixels) << "the pixels differ (or are not gray)";
}

std::string error_text(const GError *error) { return error != nullptr ? error->message : "no error"; }

// What a loader fed in pieces gives: the picture and the error.
struct Loaded {
  GdkPixbuf *pixbuf = nullptr;  // owned
  GError *error = nullptr;      // owned
  int announced_width = 0, announced_height = 0;
  Loaded() = default;
  // The destructor releases both pointers, so a copy would release them a second time.
  Loaded(const Loaded &) = delete;
  Loaded &operator=(const Loaded &) = delete;
  ~Loaded() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
    g_clear_error(&error);
  }
};

// What on_size_prepared gets through its data pointer. It lives on load_in_pieces' stack, so the
// signal may only fire while that function runs.
struct SizeRequest {
  Loaded *loaded;
  int width, height;  // 0: the picture's own
};

// gdk-pixbuf emits size-prepared once the dimensions are known and before the pixels are made,
// which is the moment when a requested size can still take effect. The announced size is recorded
// first and stays the picture's own: 613 x 407 even when 154 x 102 is then requested.
void on_size_prepared(GdkPixbufLoader *loader, int width, int height, gpointer data) {
  auto *request = static_cast<SizeRequest *>(data);
  request->loaded->announced_width = width;
  request->loaded->announced_height = height;
  if (request->width > 0) gdk_pixbuf_loader_set_size(loader, request->width, request->height);
}

// Feeds a loader (of the WSQ type when `typed`, else found by content) in
// pieces of `piece` bytes, asking for width x height when they are not 0.
void load_in_pieces(const Bytes &stream, size_t piece, Loaded &loaded, bool typed = false, int width = 0,
                    int height = 0) {
  // A typed loader goes straight to the wsq module and fails here, with an error, when none is
  // registered. An untyped one holds back the first bytes until it can tell the format, so it
  // tests recognition by content as well.
  GdkPixbufLoader *loader = typed ? gdk_pixbuf_loader_new_with_type("wsq", &loaded.error) : gdk_pixbuf_loader_new();
  ASSERT_NE(loader, nullptr) << error_text(loaded.error);
  SizeRequest request{&loaded, width, height};
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &request);
  bool written = true;
  // Stops at the first failed write, whose error stays in loaded.error. The last piece is cut to
  // what is left: 2500 bytes in pieces of 1000 go in as 1000, 1000 and 500.
  for (size_t at = 0; written && at < stream.size(); at += piece)
    written = gdk_pixbuf_loader_write(loader, stream.data() + at, std::min(piece, stream.size() - at), &loaded.error);
  // Closing after a failed write only releases the loader; its error is the
  // write's.
  const bool closed = gdk_pixbuf_loader_close(loader, written ? &loaded.error : nullptr);
  // The loader owns the pixbuf it hands out, so a reference of our own is taken before the loader
  // is released. It is taken only when every write and the close succeeded, so a partly decoded
  // picture is never reported as a result.
  if (written && closed) loaded.pixbuf = static_cast<GdkPixbuf *>(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
  g_object_unref(loader);
}

// Set before gdk-pixbuf and GIO read them, for this process and the
// thumbnailer it starts.
class LoaderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // FALSE keeps a value that is already set, so a cache chosen from outside wins over the
    // build's.
    g_setenv("GDK_PIXBUF_MODULE_FILE", WHORLVIEW_LOADER_CACHE, FALSE);
    const gchar *data_dirs = g_getenv("XDG_DATA_DIRS");
    // The build's MIME data go in front of the existing folders rather than replacing them. With
    // the variable unset, /usr/share is named explicitly, because setting the variable would
    // otherwise drop the default search path.
    gchar *with_type = g_strconcat(WHORLVIEW_MIME_DATA ":", data_dirs != nullptr ? data_dirs : "/usr/share", nullptr);
    g_setenv("XDG_DATA_DIRS", with_type, TRUE);
    g_free(with_type);
  }
};
::testing::Environment *const loader_environment = ::testing::AddGlobalTestEnvironment(new LoaderEnvironment);

// Gives each test its own temporary folder. Files made in it must be listed in `written`, since
// g_rmdir removes only an empty folder; save does this for its own files.
class PixbufLoader : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = g_dir_make_tmp("pixbuf_loader_XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
  }
  void TearDown() override {
    for (const std::string &file : written) g_remove(file.c_str());
    g_rmdir(folder);
    g_free(folder);
  }
  std::string save(const char *name, const Bytes &bytes) {
    std::string path = std::string(folder) + "/" + name;
    g_file_set_contents(path.c_str(), reinterpret_cast<const char *>(bytes.data()),
                        static_cast<gssize>(bytes.size()), nullptr);
    written.push_back(path);
    return path;
  }

  gchar *folder = nullptr;
  std::vector<std::string> written;
};

TEST_F(PixbufLoader, IsRegisteredForTheTypeTheExtensionAndTheContent) {
  const Bytes stream = library_stream(600, 400, 1);
  ASSERT_FALSE(stream.empty());
  // Named .dat: gdk-pixbuf knows the stream by its first bytes.
  const std::string path = save("print.dat", stream);
  int width = 0, height = 0;
  // The format belongs to gdk-pixbuf and is not freed, whereas the name, MIME types and extensions
  // read from it below are copies that the test must free.
  GdkPixbufFormat *format = gdk_pixbuf_get_file_info(path.c_str(), &width, &height);
  ASSERT_NE(format, nullptr);
  gchar *name = gdk_pixbuf_format_get_name(format);
  gchar **types = gdk_pixbuf_format_get_mime_types(format);
  gchar **extensions = gdk_pixbuf_format_get_extensions(format);
  EXPECT_STREQ(name, "wsq");
  ASSERT_NE(types[0], nullptr);
  EXPECT_STREQ(types[0], "image/x-wsq");
  ASSERT_NE(extensions[0], nullptr);
  EXPECT_STREQ(extensions[0], "wsq");
  EXPECT_EQ(width, 600);
  EXPECT_EQ(height, 400);
  g_free(name);
  g_strfreev(types);
  g_strfreev(extensions);
}

TEST_F(PixbufLoader, ReadsTheLibrarysPixelsAsRgbWithTheResolutionWholeOrInPieces) {
  const Bytes stream = library_stream(600, 400, 1);
  const Gray expected = library_picture(stream, 0);
  const std::string path = save("print.wsq", stream);

  GError *error = nullptr;
  GdkPixbuf *whole = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(whole, nullptr) << error_text(error);
  expect_same(gray_of(whole), expected);
  // Pixbuf options are strings; 500 is the resolution library_stream encodes with by default.
  EXPECT_STREQ(gdk_pixbuf_get_option(whole, "x-dpi"), "500");
  EXPECT_STREQ(gdk_pixbuf_get_option(whole, "y-dpi"), "500");
  g_object_unref(whole);

  // One byte at a time puts a break at every position in the stream, 7 puts breaks at odd places
  // inside its fields, and 4096 resembles ordinary file reads.
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
    Loaded loaded;
    load_in_pieces(stream, piece, loaded);
    ASSERT_NE(loaded.pixbuf, nullptr) << error_text(loaded.error);
    expect_same(gray_of(loaded.pixbuf), expected);
    EXPECT_STREQ(gdk_pixbuf_get_option(loaded.pixbuf, "x-dpi"), "500");
    EXPECT_EQ(loaded.announced_width, 600);
    EXPECT_EQ(loaded.announced_height, 400);
  }
}

TEST_F(PixbufLoader, AScaledLoadDecodesTheLevelOfTheWaveletTreeItNeeds) {
  // Odd sides: each level is (n + 1) / 2 of the one before, 307 x 204,
  // 154 x 102, 77 x 51, ...
  const Bytes stream = library_stream(613, 407, 7);
  const Gray level2 = library_picture(stream, 2);
  {
    SCOPED_TRACE("a level's size is that level unscaled");
    Loaded loaded;
    load_in_pieces(stream, 1000, loaded, false, 154, 102);
    ASSERT_NE(loaded.pixbuf, nullptr) << error_text(loaded.error);
    EXPECT_EQ(loaded.announced_width, 613) << "the size announced is the picture's";
    expect_same(gray_of(loaded.pixbuf), level2);
    EXPECT_STREQ(gdk_pixbuf_get_option(loaded.pixbuf, "x-dpi"), "500");
  }
  {
    SCOPED_TRACE("between two levels: the coarsest still as large, scaled by gdk-pixbuf");
    Loaded loaded;
    // Level 3, 77 x 51, is smaller than 120 x 80, so level 2, 154 x 102, is the one to scale down
    // from.
    load_in_pieces(stream, 1000, loaded, false, 120, 80);
    ASSERT_NE(loaded.pixbuf, nullptr) << error_text(loaded.error);
    Bytes rgb;
    for (std::uint8_t sample : level2.pixels) rgb.insert(rgb.end(), 3, sample);
    // The pixbuf borrows the bytes without copying them, so rgb must outlive from_level2. Rows are
    // packed, 3 * 154 = 462 bytes each.
    GdkPixbuf *from_level2 = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, level2.width,
                                                      level2.height, 3 * level2.width, nullptr, nullptr);
    // The comparison is exact, so the filter here has to be the one gdk-pixbuf's loader applies
    // when it scales to the requested size.
    GdkPixbuf *expected = gdk_pixbuf_scale_simple(from_level2, 120, 80, GDK_INTERP_BILINEAR);
    expect_same(gray_of(loaded.pixbuf), gray_of(expected));
    g_object_unref(expected);
    g_object_unref(from_level2);
  }
}

// Writes the frame header's height and width into a copy of a stream.
Bytes with_declared_size(const Bytes &stream, int width, int height) {
  wk_wsq_description *description = nullptr;
  if (wk_wsq_describe(stream.data(), stream.size(), &description) != WK_OK) return {};
  // Only the declared size changes; the coded data remain those of the original picture, so they
  // no longer match the header.
  Bytes changed = stream;
  for (int index = 0; index < wk_wsq_description_segment_count(description); ++index) {
    const wk_wsq_segment *segment = wk_wsq_description_segment(description, index);
    if (segment->marker != 0xFFA2) continue;
    // marker, length, black, white, then the height and the width
    changed[segment->offset + 6] = static_cast<std::uint8_t>(height >> 8);
    // Both numbers are stored high byte first: 20000 is 0x4E20, written as 0x4E and then 0x20.
    changed[segment->offset + 7] = static_cast<std::uint8_t>(height);
    changed[segment->offset + 8] = static_cast<std::uint8_t>(width >> 8);
    changed[segment->offset + 9] = static_cast<std::uint8_t>(width);
  }
  wk_wsq_description_free(description);
  return changed;
}

TEST_F(PixbufLoader, DamagedAndHostileStreamsSetAnErrorAndGiveNoPicture) {
  const Bytes stream = library_stream(600, 400, 1);
  struct Case {
    const char *name;
    Bytes bytes;
    int width, height;  // the size asked for, 0: the picture's
    GdkPixbufError code;
  };
  // The first case is used again after the loop, saved as a file, so the stream cut in its blocks
  // must stay in front.
  const Case cases[] = {
      {"cut in the middle of its blocks", Bytes(stream.begin(), stream.begin() + stream.size() / 2), 0, 0,
       GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
      {"cut before its frame header", Bytes(stream.begin(), stream.begin() + 200), 0, 0,
       GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
      {"a segment marker the format does not have", {0xFF, 0xA0, 0xFF, 0xB7, 0, 4, 0, 0}, 0, 0,
       GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
      {"more pixels than the loader decodes", with_declared_size(stream, 20000, 20000), 0, 0,
       GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY},
      // The reduced picture is within the limit; the data do not fill it.
      {"a thumbnail of a stream declaring more", with_declared_size(stream, 20000, 20000), 256, 256,
       GDK_PIXBUF_ERROR_CORRUPT_IMAGE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.empty());
    // Pieces of 64 bytes spread the damage over many writes; a piece as long as the stream
    // delivers it in one. The error may come from a write or from the close, and load_in_pieces
    // keeps whichever came first.
    for (size_t piece : {size_t{64}, c.bytes.size()}) {
      Loaded loaded;
      load_in_pieces(c.bytes, piece, loaded, true, c.width, c.height);
      EXPECT_EQ(loaded.pixbuf, nullptr);
      ASSERT_NE(loaded.error, nullptr);
      EXPECT_EQ(loaded.error->domain, GDK_PIXBUF_ERROR);
      EXPECT_EQ(loaded.error->code, c.code) << loaded.error->message;
    }
  }
  GError *error = nullptr;
  const std::string cut = save("cut.wsq", cases[0].bytes);
  EXPECT_EQ(gdk_pixbuf_new_from_file(cut.c_str(), &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
  g_clear_error(&error);
}

TEST_F(PixbufLoader, SavesWhatTheLibraryEncodesWithTheOptions) {
  constexpr int width = 300, height = 200;
  const std::vector<unsigned char> gray = whorlview::testsupport::synthetic_fingerprint(width, height, 5);
  // An RGBA pixbuf whose colour averages to the gray picture.
  GdkPixbuf *colour = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  ASSERT_NE(colour, nullptr);
  guint8 *pixels = gdk_pixbuf_get_pixels(colour);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guint8 *pixel = pixels + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(colour) + 4 * x;
      const int value = gray[static_cast<size_t>(y) * width + x];
      pixel[0] = static_cast<guint8>(value);
      // For a gray value of 100 the pixel is 100, 155, 100, whose mean is 355 / 3 = 118. Taking a
      // single channel would give 100 or 155, and a weighted luma about 132, so only a plain
      // average matches.
      pixel[1] = static_cast<guint8>(255 - value);
      pixel[2] = static_cast<guint8>(value);  // (2 v + 255 - v) / 3 = (v + 255) / 3
      pixel[3] = static_cast<guint8>(x);      // dropped
    }
  }
  std::vector<unsigned char> averaged(gray.size());
  // Integer division drops the fraction, and the saved stream is compared byte for byte, so the
  // saver has to round the average down in the same way.
  for (size_t i = 0; i < gray.size(); ++i) averaged[i] = static_cast<unsigned char>((gray[i] + 255) / 3);
  struct Case {
    const char *name;
    std::vector<const char *> keys, values;
    wk_wsq_options options;
  };
  const Case cases[] = {
      {"defaults", {}, {}, {0.75, 500, nullptr}},
      {"bitrate, resolution and comment", {"bitrate", "x-dpi", "comment"}, {"2.25", "1000", "left index"},
       {2.25, 1000, "left index"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // gdk-pixbuf takes keys and values as two parallel arrays of non-const strings, each ended by
    // a null pointer; with the defaults both hold just that null.
    std::vector<char *> keys, values;
    for (const char *key : c.keys) keys.push_back(const_cast<char *>(key));
    for (const char *value : c.values) values.push_back(const_cast<char *>(value));
    keys.push_back(nullptr);
    values.push_back(nullptr);
    gchar *buffer = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    ASSERT_TRUE(gdk_pixbuf_save_to_bufferv(colour, &buffer, &size, "wsq", keys.data(), values.data(), &error))
        << error_text(error);
    const Bytes saved(reinterpret_cast<std::uint8_t *>(buffer), reinterpret_cast<std::uint8_t *>(buffer) + size);
    g_free(buffer);
    EXPECT_TRUE(saved == library_stream(averaged, width, height, c.options));
  }
  // Each entry splits at its = into a key and a value: a bitrate of 9, a bitrate that is no
  // number, a resolution of 0 and a key the saver does not know. All must be refused as bad
  // options.
  for (const char *bad : {"bitrate=9", "bitrate=fast", "x-dpi=0", "orientation=1"}) {
    SCOPED_TRACE(bad);
    gchar **pair = g_strsplit(bad, "=", 2);
    gchar *keys[] = {pair[0], nullptr}, *values[] = {pair[1], nullptr};
    gchar *buffer = nullptr;
    gsize size = 0;
    GError *error = nullptr;
    EXPECT_FALSE(gdk_pixbuf_save_to_bufferv(colour, &buffer, &size, "wsq", keys, values, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, GDK_PIXBUF_ERROR_BAD_OPTION) << error->message;
    g_clear_error(&error);
    g_free(buffer);
    g_strfreev(pair);
  }
  g_object_unref(colour);
}

TEST_F(PixbufLoader, TheDesktopsThumbnailerMakesAThumbnailThroughIt) {
  const Bytes stream = library_stream(1200, 800, 3);
  const std::string input = save("print.wsq", stream);
  const std::string output = std::string(folder) + "/thumbnail.png";
  // Listed before the thumbnailer runs, so that TearDown also clears it away when an assertion
  // ends the test early.
  written.push_back(output);
  const gchar *command[] = {GDK_PIXBUF_THUMBNAILER, "-s", "128", input.c_str(), output.c_str(), nullptr};
  // In a sanitized build the loader needs the sanitizers' runtimes preloaded
  // into the thumbnailer.
  gchar **environment = g_get_environ();
  if (*WHORLVIEW_SANITIZER_PRELOAD != '\0') {
    // g_environ_setenv takes over the array and may move it, so its result replaces the old
    // pointer. The array began as a copy of this process's environment and so carries the loader
    // cache and MIME folders set by LoaderEnvironment.
    environment = g_environ_setenv(environment, "LD_PRELOAD", WHORLVIEW_SANITIZER_PRELOAD, TRUE);
    environment = g_environ_setenv(environment, "ASAN_OPTIONS", "detect_leaks=0", TRUE);
  }
  int wait_status = 0;
  GError *error = nullptr;
  gchar *errors = nullptr;
  // The return value says only that the program could be started; how it ended is in wait_status,
  // checked below. Its standard error is captured to explain a failure.
  const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar **>(command), environment, G_SPAWN_STDOUT_TO_DEV_NULL,
                                    nullptr, nullptr, nullptr, &errors, &wait_status, &error);
  g_strfreev(environment);
  ASSERT_TRUE(ran) << error_text(error);
  EXPECT_TRUE(g_spawn_check_wait_status(wait_status, nullptr)) << errors;
  g_free(errors);
  GdkPixbuf *thumbnail = gdk_pixbuf_new_from_file(output.c_str(), &error);
  ASSERT_NE(thumbnail, nullptr) << error_text(error);
  EXPECT_EQ(gdk_pixbuf_get_width(thumbnail), 128);
  // The longer side becomes 128 and the other follows: 800 * 128 / 1200 = 85.3, so 85.
  EXPECT_EQ(gdk_pixbuf_get_height(thumbnail), 85);
  EXPECT_EQ(gray_of(thumbnail).width, 128) << "a gray thumbnail";
  g_object_unref(thumbnail);
}

}  // namespace
