// libpng's functions that the PNG unit calls, loaded on first use.
#pragma once

#include <png.h>

#include "image/format_library.h"

#define WHORLKIT_PNG_FUNCTIONS(F) \
  F(png_create_info_struct) F(png_create_read_struct) F(png_create_write_struct) \
  F(png_destroy_read_struct) F(png_destroy_write_struct) F(png_error) F(png_get_IHDR) \
  F(png_get_PLTE) F(png_get_io_ptr) F(png_get_pHYs) F(png_longjmp) F(png_read_end) F(png_read_info) \
  F(png_read_row) F(png_read_update_info) F(png_set_IHDR) F(png_set_expand_gray_1_2_4_to_8) \
  F(png_set_interlace_handling) F(png_set_longjmp_fn) F(png_set_pHYs) F(png_set_palette_to_rgb) \
  F(png_set_read_fn) F(png_set_scale_16) F(png_set_strip_alpha) F(png_set_write_fn) \
  F(png_write_end) F(png_write_info) F(png_write_row)

namespace whorlkit::image {

struct PngLibrary {
  WHORLKIT_PNG_FUNCTIONS(WHORLKIT_FUNCTION_FIELD)
};

// The soname opened at run time.
inline constexpr const char *kPngSoname = "libpng16.so.16";

// The table, loaded once (thread-safe) on the first call; null when the
// library cannot be loaded or lacks a function.
const PngLibrary *load_libpng();
// The table, for code that runs only after load_libpng() succeeded.
inline const PngLibrary &libpng() { return *load_libpng(); }

}  // namespace whorlkit::image
