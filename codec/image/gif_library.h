// giflib's functions that the GIF reader calls, loaded on first use.
#pragma once

#include <gif_lib.h>

#include "image/format_library.h"

#define WHORLKIT_GIF_FUNCTIONS(F) \
  F(DGifCloseFile) F(DGifGetExtension) F(DGifGetExtensionNext) F(DGifGetImageDesc) F(DGifGetLine) \
  F(DGifGetRecordType) F(DGifOpen)

namespace whorlkit::image {

struct GifLibrary {
  WHORLKIT_GIF_FUNCTIONS(WHORLKIT_FUNCTION_FIELD)
};

// The soname opened at run time.
inline constexpr const char *kGifSoname = "libgif.so.7";

// The table, loaded once (thread-safe) on the first call; null when the
// library cannot be loaded or lacks a function.
const GifLibrary *load_giflib();
// The table, for code that runs only after load_giflib() succeeded.
inline const GifLibrary &giflib() { return *load_giflib(); }

}  // namespace whorlkit::image
