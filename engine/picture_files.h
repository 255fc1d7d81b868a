// Reading and writing pictures of every registered format through Whorlkit's
// reentrant interface, with the ".txt" sidecar that Type-8 ".bin" data need.
// Plain C++ with no toolkit, so that the command line, the viewer, the batch
// converter and the tests share it, and any thread may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <whorlkit.h>

#include "folder_access.h"

namespace whorlview::engine {

// A whole file as the library's reader gives it (wk_read_file_bytes): a
// regular file only, its size checked against the limit before anything is
// read. The one way the programs read a file whole.
class FileBytes {
 public:
  // WK_OK, or why the file cannot be read; max_bytes 0: the library's default.
  int read(const std::string &path, std::uint64_t max_bytes = 0);
  const std::uint8_t *data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Release {
    void operator()(std::uint8_t *data) const { wk_free(data); }
  };
  std::unique_ptr<std::uint8_t, Release> data_;
  std::size_t size_ = 0;
};

// A picture read by the library; owns its pixels and comment.
class Picture {
 public:
  Picture() = default;
  ~Picture() { wk_image_free(&image_); }
  Picture(Picture &&other) noexcept : image_(other.image_), format_(other.format_), truncated_(other.truncated_) {
    other.image_ = wk_image{};
  }
  Picture &operator=(Picture &&other) noexcept;
  Picture(const Picture &) = delete;
  Picture &operator=(const Picture &) = delete;

  const wk_image &image() const { return image_; }
  wk_image &image() { return image_; }
  const wk_format *format() const { return format_; }
  bool truncated() const { return truncated_; }
  void set_format(const wk_format *format) { format_ = format; }
  void set_truncated(bool truncated) { truncated_ = truncated; }
  // Drops the text the file carried, so that a save writes none.
  void drop_comment();

 private:
  wk_image image_{};
  const wk_format *format_ = nullptr;
  bool truncated_ = false;
};

struct ReadRequest {
  const wk_format *format = nullptr;  // null: by content, then by the name's extension
  std::uint64_t max_pixels = 0;       // 0: the library's default limit
  std::uint64_t max_file_bytes = 0;   // 0: the library's default limit
  bool allow_truncated = false;
  int threads = 1;  // the most one decode may use
};

// Input: the file cannot be opened or read (`error` says why), or it is not
// a regular file (`special_file`).
enum class ReadProblem { None, Library, SidecarMissing, SidecarUnreadable, Input };

struct ReadOutcome {
  ReadProblem problem = ReadProblem::None;
  int status = WK_OK;        // the library's status (also for the sidecar problems)
  std::string sidecar_path;  // Type-8 data only
  std::string reason;        // why, in words for the user
  // WSQ data: the frame header and the NISTCOM resolution, set whenever the
  // header could be read, so that a read refused with WK_ERR_LIMIT still
  // tells the picture's size.
  std::optional<wk_wsq_header> wsq;
  int type8_compression = -1;  // Type-8 data read: the sidecar's compression (0 or 1)
  int error = 0;               // the errno of a file that could not be opened or read
  bool special_file = false;   // a FIFO, a device, a socket or a folder, refused unread
  bool ok() const { return problem == ReadProblem::None; }
};

// The Type-8 format entry ("BIN").
const wk_format *type8_format();

// Reads a file through the library's whole-file reader; Type-8 data take
// their size and form from the sidecar beside, which the library reads.
ReadOutcome read_picture_file(const std::string &path, const ReadRequest &request, Picture &picture);
// Reads bytes already in memory (Type-8 data cannot be read this way: they
// need a sidecar). `name` is used for the extension and in reasons.
ReadOutcome read_picture_bytes(const std::vector<std::uint8_t> &bytes, const std::string &name,
                               const ReadRequest &request, Picture &picture);

// Reads the bytes of the regular file `relative` beneath the open folder
// `folder`, opened as read_picture_beneath opens a picture, after checking
// its size against `max_bytes` (0: the library's default).
ReadOutcome read_file_beneath(int folder, const std::string &relative, Links links, std::uint64_t max_bytes,
                              std::vector<std::uint8_t> &bytes);

// Reads the picture of `relative` beneath the open folder `folder`, opened
// so that the path cannot lead out of it (folder_access.h): no symbolic link
// is followed unless `links` allows it, and a FIFO, a device or a folder is
// refused (special_file) without waiting on it or reading a byte. The size is
// checked against request.max_file_bytes before anything is read. Type-8
// data take their sidecar from beside them, opened the same way.
ReadOutcome read_picture_beneath(int folder, const std::string &relative, Links links, const ReadRequest &request,
                                 Picture &picture);

struct WriteOutcome {
  int status = WK_OK;
  std::string sidecar_path;  // Type-8 data only
  std::string reason;
  int error = 0;            // the errno of a failed file operation
  std::uint64_t bytes = 0;  // the size of the file written (the data, for Type-8)
  bool ok() const { return status == WK_OK; }
};

// Writes a picture; the library writes a Type-8 ".bin" file with its
// sidecar, both beside their targets and renamed only when both are complete.
WriteOutcome write_picture_file(const std::string &path, const wk_image &image, const wk_format *format,
                                const wk_write_options &options);

// Writes a picture as `relative` beneath the open folder `folder`: missing
// folders are made and none is entered through a symbolic link; the file is
// written under a temporary name beside its target (temporary_name) and
// renamed over it when complete (a Type-8 file and its sidecar when both
// are). With `sync` each file is flushed to the disk before its rename and
// the folder after it, so that a crash leaves either the old file or the
// whole new one.
WriteOutcome write_picture_beneath(int folder, const std::string &relative, const wk_image &image,
                                   const wk_format *format, const wk_write_options &options, bool sync);

// Writes bytes already encoded, beside the target first and renamed over it
// only when complete.
WriteOutcome write_bytes_file(const std::string &path, const std::vector<std::uint8_t> &bytes);

// The sidecar path of a data file: the extension replaced by ".txt".
std::string sidecar_path_for(const std::string &data_path);

// What the sidecar beside Type-8 data says, for callers that let it fill in
// a size and form of their own (the library reads it itself for a file).
struct Type8Sidecar {
  int status = WK_OK;  // WK_ERR_SIDECAR_MISSING, WK_ERR_IO or WK_ERR_SIDECAR on failure
  std::string path;
  int compression = 0;  // 0 uncompressed, 1 Group 4
  int width = 0;
  int height = 0;
  bool ok() const { return status == WK_OK; }
};
Type8Sidecar read_type8_sidecar(const std::string &data_path);

// The name a save in `format` writes: a name whose extension is not one of
// the format's gets the format's first one appended, so that the file says
// what it holds.
std::string target_path_for(const std::string &path, const wk_format *format);

// A format's extensions in the registry's order ("jpg", "jpeg").
std::vector<std::string> format_extensions(const wk_format *format);
// The text with A to Z made lower case.
std::string ascii_lower(std::string text);

}  // namespace whorlview::engine
