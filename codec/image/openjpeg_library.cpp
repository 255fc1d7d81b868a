/*
 * Fills one shared table with OpenJPEG's functions at run time.
 */
#include "image/openjpeg_library.h"

namespace whorlkit::image {

const OpenJpegLibrary *load_openjpeg() {
  static const OpenJpegLibrary *const loaded = []() -> const OpenJpegLibrary * {
    // Static because the returned pointer outlives this lambda.
    static OpenJpegLibrary table;
    FormatLibrary library(kOpenJpegSoname);
    WHORLKIT_OPENJPEG_FUNCTIONS(WHORLKIT_BIND_FUNCTION)
    return library.complete() ? &table : nullptr;
  }();
  return loaded;
}

}  // namespace whorlkit::image
