// Group 4 decompression of arbitrary streams. Input: two bytes of width
// (1 to 4096), one byte of height (1 to 64), then the code stream. Whatever the
// status, the decoder must stay inside its buffers; a stream it accepts must
// give a raster with zero pad bits that the compressor codes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "whorlkit/compat/fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3 || size - 3 > (1u << 20)) {
    return 0;
  }
  const int width = 1 + ((data[0] << 8 | data[1]) % 4096);
  const int height = 1 + data[2] % 64;
  const unsigned char *stream = data + 3;
  const int stream_length = static_cast<int>(size - 3);
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;

  std::vector<unsigned char> raster(stride * static_cast<std::size_t>(height), 0xA5);
  int decoded_length = 0;
  const int status = grp4_decompress(stream, stream_length, width, height, raster.data(), &decoded_length);
  if (decoded_length != static_cast<int>(raster.size()) || status > FAX_OK || status < FAX_TOO_MANY_LINES ||
      status == FAX_BAD_ARGUMENT || status == FAX_OUTPUT_TOO_SMALL) {
    std::abort();
  }
  if (status == FAX_OK) {
    const unsigned char pad_mask = static_cast<unsigned char>(0xFFu >> (width % 8 == 0 ? 8 : width % 8));
    for (int y = 0; y < height; ++y) {
      if ((raster[(static_cast<std::size_t>(y) + 1) * stride - 1] & pad_mask) != 0) {
        std::abort();
      }
    }
    std::vector<unsigned char> recoded(static_cast<std::size_t>(grp4_compress_bound(width, height)));
    int recoded_length = 0;
    if (grp4_compress(raster.data(), static_cast<int>(raster.size()), width, height, recoded.data(),
                      static_cast<int>(recoded.size()), &recoded_length) != FAX_OK) {
      std::abort();
    }
    std::vector<unsigned char> again(raster.size(), 0x5A);
    if (grp4_decompress(recoded.data(), recoded_length, width, height, again.data(), &decoded_length) != FAX_OK ||
        again != raster) {
      std::abort();
    }
  }
  if (type8_g4_to_image(stream, stream_length, width, height) == nullptr) {
    std::abort();
  }
  return 0;
}
