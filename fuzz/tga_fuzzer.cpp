// Reads arbitrary bytes as a TGA file.
#include "image/memory_readers.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace reader_fuzz;
  // Width and height sit at bytes 12 and 14 of the header.
  if (size > (1u << 20) || (size >= 16 && le16(data + 12) * le16(data + 14) > kMaxFuzzPixels)) return 0;
  read_and_touch(whorlkit::image::read_tga_memory, data, size);
  return 0;
}
