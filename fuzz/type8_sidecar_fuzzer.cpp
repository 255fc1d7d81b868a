// Parsing arbitrary text as a Type-8 sidecar: any result but a crash is
// fine, and an accepted sidecar has a compression of 0 or 1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "whorlkit/compat/fax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 4096) {
    return 0;
  }
  int compression = -1, width = 0, height = 0;
  const int status = type8_parse_sidecar(reinterpret_cast<const char *>(data), static_cast<int>(size), &compression,
                                         &width, &height);
  if (status == FAX_OK && compression != 0 && compression != 1) {
    std::abort();
  }
  return 0;
}
