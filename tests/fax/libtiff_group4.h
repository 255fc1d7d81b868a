// libtiff's CCITT Group 4 codec as an independent reference: packed bilevel
// rows (1 = black, MSB-first fill order) in a one-strip TIFF held in memory.
#pragma once

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace faxtest {

// A TIFF file in a growable byte buffer, opened through libtiff's client I/O.
class MemoryTiff {
 public:
  // Opens an empty file for writing a width x height Group 4 image.
  MemoryTiff(int width, int height) {
    TIFFSetWarningHandler(nullptr);
    open("w");
    TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height));
    TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff_, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff_, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  }
  // Opens the bytes of a complete file for reading.
  explicit MemoryTiff(std::vector<unsigned char> file) : bytes_(std::move(file)) {
    TIFFSetWarningHandler(nullptr);
    open("r");
  }
  MemoryTiff(const MemoryTiff &) = delete;
  MemoryTiff &operator=(const MemoryTiff &) = delete;
  ~MemoryTiff() { close(); }

  // Compresses packed rows into the strip (again and again, in place).
  void write_strip(const std::vector<unsigned char> &packed) {
    if (TIFFWriteEncodedStrip(tiff_, 0, const_cast<unsigned char *>(packed.data()),
                              static_cast<tmsize_t>(packed.size())) < 0) {
      throw std::runtime_error("libtiff cannot compress the strip");
    }
  }
  // Stores an already compressed stream as the strip.
  void write_raw_strip(const std::vector<unsigned char> &stream) {
    if (TIFFWriteRawStrip(tiff_, 0, const_cast<unsigned char *>(stream.data()),
                          static_cast<tmsize_t>(stream.size())) < 0) {
      throw std::runtime_error("libtiff cannot store the strip");
    }
  }
  // Closes a file being written and hands out its bytes.
  std::vector<unsigned char> finish() {
    close();
    return std::move(bytes_);
  }

  // Decodes the strip; false when libtiff reports damage.
  bool read_strip(std::vector<unsigned char> &packed) {
    return TIFFReadEncodedStrip(tiff_, 0, packed.data(), static_cast<tmsize_t>(packed.size())) >= 0;
  }
  std::vector<unsigned char> raw_strip() {
    std::vector<unsigned char> stream(static_cast<std::size_t>(TIFFRawStripSize(tiff_, 0)));
    TIFFReadRawStrip(tiff_, 0, stream.data(), static_cast<tmsize_t>(stream.size()));
    return stream;
  }

 private:
  void open(const char *mode) {
    tiff_ = TIFFClientOpen("memory", mode, this, read, write, seek, close_proc, size, map, unmap);
    if (tiff_ == nullptr) {
      throw std::runtime_error("libtiff cannot open the memory file");
    }
  }
  void close() {
    if (tiff_ != nullptr) {
      TIFFClose(tiff_);
      tiff_ = nullptr;
    }
  }
  static MemoryTiff &self(thandle_t handle) { return *static_cast<MemoryTiff *>(handle); }

  static tmsize_t read(thandle_t handle, void *buffer, tmsize_t count) {
    MemoryTiff &file = self(handle);
    const auto available = file.offset_ < file.bytes_.size() ? file.bytes_.size() - file.offset_ : 0;
    const auto n = std::min(static_cast<std::size_t>(count), available);
    std::memcpy(buffer, file.bytes_.data() + file.offset_, n);
    file.offset_ += n;
    return static_cast<tmsize_t>(n);
  }
  static tmsize_t write(thandle_t handle, void *buffer, tmsize_t count) {
    MemoryTiff &file = self(handle);
    const auto n = static_cast<std::size_t>(count);
    if (file.offset_ + n > file.bytes_.size()) {
      file.bytes_.resize(file.offset_ + n);
    }
    std::memcpy(file.bytes_.data() + file.offset_, buffer, n);
    file.offset_ += n;
    return count;
  }
  static toff_t seek(thandle_t handle, toff_t offset, int whence) {
    MemoryTiff &file = self(handle);
    const toff_t base = whence == SEEK_CUR ? file.offset_ : whence == SEEK_END ? file.bytes_.size() : 0;
    file.offset_ = static_cast<std::size_t>(base + offset);
    return file.offset_;
  }
  static int close_proc(thandle_t) { return 0; }
  static toff_t size(thandle_t handle) { return self(handle).bytes_.size(); }
  static int map(thandle_t, void **, toff_t *) { return 0; }
  static void unmap(thandle_t, void *, toff_t) {}

  std::vector<unsigned char> bytes_;
  std::size_t offset_ = 0;
  TIFF *tiff_ = nullptr;
};

// libtiff's Group 4 stream for packed rows.
inline std::vector<unsigned char> libtiff_compress(const std::vector<unsigned char> &packed, int width, int height) {
  MemoryTiff writer(width, height);
  writer.write_strip(packed);
  MemoryTiff reader(writer.finish());
  return reader.raw_strip();
}

// A whole TIFF file holding the given Group 4 stream as its strip.
inline std::vector<unsigned char> tiff_with_stream(const std::vector<unsigned char> &stream, int width, int height) {
  MemoryTiff writer(width, height);
  writer.write_raw_strip(stream);
  return writer.finish();
}

// Decodes a Group 4 stream with libtiff; false when libtiff reports damage.
inline bool libtiff_decompress(const std::vector<unsigned char> &stream, int width, int height,
                               std::vector<unsigned char> &packed) {
  MemoryTiff reader(tiff_with_stream(stream, width, height));
  packed.assign((static_cast<std::size_t>(width) + 7) / 8 * static_cast<std::size_t>(height), 0);
  return reader.read_strip(packed);
}

}  // namespace faxtest
