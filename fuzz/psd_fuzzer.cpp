// Reads arbitrary bytes as a Photoshop PSD file.
#include "image/memory_readers.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace reader_fuzz;
  if (size >= 22 && be32(data + 14) * be32(data + 18) > kMaxFuzzPixels) return 0;
  read_and_touch(whorlkit::image::read_psd_memory, data, size);
  return 0;
}
