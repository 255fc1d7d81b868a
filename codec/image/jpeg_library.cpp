/*
 * Binds libjpeg's functions into one shared table at run time.
 */
#include "image/jpeg_library.h"

namespace whorlkit::image {

const JpegLibrary *load_libjpeg() {
  // A null result is kept too, so a failed load is not retried.
  static const JpegLibrary *const loaded = []() -> const JpegLibrary * {
    static JpegLibrary table;
    FormatLibrary library(kJpegSoname);
    WHORLKIT_JPEG_FUNCTIONS(WHORLKIT_BIND_FUNCTION)
    return library.complete() ? &table : nullptr;
  }();
  return loaded;
}

}  // namespace whorlkit::image
