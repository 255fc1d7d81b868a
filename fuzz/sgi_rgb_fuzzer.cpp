// Reads arbitrary bytes as an SGI RGB file and converts the record to
// 24 or 32 bits, as the file interface does.
#include <cstdint>
#include <span>

#include "image/record_memory_readers.h"
#include "whorlkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  ImageRecord record;
  ImageRecord rgb;
  init_image(&record);
  init_image(&rgb);
  if (whorlkit::image::read_sgi_rgb_memory(std::span<const unsigned char>(data, size), &record) == NoError) {
    convert_to_rgb(&rgb, &record);
  }
  free_image(&rgb);
  free_image(&record);
  return 0;
}
