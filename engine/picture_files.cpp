/*
 * Reads and writes pictures in two ways: by path through the library's own file calls, or beneath
 * an open folder descriptor, where the bytes pass through this code. Reads settle the format
 * first, and Type-8 data take a separate way because their size and compression stand in a
 * sidecar. Writes beneath a folder encode in memory, fill temporary files next to the targets and
 * rename them at the end. Failures are returned as outcomes that carry a library status, a reason
 * in words and, where a system call failed here, its errno.
 */
#include "picture_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// An empty reason is replaced by the library's message for the status.
WriteOutcome write_failure(int status, std::string reason = {}) {
  WriteOutcome outcome;
  outcome.status = status;
  outcome.reason = reason.empty() ? wk_status_message(status) : std::move(reason);
  return outcome;
}

// Value-initialised, so the Type-8 fields stay 0 until a caller that has read a sidecar fills them
// in.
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

// The format is the requested one, else the one the content shows, else the one the name's
// extension stands for. The name serves for nothing else, so it need not be that of an existing
// file.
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
  // Set before the return on failure, so that a picture refused for its size still reports what
  // its header says.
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
  // A missing sidecar is told apart from one that exists but cannot be used, since the two leave
  // the user different things to do. In both cases the data file is not opened here.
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
  // Assigned after the branches because library_failure builds a new outcome, which would lose a
  // path set earlier; success and failure thus both name the sidecar.
  outcome.sidecar_path = sidecar.path;
  return outcome;
}


// For failures outside the library's decoding: `error` holds the errno, or 0 when no system call
// failed, as for a special file.
ReadOutcome input_failure(ReadProblem problem, int error, std::string reason) {
  ReadOutcome outcome;
  outcome.problem = problem;
  outcome.status = WK_ERR_IO;
  outcome.error = error;
  outcome.reason = std::move(reason);
  return outcome;
}

// Worded to follow "it is ", as in "it is a FIFO, not a regular file".
const char *kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// The whole of an open regular file of at most max_bytes; a special file is
// refused before a byte is read.
ReadOutcome read_open_file(int fd, std::uint64_t max_bytes, std::vector<std::uint8_t> &bytes) {
  // The open descriptor is examined, not the path, so the file checked is the file read, even if
  // the name is given to another one in between.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return input_failure(ReadProblem::Input, errno, error_text(errno));
  if (!S_ISREG(info.st_mode)) {
    ReadOutcome outcome = input_failure(ReadProblem::Input, 0, std::string("it is ") + kind_of(info.st_mode) +
                                                                   ", not a regular file");
    outcome.special_file = true;
    return outcome;
  }
  // A limit of 0 stands for the library's default. The test comes before the resize, so an
  // oversized file costs no memory.
  if (static_cast<std::uint64_t>(info.st_size) > (max_bytes != 0 ? max_bytes : WK_DEFAULT_MAX_FILE_BYTES))
    return library_failure(WK_ERR_LIMIT);
  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One call may deliver less than asked, so reading goes on at `done` until the size found at
    // the start is reached; bytes appended later are not read. A call interrupted by a signal is
    // repeated.
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return input_failure(ReadProblem::Input, errno, error_text(errno));
    if (got == 0) return library_failure(WK_ERR_TRUNCATED);  // the file shrank while read
    done += static_cast<std::size_t>(got);
  }
  return {};
}

// A file being written under a temporary name in an open folder; removed
// unless renamed over its target.
class PendingFile {
 public:
  // The folder descriptor is borrowed, not owned: it must stay open until this object is
  // destroyed, because the destructor may still remove the temporary file through it.
  PendingFile(int folder, std::string target) : folder_(folder), target_(std::move(target)) {}
  // An empty name means that no file was created, and after a rename the temporary name is gone.
  // In the other cases, a failed write included, the partial file is removed here.
  ~PendingFile() {
    if (!temporary_.empty() && !renamed_) ::unlinkat(folder_, temporary_.c_str(), 0);
  }
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;

  // 0, or the errno of the failed step.
  int write(const std::uint8_t *data, std::size_t size, bool sync) {
    Descriptor file;
    // O_EXCL makes sure that the file is new and never one that already stands there. If the name
    // is taken, the next attempt gets a new number from temporary_name; another error ends the
    // search at once, and 100 taken names give EEXIST.
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
      std::string name = temporary_name(target_);
      file.reset(::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (file.valid()) temporary_ = std::move(name);
      else if (errno != EEXIST) return errno;
    }
    if (!file.valid()) return EEXIST;
    for (std::size_t done = 0; done < size;) {
      const ssize_t put = ::write(file.get(), data + done, size - done);
      if (put < 0 && errno == EINTR) continue;
      // A write that returns 0 sets no errno, so ENOSPC is reported in its place; returning errno
      // could pass on a stale value, or 0, which means success here.
      if (put <= 0) return put < 0 ? errno : ENOSPC;
      done += static_cast<std::size_t>(put);
    }
    // The contents must reach the disk before the rename, or a crash could leave the target's name
    // on a file whose data were never stored.
    if (sync && ::fsync(file.get()) != 0) return errno;
    // Closed by hand because some file systems report a failed write only at this point, and the
    // destructor would drop that error. release() gives the descriptor up first, so it is not
    // closed twice.
    if (::close(file.release()) != 0) return errno;
    return 0;
  }
  // To be called after write() has returned 0. Both names lie in one folder, so the target is
  // replaced in a single step: a reader finds either the old file or the complete new one.
  int rename() {
    if (::renameat(folder_, temporary_.c_str(), folder_, target_.c_str()) != 0) return errno;
    renamed_ = true;
    return 0;
  }

 private:
  int folder_;
  std::string target_;
  // Empty until write() has created the file; the destructor relies on that.
  std::string temporary_;
  bool renamed_ = false;
};

// Differs from write_failure in keeping the errno, which a caller can use to tell a full disk from
// a missing permission.
WriteOutcome system_write_failure(int error, std::string reason) {
  WriteOutcome outcome;
  outcome.status = WK_ERR_IO;
  outcome.error = error;
  outcome.reason = std::move(reason);
  return outcome;
}

}  // namespace

// The old buffer is let go before the new file is read, so the two are not held in memory
// together. The buffer that the library hands out then passes to data_.
int FileBytes::read(const std::string &path, std::uint64_t max_bytes) {
  data_.reset();
  size_ = 0;
  std::uint8_t *data = nullptr;
  const int status = wk_read_file_bytes(path.c_str(), max_bytes, &data, &size_);
  data_.reset(data);
  return status;
}

// The image held so far is freed, then other's is taken and an empty one left in its place, so the
// pixels keep a single owner. Without the test for self-assignment the picture would free its own
// image and then keep pointers to it.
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
  // Cleared so that the freed comment is not reached, or freed again, through the image.
  image_.comment = nullptr;
}

// Looked up once and kept. Formats are compared by pointer throughout, which works because they
// all come from the library's lookups.
const wk_format *type8_format() {
  static const wk_format *const format = wk_format_by_name("BIN");
  return format;
}

// The buffer has 8 bytes more than the data path and is cut to the length the library reports. The
// result is empty when the library refuses.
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

// The extension is appended, not exchanged: for a format whose first extension is png, "scan.v2"
// becomes "scan.v2.png". The format must not be null and must list at least one extension.
std::string target_path_for(const std::string &path, const wk_format *format) {
  if (wk_format_by_extension(path.c_str()) == format) return path;
  return path + "." + format_extensions(format).front();
}

// For "jpg;jpeg" the first round takes 3 characters and drops 4 with the semicolon; the second
// finds none, takes the last 4 and empties the view. Without the min, remove_prefix would be asked
// for one character more than are left.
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

// Only A to Z change, whatever the locale is, so the bytes of UTF-8 letters outside ASCII stay as
// they are.
std::string ascii_lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

ReadOutcome read_picture_file(const std::string &path, const ReadRequest &request, Picture &picture) {
  // Emptied first, so that a failed read does not leave an earlier picture in the caller's hands.
  picture = Picture{};
  const wk_format *format = request.format;
  // The extension settles Type-8 before the content is looked at, since read_bytes would refuse
  // such data for want of a sidecar. A format set in the request takes precedence over the name.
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
  // Set on failure too, so the caller knows the second file that belongs to the write.
  if (format == type8_format()) outcome.sidecar_path = sidecar_path_for(path);
  return outcome;
}

WriteOutcome write_bytes_file(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  const int status = wk_write_file_bytes(path.c_str(), bytes.data(), bytes.size());
  return status == WK_OK ? WriteOutcome{} : write_failure(status, "cannot write " + path);
}

}  // namespace whorlview::engine

namespace whorlview::engine {

ReadOutcome read_file_beneath(int folder, const std::string &relative, Links links, std::uint64_t max_bytes,
                              std::vector<std::uint8_t> &bytes) {
  // O_NONBLOCK: a FIFO without a writer opens at once, to be refused.
  const Descriptor file(open_beneath(folder, relative, O_RDONLY | O_NONBLOCK, links));
  if (!file.valid()) return input_failure(ReadProblem::Input, errno, error_text(errno));
  return read_open_file(file.get(), max_bytes, bytes);
}

ReadOutcome read_picture_beneath(int folder, const std::string &relative, Links links, const ReadRequest &request,
                                 Picture &picture) {
  picture = Picture{};
  std::vector<std::uint8_t> bytes;
  // The data are read whole before the format is settled, so the byte limit and the refusal of
  // special files hold for Type-8 as well.
  if (ReadOutcome outcome = read_file_beneath(folder, relative, links, request.max_file_bytes, bytes); !outcome.ok())
    return outcome;
  const wk_format *format = request.format;
  if (format == nullptr && wk_format_by_extension(relative.c_str()) == type8_format()) format = type8_format();
  if (format != type8_format()) return read_bytes(bytes.data(), bytes.size(), relative, request, picture);

  ReadOutcome outcome;
  outcome.sidecar_path = sidecar_path_for(relative);
  // The sidecar is opened under the same link rule as the data; its path is derived from the
  // relative one and is not exempt from the checks.
  const Descriptor sidecar(open_beneath(folder, outcome.sidecar_path, O_RDONLY | O_NONBLOCK, links));
  if (!sidecar.valid()) {
    // Kept in a variable because the calls that build the outcome may change errno before it is
    // used for the last time.
    const int error = errno;
    outcome = error == ENOENT ? input_failure(ReadProblem::SidecarMissing, error, "")
                              : input_failure(ReadProblem::SidecarUnreadable, error, "");
    // input_failure has set WK_ERR_IO and started a new outcome, so the status for a missing
    // sidecar and the sidecar's path are put in afterwards.
    outcome.status = error == ENOENT ? WK_ERR_SIDECAR_MISSING : WK_ERR_IO;
    outcome.sidecar_path = sidecar_path_for(relative);
    outcome.reason = error == ENOENT ? "its sidecar " + outcome.sidecar_path + " (compression, width, height) is missing"
                                     : "its sidecar " + outcome.sidecar_path + " cannot be opened: " + error_text(error);
    return outcome;
  }
  // The library reads the sidecar by name: the descriptor's own name reopens
  // the file already opened, wherever a link might now point.
  int compression = 0;
  int width = 0;
  int height = 0;
  // The name is valid just as long as `sidecar` stays open, so the descriptor must outlive the
  // library's call.
  const std::string opened = "/dev/fd/" + std::to_string(sidecar.get());
  if (const int status = wk_type8_read_sidecar(opened.c_str(), &compression, &width, &height); status != WK_OK) {
    outcome.problem = ReadProblem::SidecarUnreadable;
    outcome.status = status;
    outcome.reason = "its sidecar " + outcome.sidecar_path + " cannot be used: " + wk_status_message(status);
    return outcome;
  }
  wk_read_options options = read_options(request);
  options.type8_width = width;
  options.type8_height = height;
  options.type8_compression = compression;
  int truncated = 0;
  if (const int status = wk_read_memory(bytes.data(), bytes.size(), type8_format(), &options, &picture.image(),
                                        &truncated);
      status != WK_OK) {
    // A new outcome again, so the sidecar's path is carried over by hand.
    ReadOutcome failure = library_failure(status);
    failure.sidecar_path = outcome.sidecar_path;
    return failure;
  }
  picture.set_format(type8_format());
  picture.set_truncated(truncated != 0);
  outcome.type8_compression = compression;
  return outcome;
}

WriteOutcome write_picture_beneath(int folder, const std::string &relative, const wk_image &image,
                                   const wk_format *format, const wk_write_options &options, bool sync) {
  if (format == nullptr) format = wk_format_by_extension(relative.c_str());
  if (format == nullptr || (format->flags & WK_FORMAT_WRITE) == 0) return write_failure(WK_ERR_UNKNOWN_FORMAT);
  std::uint8_t *encoded = nullptr;
  std::size_t size = 0;
  // Encoding comes before anything touches the disk: a picture that cannot be encoded leaves
  // neither folders nor temporary files behind.
  if (const int status = wk_write_memory(&image, format, &options, &encoded, &size); status != WK_OK)
    return write_failure(status);
  // The library allocated the buffer, so wk_free must release it, on each of the returns below.
  const std::unique_ptr<std::uint8_t, void (*)(void *)> data(encoded, wk_free);

  const auto [name, parent] = split_folder(relative);
  const Descriptor target_folder(make_folders_beneath(folder, parent));
  if (!target_folder.valid())
    return system_write_failure(errno, "cannot create the output folder " + parent + ": " + error_text(errno));
  const bool type8 = format == type8_format();
  const std::string sidecar_name = type8 ? sidecar_path_for(name) : std::string();
  // If the data file's name is the one its own sidecar would get, the second rename would replace
  // the picture with the sidecar's text.
  if (type8 && sidecar_name == name) return write_failure(WK_ERR_ARGUMENT);

  // Declared after target_folder and therefore destroyed before it, so the folder is still open
  // when the temporary file has to be removed.
  PendingFile file(target_folder.get(), name);
  if (const int error = file.write(data.get(), size, sync); error != 0)
    return system_write_failure(error, "cannot be written: " + error_text(error));
  // Both files are complete beside their targets before either is renamed.
  std::optional<PendingFile> sidecar;
  if (type8) {
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%d\n%d\n%d\n", options.type8_compression, image.width,
                                     image.height);
    sidecar.emplace(target_folder.get(), sidecar_name);
    if (const int error = sidecar->write(reinterpret_cast<const std::uint8_t *>(text),
                                         static_cast<std::size_t>(length), sync);
        error != 0)
      return system_write_failure(error, "its sidecar cannot be written: " + error_text(error));
  }
  if (const int error = file.rename(); error != 0)
    return system_write_failure(error, "cannot be renamed into place: " + error_text(error));
  if (sidecar) {
    if (const int error = sidecar->rename(); error != 0)
      return system_write_failure(error, "its sidecar cannot be renamed into place: " + error_text(error));
  }
  // A rename changes the folder, not the file, so the new names are sure to outlast a crash only
  // once the folder itself is flushed. This must follow both renames.
  if (sync && ::fsync(target_folder.get()) != 0)
    return system_write_failure(errno, "its folder cannot be flushed to the disk: " + error_text(errno));
  WriteOutcome outcome;
  // Counts the encoded picture alone, without the sidecar's text.
  outcome.bytes = size;
  // The sidecar's name was derived without its folder, which is put back so that the path is
  // relative to `folder`, like the one passed in.
  if (type8) outcome.sidecar_path = parent.empty() ? sidecar_name : parent + "/" + sidecar_name;
  return outcome;
}

}  // namespace whorlview::engine
