// The ".txt" sidecar of Type-8 ".bin" data: three decimal lines holding the
// compression (0 uncompressed, 1 Group 4), the width and the height. The
// library reads it in wk_read_file and writes it in wk_write_file, so that
// the data and their size always travel together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image/format_entries.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {

// A sidecar holds three short lines; anything larger is not one.
inline constexpr std::uint64_t kLargestType8Sidecar = 64 * 1024;

struct Type8Size {
  int compression = 0;
  int width = 0;
  int height = 0;
};

// The data file's name with its extension replaced by ".txt" (appended
// when the file name has none).
std::string type8_sidecar_path_of(const char *data_path);

enum class SidecarParse { Ok, NotANumber, BadCompression };

// Each value after optional blanks and line breaks, an optionally signed
// decimal integer ending at a blank, a line break or the end of the text;
// the rest of its line is ignored. `size` is set only on success.
SidecarParse parse_type8_sidecar(const char *text, std::size_t length, Type8Size &size);

// Reads and checks the sidecar file (a compression of 0 or 1, a width and a
// height of at least 1): WK_OK, WK_ERR_SIDECAR_MISSING, WK_ERR_SIDECAR or
// WK_ERR_IO.
int read_type8_sidecar(const char *sidecar_path, Type8Size &size);

// Writes Type-8 data and their sidecar, each beside its target, and renames
// them only when both are complete.
int write_type8_pair(const char *path, WriteEntry write, const wk_image &image, const wk_write_options &options);

}  // namespace whorlkit::image
