// Reads arbitrary bytes as a GIF file.
#include "image/memory_readers.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace reader_fuzz;
  if (size >= 10 && le16(data + 6) * le16(data + 8) > kMaxFuzzPixels) return 0;
  read_and_touch(whorlkit::image::read_gif_memory, data, size);
  return 0;
}
