// Images of every format through the registry: wk_read_memory and
// wk_read_file find the format (given, by content, by extension) and run its
// read entry; wk_write_memory and wk_write_file run its write entry, the
// file through a temporary file renamed over the target.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/file_io.h"
#include "image/format_entries.h"
#include "image/image_internal.h"
#include "image/type8_sidecar.h"
#include "malloc_buffer.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {

int check_image_size(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels) {
  if (width == 0 || height == 0) return WK_ERR_CORRUPT;
  if (width > INT_MAX || height > INT_MAX || width > max_pixels || height > max_pixels ||
      width * height > max_pixels) {
    return WK_ERR_LIMIT;
  }
  return WK_OK;
}

int allocate_image_pixels(wk_image &image, std::uint64_t width, std::uint64_t height, int channels,
                          std::uint64_t max_pixels, bool zeroed) {
  const int checked = check_image_size(width, height, max_pixels);
  if (checked != WK_OK) return checked;
  const std::uint64_t stride = width * static_cast<std::uint64_t>(channels);
  if (stride > SIZE_MAX / height) return WK_ERR_LIMIT;
  const std::size_t bytes = static_cast<std::size_t>(stride * height);
  auto *pixels = static_cast<std::uint8_t *>(allocate_large(bytes));
  if (pixels == nullptr) return WK_ERR_NOMEM;
  if (zeroed) std::memset(pixels, 0, bytes);
  std::free(image.pixels);
  image.pixels = pixels;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = channels;
  image.stride = static_cast<std::size_t>(stride);
  return WK_OK;
}

std::uint8_t *gray_copy(const wk_image &image) {
  const auto width = static_cast<std::size_t>(image.width);
  auto *gray = static_cast<std::uint8_t *>(std::malloc(width * static_cast<std::size_t>(image.height)));
  if (gray == nullptr) return nullptr;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t *in = image.pixels + static_cast<std::size_t>(y) * image.stride;
    std::uint8_t *out = gray + static_cast<std::size_t>(y) * width;
    if (image.channels == 1) {
      std::memcpy(out, in, width);
      continue;
    }
    for (std::size_t x = 0; x < width; ++x, in += 3) out[x] = gray_of(in[0], in[1], in[2]);
  }
  return gray;
}

namespace {

void empty(wk_image &image) {
  image = wk_image{};
  image.ppi = -1;
}

// The entry to use for bytes: the format given, else the content's, else the
// path's extension (path may be null). Null when none fits. A path naming a
// format without a signature (Type-8 data, whose raw bits may look like
// anything) is taken at its word.
const FormatEntry *choose_entry(const wk_format *format, std::span<const std::uint8_t> bytes, const char *path) {
  if (format != nullptr) return entry_of(format);
  const FormatEntry *by_extension = path != nullptr ? entry_of(wk_format_by_extension(path)) : nullptr;
  if (by_extension != nullptr && by_extension->recognises == nullptr) return by_extension;
  if (const wk_format *found = wk_format_by_content(bytes.data(), bytes.size())) return entry_of(found);
  return by_extension;
}

int read_bytes(std::span<const std::uint8_t> bytes, const char *path, const wk_format *format,
               const wk_read_options *options, wk_image *image, int *truncated) {
  if (truncated != nullptr) *truncated = 0;
  if (image == nullptr) return WK_ERR_ARGUMENT;
  empty(*image);
  const FormatEntry *entry = choose_entry(format, bytes, path);
  if (entry == nullptr) return format != nullptr ? WK_ERR_ARGUMENT : WK_ERR_UNKNOWN_FORMAT;
  if (entry->read == nullptr) return WK_ERR_UNSUPPORTED;

  const wk_read_options settings = options != nullptr ? *options : wk_read_options{};
  const std::uint64_t max_pixels = settings.limits.max_pixels != 0 ? settings.limits.max_pixels : WK_DEFAULT_MAX_PIXELS;
  bool cut_short = false;
  const int status = entry->read(ReadRequest{bytes, settings, max_pixels}, *image, cut_short);
  if (status != WK_OK) {
    wk_image_free(image);
    return status;
  }
  if (truncated != nullptr) *truncated = cut_short ? 1 : 0;
  return WK_OK;
}

// The entry a file is read with before its bytes are known: the format given,
// or one without a signature named by the path's extension (Type-8 data);
// null when the content must decide.
const FormatEntry *entry_before_reading(const wk_format *format, const char *path) {
  if (format != nullptr) return entry_of(format);
  const FormatEntry *by_extension = entry_of(wk_format_by_extension(path));
  return by_extension != nullptr && by_extension->recognises == nullptr ? by_extension : nullptr;
}

bool is_type8(const FormatEntry *entry) {
  return entry != nullptr && (entry->format.flags & WK_FORMAT_OPTION_TYPE8) != 0;
}

bool image_usable(const wk_image *image) {
  return image != nullptr && image->pixels != nullptr && image->width >= 1 && image->height >= 1 &&
         (image->channels == 1 || image->channels == 3) &&
         image->stride >= static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->channels);
}

// The writer of the format, or a status when the picture or the format
// cannot be written at all: checked before any file is made.
int writer_for(const wk_image *image, const FormatEntry *entry, WriteEntry &write) {
  if (!image_usable(image)) return WK_ERR_ARGUMENT;
  if (entry == nullptr) return WK_ERR_ARGUMENT;
  if (entry->write == nullptr) return WK_ERR_UNSUPPORTED;
  write = entry->write;
  return WK_OK;
}

wk_write_options settings_of(const wk_write_options *options) {
  return options != nullptr ? *options : wk_write_options{};
}

}  // namespace
}  // namespace whorlkit::image

using namespace whorlkit;
using namespace whorlkit::image;

extern "C" {

void wk_image_free(wk_image *image) {
  if (image == nullptr) return;
  std::free(image->pixels);
  std::free(image->comment);
  empty(*image);
}

int wk_image_to_gray(const wk_image *image, wk_image *gray) {
  if (gray == nullptr) return WK_ERR_ARGUMENT;
  empty(*gray);
  if (!image_usable(image)) return WK_ERR_ARGUMENT;
  wk_image copy{};
  copy.ppi = image->ppi;
  copy.pixels = gray_copy(*image);
  if (copy.pixels == nullptr) return WK_ERR_NOMEM;
  copy.width = image->width;
  copy.height = image->height;
  copy.channels = 1;
  copy.stride = static_cast<std::size_t>(image->width);
  if (image->comment != nullptr) {
    copy.comment = strdup(image->comment);
    if (copy.comment == nullptr) {
      wk_image_free(&copy);
      return WK_ERR_NOMEM;
    }
  }
  *gray = copy;
  return WK_OK;
}

int wk_read_memory(const uint8_t *data, size_t size, const wk_format *format, const wk_read_options *options,
                   wk_image *image, int *truncated) {
  if (data == nullptr && size > 0) {
    if (truncated != nullptr) *truncated = 0;
    return WK_ERR_ARGUMENT;
  }
  return read_bytes({data, size}, nullptr, format, options, image, truncated);
}

int wk_read_file(const char *path, const wk_format *format, const wk_read_options *options, wk_image *image,
                 int *truncated) {
  if (truncated != nullptr) *truncated = 0;
  if (path == nullptr || image == nullptr) return WK_ERR_ARGUMENT;
  empty(*image);
  wk_read_options settings = options != nullptr ? *options : wk_read_options{};
  // Type-8 data carry no size: without one from the caller it comes from
  // the sidecar beside the file, read before the data.
  if (is_type8(entry_before_reading(format, path)) && settings.type8_width == 0) {
    Type8Size size{};
    const int status = read_type8_sidecar(type8_sidecar_path_of(path).c_str(), size);
    if (status != WK_OK) return status;
    settings.type8_compression = size.compression;
    settings.type8_width = size.width;
    settings.type8_height = size.height;
  }
  MallocPtr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  const int status = load_file(
      path, settings.max_file_bytes != 0 ? settings.max_file_bytes : WK_DEFAULT_MAX_FILE_BYTES, bytes, size);
  if (status != WK_OK) return status;
  return read_bytes({bytes.get(), size}, path, format, &settings, image, truncated);
}

int wk_write_memory(const wk_image *image, const wk_format *format, const wk_write_options *options, uint8_t **data,
                    size_t *size) {
  if (data == nullptr || size == nullptr) return WK_ERR_ARGUMENT;
  *data = nullptr;
  *size = 0;
  WriteEntry write = nullptr;
  int status = writer_for(image, entry_of(format), write);
  if (status != WK_OK) return status;
  OutputBuffer out;
  status = write(*image, settings_of(options), out);
  if (out.failed()) return WK_ERR_NOMEM;
  if (status != WK_OK) return status;
  *data = out.release(*size);
  return WK_OK;
}

int wk_write_file(const char *path, const wk_image *image, const wk_format *format, const wk_write_options *options) {
  if (path == nullptr || *path == '\0') return WK_ERR_ARGUMENT;
  if (format == nullptr) {
    format = wk_format_by_extension(path);
    if (format == nullptr) return WK_ERR_UNKNOWN_FORMAT;
  }
  WriteEntry write = nullptr;
  int status = writer_for(image, entry_of(format), write);
  if (status != WK_OK) return status;
  if (is_type8(entry_of(format))) return write_type8_pair(path, write, *image, settings_of(options));
  // The file is written as it is encoded, beside the target; a failure
  // removes it and leaves the target as it was.
  ReplacingFile file(path);
  if (!file.open()) return WK_ERR_IO;
  status = write(*image, settings_of(options), file);
  if (file.failed()) return WK_ERR_IO;
  if (status != WK_OK) return status;
  return file.commit() ? WK_OK : WK_ERR_IO;
}

}  // extern "C"
