// Encodes fuzzed pixels (the first four bytes choose the size and the
// bitrate) and decodes the stream again: every stream the encoder writes
// must decode, to the same size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "whorlkit.h"
#include "whorlkit/compat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  const int width = WSQ_MIN_SIDE + data[0] % 96;
  const int height = WSQ_MIN_SIDE + data[1] % 96;
  const float bitrate = 0.1f + static_cast<float>(data[2]) / 32.0f;
  const bool with_comment = data[3] & 1;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = size > 4 ? data[4 + i % (size - 4)] : 0;

  unsigned char *stream = nullptr;
  int length = 0;
  if (wsq_encode_1(&stream, &length, pixels.data(), width, height, 8, bitrate, 500,
                   with_comment ? "fuzzed comment" : nullptr) != 0)
    return 0;
  unsigned char *decoded = nullptr;
  int w = 0, h = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
  const int status = wsq_decode_mem(&decoded, &w, &h, &depth, &ppi, &lossy, &encoder, &software, stream, length);
  if (status != 0 || w != width || h != height || ppi != 500) std::abort();
  std::free(decoded);
  std::free(stream);
  return 0;
}
