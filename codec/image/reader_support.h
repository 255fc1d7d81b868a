// Shared ground of the record readers: a cursor that ends the read with a
// status when the bytes run out, the size check every declared picture
// passes before anything is allocated, and the wrappers that turn a failed
// read into an empty record plus a stored ImageLibError code. The PCX, PSD,
// IFF, Animator and GIF readers are written straight through, and a failure
// anywhere unwinds to the wrapper; the TGA and SGI RGB readers return their
// code instead, and the wrapper treats it the same way.
#ifndef WHORLKIT_IMAGE_READER_SUPPORT_H
#define WHORLKIT_IMAGE_READER_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/image_internal.h"
#include "whorlkit/compat/image.h"

namespace whorlkit::image {

// Thrown inside a reader to end it with an ImageLibError code.
struct ReadFailure {
  int code;
};

[[noreturn]] inline void reject(int code) { throw ReadFailure{code}; }

// The readers' code for a picture above the caller's pixel limit (outside
// the ImageLibError values: only the reentrant interface passes a limit).
inline constexpr int kPixelLimitExceeded = 100;
// The limit of the C record functions: the size check of kMaxImageBytes only.
inline constexpr uint64_t kNoPixelLimit = UINT64_MAX;

// Refuses a picture of zero size (InvalidSize), one of more than max_pixels
// pixels (kPixelLimitExceeded), or one whose 32-bit form, the largest the
// record conversion can make of it, would pass kMaxImageBytes (InvalidSize).
inline void require_image_size(uint64_t width, uint64_t height, uint64_t max_pixels) {
  if (width == 0 || height == 0) reject(InvalidSize);
  if (width > UINT32_MAX || height > UINT32_MAX || width * height > max_pixels) reject(kPixelLimitExceeded);
  if (!image_size_acceptable(width, height, 4)) reject(InvalidSize);
}

// allocate_image with its failure code thrown.
void allocate_record(ImageRecord &image);

// ByteCursor whose reads cannot fail: a read past the end rejects the file
// with `short_code` (ReadFailed where the file is cut short, CorruptFile
// where a chunk is shorter than its contents).
class StrictCursor {
 public:
  explicit StrictCursor(std::span<const uint8_t> bytes, int short_code = ReadFailed)
      : cursor_(bytes), short_code_(short_code) {}

  size_t position() const { return cursor_.position(); }
  size_t remaining() const { return cursor_.remaining(); }
  bool at_end() const { return cursor_.at_end(); }

  uint8_t u8() { return checked(&ByteCursor::u8); }
  uint16_t u16le() { return checked(&ByteCursor::u16le); }
  uint16_t u16be() { return checked(&ByteCursor::u16be); }
  uint32_t u32le() { return checked(&ByteCursor::u32le); }
  uint32_t u32be() { return checked(&ByteCursor::u32be); }

  // The next `count` bytes, without copying.
  std::span<const uint8_t> take(uint64_t count) {
    if (count > remaining()) reject(short_code_);
    const std::span<const uint8_t> part(cursor_.current(), static_cast<size_t>(count));
    cursor_.skip(part.size());
    return part;
  }
  void skip(uint64_t count) { take(count); }
  // The bytes not read yet, for loops that scan them directly (and then skip
  // what they used).
  std::span<const uint8_t> rest() const { return {cursor_.current(), cursor_.remaining()}; }
  void seek(uint64_t position) {
    if (position > SIZE_MAX || !cursor_.seek(static_cast<size_t>(position))) reject(short_code_);
  }

 private:
  template <typename Value>
  Value checked(bool (ByteCursor::*read)(Value &)) {
    Value value{};
    if (!(cursor_.*read)(value)) reject(short_code_);
    return value;
  }

  ByteCursor cursor_;
  int short_code_;
};

// A reader that ends a failed read by reject().
// Every reader refuses a picture of more than max_pixels pixels before it
// allocates it.
using MemoryReader = void (*)(std::span<const uint8_t> bytes, ImageRecord &image, uint64_t max_pixels);
// A reader that returns NoError or the ImageLibError code of its failure.
using StatusMemoryReader = int (*)(std::span<const uint8_t> bytes, ImageRecord &image, uint64_t max_pixels);

// Runs a reader on bytes in memory: releases what the record held, lets the
// reader fill it, and on failure (a rejection, a failure code, or no memory)
// leaves the record empty. The code is stored as the last error and
// returned; a null record gives InvalidImagePointer.
int run_memory_reader(MemoryReader reader, std::span<const uint8_t> bytes, ImageRecord *image,
                      uint64_t max_pixels);
int run_memory_reader(StatusMemoryReader reader, std::span<const uint8_t> bytes, ImageRecord *image,
                      uint64_t max_pixels);

// The same for a whole file, read into memory first (OpenFailed, ReadFailed).
int run_file_reader(MemoryReader reader, const char *path, ImageRecord *image);
int run_file_reader(StatusMemoryReader reader, const char *path, ImageRecord *image);

}  // namespace whorlkit::image

#endif
