/*
 * Fills the table through which the PNG code calls libpng.
 */
#include "image/png_library.h"

namespace whorlkit::image {

const PngLibrary *load_libpng() {
  // The initializer runs once, so after a failed load every later call returns null.
  static const PngLibrary *const loaded = []() -> const PngLibrary * {
    static PngLibrary table;
    FormatLibrary library(kPngSoname);
    WHORLKIT_PNG_FUNCTIONS(WHORLKIT_BIND_FUNCTION)
    return library.complete() ? &table : nullptr;
  }();
  return loaded;
}

}  // namespace whorlkit::image
