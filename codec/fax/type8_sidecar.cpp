// The ".txt" sidecar of a Type-8 ".bin" file: compression code, width and
// height, one decimal integer a line. Shared by the viewer, its batch
// converter and whorlconv.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "whorlkit/compat/fax.h"

namespace {

// A sidecar holds three short lines; anything larger is not one.
constexpr long kLargestSidecar = 64 * 1024;

// Compared with literal characters, so unlike isspace and isdigit the result does not depend on
// the locale, and a negative char needs no cast.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads one value at `cursor` and moves past the rest of its line.
bool read_value(const char *&cursor, const char *end, int &value) {
  // Line feeds count as blank, so empty lines before a value are skipped too.
  while (cursor < end && is_blank(*cursor)) {
    ++cursor;
  }
  bool negative = false;
  if (cursor < end && (*cursor == '+' || *cursor == '-')) {
    negative = *cursor == '-';
    ++cursor;
  }
  // The text need not end in a zero byte, so the end is tested before each read. A sign with no
  // digit after it fails here.
  if (cursor == end || !is_digit(*cursor)) {
    return false;
  }
  long long magnitude = 0;
  for (; cursor < end && is_digit(*cursor); ++cursor) {
    magnitude = magnitude * 10 + (*cursor - '0');
    // Testing after each digit keeps the product far from overflow. INT_MAX + 1 still passes
    // because -2147483648 is a valid int; without a minus sign it is refused below.
    if (magnitude > static_cast<long long>(INT_MAX) + 1) {
      return false;
    }
  }
  // "12x" and "1.5" are refused, while "12 x" gives 12 and the rest of the line is ignored.
  if (cursor < end && !is_blank(*cursor)) {
    return false;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX) {
    return false;
  }
  value = static_cast<int>(signed_value);
  while (cursor < end && *cursor != '\n') {
    ++cursor;
  }
  return true;
}

}  // namespace

extern "C" int type8_sidecar_path(const char *data_path, char *sidecar_path, int capacity) {
  if (data_path == nullptr || sidecar_path == nullptr || capacity < 1) {
    return FAX_BAD_ARGUMENT;
  }
  const std::size_t length = std::strlen(data_path);
  const char *slash = std::strrchr(data_path, '/');
  const char *dot = std::strrchr(data_path, '.');
  // A dot counts only in the last path component: "a/page.bin" becomes "a/page.txt", but
  // "scans.d/page" becomes "scans.d/page.txt".
  const std::size_t stem = dot != nullptr && (slash == nullptr || dot > slash) ? static_cast<std::size_t>(dot - data_path)
                                                                             : length;
  static constexpr char kExtension[] = ".txt";
  const std::size_t total = stem + sizeof kExtension - 1;
  // The total leaves out the terminating zero, so equality is too small as well: "page.bin" gives
  // 8 characters and needs a capacity of 9.
  if (total >= static_cast<std::size_t>(capacity)) {
    return FAX_OUTPUT_TOO_SMALL;
  }
  std::memcpy(sidecar_path, data_path, stem);
  std::memcpy(sidecar_path + stem, kExtension, sizeof kExtension);
  return static_cast<int>(total);
}

extern "C" int type8_parse_sidecar(const char *text, int length, int *compression, int *width, int *height) {
  if (text == nullptr || length < 0 || compression == nullptr || width == nullptr || height == nullptr) {
    return FAX_BAD_ARGUMENT;
  }
  const char *cursor = text;
  const char *end = text + length;
  // Values are gathered here first, so a failed parse leaves the caller's outputs untouched.
  int values[3] = {0, 0, 0};
  for (int &value : values) {
    if (!read_value(cursor, end, value)) {
      return FAX_SIDECAR_NOT_A_NUMBER;
    }
  }
  if (values[0] != 0 && values[0] != 1) {
    return FAX_SIDECAR_BAD_COMPRESSION;
  }
  *compression = values[0];
  *width = values[1];
  *height = values[2];
  return FAX_OK;
}

extern "C" int type8_read_sidecar(const char *sidecar_path, int *compression, int *width, int *height) {
  if (sidecar_path == nullptr || compression == nullptr || width == nullptr || height == nullptr) {
    return FAX_BAD_ARGUMENT;
  }
  std::FILE *file = std::fopen(sidecar_path, "rb");
  if (file == nullptr) {
    return FAX_SIDECAR_UNREADABLE;
  }
  // The one byte beyond the limit reveals an oversized file without asking for its size.
  std::vector<char> text(kLargestSidecar + 1);
  const std::size_t count = std::fread(text.data(), 1, text.size(), file);
  // A short count alone does not tell an error from the end of the file, and the stream must be
  // queried before it is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || count > static_cast<std::size_t>(kLargestSidecar)) {
    return FAX_SIDECAR_UNREADABLE;
  }
  return type8_parse_sidecar(text.data(), static_cast<int>(count), compression, width, height);
}

extern "C" int type8_write_sidecar(const char *sidecar_path, int compression, int width, int height) {
  if (sidecar_path == nullptr || (compression != 0 && compression != 1) || width < 1 || height < 1) {
    return FAX_BAD_ARGUMENT;
  }
  // The longest text is 2 + 11 + 11 characters plus the terminating zero, 25 bytes.
  char text[40];
  const int text_length = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", compression, width, height);

  // Write beside the sidecar, then rename over it: a failure never leaves a
  // damaged or missing sidecar behind.
  static std::atomic<unsigned> serial{0};
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The process id separates processes and the serial separates threads. Staying in the same
    // directory lets rename replace the sidecar in one step.
    temporary = std::string(sidecar_path) + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    // O_EXCL refuses an existing file, and only that failure is retried, with the next serial.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) {
      return FAX_SIDECAR_UNWRITABLE;
    }
  }
  if (fd < 0) {
    return FAX_SIDECAR_UNWRITABLE;
  }
  bool written = write(fd, text, static_cast<std::size_t>(text_length)) == text_length;
  // The call stands before && so that fsync and close run even after a failed write. Syncing comes
  // before the rename, so the final name never refers to data not yet flushed.
  written = fsync(fd) == 0 && written;
  written = close(fd) == 0 && written;
  if (!written || std::rename(temporary.c_str(), sidecar_path) != 0) {
    unlink(temporary.c_str());
    return FAX_SIDECAR_UNWRITABLE;
  }
  return FAX_OK;
}
