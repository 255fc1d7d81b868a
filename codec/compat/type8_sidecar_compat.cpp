// The sidecar functions of the older interface, over the library's own
// sidecar reader and replacing writer, with the facsimile coder's statuses.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "image/file_io.h"
#include "image/type8_sidecar.h"
#include "malloc_buffer.h"
#include "whorlkit/compat/fax.h"
#include "whorlkit/wk.h"

using namespace whorlkit;
using namespace whorlkit::image;

// On success the result is the path's length without its terminator. On failure a negative or
// other status comes from the checks below and the caller's buffer is left untouched.
extern "C" int type8_sidecar_path(const char *data_path, char *sidecar_path, int capacity) {
  if (data_path == nullptr || sidecar_path == nullptr || capacity < 1) return FAX_BAD_ARGUMENT;
  const std::string path = type8_sidecar_path_of(data_path);
  // The comparison includes equality because the terminator needs a byte too: a path of 10
  // characters needs a capacity of at least 11.
  if (path.size() >= static_cast<std::size_t>(capacity)) return FAX_OUTPUT_TOO_SMALL;
  std::memcpy(sidecar_path, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

// The three outputs are assigned together after a complete parse, so a rejected text leaves the
// caller's values as they were.
extern "C" int type8_parse_sidecar(const char *text, int length, int *compression, int *width, int *height) {
  if (text == nullptr || length < 0 || compression == nullptr || width == nullptr || height == nullptr)
    return FAX_BAD_ARGUMENT;
  Type8Size size{};
  switch (parse_type8_sidecar(text, static_cast<std::size_t>(length), size)) {
    case SidecarParse::NotANumber: return FAX_SIDECAR_NOT_A_NUMBER;
    case SidecarParse::BadCompression: return FAX_SIDECAR_BAD_COMPRESSION;
    case SidecarParse::Ok: break;
  }
  *compression = size.compression;
  *width = size.width;
  *height = size.height;
  return FAX_OK;
}

extern "C" int type8_read_sidecar(const char *sidecar_path, int *compression, int *width, int *height) {
  if (sidecar_path == nullptr || compression == nullptr || width == nullptr || height == nullptr)
    return FAX_BAD_ARGUMENT;
  MallocPtr<std::uint8_t[]> text;
  std::size_t length = 0;
  // Every load status other than WK_OK becomes this one code, so the caller cannot learn the cause
  // from the result.
  if (load_file(sidecar_path, kLargestType8Sidecar, text, length) != WK_OK) return FAX_SIDECAR_UNREADABLE;
  return type8_parse_sidecar(reinterpret_cast<const char *>(text.get()), static_cast<int>(length), compression,
                             width, height);
}

extern "C" int type8_write_sidecar(const char *sidecar_path, int compression, int width, int height) {
  if (sidecar_path == nullptr || (compression != 0 && compression != 1) || width < 1 || height < 1)
    return FAX_BAD_ARGUMENT;
  // The longest text is a one-digit compression and two ten-digit sizes, each with its newline: 2
  // + 11 + 11 = 24 characters, 25 with the terminator.
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", compression, width, height);
  // Written beside the sidecar and renamed over it: a failure never leaves
  // a damaged or missing sidecar behind.
  ReplacingFile file(sidecar_path);
  // The order matters: commit runs only once the whole text has been appended, so a partial text
  // is not put in place.
  if (!file.open() || !file.append(text, static_cast<std::size_t>(length)) || !file.commit())
    return FAX_SIDECAR_UNWRITABLE;
  return FAX_OK;
}
