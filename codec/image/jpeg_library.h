// libjpeg's functions that the JPEG unit calls, loaded on first use.
#pragma once

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>

#include "image/format_library.h"

#define WHORLKIT_JPEG_FUNCTIONS(F) \
  F(jpeg_CreateCompress) F(jpeg_CreateDecompress) F(jpeg_destroy_compress) \
  F(jpeg_destroy_decompress) F(jpeg_finish_compress) F(jpeg_finish_decompress) F(jpeg_mem_dest) \
  F(jpeg_mem_src) F(jpeg_read_header) F(jpeg_read_scanlines) F(jpeg_save_markers) \
  F(jpeg_set_defaults) F(jpeg_set_quality) F(jpeg_start_compress) F(jpeg_start_decompress) \
  F(jpeg_std_error) F(jpeg_write_scanlines)

namespace whorlkit::image {

struct JpegLibrary {
  WHORLKIT_JPEG_FUNCTIONS(WHORLKIT_FUNCTION_FIELD)
};

// The soname opened at run time.
inline constexpr const char *kJpegSoname = "libjpeg.so.62";

// The table, loaded once (thread-safe) on the first call; null when the
// library cannot be loaded or lacks a function.
const JpegLibrary *load_libjpeg();
// The table, for code that runs only after load_libjpeg() succeeded.
inline const JpegLibrary &libjpeg() { return *load_libjpeg(); }

}  // namespace whorlkit::image
