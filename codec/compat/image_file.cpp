// The older file interface of whorlkit/compat/image.h: reading any supported
// file into three colour planes, saving planes in one of twelve formats, the
// process-wide WSQ and Type-8 settings, and whole-file reads and writes.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "compat/stored_numbers.h"
#include "image/file_io.h"
#include "image/format_entries.h"
#include "image/image_internal.h"
#include "malloc_buffer.h"
#include "whorlkit/compat.h"
#include "whorlkit/wk.h"
#include "wsq/wsq_segments.h"

namespace {

using whorlkit::image::gray_of;
using whorlkit::image::image_size_acceptable;

// The older interface's process-wide settings and results: its callers
// serialise their calls (the wk_ interface keeps no such state).
struct Settings {
  double wsq_bitrate = WK_WSQ_DEFAULT_BITRATE;
  int wsq_ppi = WK_WSQ_DEFAULT_PPI;
  std::string wsq_comment;
  // Tells a comment that was never set, for which get_wsq_comment returns null, from one that was
  // set to empty text.
  bool has_wsq_comment = false;
  int type8_width = 0;
  int type8_height = 0;
  int type8_compression = 0;
};
// Reading changes the settings too: read_wsq stores the file's ppi and comment here, so a WSQ file
// written afterwards takes them on unless the caller sets others.
Settings g_settings;

// One planar result buffer per kind of input, each kept until the next read
// of the same kind.
enum ResultKind { kWsq, kJp2, kJpc, kPbm, kPgm, kPpm, kBin, kRecord, kResultKinds };
// The planes handed to callers are these buffers, so callers must not free them and must copy what
// they want to keep. The seven record formats share one slot, so reading a GIF replaces the planes
// of an earlier TGA.
unsigned char *g_results[kResultKinds] = {};

constexpr int kWsqDepth = 8;

using MallocBuffer = whorlkit::MallocPtr<unsigned char>;

// The up to three characters after the last '.' of the file name, upper-cased;
// found is false when the name has no '.'.
std::string extension_of(const char *path, bool &found) {
  // The directory part is cut off first so that a dot in it does not count: "/a.b/scan" has no
  // extension. A name ending in a dot has one, and it is empty.
  const char *name = std::strrchr(path, '/');
  name = name == nullptr ? path : name + 1;
  const char *dot = std::strrchr(name, '.');
  found = dot != nullptr;
  std::string extension;
  if (dot == nullptr) return extension;
  // Longer extensions are cut, not refused: "scan.jpeg" gives "JPE" and "scan.tiff" gives "TIF".
  for (const char *c = dot + 1; *c != '\0' && extension.size() < 3; ++c) {
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, for which its
    // behaviour is undefined.
    extension += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  }
  return extension;
}

void clear_outputs(int *width, int *height, unsigned char **planes) {
  *width = 0;
  *height = 0;
  *planes = nullptr;
}

// Replaces the result buffer of one kind by a new one of 3 x width x height
// bytes; null (the old buffer kept) when the size is refused or no memory.
unsigned char *new_planes(ResultKind kind, int width, int height) {
  if (!image_size_acceptable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 3)) {
    return nullptr;
  }
  // The new block is obtained before the old one is freed, so a failed read leaves the earlier
  // planes valid. Widening to size_t before multiplying keeps the product out of int.
  auto *planes = static_cast<unsigned char *>(std::malloc(3 * static_cast<std::size_t>(width) * height));
  if (planes == nullptr) return nullptr;
  std::free(g_results[kind]);
  g_results[kind] = planes;
  return planes;
}

// Copies a gray raster into all three planes of a fresh result of this kind.
int gray_to_planes(ResultKind kind, const unsigned char *gray, int width, int height,
                   unsigned char **planes) {
  unsigned char *out = new_planes(kind, width, height);
  if (out == nullptr) return -3;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  // The three planes lie one after another, with c x width x height as the offset of plane c. For
  // a 100 x 50 image they start at 0, 5000 and 10000.
  for (int c = 0; c < 3; ++c) std::memcpy(out + c * plane, gray, plane);
  *planes = out;
  return 1;
}

// Walks the segments before the first block and keeps the text of the last
// comment segment as the WSQ comment setting.
int collect_wsq_comment(const unsigned char *data, int length) {
  namespace wsq = whorlkit::wsq;
  wsq::ByteCursor cursor{data, data + length};
  std::uint16_t marker = 0;
  int status = wsq::getc_marker_wsq(cursor, wsq::MarkerExpectation::SOI, marker);
  if (status != 0) return status;
  while (true) {
    status = wsq::getc_marker_wsq(cursor, wsq::MarkerExpectation::Any, marker);
    if (status != 0) return status;
    // The walk has to stop here, because compressed data follow the block header and are not a
    // sequence of segments.
    if (marker == wsq::kSOB) return 0;
    if (marker == wsq::kCOM) {
      wsq::CText text;
      status = wsq::getc_comment(cursor, text);
      if (status != 0) return status;
      // Each comment replaces the one before it, so the last one stays. A file without a comment
      // leaves the earlier setting as it was.
      g_settings.wsq_comment = text ? text.get() : "";
      g_settings.has_wsq_comment = true;
    } else {
      status = wsq::getc_skip_marker_segment(marker, cursor);
      if (status != 0) return status;
    }
  }
}

int read_wsq(const char *path, int *width, int *height, unsigned char **planes) {
  unsigned char *bytes = nullptr;
  int length = 0;
  int status = read_raw_from_filesize(path, &bytes, &length);
  if (status < 0) return status;
  // From here the file's bytes are released on every way out; `bytes` remains usable as a plain
  // view of them.
  const MallocBuffer file(bytes);

  // Cleared before decoding, so that a failed decode does not leave the numbers of an earlier file
  // behind.
  whorlkit::compat::reset_stored_numbers();
  unsigned char *pixels = nullptr;
  int w = 0, h = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
  status = wsq_decode_mem(&pixels, &w, &h, &depth, &ppi, &lossy, &encoder, &software, bytes, length);
  if (status < 0) return status;
  const MallocBuffer raster(pixels);
  whorlkit::compat::store_numbers(encoder, software);

  status = collect_wsq_comment(bytes, length);
  if (status < 0) return status;
  status = gray_to_planes(kWsq, pixels, w, h, planes);
  if (status < 0) return status;
  // Set after the last step that can fail, so a failed read keeps the previous resolution.
  g_settings.wsq_ppi = ppi;
  *width = w;
  *height = h;
  return 1;
}

int read_memory_format(const char *path, ResultKind kind, int *width, int *height,
                       unsigned char **planes) {
  unsigned char *bytes = nullptr;
  int length = 0;
  int status = read_raw_from_filesize(path, &bytes, &length);
  if (status < 0) return status;
  const MallocBuffer file(bytes);

  int w = 0, h = 0;
  switch (kind) {
    // These readers are given the result slot itself, so they bypass new_planes and its handling
    // of the old buffer. The planes are then taken from the slot, not from a local pointer.
    case kJp2: status = read_jpeg2000(bytes, length, &g_results[kind], &w, &h, "jp2"); break;
    case kJpc: status = read_jpeg2000(bytes, length, &g_results[kind], &w, &h, "jpc"); break;
    case kPbm: status = read_pbm(bytes, length, &g_results[kind], &w, &h); break;
    case kPgm: status = read_pgm(bytes, length, &g_results[kind], &w, &h); break;
    default: status = read_ppm(bytes, length, &g_results[kind], &w, &h); break;
  }
  if (status < 0) return status;
  *width = w;
  *height = h;
  *planes = g_results[kind];
  return 1;
}

int read_type8(const char *path, int *width, int *height, unsigned char **planes) {
  unsigned char *bytes = nullptr;
  int length = 0;
  int status = read_raw_from_filesize(path, &bytes, &length);
  if (status < 0) return status;
  const MallocBuffer file(bytes);

  // The Type-8 data carry no size: without a usable size or form from the
  // caller there is nothing to decode.
  const int w = g_settings.type8_width;
  const int h = g_settings.type8_height;
  // Negative sizes are raised to 0 before the unsigned cast; otherwise -1 would turn into an
  // enormous number. Both values come unchecked from set_type8_parameters.
  if (!image_size_acceptable(static_cast<std::uint64_t>(std::max(w, 0)),
                             static_cast<std::uint64_t>(std::max(h, 0)), 3)) {
    std::fprintf(stderr, "ERROR : read_image_file : invalid Type-8 size %d x %d\n", w, h);
    return -1;
  }
  const unsigned char *gray = nullptr;
  if (g_settings.type8_compression == 0) {
    gray = type8_raw_to_image(bytes, length, w, h);
  } else if (g_settings.type8_compression == 1) {
    gray = type8_g4_to_image(bytes, length, w, h);
  } else {
    std::fprintf(stderr, "ERROR : read_image_file : unknown Type-8 compression %d\n",
                 g_settings.type8_compression);
    return -1;
  }
  if (gray == nullptr) return -3;
  status = gray_to_planes(kBin, gray, w, h, planes);
  if (status < 0) return status;
  *width = w;
  *height = h;
  return 1;
}

// Ties init_image and free_image to a scope, so the early returns of the readers and writers below
// need no clean-up of their own.
struct RecordHolder {
  ImageRecord image;
  RecordHolder() { init_image(&image); }
  ~RecordHolder() { free_image(&image); }
};

// The record readers, by the extension that selects them.
struct RecordReader {
  const char *extension;
  int (*read)(const char *path, ImageRecord *image);
};
constexpr RecordReader kRecordReaders[] = {
    {"TGA", read_tga}, {"RGB", read_sgi_rgb}, {"PCX", read_pcx}, {"PSD", read_psd},
    {"IFF", read_iff}, {"CEL", read_cel},     {"GIF", read_gif},
};

int read_record_format(const char *path, const std::string &extension, int *width, int *height,
                       unsigned char **planes) {
  RecordHolder record;
  // An extension that is not in the table leaves this at NoError and the record empty, which ends
  // as an empty picture and not as an error.
  int reader_status = NoError;
  for (const RecordReader &reader : kRecordReaders) {
    if (extension == reader.extension) {
      reader_status = reader.read(path, &record.image);
      break;
    }
  }

  // 24- and 32-bit records are read as they are; the others are converted.
  RecordHolder converted_record;
  const ImageRecord *source = &record.image;
  int converted = NoError;
  if (record.image.pixels != nullptr && record.image.bits_per_pixel < 24) {
    converted = convert_to_rgb(&converted_record.image, &record.image);
    source = &converted_record.image;
  }
  // A rejected file comes back as an empty picture; the reason (the reader's,
  // or the conversion's) stays the last error for callers that want it.
  set_last_error(reader_status != NoError ? reader_status : converted);

  const ImageRecord &rgb = *source;
  const int w = static_cast<int>(rgb.width);
  const int h = static_cast<int>(rgb.height);
  // The result is 1 with the size and planes still zero, as read_image_file cleared them
  // beforehand; callers must look at the planes as well as the status. Freeing the slot also ends
  // the life of planes from an earlier read of this kind.
  if (rgb.pixels == nullptr || w == 0 || h == 0 || rgb.bits_per_pixel < 24) {
    std::free(g_results[kRecord]);
    g_results[kRecord] = nullptr;
    return 1;
  }
  unsigned char *out = new_planes(kRecord, w, h);
  if (out == nullptr) return -3;
  const std::size_t plane = static_cast<std::size_t>(w) * h;
  // Three bytes for 24 bits and four for 32; in the second case the fourth byte of a pixel is
  // skipped.
  const unsigned step = rgb.bits_per_pixel / 8u;
  for (int i = 0; i < h; ++i) {
    // Records keep their bottom row first while the planes start at the top. With a height of 100,
    // output row 0 comes from stored row 99. Rows are scan_width apart, which need not equal width
    // x step.
    const unsigned char *row = rgb.pixels + static_cast<std::size_t>(h - 1 - i) * rgb.scan_width;
    const std::size_t at = static_cast<std::size_t>(i) * w;
    for (int x = 0; x < w; ++x, row += step) {
      // The bytes of a pixel are stored blue, green, red, so the third goes to the first plane.
      out[at + x] = row[2];
      out[plane + at + x] = row[1];
      out[2 * plane + at + x] = row[0];
    }
  }
  *width = w;
  *height = h;
  *planes = out;
  return 1;
}

// The name write_image_file writes for a path and a code of 1 to 12. The
// registry's entry of the code names the format and the extension appended:
// its first one.
std::string target_path(const char *path, int code) {
  const wk_format *format = whorlkit::image::format_of_file_code(code);
  bool has_dot = false;
  std::string target = path;
  // The extension is appended, not exchanged, when the present one does not match, so "scan.old"
  // keeps its ".old" in front of the new one. The result of format_of_file_code is used without a
  // test, hence the range of codes both callers check first.
  if (extension_of(path, has_dot) != format->name) {
    const std::string_view extensions = format->extensions;
    target += '.';
    // The list is separated by semicolons: "jpg;jpeg" would give "jpg". With a single entry find
    // returns npos and substr takes the whole text.
    target += extensions.substr(0, extensions.find(';'));
  }
  return target;
}

int write_wsq(const std::string &path, int width, int height, const unsigned char *planes) {
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  MallocBuffer gray(static_cast<unsigned char *>(std::malloc(plane)));
  if (!gray) return -3;
  for (std::size_t i = 0; i < plane; ++i) {
    // WSQ holds a single gray channel, so the three planes are reduced to one before encoding.
    gray.get()[i] = gray_of(planes[i], planes[plane + i], planes[2 * plane + i]);
  }
  // Writing without a comment sets an empty one for good: get_wsq_comment returns "" afterwards
  // instead of null.
  if (!g_settings.has_wsq_comment) {
    g_settings.wsq_comment.clear();
    g_settings.has_wsq_comment = true;
  }
  unsigned char *encoded = nullptr;
  int encoded_length = 0;
  const int status = wsq_encode_1(&encoded, &encoded_length, gray.get(), width, height, kWsqDepth,
                                  static_cast<float>(g_settings.wsq_bitrate), g_settings.wsq_ppi,
                                  g_settings.wsq_comment.c_str());
  if (status < 0) return status;
  const MallocBuffer stream(encoded);
  return write_raw_from_memsize(path.c_str(), encoded, encoded_length);
}

int write_record_format(const std::string &path, int code, int width, int height,
                        const unsigned char *planes) {
  RecordHolder record;
  record.image.width = static_cast<std::uint32_t>(width);
  record.image.height = static_cast<std::uint32_t>(height);
  record.image.bits_per_pixel = 24;
  record.image.bitmap_layout = 1;
  const int allocated = allocate_image(&record.image);
  if (allocated != NoError) return -3;
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  for (int k = 0; k < height; ++k) {
    // The reverse of read_record_format: plane row 0 goes to the last stored row, and the samples
    // are written blue, green, red. Both loops must change together or images come back flipped or
    // with swapped colours.
    unsigned char *row =
        record.image.pixels + static_cast<std::size_t>(height - 1 - k) * record.image.scan_width;
    const std::size_t at = static_cast<std::size_t>(k) * width;
    for (int x = 0; x < width; ++x, row += 3) {
      row[0] = planes[2 * plane + at + x];
      row[1] = planes[plane + at + x];
      row[2] = planes[at + x];
    }
  }
  const int written = code == 6 ? write_sgi_rgb(path.c_str(), &record.image)
                                : write_tga(path.c_str(), &record.image);
  set_last_error(written);
  if (written == NoError) return 1;
  // Failure to open the file is kept apart as -2; set_last_error holds the writer's exact reason.
  return written == OpenFailed ? -2 : -3;
}

int write_memory_format(const std::string &path, int code, int width, int height,
                        const unsigned char *planes) {
  unsigned char *bytes = nullptr;
  int length = 0;
  int status = 0;
  switch (code) {
    case 8: status = write_jpeg2000(planes, width, height, &bytes, &length, "jp2"); break;
    case 9: status = write_jpeg2000(planes, width, height, &bytes, &length, "jpc"); break;
    case 10: status = write_pbm(planes, width, height, &bytes, &length); break;
    case 11: status = write_pgm(planes, width, height, &bytes, &length); break;
    default: status = write_ppm(planes, width, height, &bytes, &length); break;
  }
  // Ownership is taken before the status is tested, so a buffer left by a failed encoder is
  // released too.
  const MallocBuffer encoded(bytes);
  if (status < 0) return status;
  return write_raw_from_memsize(path.c_str(), bytes, length);
}

}  // namespace

extern "C" {

int read_image_file(const char *path, int *width, int *height, unsigned char **planes) {
  set_last_error(NoError);
  bool has_dot = false;
  const std::string extension = path == nullptr ? std::string() : extension_of(path, has_dot);
  // Returned before the outputs are touched, so they keep their old values. A null path is handled
  // the same way, because has_dot stays false.
  if (!has_dot) return 8;
  if (width == nullptr || height == nullptr || planes == nullptr) return -2;
  clear_outputs(width, height, planes);

  int status = 1;
  if (extension == "WSQ") {
    status = read_wsq(path, width, height, planes);
  } else if (extension == "JP2") {
    status = read_memory_format(path, kJp2, width, height, planes);
  } else if (extension == "JPC") {
    status = read_memory_format(path, kJpc, width, height, planes);
  } else if (extension == "PBM") {
    status = read_memory_format(path, kPbm, width, height, planes);
  } else if (extension == "PGM") {
    status = read_memory_format(path, kPgm, width, height, planes);
  } else if (extension == "PPM") {
    status = read_memory_format(path, kPpm, width, height, planes);
  } else if (extension == "BIN") {
    status = read_type8(path, width, height, planes);
  } else {
    // Every extension not named above ends up here, including an empty one and those no reader
    // knows.
    status = read_record_format(path, extension, width, height, planes);
  }
  if (status < 0) clear_outputs(width, height, planes);
  return status;
}

int write_image_file(const char *path, int code, int width, int height, const unsigned char *planes) {
  if (code < 1 || code > 12) return 0;
  // Returns success although nothing is written and the other arguments have not been looked at.
  if (code >= 2 && code <= 5) return 1;  // the application writes these itself
  if (path == nullptr) return -2;
  if (planes == nullptr ||
      !image_size_acceptable(static_cast<std::uint64_t>(std::max(width, 0)),
                             static_cast<std::uint64_t>(std::max(height, 0)), 3)) {
    std::fprintf(stderr, "ERROR : write_image_file : invalid image %d x %d\n", width, height);
    return -1;
  }

  const std::string target = target_path(path, code);
  int status = 1;
  if (code == 1) {
    status = write_wsq(target, width, height, planes);
  } else if (code == 6 || code == 7) {
    status = write_record_format(target, code, width, height, planes);
  } else {
    status = write_memory_format(target, code, width, height, planes);
  }
  // The writers report success as 0 or 1, which is evened out to 1 here; 0 is reserved for a code
  // out of range.
  return status < 0 ? status : 1;
}

int image_file_target_path(const char *path, int code, char *target, int capacity) {
  if (path == nullptr || code < 1 || code > 12 || target == nullptr || capacity < 1) return -1;
  const std::string name = target_path(path, code);
  // The capacity includes the terminating zero: a name of 8 characters needs 9 bytes, and a
  // capacity of 8 returns -2 with the target untouched.
  if (name.size() >= static_cast<std::size_t>(capacity)) return -2;
  std::memcpy(target, name.c_str(), name.size() + 1);
  return static_cast<int>(name.size());
}

void set_wsq_bitrate(double bitrate) { g_settings.wsq_bitrate = bitrate; }
double get_wsq_bitrate(void) { return g_settings.wsq_bitrate; }
void set_wsq_ppi(int ppi) { g_settings.wsq_ppi = ppi; }
int get_wsq_ppi(void) { return g_settings.wsq_ppi; }

void set_wsq_comment(const char *text) {
  // Null does not clear the comment; empty text does, and counts as set.
  if (text == nullptr) return;
  g_settings.wsq_comment = text;
  g_settings.has_wsq_comment = true;
}

const char *get_wsq_comment(void) {
  // The pointer refers to the setting itself and can become invalid with the next change of it, be
  // it by set_wsq_comment or by reading or writing a WSQ file.
  return g_settings.has_wsq_comment ? g_settings.wsq_comment.c_str() : nullptr;
}

void set_type8_parameters(int width, int height, int compression) {
  g_settings.type8_width = width;
  g_settings.type8_height = height;
  g_settings.type8_compression = compression;
}

int filesize(const char *path) {
  std::FILE *file = path == nullptr ? nullptr : std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "ERROR : filesize : file %s could not be opened\n", path ? path : "(null)");
    return -2;
  }
  if (std::fseek(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    std::fprintf(stderr, "ERROR : filesize : seeking to EOF of file %s failed\n", path);
    return -3;
  }
  const long position = std::ftell(file);
  std::fclose(file);
  // Sizes travel as int: a file of 2 GiB or more cannot be handed out whole.
  if (position < 0 || position > INT_MAX) {
    std::fprintf(stderr, "ERROR : filesize : ftell at EOF of file %s failed\n", path);
    return -4;
  }
  return static_cast<int>(position);
}

int read_raw_from_filesize(const char *path, unsigned char **bytes, int *length) {
  const int size = filesize(path);
  // The codes of filesize are passed on as they are. The two outputs are set on success only, and
  // the caller then frees the buffer with free.
  if (size < 0) return size;
  std::FILE *file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "ERORR : read_raw_from_filesize : fopen : %s\n", path);
    return -2;
  }
  // At least one byte, so that an empty file still hands out a buffer.
  auto *data = static_cast<unsigned char *>(std::malloc(std::max(size, 1)));
  if (data == nullptr) {
    std::fclose(file);
    std::fprintf(stderr, "ERORR : read_raw_from_filesize : malloc : idata\n");
    return -3;
  }
  const std::size_t count = std::fread(data, 1, static_cast<std::size_t>(size), file);
  std::fclose(file);
  // A count below the size means a read error or a file that became shorter after it was measured;
  // the partial data are dropped.
  if (count != static_cast<std::size_t>(size)) {
    std::free(data);
    std::fprintf(stderr, "ERORR : main : read_raw_from_filesize : ");
    std::fprintf(stderr, "%d of %d bytes read from %s\n", static_cast<int>(count), size, path);
    return -4;
  }
  *bytes = data;
  *length = size;
  return 0;
}

int write_raw_from_memsize(const char *path, const unsigned char *bytes, int length) {
  whorlkit::image::ReplacingFile file(path == nullptr ? std::string() : std::string(path));
  if (!file.open()) {
    std::fprintf(stderr, "ERROR: write_raw_from_memsize : fopen : %s\n", path ? path : "(null)");
    return -2;
  }
  // A negative length is treated as 0 and so produces an empty file.
  const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t written = file.write(bytes, wanted);
  if (written != wanted) {
    std::fprintf(stderr, "ERROR: write_raw_from_memsize : fwrite : ");
    std::fprintf(stderr, "only %d of %d bytes written from file %s\n", static_cast<int>(written), length,
                 path);
    return -3;
  }
  // Data may still be waiting to be written out at this point, so the write counts as done only
  // when commit succeeds. The error returns above leave without calling it.
  if (!file.commit()) {
    std::fprintf(stderr, "ERROR: write_raw_from_memsize : close : %s\n", path);
    return -3;
  }
  return 0;
}

}  // extern "C"
