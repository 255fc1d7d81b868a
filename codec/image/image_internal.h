// Helpers shared by the units of the raster image library: the size limit
// every reader applies before it allocates, the failure shorthand of the
// record coders, and the bounded cursor through which readers take bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "whorlkit/compat/image.h"

namespace whorlkit::image {

// No image buffer of the library grows beyond this many bytes; larger
// declared sizes are refused before anything is allocated.
inline constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 30;

// True when width x height x bytes_per_pixel is non-zero and within the limit
// (computed in 64 bits, so no product wraps).
inline bool image_size_acceptable(std::uint64_t width, std::uint64_t height,
                                  std::uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0 || bytes_per_pixel == 0) return false;
  if (width > kMaxImageBytes || height > kMaxImageBytes) return false;
  return width * height <= kMaxImageBytes / bytes_per_pixel;
}

// The gray value the writers make of a colour pixel: the mean of the three
// samples, remainder dropped.
inline unsigned char gray_of(unsigned red, unsigned green, unsigned blue) {
  return static_cast<unsigned char>((red + green + blue) / 3);
}

// Stores code as the library's last error and returns it, so that a record
// coder can write `return fail(CorruptFile);`.
inline int fail(int code) {
  set_last_error(code);
  return code;
}

// The checks of the 24-bit writers whose headers hold 16-bit sizes (TGA, SGI
// RGB), made before the target is opened: a record with pixels, of 24 or 32
// bits a pixel, 1 to 65535 pixels each way, rows as wide as their pixels.
// Returns NoError or the code of the first check that fails.
inline int check_record_for_16bit_writer(const ImageRecord *image) {
  if (image == nullptr || image->pixels == nullptr) return InvalidImagePointer;
  if (image->bits_per_pixel != 24 && image->bits_per_pixel != 32) return InvalidBitsPerPixel;
  if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF) {
    return InvalidSize;
  }
  if (image->scan_width < image->width * (image->bits_per_pixel / 8u)) return InvalidImagePointer;
  return NoError;
}

// A bounded cursor over bytes held in memory. Every read checks what is left
// and fails without moving when the input is too short.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - position_; }
  bool at_end() const { return position_ == bytes_.size(); }
  const unsigned char *current() const { return bytes_.data() + position_; }

  // Moves to an absolute position within the input (the end included).
  bool seek(std::size_t position) {
    if (position > bytes_.size()) return false;
    position_ = position;
    return true;
  }
  bool skip(std::size_t count) {
    if (count > remaining()) return false;
    position_ += count;
    return true;
  }
  bool bytes(unsigned char *out, std::size_t count) {
    if (count > remaining()) return false;
    for (std::size_t i = 0; i < count; ++i) out[i] = bytes_[position_ + i];
    position_ += count;
    return true;
  }
  bool u8(std::uint8_t &value) {
    if (remaining() < 1) return false;
    value = bytes_[position_++];
    return true;
  }
  bool u16le(std::uint16_t &value) {
    if (remaining() < 2) return false;
    value = static_cast<std::uint16_t>(bytes_[position_] | (bytes_[position_ + 1] << 8));
    position_ += 2;
    return true;
  }
  bool u16be(std::uint16_t &value) {
    if (remaining() < 2) return false;
    value = static_cast<std::uint16_t>((bytes_[position_] << 8) | bytes_[position_ + 1]);
    position_ += 2;
    return true;
  }
  bool u32le(std::uint32_t &value) {
    if (remaining() < 4) return false;
    value = static_cast<std::uint32_t>(bytes_[position_]) |
            (static_cast<std::uint32_t>(bytes_[position_ + 1]) << 8) |
            (static_cast<std::uint32_t>(bytes_[position_ + 2]) << 16) |
            (static_cast<std::uint32_t>(bytes_[position_ + 3]) << 24);
    position_ += 4;
    return true;
  }
  bool u32be(std::uint32_t &value) {
    if (remaining() < 4) return false;
    value = (static_cast<std::uint32_t>(bytes_[position_]) << 24) |
            (static_cast<std::uint32_t>(bytes_[position_ + 1]) << 16) |
            (static_cast<std::uint32_t>(bytes_[position_ + 2]) << 8) |
            static_cast<std::uint32_t>(bytes_[position_ + 3]);
    position_ += 4;
    return true;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t position_ = 0;
};

}  // namespace whorlkit::image
