// libtiff's functions that the TIFF unit calls, loaded on first use.
#pragma once

#include <tiffio.h>

#include "image/format_library.h"

#define WHORLKIT_TIFF_FUNCTIONS(F)                                                                      \
  F(TIFFClientOpenExt) F(TIFFClose) F(TIFFDefaultStripSize) F(TIFFGetField) F(TIFFGetFieldDefaulted)   \
  F(TIFFIsTiled) F(TIFFOpenOptionsAlloc) F(TIFFOpenOptionsFree) F(TIFFOpenOptionsSetErrorHandlerExtR)  \
  F(TIFFOpenOptionsSetMaxSingleMemAlloc) F(TIFFOpenOptionsSetWarningHandlerExtR) F(TIFFRGBAImageOK)    \
  F(TIFFReadRGBAImageOriented) F(TIFFReadScanline) F(TIFFScanlineSize) F(TIFFSetField)                 \
  F(TIFFWriteDirectory) F(TIFFWriteScanline)

namespace whorlkit::image {

struct TiffLibrary {
  WHORLKIT_TIFF_FUNCTIONS(WHORLKIT_FUNCTION_FIELD)
};

// The soname opened at run time.
inline constexpr const char *kTiffSoname = "libtiff.so.6";

// The table, loaded once (thread-safe) on the first call; null when the
// library cannot be loaded or lacks a function.
const TiffLibrary *load_tiff();
// The table, for code that runs only after load_tiff() succeeded.
inline const TiffLibrary &libtiff() { return *load_tiff(); }

}  // namespace whorlkit::image
