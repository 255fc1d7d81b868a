// Conversions between Type-8 signature data and 8-bit gray rasters.
//
// Both Type-8 forms hold rows of (width + 7) / 8 bytes, the first pixel in the
// most significant bit; the uncompressed form stores 1 for white, the Group 4
// form codes 1 as black. The core works on buffers of the caller; the older
// C functions that keep their results in the library are in
// compat/type8_compat.cpp.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fax/type8_convert.h"

#include "fax/grp4_codes.h"
#include "malloc_buffer.h"
#include "whorlkit/compat/fax.h"

namespace whorlkit::fax {
namespace {

using MallocBuffer = whorlkit::MallocPtr<unsigned char[]>;

constexpr unsigned char kBlack = 0;
constexpr unsigned char kWhite = 255;
// Gray values above this are white when encoding.
constexpr unsigned char kThreshold = 128;


std::size_t packed_size(int width, int height) { return row_bytes(width) * static_cast<std::size_t>(height); }

// Unpacks byte-aligned rows into gray bytes (rows `stride` apart): bit 1
// becomes `one`, bit 0 `zero`. Only the first `available` packed bytes are
// read; the bits after them count as 0.
void unpack(const unsigned char *packed, std::size_t available, int width, int height, unsigned char one,
            unsigned char zero, unsigned char *raster, std::size_t stride) {
  std::array<std::array<unsigned char, 8>, 256> expanded{};
  for (std::size_t value = 0; value < 256; ++value) {
    for (std::size_t bit = 0; bit < 8; ++bit) {
      expanded[value][bit] = (value >> (7 - bit)) & 1 ? one : zero;
    }
  }
  const std::size_t packed_row = row_bytes(width);
  const auto whole_bytes = static_cast<std::size_t>(width) / 8;
  const auto rest = static_cast<std::size_t>(width) % 8;
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::size_t row = y * packed_row;
    unsigned char *out = raster + y * stride;
    for (std::size_t i = 0; i < packed_row; ++i) {
      const unsigned char byte = row + i < available ? packed[row + i] : 0;
      std::memcpy(out + i * 8, expanded[byte].data(), i < whole_bytes ? 8 : rest);
    }
  }
}

// Packs gray bytes into byte-aligned rows with zero pad bits; a pixel's bit is
// 1 when it is white (or black, with black_is_one).
void pack(const unsigned char *raster, int width, int height, bool black_is_one, unsigned char *packed) {
  const std::size_t stride = row_bytes(width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const unsigned char *in = raster + y * static_cast<std::size_t>(width);
    unsigned char *out = packed + y * stride;
    std::memset(out, 0, stride);
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      if ((in[x] > kThreshold) != black_is_one) {
        out[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
      }
    }
  }
}


}  // namespace

bool type8_raw_decode_into(const unsigned char *data, std::size_t length, int width, int height,
                           unsigned char *raster, std::size_t stride) {
  // Bytes beyond the image are ignored.
  const std::size_t needed = packed_size(width, height);
  unpack(data, std::min(length, needed), width, height, kWhite, kBlack, raster, stride);
  return length >= needed;
}

int type8_g4_decode_into(const unsigned char *data, std::size_t length, int width, int height,
                         unsigned char *raster, std::size_t stride) {
  const std::size_t size = packed_size(width, height);
  MallocBuffer packed(static_cast<unsigned char *>(std::calloc(size, 1)));
  if (!packed) {
    return FAX_OUT_OF_MEMORY;
  }
  int status = FAX_OK;
  if (length > 0) {
    int decoded_length = 0;
    status = grp4_decompress(data, static_cast<int>(std::min<std::size_t>(length, INT_MAX)), width, height,
                             packed.get(), &decoded_length);
    if (status == FAX_BAD_ARGUMENT || status == FAX_OUT_OF_MEMORY) {
      return status;
    }
  } else {
    status = FAX_TRUNCATED_STREAM;
  }
  unpack(packed.get(), size, width, height, kBlack, kWhite, raster, stride);
  return status;
}

int type8_encode(const unsigned char *raster, int width, int height, bool group4, MallocBuffer &bytes, int &length,
                 const char **failed_buffer) {
  bytes.reset();
  length = 0;
  if (raster == nullptr || !valid_type8_size(width, height)) {
    return FAX_BAD_ARGUMENT;
  }
  const std::size_t size = packed_size(width, height);
  MallocBuffer packed(static_cast<unsigned char *>(std::malloc(size)));
  if (!packed) {
    if (failed_buffer != nullptr) {
      *failed_buffer = group4 ? "Error: malloc for type8_uncompressed_bytes failed\n"
                              : "Error: malloc for output_type8_bytes failed\n";
    }
    return FAX_OUT_OF_MEMORY;
  }
  pack(raster, width, height, group4, packed.get());
  if (!group4) {
    bytes = std::move(packed);
    length = static_cast<int>(size);
    return FAX_OK;
  }
  const int capacity = grp4_compress_bound(width, height);
  if (capacity < 0) {
    return capacity;
  }
  MallocBuffer compressed(static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(capacity))));
  if (!compressed) {
    if (failed_buffer != nullptr) {
      *failed_buffer = kGroup4BufferFailed;
    }
    return FAX_OUT_OF_MEMORY;
  }
  int compressed_length = 0;
  const int status = grp4_compress(packed.get(), static_cast<int>(size), width, height, compressed.get(), capacity,
                                   &compressed_length);
  if (status != FAX_OK) {
    return status;
  }
  packed.reset();
  // The capacity covers the worst case; give back what the stream did not use.
  if (auto *shrunk = static_cast<unsigned char *>(std::realloc(compressed.get(), static_cast<std::size_t>(compressed_length)))) {
    (void)compressed.release();
    compressed.reset(shrunk);
  }
  bytes = std::move(compressed);
  length = compressed_length;
  return FAX_OK;
}

}  // namespace whorlkit::fax
