// The file functions of the reentrant interface: the whole-file read, the
// replacing write, and the ".txt" sidecar that gives Type-8 data their size.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "image/file_io.h"
#include "image/type8_sidecar.h"
#include "malloc_buffer.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one value at `cursor` and moves past the rest of its line.
bool read_value(const char *&cursor, const char *end, int &value) {
  while (cursor < end && is_blank(*cursor)) ++cursor;
  bool negative = false;
  if (cursor < end && (*cursor == '+' || *cursor == '-')) {
    negative = *cursor == '-';
    ++cursor;
  }
  // A sign with no digit after it is refused, as is text that ends before a value.
  if (cursor == end || !is_digit(*cursor)) return false;
  long long magnitude = 0;
  for (; cursor < end && is_digit(*cursor); ++cursor) {
    magnitude = magnitude * 10 + (*cursor - '0');
    // Checked after each digit, so the magnitude cannot overflow. One more than INT_MAX is let
    // through here for -2147483648; the same number without the minus is refused below.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
  }
  // Refuses a number that runs into other text, such as "12x" or "1.5".
  if (cursor < end && !is_blank(*cursor)) return false;
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX) return false;
  value = static_cast<int>(signed_value);
  while (cursor < end && *cursor != '\n') ++cursor;
  return true;
}

bool is_folder(const std::string &path) {
  // stat follows links, so a link to a folder counts as one; a path that does not exist does not.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string type8_sidecar_path_of(const char *data_path) {
  const std::size_t length = std::strlen(data_path);
  const char *slash = std::strrchr(data_path, '/');
  const char *dot = std::strrchr(data_path, '.');
  // A dot counts only after the last slash: "a.d/sig" becomes "a.d/sig.txt", while "a.d/sig.bin"
  // becomes "a.d/sig.txt" by losing its extension.
  const std::size_t stem =
      dot != nullptr && (slash == nullptr || dot > slash) ? static_cast<std::size_t>(dot - data_path) : length;
  return std::string(data_path, stem) + ".txt";
}

// The values must stand on separate lines, because read_value skips the rest of each line: "0 800
// 600" on one line gives only the 0 and ends as NotANumber.
SidecarParse parse_type8_sidecar(const char *text, std::size_t length, Type8Size &size) {
  const char *cursor = text;
  const char *end = text + length;
  int values[3] = {0, 0, 0};
  for (int &value : values)
    if (!read_value(cursor, end, value)) return SidecarParse::NotANumber;
  if (values[0] != 0 && values[0] != 1) return SidecarParse::BadCompression;
  size = {values[0], values[1], values[2]};
  return SidecarParse::Ok;
}

int read_type8_sidecar(const char *sidecar_path, Type8Size &size) {
  MallocPtr<std::uint8_t[]> text;
  std::size_t length = 0;
  const int status = load_file(sidecar_path, kLargestType8Sidecar, text, length);
  if (status == WK_ERR_IO) {
    struct stat info {};
    // Separates a missing sidecar from one that cannot be read. lstat does not follow links, so a
    // link whose target is gone still counts as present and stays WK_ERR_IO.
    if (::lstat(sidecar_path, &info) != 0 && errno == ENOENT) return WK_ERR_SIDECAR_MISSING;
  }
  // A file over the size limit is reported as a bad sidecar, not as a limit the caller could
  // raise.
  if (status == WK_ERR_LIMIT) return WK_ERR_SIDECAR;
  if (status != WK_OK) return status;
  // Parsed into a local so that `size` keeps its old value on failure.
  Type8Size read{};
  if (parse_type8_sidecar(reinterpret_cast<const char *>(text.get()), length, read) != SidecarParse::Ok ||
      read.width < 1 || read.height < 1)
    return WK_ERR_SIDECAR;
  size = read;
  return WK_OK;
}

int write_type8_pair(const char *path, const WriteEntry write, const wk_image &image,
                     const wk_write_options &options) {
  const std::string sidecar_path = type8_sidecar_path_of(path);
  // Either refusal found only at the second rename would leave new data
  // beside an old sidecar that does not describe them.
  if (sidecar_path == path) return WK_ERR_ARGUMENT;
  if (is_folder(path) || is_folder(sidecar_path)) return WK_ERR_IO;
  // Both files are complete beside their targets before either is renamed.
  ReplacingFile data(path);
  if (!data.open()) return WK_ERR_IO;
  const int status = write(image, options, data);
  // Asked before the status, so that a failed write to disk is reported as WK_ERR_IO whatever the
  // encoder returned.
  if (data.failed()) return WK_ERR_IO;
  if (status != WK_OK) return status;
  // Large enough for any three ints: 11 characters each, three line breaks and the final null make
  // 37.
  char text[40];
  const int length =
      std::snprintf(text, sizeof text, "%d\n%d\n%d\n", options.type8_compression, image.width, image.height);
  ReplacingFile sidecar(sidecar_path);
  if (!sidecar.open() || !sidecar.append(text, static_cast<std::size_t>(length))) return WK_ERR_IO;
  // The data are renamed first, and the sidecar only if that succeeded.
  return data.commit() && sidecar.commit() ? WK_OK : WK_ERR_IO;
}

}  // namespace whorlkit::image

using namespace whorlkit;
using namespace whorlkit::image;

extern "C" {

int wk_read_file_bytes(const char *path, uint64_t max_bytes, uint8_t **data, size_t *size) {
  if (path == nullptr || data == nullptr || size == nullptr) return WK_ERR_ARGUMENT;
  *data = nullptr;
  *size = 0;
  MallocPtr<std::uint8_t[]> bytes;
  // A limit of 0 selects the default, not an unlimited read.
  const int status = load_file(path, max_bytes != 0 ? max_bytes : WK_DEFAULT_MAX_FILE_BYTES, bytes, *size);
  if (status != WK_OK) return status;
  *data = bytes.release();
  return WK_OK;
}

int wk_write_file_bytes(const char *path, const uint8_t *data, size_t size) {
  // Null data are accepted with a size of 0, which asks for an empty file.
  if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) return WK_ERR_ARGUMENT;
  ReplacingFile file(path);
  if (!file.open() || !file.append(data, size)) return WK_ERR_IO;
  return file.commit() ? WK_OK : WK_ERR_IO;
}

int wk_type8_sidecar_path(const char *data_path, char *sidecar_path, size_t capacity, size_t *length) {
  if (data_path == nullptr || (sidecar_path == nullptr && capacity > 0)) return WK_ERR_ARGUMENT;
  const std::string path = type8_sidecar_path_of(data_path);
  // Set before the capacity is checked, so a call with a null buffer and capacity 0 learns the
  // length needed. It leaves out the final null: "a.bin" gives 5, and the buffer must hold 6.
  if (length != nullptr) *length = path.size();
  if (capacity < path.size() + 1) return WK_ERR_BUFFER_TOO_SMALL;
  std::memcpy(sidecar_path, path.c_str(), path.size() + 1);
  return WK_OK;
}

int wk_type8_read_sidecar(const char *sidecar_path, int *compression, int *width, int *height) {
  if (sidecar_path == nullptr || compression == nullptr || width == nullptr || height == nullptr)
    return WK_ERR_ARGUMENT;
  // Read into a local first, so the caller's three values are touched only on success.
  Type8Size size{};
  const int status = read_type8_sidecar(sidecar_path, size);
  if (status != WK_OK) return status;
  *compression = size.compression;
  *width = size.width;
  *height = size.height;
  return WK_OK;
}

}  // extern "C"
