// Shared ground of the record readers (PCX, PSD, IFF, Animator, GIF): a
// bounded cursor over the file's bytes, the size limit every declared picture
// is checked against before anything is allocated, and the wrapper that turns
// a failed read into an empty record plus a stored ImageLibError code.
#ifndef WHORLKIT_IMAGE_READER_SUPPORT_H
#define WHORLKIT_IMAGE_READER_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "whorlkit/image.h"

namespace whorlkit::image {

// Thrown inside a reader to end it with an ImageLibError code.
struct ReadFailure {
  int code;
};

[[noreturn]] inline void fail(int code) { throw ReadFailure{code}; }

// Largest buffer a declared picture may need, in any of the forms it takes on
// its way to the caller (record, 24/32-bit record, planes).
inline constexpr uint64_t kMaxImageBytes = uint64_t{1} << 30;

// Refuses a picture of zero size or whose 32-bit form (the largest the record
// conversion can produce) would pass kMaxImageBytes: InvalidSize.
void require_image_size(uint64_t width, uint64_t height);

// allocate_image with its failure code thrown.
void allocate_record(ImageRecord &image);

// Every byte read goes through a cursor that refuses to pass the end of its
// span; a read past the end throws `short_code`.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, int short_code = ReadFailed)
      : bytes_(bytes), short_code_(short_code) {}

  size_t position() const { return position_; }
  size_t size() const { return bytes_.size(); }
  size_t remaining() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ == bytes_.size(); }

  uint8_t u8() {
    need(1);
    return bytes_[position_++];
  }
  uint16_t u16le() {
    need(2);
    const uint16_t v = static_cast<uint16_t>(bytes_[position_] | bytes_[position_ + 1] << 8);
    position_ += 2;
    return v;
  }
  uint16_t u16be() {
    need(2);
    const uint16_t v = static_cast<uint16_t>(bytes_[position_] << 8 | bytes_[position_ + 1]);
    position_ += 2;
    return v;
  }
  uint32_t u32le() {
    const uint32_t low = u16le();
    return low | uint32_t{u16le()} << 16;
  }
  uint32_t u32be() {
    const uint32_t high = u16be();
    return high << 16 | u16be();
  }
  std::span<const uint8_t> take(uint64_t count) {
    need(count);
    const auto part = bytes_.subspan(position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
    return part;
  }
  void skip(uint64_t count) { take(count); }
  void seek(uint64_t offset) {
    if (offset > bytes_.size()) fail(short_code_);
    position_ = static_cast<size_t>(offset);
  }

 private:
  void need(uint64_t count) const {
    if (count > remaining()) fail(short_code_);
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  int short_code_;
};

// The whole file: OpenFailed when it cannot be opened, ReadFailed when it
// cannot be read to its end.
std::vector<uint8_t> load_file_bytes(const char *path);

using MemoryReader = void (*)(std::span<const uint8_t> bytes, ImageRecord &image);

// Runs a reader on memory: releases what the record held, lets the reader
// fill it, and on failure (ReadFailure, or no memory) leaves the record empty.
// The code is stored as the last error and returned.
int run_memory_reader(MemoryReader reader, std::span<const uint8_t> bytes, ImageRecord *image);

// The same for a file read whole into memory first.
int run_file_reader(MemoryReader reader, const char *path, ImageRecord *image);

}  // namespace whorlkit::image

#endif
