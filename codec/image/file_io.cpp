#include "image/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "whorlkit/image.h"

namespace whorlkit::image {

namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

}  // namespace

int read_whole_file(const char *path, std::vector<unsigned char> &bytes) {
  bytes.clear();
  if (path == nullptr) return OpenFailed;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return OpenFailed;
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return ReadFailed;
  const long size = std::ftell(file.get());
  if (size < 0 || size > INT_MAX) return ReadFailed;
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return ReadFailed;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc &) {
    return OutOfMemory;
  }
  if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
    bytes.clear();
    return ReadFailed;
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
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed || !closed) return false;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
  return true;
}

}  // namespace whorlkit::image
