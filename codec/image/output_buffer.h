// Bytes of an encoded file growing in one malloc'd block, so that the
// finished block is handed to the caller of the interface as it is (released
// with wk_free) without a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/file_io.h"

namespace whorlkit::image {

class OutputBuffer final : public ByteSink {
 public:
  OutputBuffer() = default;
  ~OutputBuffer() { std::free(data_); }
  OutputBuffer(const OutputBuffer &) = delete;
  OutputBuffer &operator=(const OutputBuffer &) = delete;

  // Room for `count` more bytes at the end: a pointer to them (the size
  // grows by count), or null when memory is short (nothing changes).
  std::uint8_t *extend(std::size_t count) {
    if (count > SIZE_MAX - size_) return nullptr;
    if (size_ + count > capacity_) {
      std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
      while (capacity < size_ + count) capacity = capacity > SIZE_MAX / 2 ? size_ + count : capacity * 2;
      auto *grown = static_cast<std::uint8_t *>(std::realloc(data_, capacity));
      if (grown == nullptr) return nullptr;
      data_ = grown;
      capacity_ = capacity;
    }
    std::uint8_t *at = data_ + size_;
    size_ += count;
    return at;
  }

  // Appends bytes; returns how many were written (all or none), in the
  // manner of fwrite.
  std::size_t write(const void *bytes, std::size_t count) override {
    if (count == 0) return 0;
    std::uint8_t *at = extend(count);
    if (at == nullptr) {
      failed_ = true;
      return 0;
    }
    std::memcpy(at, bytes, count);
    return count;
  }

  // Whether a write found memory short.
  bool failed() const { return failed_; }

  std::uint8_t *data() { return data_; }
  std::size_t size() const { return size_; }

  // Hands the block over (shrunk to its size); the buffer is empty after.
  std::uint8_t *release(std::size_t &size) {
    std::uint8_t *block = data_;
    size = size_;
    if (block != nullptr && size_ < capacity_) {
      if (auto *shrunk = static_cast<std::uint8_t *>(std::realloc(block, size_ == 0 ? 1 : size_))) block = shrunk;
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

 private:
  std::uint8_t *data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

}  // namespace whorlkit::image
