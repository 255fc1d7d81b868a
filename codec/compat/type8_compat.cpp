// The older Type-8 conversions of whorlkit/compat/fax.h over the reentrant
// core (fax/type8_convert.h): they keep their results in the library, one
// raster shared by the two decoding conversions and one byte buffer per
// encoding conversion, each released at the next call that would replace
// it, and print their failure lines.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "fax/type8_convert.h"
#include "malloc_buffer.h"
#include "whorlkit/compat.h"

namespace {

using MallocBuffer = whorlkit::MallocPtr<unsigned char[]>;

// Process-wide, as the older interface's contract says.
MallocBuffer type8_output_image;     // the raster last returned by a decoding conversion
MallocBuffer raw_output_type8_bytes; // the result of image_to_type8_raw
MallocBuffer g4_output_type8_bytes;  // the result of image_to_type8_g4

}  // namespace

using namespace whorlkit::fax;

namespace {

// Starts a decoding conversion: releases the previous raster and allocates
// the next one; null when the arguments cannot be decoded or memory is short.
MallocBuffer start_decoding(const unsigned char *data, int length, int width, int height) {
  type8_output_image.reset();
  if (!valid_type8_size(width, height) || length < 0 || (data == nullptr && length > 0)) {
    return nullptr;
  }
  MallocBuffer raster(static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(width) * height)));
  if (!raster) {
    std::fputs("Error: malloc for type8_output_image failed\n", stderr);
  }
  return raster;
}

// Keeps a decoded raster until the next decoding conversion and hands it out.
unsigned char *finish_decoding(MallocBuffer raster) {
  type8_output_image = std::move(raster);
  return type8_output_image.get();
}

// Runs an encoding conversion into the library-owned `slot`, released at
// the function's next call, and hands the bytes out.
int encode_into_slot(MallocBuffer &slot, bool group4, const unsigned char *raster, int width, int height,
                     unsigned char **result, int *length) {
  slot.reset();
  if (result != nullptr) {
    *result = nullptr;
  }
  if (length != nullptr) {
    *length = 0;
  }
  if (result == nullptr || length == nullptr) {
    return 0;
  }
  MallocBuffer bytes;
  int size = 0;
  const char *failed_buffer = nullptr;
  if (type8_encode(raster, width, height, group4, bytes, size, &failed_buffer) != FAX_OK) {
    if (failed_buffer != nullptr) {
      std::fputs(failed_buffer, stderr);
    }
    return 0;
  }
  slot = std::move(bytes);
  *result = slot.get();
  *length = size;
  return 1;
}

}  // namespace

extern "C" unsigned char *type8_raw_to_image(const unsigned char *data, int length, int width, int height) {
  MallocBuffer raster = start_decoding(data, length, width, height);
  if (!raster) {
    return nullptr;
  }
  // Pixels the data does not reach stay black.
  type8_raw_decode_into(data, static_cast<std::size_t>(length), width, height, raster.get(),
                        static_cast<std::size_t>(width));
  return finish_decoding(std::move(raster));
}

extern "C" unsigned char *type8_g4_to_image(const unsigned char *data, int length, int width, int height) {
  MallocBuffer raster = start_decoding(data, length, width, height);
  if (!raster) {
    return nullptr;
  }
  // A damaged stream keeps what it decoded; the rows it never reached stay white.
  const int status = type8_g4_decode_into(data, static_cast<std::size_t>(length), width, height, raster.get(),
                                          static_cast<std::size_t>(width));
  if (status == FAX_OUT_OF_MEMORY) {
    std::fputs(kGroup4BufferFailed, stderr);
    return nullptr;
  }
  if (status == FAX_BAD_ARGUMENT) {
    return nullptr;
  }
  return finish_decoding(std::move(raster));
}

extern "C" int image_to_type8_raw(const unsigned char *raster, int width, int height, unsigned char **result,
                                  int *length) {
  return encode_into_slot(raw_output_type8_bytes, false, raster, width, height, result, length);
}

extern "C" int image_to_type8_g4(const unsigned char *raster, int width, int height, unsigned char **result,
                                 int *length) {
  return encode_into_slot(g4_output_type8_bytes, true, raster, width, height, result, length);
}
