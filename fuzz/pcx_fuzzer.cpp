// Reads arbitrary bytes as a PCX file.
#include "image/memory_readers.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace reader_fuzz;
  if (size >= 12) {
    const uint64_t width = (le16(data + 8) - le16(data + 4)) & 0xFFFF;
    const uint64_t height = (le16(data + 10) - le16(data + 6)) & 0xFFFF;
    // The fields are inclusive bounds, hence the + 1: 0 to 639 is 640 wide. A maximum one below
    // its minimum wraps to 0xFFFF, giving 65536.
    if ((width + 1) * (height + 1) > kMaxFuzzPixels) return 0;
  }
  read_and_touch(whorlkit::image::read_pcx_memory, data, size);
  return 0;
}
