// File access shared by the raster coders: whole-file reads for the readers
// and replace-on-success writes for every save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "malloc_buffer.h"

namespace whorlkit::image {

// The one whole-file reader: opens without following the caller into a FIFO
// or a device (non-blocking, then only a regular file is read), checks the
// size against max_bytes before allocating, and reads it whole. Returns a
// wk_status: WK_ERR_IO (cannot open, not a regular file, short read),
// WK_ERR_LIMIT (larger than max_bytes) or WK_ERR_NOMEM.
int load_file(const char *path, std::uint64_t max_bytes, MallocPtr<std::uint8_t[]> &data, std::size_t &size);

// load_file for the record coders: NoError, OpenFailed (cannot open or not
// a regular file), ReadFailed (short read, or a file of 2 GiB or more) or
// OutOfMemory.
int read_whole_file(const char *path, std::vector<unsigned char> &bytes);

// Where a writer puts the bytes of a file: a ReplacingFile, or memory.
class ByteSink {
 public:
  // Appends bytes; returns how many were written (fewer on failure).
  virtual std::size_t write(const void *bytes, std::size_t count) = 0;
  // Appends all of the bytes, or reports that it could not.
  bool append(const void *bytes, std::size_t count) { return count == 0 || write(bytes, count) == count; }

 protected:
  ~ByteSink() = default;
};

// A file written beside its target under a temporary name and renamed over
// the target only when commit() succeeds, so a failed save never destroys an
// existing file. The temporary file is removed unless committed.
class ReplacingFile final : public ByteSink {
 public:
  explicit ReplacingFile(std::string target);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile &) = delete;
  ReplacingFile &operator=(const ReplacingFile &) = delete;

  // Creates the temporary file; false when it cannot be created.
  bool open();
  // Appends bytes; returns how many were written (fewer on failure).
  std::size_t write(const void *bytes, std::size_t count) override;
  // Whether a write failed.
  bool failed() const { return failed_; }
  // Flushes, closes and renames over the target; false when any step fails.
  bool commit();

 private:
  std::string target_;
  std::string temporary_;
  std::FILE *file_ = nullptr;
  bool committed_ = false;
  bool failed_ = false;
};

}  // namespace whorlkit::image
