// File access shared by the raster coders: whole-file reads for the readers
// and replace-on-success writes for every save.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace whorlkit::image {

// Reads a whole file into memory. Returns NoError, OpenFailed (cannot open),
// ReadFailed (short read, or a file of 2 GiB or more) or OutOfMemory.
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
