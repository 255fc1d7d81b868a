// Reads arbitrary bytes as an Autodesk Animator cel, FLI or FLC file.
#include "image/memory_readers.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace reader_fuzz;
  // Width and height sit at bytes 2 and 4 of a cel, 8 and 10 of an FLI/FLC.
  if (size >= 12 && (le16(data + 2) * le16(data + 4) > kMaxFuzzPixels ||
                     le16(data + 8) * le16(data + 10) > kMaxFuzzPixels)) {
    return 0;
  }
  read_and_touch(whorlkit::image::read_cel_memory, data, size);
  return 0;
}
