// whorlconv: converts between the image formats Whorlkit reads and writes,
// chosen by file extension, and describes image files.
//
//   whorlconv IN OUT [--bitrate B] [--ppi N] [--comment TEXT]
//   whorlconv --info FILE
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "whorlkit.h"
#include "wsq/wsq_inspect.h"

namespace {

constexpr double kDefaultBitrate = 0.75;
constexpr int kDefaultPpi = 500;

constexpr const char *kUsage =
    "usage: whorlconv IN OUT [--bitrate B] [--ppi N] [--comment TEXT]\n"
    "       whorlconv --info FILE\n"
    "Reads .wsq .jp2 .jpc .pbm .pgm .ppm .tga .rgb .pcx .psd .iff .cel .gif;\n"
    "writes .wsq .jp2 .jpc .pbm .pgm .ppm .tga .rgb (chosen by OUT's extension).\n"
    "WSQ output: bitrate 0.75 and 500 ppi unless given; --comment adds a comment segment.\n";

struct FreeDeleter {
  void operator()(unsigned char *p) const { std::free(p); }
};

// The up to three characters after the last '.' of the file name, upper-cased,
// as the library reads them.
std::string extension_of(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension;
  for (std::size_t i = dot + 1; i < path.size() && extension.size() < 3; ++i) {
    extension += static_cast<char>(std::toupper(static_cast<unsigned char>(path[i])));
  }
  return extension;
}

// The format code of write_image_file for an output extension, or 0.
int output_code(const std::string &extension) {
  static constexpr struct {
    const char *extension;
    int code;
  } kCodes[] = {{"WSQ", 1}, {"RGB", 6}, {"TGA", 7}, {"JP2", 8}, {"JPC", 9}, {"PBM", 10}, {"PGM", 11}, {"PPM", 12}};
  for (const auto &entry : kCodes) {
    if (extension == entry.extension) return entry.code;
  }
  return 0;
}

struct Picture {
  int width = 0;
  int height = 0;
  const unsigned char *planes = nullptr;  // owned by the library
};

// Reads any file the library knows; prints the reason and returns nothing on failure.
std::optional<Picture> read_picture(const std::string &path) {
  Picture picture;
  unsigned char *planes = nullptr;
  const int status = read_image_file(path.c_str(), &picture.width, &picture.height, &planes);
  if (status == 8) {
    std::fprintf(stderr, "whorlconv: %s: the file name has no extension, so its format is unknown\n", path.c_str());
    return std::nullopt;
  }
  if (status < 0) {
    const char *reason = status == -2 ? "cannot open the file"
                         : status == -4 ? "cannot read the whole file"
                                        : "the file is damaged or not in the format its extension names";
    std::fprintf(stderr, "whorlconv: %s: %s (status %d)\n", path.c_str(), reason, status);
    return std::nullopt;
  }
  if (picture.width <= 0 || picture.height <= 0 || planes == nullptr) {
    if (get_last_error() != NoError) {
      std::fprintf(stderr, "whorlconv: %s: %s\n", path.c_str(), get_error_message());
    } else {
      std::fprintf(stderr, "whorlconv: %s: cannot read files with the extension '%s'\n", path.c_str(),
                   extension_of(path).c_str());
    }
    return std::nullopt;
  }
  picture.planes = planes;
  return picture;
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
int write_wsq(const std::string &path, const Picture &picture, double bitrate, int ppi, const char *comment) {
  const std::size_t plane = static_cast<std::size_t>(picture.width) * picture.height;
  std::vector<unsigned char> gray(plane);
  for (std::size_t i = 0; i < plane; ++i) {
    gray[i] = static_cast<unsigned char>(
        (picture.planes[i] + picture.planes[plane + i] + picture.planes[2 * plane + i]) / 3);
  }
  unsigned char *encoded = nullptr;
  int length = 0;
  const int status = wsq_encode_1(&encoded, &length, gray.data(), picture.width, picture.height, 8,
                                  static_cast<float>(bitrate), ppi, comment);
  if (status < 0) {
    std::fprintf(stderr, "whorlconv: %s: WSQ encoding failed (status %d)\n", path.c_str(), status);
    return status;
  }
  const std::unique_ptr<unsigned char, FreeDeleter> owned(encoded);
  const int written = write_raw_from_memsize(path.c_str(), encoded, length);
  if (written < 0) std::fprintf(stderr, "whorlconv: %s: cannot write the file\n", path.c_str());
  return written;
}

int convert(const std::vector<std::string> &files, std::optional<double> bitrate, std::optional<int> ppi,
            const char *comment) {
  const std::string &in = files[0];
  const std::string &out = files[1];
  const std::string out_extension = extension_of(out);
  const int code = output_code(out_extension);
  if (code == 0) {
    std::fprintf(stderr,
                 "whorlconv: %s: cannot write files with the extension '%s' "
                 "(use .wsq .jp2 .jpc .pbm .pgm .ppm .tga or .rgb)\n",
                 out.c_str(), out_extension.c_str());
    return 2;
  }
  if (code != 1 && (bitrate || ppi || comment != nullptr)) {
    std::fprintf(stderr, "whorlconv: --bitrate, --ppi and --comment apply to WSQ output only; ignored\n");
  }
  const std::optional<Picture> picture = read_picture(in);
  if (!picture) return 1;

  if (code == 1) {
    return write_wsq(out, *picture, bitrate.value_or(kDefaultBitrate), ppi.value_or(kDefaultPpi), comment) < 0 ? 1 : 0;
  }
  const int status = write_image_file(out.c_str(), code, picture->width, picture->height, picture->planes);
  if (status != 1) {
    const int error = get_last_error();
    std::fprintf(stderr, "whorlconv: %s: cannot write the file (status %d%s%s)\n", out.c_str(), status,
                 error != NoError ? ": " : "", error != NoError ? get_error_message() : "");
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
  const std::unique_ptr<unsigned char, FreeDeleter> owned(bytes);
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
  const std::optional<Picture> picture = read_picture(path);
  if (!picture) return 1;
  std::printf("file: %s\n", path.c_str());
  std::printf("width: %d\nheight: %d\n", picture->width, picture->height);
  if (extension_of(path) == "WSQ") return describe_wsq(path);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> files;
  std::optional<double> bitrate;
  std::optional<int> ppi;
  const char *comment = nullptr;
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
      bitrate = value;
    } else if (arg == "--ppi") {
      int value = 0;
      if (!has_value || !parse_int(argv[++i], value) || value <= 0) {
        std::fprintf(stderr, "whorlconv: --ppi needs a positive whole number\n");
        return 2;
      }
      ppi = value;
    } else if (arg == "--comment") {
      if (!has_value) {
        std::fprintf(stderr, "whorlconv: --comment needs a text\n");
        return 2;
      }
      comment = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "whorlconv: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    } else {
      files.emplace_back(arg);
    }
  }

  if (want_info) {
    if (files.size() != 1 || bitrate || ppi || comment != nullptr) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return info(files[0]);
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return convert(files, bitrate, ppi, comment);
}
