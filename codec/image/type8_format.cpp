// Type-8 signature data as an entry of the format registry. The data carry
// no size: it comes with the read options (from the ".txt" sidecar, which
// the caller reads and writes with the type8_*_sidecar functions).
#include <climits>
#include <cstdint>

#include "fax/type8_convert.h"
#include "image/format_entries.h"
#include "image/status_map.h"
#include "malloc_buffer.h"
#include "whorlkit/compat/fax.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {

int read_type8_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  const wk_read_options &options = request.options;
  if (options.type8_width < 1 || options.type8_height < 1 ||
      (options.type8_compression != 0 && options.type8_compression != 1)) {
    return WK_ERR_ARGUMENT;
  }
  // Data too short for the sidecar's size are refused before the picture is allocated.
  if (!options.allow_truncated && !fax::type8_data_may_fill(request.bytes.size(), options.type8_width,
                                                            options.type8_height, options.type8_compression == 1))
    return WK_ERR_TRUNCATED;
  // The conversions count pixels in an int.
  const std::uint64_t limit = request.max_pixels < INT_MAX ? request.max_pixels : INT_MAX;
  int status = allocate_image_pixels(image, static_cast<std::uint64_t>(options.type8_width),
                                     static_cast<std::uint64_t>(options.type8_height), 1, limit);
  if (status != WK_OK) return status;

  const std::span<const std::uint8_t> bytes = request.bytes;
  if (options.type8_compression == 0) {
    // Pixels the data do not reach are black.
    const bool complete = fax::type8_raw_decode_into(bytes.data(), bytes.size(), image.width, image.height,
                                                     image.pixels, image.stride);
    status = complete ? WK_OK : WK_ERR_TRUNCATED;
  } else {
    // Rows a damaged stream does not reach are white.
    const int fax_status = fax::type8_g4_decode_into(bytes.data(), bytes.size(), image.width, image.height,
                                                     image.pixels, image.stride);
    if (fax_status == FAX_OUT_OF_MEMORY || fax_status == FAX_BAD_ARGUMENT) return wk_status_of_fax_status(fax_status);
    status = wk_status_of_fax_status(fax_status);
  }
  if (status != WK_OK && options.allow_truncated) {
    truncated = true;
    return WK_OK;
  }
  return status;
}

int write_type8_entry(const wk_image &image, const wk_write_options &options, ByteSink &out) {
  if (options.type8_compression != 0 && options.type8_compression != 1) return WK_ERR_ARGUMENT;
  if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) > INT_MAX) {
    return WK_ERR_LIMIT;
  }
  const MallocPtr<std::uint8_t[]> gray(gray_copy(image));
  if (!gray) return WK_ERR_NOMEM;
  MallocPtr<unsigned char[]> bytes;
  int length = 0;
  const int status =
      fax::type8_encode(gray.get(), image.width, image.height, options.type8_compression == 1, bytes, length);
  if (status != FAX_OK) return wk_status_of_fax_status(status);
  return out.append(bytes.get(), static_cast<std::size_t>(length)) ? WK_OK : WK_ERR_IO;
}

}  // namespace whorlkit::image
