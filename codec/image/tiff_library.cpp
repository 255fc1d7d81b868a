/*
 * Fills one static table with libtiff's functions on the first call; later calls repeat that
 * outcome, null included, without retrying.
 */
#include "image/tiff_library.h"

namespace whorlkit::image {

const TiffLibrary *load_tiff() {
  static const TiffLibrary *const loaded = []() -> const TiffLibrary * {
    static TiffLibrary table;
    FormatLibrary library(kTiffSoname);
    WHORLKIT_TIFF_FUNCTIONS(WHORLKIT_BIND_FUNCTION)
    return library.complete() ? &table : nullptr;
  }();
  return loaded;
}

}  // namespace whorlkit::image
