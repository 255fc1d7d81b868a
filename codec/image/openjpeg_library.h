// OpenJPEG's functions that the JPEG 2000 unit calls, loaded on first use.
#pragma once

#include <openjpeg.h>

#include "image/format_library.h"

#define WHORLKIT_OPENJPEG_FUNCTIONS(F)                                                                   \
  F(opj_create_compress) F(opj_create_decompress) F(opj_decode) F(opj_decoder_set_strict_mode)          \
  F(opj_destroy_codec) F(opj_encode) F(opj_end_compress) F(opj_end_decompress) F(opj_image_create)      \
  F(opj_image_destroy) F(opj_read_header) F(opj_set_default_decoder_parameters)                         \
  F(opj_set_default_encoder_parameters) F(opj_set_error_handler) F(opj_set_info_handler)                \
  F(opj_set_warning_handler) F(opj_setup_decoder) F(opj_setup_encoder) F(opj_start_compress)            \
  F(opj_stream_create) F(opj_stream_destroy) F(opj_stream_set_read_function)                            \
  F(opj_stream_set_seek_function) F(opj_stream_set_skip_function) F(opj_stream_set_user_data)           \
  F(opj_stream_set_user_data_length) F(opj_stream_set_write_function)

namespace whorlkit::image {

struct OpenJpegLibrary {
  WHORLKIT_OPENJPEG_FUNCTIONS(WHORLKIT_FUNCTION_FIELD)
};

// The soname opened at run time.
inline constexpr const char *kOpenJpegSoname = "libopenjp2.so.7";

// The table, loaded once (thread-safe) on the first call; null when the
// library cannot be loaded or lacks a function.
const OpenJpegLibrary *load_openjpeg();
// The table, for code that runs only after load_openjpeg() succeeded.
inline const OpenJpegLibrary &openjpeg() { return *load_openjpeg(); }

}  // namespace whorlkit::image
