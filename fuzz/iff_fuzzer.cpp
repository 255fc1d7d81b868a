// Reads arbitrary bytes as an IFF ILBM or PBM picture.
#include <algorithm>
#include <cstring>

#include "image/memory_readers.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace reader_fuzz;
  const uint8_t *end = data + size;
  static constexpr char kBmhd[] = "BMHD";
  const uint8_t *bmhd = std::search(data, end, kBmhd, kBmhd + 4);
  // The search leaves out the terminating null and returns end when nothing matches, so the
  // distance is then 0 and no size is read past the data.
  if (end - bmhd >= 12 && be16(bmhd + 8) * be16(bmhd + 10) > kMaxFuzzPixels) return 0;
  read_and_touch(whorlkit::image::read_iff_memory, data, size);
  return 0;
}
