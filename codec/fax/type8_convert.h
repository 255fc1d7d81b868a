// The reentrant core of the Type-8 conversions: decoding into a raster the
// caller owns and encoding into a buffer handed to the caller. The C
// functions of fax.h wrap them with the library-owned result buffers and
// the error lines of the file interface; these print nothing.
#pragma once

#include <climits>
#include <cstddef>

#include "malloc_buffer.h"

namespace whorlkit::fax {

// A size the conversions take: width and height at least 1, their product
// at most INT_MAX.
inline bool valid_type8_size(int width, int height) {
  return width >= 1 && height >= 1 && static_cast<long long>(width) * height <= INT_MAX;
}

// Whether `length` bytes can hold a whole width x height picture, checked
// before a picture of that size is allocated: uncompressed data hold
// (width + 7) / 8 bytes a row; a Group 4 stream codes every row with at
// least one mode code, the shortest being one bit (V0: a row that changes
// where the row above does), so it holds at least `height` bits.
inline bool type8_data_may_fill(std::size_t length, int width, int height, bool group4) {
  if (group4) return length >= (static_cast<std::size_t>(height) + 7) / 8;
  return length >= (static_cast<std::size_t>(width) + 7) / 8 * static_cast<std::size_t>(height);
}

// The older entries' line for a Group 4 work buffer that cannot be had.
inline constexpr const char *kGroup4BufferFailed =
    "Error: malloc for Type-8 ANSI/EIA-538-1988 facsimile compression algorithm "
    "(FAX Group 4 standard) output_buffer failed.\n";

// Uncompressed data into `raster` (rows `stride` bytes apart, stride >=
// width): pixels the data do not reach are black. Returns true when the data
// covered the whole picture. width and height at least 1, width x height at
// most INT_MAX; data may be null when length is 0.
bool type8_raw_decode_into(const unsigned char *data, std::size_t length, int width, int height,
                           unsigned char *raster, std::size_t stride);

// A Group 4 stream into `raster` as above: rows the stream does not reach
// are white. Returns FAX_OK for a complete stream, the decoder's status for
// a damaged one (what was decoded is kept), FAX_OUT_OF_MEMORY when its work
// buffer cannot be had (the raster is then untouched).
int type8_g4_decode_into(const unsigned char *data, std::size_t length, int width, int height,
                         unsigned char *raster, std::size_t stride);

// A gray raster (width bytes a row) to Type-8 data, uncompressed or Group 4.
// Returns FAX_OK and the malloc'd bytes with their length, or
// FAX_BAD_ARGUMENT, FAX_OUT_OF_MEMORY (`failed_buffer` then names the buffer
// that could not be had) or the coder's status.
int type8_encode(const unsigned char *raster, int width, int height, bool group4, MallocPtr<unsigned char[]> &bytes,
                 int &length, const char **failed_buffer = nullptr);

}  // namespace whorlkit::fax
