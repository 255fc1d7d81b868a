// Reads arbitrary bytes as an SGI RGB file.
#include "image/memory_readers.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace reader_fuzz;
  // Width and height sit at bytes 6 and 8 of the header.
  if (size > (1u << 20) || (size >= 10 && be16(data + 6) * be16(data + 8) > kMaxFuzzPixels)) return 0;
  read_and_touch(whorlkit::image::read_sgi_rgb_memory, data, size);
  return 0;
}
