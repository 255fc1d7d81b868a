#include "picture_files.h"

#include "image/file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace whorlview::engine {

namespace {

ReadOutcome library_failure(int status) {
  ReadOutcome outcome;
  outcome.problem = ReadProblem::Library;
  outcome.status = status;
  outcome.reason = wk_status_message(status);
  return outcome;
}

bool exists(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

WriteOutcome write_failure(int status, std::string reason = {}) {
  WriteOutcome outcome;
  outcome.status = status;
  outcome.reason = reason.empty() ? wk_status_message(status) : std::move(reason);
  return outcome;
}

bool is_folder(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

WriteOutcome write_type8(const std::string &path, const wk_image &image, const wk_write_options &options) {
  WriteOutcome outcome;
  outcome.sidecar_path = sidecar_path_for(path);
  // Either refusal found only at the second rename would leave new data
  // beside an old sidecar that does not describe them.
  if (outcome.sidecar_path == path) return write_failure(WK_ERR_ARGUMENT, "a file named .txt would be its own sidecar");
  for (const std::string &target : {path, outcome.sidecar_path})
    if (is_folder(target)) return write_failure(WK_ERR_IO, target + " is a folder");
  uint8_t *data = nullptr;
  size_t size = 0;
  const int status = wk_write_memory(&image, type8_format(), &options, &data, &size);
  if (status != WK_OK) return write_failure(status);
  // Both files are complete beside their targets before either is renamed.
  whorlkit::image::ReplacingFile bin(path);
  const bool bin_written = bin.open() && bin.write(data, size) == size;
  wk_free(data);
  char text[40];
  const int length = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", options.type8_compression, image.width,
                                   image.height);
  whorlkit::image::ReplacingFile sidecar(outcome.sidecar_path);
  if (!bin_written || !sidecar.open() ||
      sidecar.write(text, static_cast<std::size_t>(length)) != static_cast<std::size_t>(length))
    return write_failure(WK_ERR_IO, "cannot write " + (bin_written ? outcome.sidecar_path : path));
  if (!bin.commit() || !sidecar.commit()) return write_failure(WK_ERR_IO, "cannot replace " + path);
  return outcome;
}

}  // namespace

Picture &Picture::operator=(Picture &&other) noexcept {
  if (this != &other) {
    wk_image_free(&image_);
    image_ = std::exchange(other.image_, wk_image{});
    format_ = other.format_;
    truncated_ = other.truncated_;
  }
  return *this;
}

void Picture::drop_comment() {
  wk_free(image_.comment);
  image_.comment = nullptr;
}

const wk_format *type8_format() {
  static const wk_format *const format = wk_format_by_name("BIN");
  return format;
}

std::string sidecar_path_for(const std::string &data_path) {
  const std::size_t slash = data_path.rfind('/');
  const std::size_t dot = data_path.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_extension ? data_path.substr(0, dot) : data_path) + ".txt";
}

std::vector<std::string> format_extensions(const wk_format *format) {
  std::vector<std::string> list;
  std::string_view extensions = format->extensions;
  while (!extensions.empty()) {
    const std::size_t end = std::min(extensions.find(';'), extensions.size());
    list.emplace_back(extensions.substr(0, end));
    extensions.remove_prefix(std::min(end + 1, extensions.size()));
  }
  return list;
}

std::string ascii_lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

ReadOutcome read_picture_file(const std::string &path, const ReadRequest &request, Picture &picture) {
  picture = Picture{};
  const wk_format *format = request.format;
  wk_read_options options{};
  options.limits.max_pixels = request.max_pixels;
  options.allow_truncated = request.allow_truncated ? 1 : 0;
  options.threads = request.threads;
  ReadOutcome outcome;
  if (format == nullptr && wk_format_by_extension(path.c_str()) == type8_format()) format = type8_format();
  if (format == type8_format()) {
    outcome.sidecar_path = sidecar_path_for(path);
    if (!exists(outcome.sidecar_path)) {
      outcome.problem = ReadProblem::SidecarMissing;
      outcome.reason = "its sidecar " + outcome.sidecar_path + " (compression, width, height) is missing";
      return outcome;
    }
    const int sidecar = type8_read_sidecar(outcome.sidecar_path.c_str(), &options.type8_compression,
                                           &options.type8_width, &options.type8_height);
    if (sidecar != FAX_OK) {
      outcome.problem = ReadProblem::SidecarUnreadable;
      outcome.reason = "its sidecar " + outcome.sidecar_path + " cannot be used: " + fax_status_message(sidecar);
      return outcome;
    }
  }
  int truncated = 0;
  const int status = wk_read_file(path.c_str(), format, &options, &picture.image(), &truncated);
  if (status != WK_OK) {
    ReadOutcome failed = library_failure(status);
    failed.sidecar_path = outcome.sidecar_path;
    return failed;
  }
  picture.set_format(format != nullptr ? format : wk_format_by_extension(path.c_str()));
  picture.set_truncated(truncated != 0);
  return outcome;
}

ReadOutcome read_picture_bytes(const std::vector<std::uint8_t> &bytes, const std::string &name,
                               const ReadRequest &request, Picture &picture) {
  picture = Picture{};
  const wk_format *format = request.format;
  if (format == nullptr) format = wk_format_by_content(bytes.data(), bytes.size());
  if (format == nullptr) format = wk_format_by_extension(name.c_str());
  if (format == type8_format()) {
    ReadOutcome outcome;
    outcome.problem = ReadProblem::Input;
    outcome.reason = "Type-8 data need their sidecar file and cannot be read from a stream";
    return outcome;
  }
  wk_read_options options{};
  options.limits.max_pixels = request.max_pixels;
  options.allow_truncated = request.allow_truncated ? 1 : 0;
  options.threads = request.threads;
  int truncated = 0;
  const int status = wk_read_memory(bytes.data(), bytes.size(), format, &options, &picture.image(), &truncated);
  if (status != WK_OK) return library_failure(status);
  picture.set_format(format);
  picture.set_truncated(truncated != 0);
  return {};
}

WriteOutcome write_picture_file(const std::string &path, const wk_image &image, const wk_format *format,
                                const wk_write_options &options) {
  if (format == nullptr) format = wk_format_by_extension(path.c_str());
  if (format == nullptr || (format->flags & WK_FORMAT_WRITE) == 0) return write_failure(WK_ERR_UNKNOWN_FORMAT);
  if (format == type8_format()) return write_type8(path, image, options);
  const int status = wk_write_file(path.c_str(), &image, format, &options);
  return status == WK_OK ? WriteOutcome{} : write_failure(status);
}

WriteOutcome write_bytes_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  whorlkit::image::ReplacingFile file(path);
  if (!file.open() || file.write(bytes.data(), bytes.size()) != bytes.size())
    return write_failure(WK_ERR_IO, "cannot write " + path);
  if (!file.commit()) return write_failure(WK_ERR_IO, "cannot replace " + path);
  return {};
}

}  // namespace whorlview::engine
