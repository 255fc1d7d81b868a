// whorlconv: converts between every format the viewer opens and the fourteen
// it saves, chosen by file extension, and describes image files. It loads and
// saves through the viewer's GUI-free units: PNG, JPEG, PNM, BMP, ICO and TIFF
// through Qt's image I/O, every other format through Whorlkit, Type-8 ".bin"
// files with their ".txt" sidecar.
//
//   whorlconv IN OUT [--bitrate B] [--ppi N] [--comment TEXT] [--type8 raw|g4]
//   whorlconv --info FILE
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include "core/image_formats.h"
#include "core/image_io.h"
#include "malloc_buffer.h"
#include "whorlkit.h"
#include "wsq/wsq_inspect.h"

namespace {

namespace formats = whorlview::formats;

constexpr double kDefaultBitrate = 0.75;
constexpr int kDefaultPpi = 500;

constexpr const char *kUsage =
    "usage: whorlconv IN OUT [--bitrate B] [--ppi N] [--comment TEXT] [--type8 raw|g4]\n"
    "       whorlconv --info FILE\n"
    "Reads .wsq .jp2 .jpc .jpg .jpeg .png .pnm .bmp .ico .tif .tiff .gif .tga .pcx .rgb .psd .cel\n"
    "      .iff .pbm .pgm .ppm and .bin (with its .txt sidecar);\n"
    "writes .wsq .bmp .tif .tiff .png .jpg .jpeg .pnm .ico .rgb .tga .jp2 .jpc .pbm .pgm .ppm .bin\n"
    "(chosen by OUT's extension, in any letter case).\n"
    "WSQ output: bitrate 0.75 and 500 ppi unless given; --comment adds a comment segment.\n"
    ".bin output: Type-8 data, uncompressed (raw, the default) or Group 4 (g4), and its .txt sidecar.\n";

std::string local(const QString &text) { return text.toLocal8Bit().toStdString(); }

// The save format index for an output path (the toolkit formats take theirs
// from the extension), or nothing for an extension no writer takes.
std::optional<int> output_format(const QString &path, bool group4) {
  const QString extension = formats::extension_of(path);
  if (formats::is_toolkit_extension(extension)) return formats::kFirstToolkitFormat;
  if (formats::same_extension(extension, ".bin"))
    return group4 ? formats::kType8Group4Format : formats::kType8RawFormat;
  const QStringList &extensions = formats::output_extensions();
  for (int index = formats::kWsqFormat; index <= formats::kLastLibraryFormat; ++index)
    if (formats::same_extension(extension, extensions.at(index - 1))) return index;
  return std::nullopt;
}

// Loads any file the viewer opens; prints the reason and returns nothing on failure.
std::optional<QImage> read_picture(const QString &path) {
  const whorlview::LoadResult result = whorlview::load_image_file(path);
  if (result.loaded()) return result.image;
  QString reason = result.reason;
  if (result.failure == whorlview::LoadFailure::SidecarMissing)
    reason = "its sidecar " + result.sidecar_path + " (compression, width, height) is missing";
  else if (result.failure == whorlview::LoadFailure::SidecarUnreadable)
    reason = "its sidecar " + result.sidecar_path + " cannot be used: " + result.reason;
  else if (reason.isEmpty())
    reason = whorlview::load_failure_message(result, path);
  std::fprintf(stderr, "whorlconv: %s: %s\n", local(path).c_str(), local(reason).c_str());
  return std::nullopt;
}

bool parse_double(const char *text, double &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool parse_int(const char *text, int &value) {
  char *end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < -2147483647L || parsed > 2147483647L) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Encodes WSQ directly so that without --comment the encoder gets no comment
// at all and writes only its own NISTCOM segment.
int write_wsq(const std::string &path, const QImage &picture, double bitrate, int ppi, const char *comment) {
  const QByteArray gray = whorlview::gray_raster(picture);
  unsigned char *encoded = nullptr;
  int length = 0;
  const int status = wsq_encode_1(&encoded, &length, reinterpret_cast<const unsigned char *>(gray.constData()),
                                  picture.width(), picture.height(), 8, static_cast<float>(bitrate), ppi, comment);
  if (status < 0) {
    std::fprintf(stderr, "whorlconv: %s: WSQ encoding failed (status %d)\n", path.c_str(), status);
    return status;
  }
  const whorlkit::MallocPtr<unsigned char> owned(encoded);
  const int written = write_raw_from_memsize(path.c_str(), encoded, length);
  if (written < 0) std::fprintf(stderr, "whorlconv: %s: cannot write the file\n", path.c_str());
  return written;
}

struct Options {
  std::optional<double> bitrate;
  std::optional<int> ppi;
  const char *comment = nullptr;
  std::optional<bool> group4;  // --type8
};

int convert(const std::vector<std::string> &files, const Options &options) {
  const QString in = QFile::decodeName(files[0].c_str());
  const QString out = QFile::decodeName(files[1].c_str());
  const std::optional<int> format = output_format(out, options.group4.value_or(false));
  if (!format) {
    std::fprintf(stderr,
                 "whorlconv: %s: cannot write files with the extension '%s' (use .wsq .bmp .tif .png "
                 ".jpg .pnm .ico .rgb .tga .jp2 .jpc .pbm .pgm .ppm or .bin)\n",
                 files[1].c_str(), local(formats::extension_of(out)).c_str());
    return 2;
  }
  const bool wsq = *format == formats::kWsqFormat;
  const bool type8 = *format == formats::kType8RawFormat || *format == formats::kType8Group4Format;
  if (!wsq && (options.bitrate || options.ppi || options.comment != nullptr)) {
    std::fprintf(stderr, "whorlconv: --bitrate, --ppi and --comment apply to WSQ output only; ignored\n");
  }
  if (!type8 && options.group4) {
    std::fprintf(stderr, "whorlconv: --type8 applies to .bin output only; ignored\n");
  }
  const std::optional<QImage> picture = read_picture(in);
  if (!picture) return 1;

  if (wsq) {
    return write_wsq(files[1], *picture, options.bitrate.value_or(kDefaultBitrate),
                     options.ppi.value_or(kDefaultPpi), options.comment) < 0
               ? 1
               : 0;
  }
  const whorlview::SaveResult saved = whorlview::save_image_file(*picture, out, *format);
  if (!saved.written) {
    std::fprintf(stderr, "whorlconv: %s: cannot write the file: %s\n", files[1].c_str(),
                 local(saved.error).c_str());
    return 1;
  }
  return 0;
}

// The structure of a WSQ stream: frame header, segments, bin widths, comments.
int describe_wsq(const std::string &path) {
  unsigned char *bytes = nullptr;
  int length = 0;
  if (read_raw_from_filesize(path.c_str(), &bytes, &length) < 0) {
    std::fprintf(stderr, "whorlconv: %s: cannot read the file\n", path.c_str());
    return 1;
  }
  const whorlkit::MallocPtr<unsigned char> owned(bytes);
  whorlkit::wsq::StreamDescription description;
  const int status = whorlkit::wsq::describe_stream({bytes, static_cast<std::size_t>(length)}, description);
  if (status != 0) {
    std::fprintf(stderr, "whorlconv: %s: cannot describe the WSQ stream (status %d)\n", path.c_str(), status);
    return 1;
  }
  std::printf("ppi: %d\n", description.ppi);
  std::printf("encoder number: %d\n", description.frame.wsq_encoder);
  std::printf("implementation number: %d\n", description.frame.software);
  std::printf("segments:\n");
  for (const auto &segment : description.segments) {
    std::printf("  %-3s at %ld, length %d", segment.name.c_str(), segment.offset, segment.length);
    if (segment.data_length > 0) std::printf(", %ld bytes of block data", segment.data_length);
    std::printf("\n");
  }
  std::printf("bin widths:");
  for (std::size_t k = 0; k < description.q.size(); ++k) {
    std::printf("%s%g", k % 8 == 0 ? "\n  " : " ", static_cast<double>(description.q[k]));
  }
  std::printf("\n");
  std::printf("comments: %zu\n", description.comments.size());
  for (std::size_t i = 0; i < description.comments.size(); ++i) {
    std::printf("comment %zu:\n%s\n", i + 1, description.comments[i].c_str());
  }
  return 0;
}

int info(const std::string &path) {
  const QString name = QFile::decodeName(path.c_str());
  const std::optional<QImage> picture = read_picture(name);
  if (!picture) return 1;
  std::printf("file: %s\n", path.c_str());
  std::printf("width: %d\nheight: %d\n", picture->width(), picture->height());
  if (formats::same_extension(formats::extension_of(name), ".wsq")) return describe_wsq(path);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Qt's image plugins (TIFF, ICO, JPEG) are found through the application.
  int qt_argc = 1;
  QCoreApplication application(qt_argc, argv);
  std::vector<std::string> files;
  Options options;
  bool want_info = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--info") {
      want_info = true;
    } else if (arg == "--bitrate") {
      double value = 0;
      if (!has_value || !parse_double(argv[++i], value) || value <= 0) {
        std::fprintf(stderr, "whorlconv: --bitrate needs a positive number\n");
        return 2;
      }
      options.bitrate = value;
    } else if (arg == "--ppi") {
      int value = 0;
      if (!has_value || !parse_int(argv[++i], value) || value <= 0) {
        std::fprintf(stderr, "whorlconv: --ppi needs a positive whole number\n");
        return 2;
      }
      options.ppi = value;
    } else if (arg == "--comment") {
      if (!has_value) {
        std::fprintf(stderr, "whorlconv: --comment needs a text\n");
        return 2;
      }
      options.comment = argv[++i];
    } else if (arg == "--type8") {
      const std::string_view form = has_value ? argv[++i] : "";
      if (form != "raw" && form != "g4") {
        std::fprintf(stderr, "whorlconv: --type8 needs raw or g4\n");
        return 2;
      }
      options.group4 = form == "g4";
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "whorlconv: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }

  if (want_info) {
    if (files.size() != 1 || options.bitrate || options.ppi || options.comment != nullptr || options.group4) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return info(files[0]);
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return convert(files, options);
}
