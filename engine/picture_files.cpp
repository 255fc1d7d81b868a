#include "picture_files.h"

#include <algorithm>
#include <memory>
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

WriteOutcome write_failure(int status, std::string reason = {}) {
  WriteOutcome outcome;
  outcome.status = status;
  outcome.reason = reason.empty() ? wk_status_message(status) : std::move(reason);
  return outcome;
}

wk_read_options read_options(const ReadRequest &request) {
  wk_read_options options{};
  options.limits.max_pixels = request.max_pixels;
  options.allow_truncated = request.allow_truncated ? 1 : 0;
  options.threads = request.threads;
  options.max_file_bytes = request.max_file_bytes;
  return options;
}

const wk_format *wsq_format() {
  static const wk_format *const format = wk_format_by_name("WSQ");
  return format;
}

ReadOutcome read_bytes(const std::uint8_t *data, std::size_t size, const std::string &name,
                       const ReadRequest &request, Picture &picture) {
  const wk_format *format = request.format;
  if (format == nullptr) format = wk_format_by_content(data, size);
  if (format == nullptr) format = wk_format_by_extension(name.c_str());
  if (format == type8_format()) {
    ReadOutcome outcome;
    outcome.problem = ReadProblem::Input;
    outcome.reason = "Type-8 data need their sidecar file and cannot be read from a stream";
    return outcome;
  }
  // The header is cheap to read and tells the size even when the picture
  // exceeds the limit.
  std::optional<wk_wsq_header> wsq;
  if (format == wsq_format()) {
    wk_wsq_header header{};
    if (wk_wsq_read_header(data, size, &header) == WK_OK) wsq = header;
  }
  const wk_read_options options = read_options(request);
  int truncated = 0;
  const int status = wk_read_memory(data, size, format, &options, &picture.image(), &truncated);
  ReadOutcome outcome = status == WK_OK ? ReadOutcome{} : library_failure(status);
  outcome.wsq = wsq;
  if (status != WK_OK) return outcome;
  picture.set_format(format);
  picture.set_truncated(truncated != 0);
  return outcome;
}

// Type-8 data take their size and form from the sidecar beside them, read
// once here so that a failure says which of the two files is at fault.
ReadOutcome read_type8_file(const std::string &path, const ReadRequest &request, Picture &picture) {
  const Type8Sidecar sidecar = read_type8_sidecar(path);
  ReadOutcome outcome;
  if (sidecar.status == WK_ERR_SIDECAR_MISSING) {
    outcome.problem = ReadProblem::SidecarMissing;
    outcome.status = sidecar.status;
    outcome.reason = "its sidecar " + sidecar.path + " (compression, width, height) is missing";
  } else if (!sidecar.ok()) {
    outcome.problem = ReadProblem::SidecarUnreadable;
    outcome.status = sidecar.status;
    outcome.reason = "its sidecar " + sidecar.path + " cannot be used: " + wk_status_message(sidecar.status);
  } else {
    wk_read_options options = read_options(request);
    options.type8_width = sidecar.width;
    options.type8_height = sidecar.height;
    options.type8_compression = sidecar.compression;
    int truncated = 0;
    const int status = wk_read_file(path.c_str(), type8_format(), &options, &picture.image(), &truncated);
    if (status != WK_OK) {
      outcome = library_failure(status);
    } else {
      picture.set_format(type8_format());
      picture.set_truncated(truncated != 0);
      outcome.type8_compression = sidecar.compression;
    }
  }
  outcome.sidecar_path = sidecar.path;
  return outcome;
}

}  // namespace

int FileBytes::read(const std::string &path, std::uint64_t max_bytes) {
  data_.reset();
  size_ = 0;
  std::uint8_t *data = nullptr;
  const int status = wk_read_file_bytes(path.c_str(), max_bytes, &data, &size_);
  data_.reset(data);
  return status;
}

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
  std::string sidecar(data_path.size() + 8, '\0');
  std::size_t length = 0;
  if (wk_type8_sidecar_path(data_path.c_str(), sidecar.data(), sidecar.size(), &length) != WK_OK) return {};
  sidecar.resize(length);
  return sidecar;
}

Type8Sidecar read_type8_sidecar(const std::string &data_path) {
  Type8Sidecar sidecar;
  sidecar.path = sidecar_path_for(data_path);
  sidecar.status = wk_type8_read_sidecar(sidecar.path.c_str(), &sidecar.compression, &sidecar.width, &sidecar.height);
  return sidecar;
}

std::string target_path_for(const std::string &path, const wk_format *format) {
  if (wk_format_by_extension(path.c_str()) == format) return path;
  return path + "." + format_extensions(format).front();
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
  if (format == nullptr && wk_format_by_extension(path.c_str()) == type8_format()) format = type8_format();
  if (format == type8_format()) return read_type8_file(path, request, picture);
  FileBytes bytes;
  if (const int status = bytes.read(path, request.max_file_bytes); status != WK_OK) return library_failure(status);
  return read_bytes(bytes.data(), bytes.size(), path, request, picture);
}

ReadOutcome read_picture_bytes(const std::vector<std::uint8_t> &bytes, const std::string &name,
                               const ReadRequest &request, Picture &picture) {
  picture = Picture{};
  return read_bytes(bytes.data(), bytes.size(), name, request, picture);
}

WriteOutcome write_picture_file(const std::string &path, const wk_image &image, const wk_format *format,
                                const wk_write_options &options) {
  if (format == nullptr) format = wk_format_by_extension(path.c_str());
  if (format == nullptr || (format->flags & WK_FORMAT_WRITE) == 0) return write_failure(WK_ERR_UNKNOWN_FORMAT);
  const int status = wk_write_file(path.c_str(), &image, format, &options);
  WriteOutcome outcome = status == WK_OK ? WriteOutcome{} : write_failure(status);
  if (format == type8_format()) outcome.sidecar_path = sidecar_path_for(path);
  return outcome;
}

WriteOutcome write_bytes_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  const int status = wk_write_file_bytes(path.c_str(), bytes.data(), bytes.size());
  return status == WK_OK ? WriteOutcome{} : write_failure(status, "cannot write " + path);
}

}  // namespace whorlview::engine
