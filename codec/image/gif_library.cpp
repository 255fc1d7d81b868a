/*
 * Binds giflib's functions into one static table and keeps the first outcome, so a failed load is
 * not retried.
 */
#include "image/gif_library.h"

namespace whorlkit::image {

const GifLibrary *load_giflib() {
  static const GifLibrary *const loaded = []() -> const GifLibrary * {
    static GifLibrary table;
    FormatLibrary library(kGifSoname);
    WHORLKIT_GIF_FUNCTIONS(WHORLKIT_BIND_FUNCTION)
    return library.complete() ? &table : nullptr;
  }();
  return loaded;
}

}  // namespace whorlkit::image
