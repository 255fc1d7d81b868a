// Conversions between Type-8 signature data and 8-bit gray rasters.
//
// Both Type-8 forms hold rows of (width + 7) / 8 bytes, the first pixel in the
// most significant bit; the uncompressed form stores 1 for white, the Group 4
// form codes 1 as black. Results belong to the library: one raster shared by
// the two decoding conversions, one byte buffer per encoding conversion, each
// released at the next call that would replace it.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fax/grp4_codes.h"
#include "malloc_buffer.h"
#include "whorlkit/fax.h"

namespace whorlkit::fax {
namespace {

using MallocBuffer = whorlkit::MallocPtr<unsigned char[]>;

MallocBuffer type8_output_image;     // the raster last returned by a decoding conversion
MallocBuffer raw_output_type8_bytes; // the result of image_to_type8_raw
MallocBuffer g4_output_type8_bytes;  // the result of image_to_type8_g4

constexpr unsigned char kBlack = 0;
constexpr unsigned char kWhite = 255;
// Gray values above this are white when encoding.
constexpr unsigned char kThreshold = 128;

bool valid_size(int width, int height) {
  return width >= 1 && height >= 1 && static_cast<long long>(width) * height <= INT_MAX;
}

std::size_t packed_size(int width, int height) { return row_bytes(width) * static_cast<std::size_t>(height); }

// Unpacks byte-aligned rows into gray bytes: bit 1 becomes `one`, bit 0
// `zero`. Only the first `available` packed bytes are read; the bits after
// them count as 0.
void unpack(const unsigned char *packed, std::size_t available, int width, int height, unsigned char one,
            unsigned char zero, unsigned char *raster) {
  std::array<std::array<unsigned char, 8>, 256> expanded{};
  for (std::size_t value = 0; value < 256; ++value) {
    for (std::size_t bit = 0; bit < 8; ++bit) {
      expanded[value][bit] = (value >> (7 - bit)) & 1 ? one : zero;
    }
  }
  const std::size_t stride = row_bytes(width);
  const auto whole_bytes = static_cast<std::size_t>(width) / 8;
  const auto rest = static_cast<std::size_t>(width) % 8;
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::size_t row = y * stride;
    unsigned char *out = raster + y * static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < stride; ++i) {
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

MallocBuffer allocate(std::size_t size, bool zeroed, const char *failure_message) {
  MallocBuffer buffer(static_cast<unsigned char *>(zeroed ? std::calloc(size, 1) : std::malloc(size)));
  if (!buffer) {
    std::fputs(failure_message, stderr);
  }
  return buffer;
}

// Starts a decoding conversion: releases the previous raster and allocates
// the next one; null when the arguments cannot be decoded or memory is short.
MallocBuffer start_decoding(const unsigned char *data, int length, int width, int height) {
  type8_output_image.reset();
  if (!valid_size(width, height) || length < 0 || (data == nullptr && length > 0)) {
    return nullptr;
  }
  return allocate(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), false,
                  "Error: malloc for type8_output_image failed\n");
}

// Keeps a decoded raster until the next decoding conversion and hands it out.
unsigned char *finish_decoding(MallocBuffer raster) {
  type8_output_image = std::move(raster);
  return type8_output_image.get();
}

// Starts an encoding conversion: releases the previous result in `previous`
// and empties the caller's outputs; false when the arguments cannot be encoded.
bool start_encoding(MallocBuffer &previous, const unsigned char *raster, int width, int height,
                    unsigned char **result, int *length) {
  previous.reset();
  if (result != nullptr) {
    *result = nullptr;
  }
  if (length != nullptr) {
    *length = 0;
  }
  return raster != nullptr && result != nullptr && length != nullptr && valid_size(width, height);
}

// Keeps an encoding's bytes in `slot` until its next call and hands them out.
int finish_encoding(MallocBuffer &slot, MallocBuffer bytes, int size, unsigned char **result, int *length) {
  slot = std::move(bytes);
  *result = slot.get();
  *length = size;
  return 1;
}

constexpr const char *kGroup4BufferFailed =
    "Error: malloc for Type-8 ANSI/EIA-538-1988 facsimile compression algorithm "
    "(FAX Group 4 standard) output_buffer failed.\n";

}  // namespace
}  // namespace whorlkit::fax

using namespace whorlkit::fax;

extern "C" unsigned char *type8_raw_to_image(const unsigned char *data, int length, int width, int height) {
  MallocBuffer raster = start_decoding(data, length, width, height);
  if (!raster) {
    return nullptr;
  }
  // Pixels the data does not reach stay black; bytes beyond the image are ignored.
  const std::size_t available = std::min(static_cast<std::size_t>(length), packed_size(width, height));
  unpack(data, available, width, height, kWhite, kBlack, raster.get());
  return finish_decoding(std::move(raster));
}

extern "C" unsigned char *type8_g4_to_image(const unsigned char *data, int length, int width, int height) {
  MallocBuffer raster = start_decoding(data, length, width, height);
  if (!raster) {
    return nullptr;
  }
  const std::size_t size = packed_size(width, height);
  MallocBuffer packed = allocate(size, true, kGroup4BufferFailed);
  if (!packed) {
    return nullptr;
  }
  if (length > 0) {
    int decoded_length = 0;
    const int status = grp4_decompress(data, length, width, height, packed.get(), &decoded_length);
    // A damaged stream keeps what it decoded; the rows it never reached stay white.
    if (status == FAX_BAD_ARGUMENT || status == FAX_OUT_OF_MEMORY) {
      return nullptr;
    }
  }
  unpack(packed.get(), size, width, height, kBlack, kWhite, raster.get());
  return finish_decoding(std::move(raster));
}

extern "C" int image_to_type8_raw(const unsigned char *raster, int width, int height, unsigned char **result,
                                  int *length) {
  if (!start_encoding(raw_output_type8_bytes, raster, width, height, result, length)) {
    return 0;
  }
  const std::size_t size = packed_size(width, height);
  MallocBuffer bytes = allocate(size, false, "Error: malloc for output_type8_bytes failed\n");
  if (!bytes) {
    return 0;
  }
  pack(raster, width, height, false, bytes.get());
  return finish_encoding(raw_output_type8_bytes, std::move(bytes), static_cast<int>(size), result, length);
}

extern "C" int image_to_type8_g4(const unsigned char *raster, int width, int height, unsigned char **result,
                                 int *length) {
  if (!start_encoding(g4_output_type8_bytes, raster, width, height, result, length)) {
    return 0;
  }
  const int capacity = grp4_compress_bound(width, height);
  if (capacity < 0) {
    return 0;
  }
  const std::size_t size = packed_size(width, height);
  MallocBuffer packed = allocate(size, false, "Error: malloc for type8_uncompressed_bytes failed\n");
  if (!packed) {
    return 0;
  }
  pack(raster, width, height, true, packed.get());
  MallocBuffer compressed = allocate(static_cast<std::size_t>(capacity), false, kGroup4BufferFailed);
  if (!compressed) {
    return 0;
  }
  int compressed_length = 0;
  if (grp4_compress(packed.get(), static_cast<int>(size), width, height, compressed.get(), capacity,
                    &compressed_length) != FAX_OK) {
    return 0;
  }
  packed.reset();
  // The capacity covers the worst case; give back what the stream did not use.
  if (auto *shrunk = static_cast<unsigned char *>(std::realloc(compressed.get(), static_cast<std::size_t>(compressed_length)))) {
    (void)compressed.release();
    compressed.reset(shrunk);
  }
  return finish_encoding(g4_output_type8_bytes, std::move(compressed), compressed_length, result, length);
}
