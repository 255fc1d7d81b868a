// Walks arbitrary bytes as an ANSI/NIST-ITL transaction, reads every field
// and decodes every record's image (at most 4 megapixels each). Whatever
// the bytes, every record and field must lie inside them.
#include <cstdint>
#include <cstdlib>

#include "whorlkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  wk_ansi_nist_transaction *transaction = nullptr;
  if (wk_ansi_nist_open(data, size, &transaction) != WK_OK) return 0;
  const int count = wk_ansi_nist_record_count(transaction);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_record record{};
    if (wk_ansi_nist_record_at(transaction, i, &record) != WK_OK || record.offset + record.length > size ||
        record.image_offset + record.image_size > size) {
      std::abort();
    }
    int fields = 0;
    wk_ansi_nist_field_count(transaction, i, &fields);
    for (int f = 0; f < fields; ++f) {
      wk_ansi_nist_field field{};
      if (wk_ansi_nist_field_at(transaction, i, f, &field) != WK_OK) std::abort();
      // Touch every byte so that a value outside its buffer shows up under ASan.
      unsigned sum = 0;
      for (size_t b = 0; b < field.length; ++b) sum += static_cast<unsigned char>(field.value[b]);
      (void)sum;
    }
    wk_read_options options{};
    options.limits.max_pixels = 4u << 20;
    options.allow_truncated = i % 2;
    wk_image image{};
    if (wk_ansi_nist_read_image(transaction, i, &options, &image, nullptr) == WK_OK) {
      unsigned sum = 0;
      for (int y = 0; y < image.height; ++y) {
        for (size_t x = 0; x < static_cast<size_t>(image.width) * image.channels; ++x) {
          sum += image.pixels[static_cast<size_t>(y) * image.stride + x];
        }
      }
      (void)sum;
    }
    wk_image_free(&image);
  }
  wk_ansi_nist_close(transaction);
  return 0;
}
