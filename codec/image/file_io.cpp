#include "image/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "whorlkit/compat/image.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {

namespace {

struct DescriptorCloser {
  void operator()(const int *descriptor) const {
    ::close(*descriptor);
    delete descriptor;
  }
};

bool is_regular(const char *path) {
  struct stat info {};
  return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

int load_file(const char *path, std::uint64_t max_bytes, MallocPtr<std::uint8_t[]> &data, std::size_t &size) {
  data.reset();
  size = 0;
  if (path == nullptr) return WK_ERR_ARGUMENT;
  // O_NONBLOCK: opening a FIFO without a writer must not wait; nothing but a
  // regular file is read.
  const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return WK_ERR_IO;
  const std::unique_ptr<int, DescriptorCloser> closer(new int(descriptor));
  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return WK_ERR_IO;
  const auto length = static_cast<std::uint64_t>(info.st_size);
  if (length > max_bytes || length > SIZE_MAX - 1) return WK_ERR_LIMIT;
  MallocPtr<std::uint8_t[]> buffer(static_cast<std::uint8_t *>(std::malloc(length > 0 ? length : 1)));
  if (!buffer) return WK_ERR_NOMEM;
  std::size_t done = 0;
  while (done < length) {
    const ssize_t got = ::read(descriptor, buffer.get() + done, static_cast<std::size_t>(length) - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return WK_ERR_IO;  // an error, or the file shrank under us
    done += static_cast<std::size_t>(got);
  }
  data = std::move(buffer);
  size = done;
  return WK_OK;
}

int read_whole_file(const char *path, std::vector<unsigned char> &bytes) {
  bytes.clear();
  if (path == nullptr) return OpenFailed;
  MallocPtr<std::uint8_t[]> data;
  std::size_t size = 0;
  switch (load_file(path, INT_MAX, data, size)) {
    case WK_OK: break;
    case WK_ERR_NOMEM: return OutOfMemory;
    case WK_ERR_LIMIT: return ReadFailed;
    // A regular file that opened but could not be read whole; anything else
    // could not be opened as a picture file at all.
    default: return is_regular(path) && ::access(path, R_OK) == 0 ? ReadFailed : OpenFailed;
  }
  try {
    bytes.assign(data.get(), data.get() + size);
  } catch (const std::bad_alloc &) {
    return OutOfMemory;
  }
  return NoError;
}

ReplacingFile::ReplacingFile(std::string target) : target_(std::move(target)) {}

ReplacingFile::~ReplacingFile() {
  if (file_ != nullptr) std::fclose(file_);
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

bool ReplacingFile::open() {
  if (file_ != nullptr || target_.empty()) return false;
  // A name in the target's own directory, so that the rename stays on one
  // file system; O_EXCL never reuses a file someone else made.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target_ + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    file_ = ::fdopen(descriptor, "wb");
    if (file_ == nullptr) {
      ::close(descriptor);
      ::unlink(name.c_str());
      return false;
    }
    temporary_ = std::move(name);
    return true;
  }
  return false;
}

std::size_t ReplacingFile::write(const void *bytes, std::size_t count) {
  if (count == 0) return 0;
  const std::size_t written = file_ != nullptr ? std::fwrite(bytes, 1, count, file_) : 0;
  if (written != count) failed_ = true;
  return written;
}

bool ReplacingFile::commit() {
  if (file_ == nullptr || failed_) return false;
  // On the disk before the rename: a crash after it must not leave an empty
  // file under the target's name.
  const bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) return false;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

}  // namespace whorlkit::image
