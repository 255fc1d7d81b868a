// Decodes the image of one record of a walked transaction: uncompressed
// pixels directly, WSQ through the WSQ decoder, Type-8 data through the
// Type-8 conversions, JPEG, JPEG 2000 (file or code stream) and PNG through
// the format registry.
// The record's HLL and VLL are the picture's size: checked against the
// limits before anything is allocated and against what the data decode to.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ansi_nist/transaction.h"
#include "fax/type8_convert.h"
#include "whorlkit/compat/fax.h"

namespace {

constexpr wk_image kNoImage = {0, 0, 0, 0, nullptr, -1, nullptr};

std::uint64_t max_pixels(const wk_read_options *options) {
  return options != nullptr && options->limits.max_pixels != 0 ? options->limits.max_pixels : WK_DEFAULT_MAX_PIXELS;
}

// Gives `image` a malloc'd buffer for width x height pixels of `channels`.
int allocate(wk_image &image, int width, int height, int channels) {
  const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  auto *pixels = static_cast<std::uint8_t *>(std::malloc(stride * static_cast<std::size_t>(height)));
  if (pixels == nullptr) return WK_ERR_NOMEM;
  image = {width, height, channels, stride, pixels, -1, nullptr};
  return WK_OK;
}

// A short or damaged picture is kept only when the caller allows it.
int finish_truncated(const wk_read_options *options, int *truncated) {
  if (options == nullptr || options->allow_truncated == 0) return WK_ERR_TRUNCATED;
  if (truncated != nullptr) *truncated = 1;
  return WK_OK;
}

int decode_uncompressed(const wk_ansi_nist_record &info, const std::uint8_t *data, const wk_read_options *options,
                        wk_image &image, int *truncated) {
  const int channels = info.bits_per_pixel / 8;
  if (const int status = allocate(image, info.width, info.height, channels); status != WK_OK) return status;
  const std::size_t size = image.stride * static_cast<std::size_t>(info.height);
  // A short record was refused above unless the caller allows it; the rest stays black.
  const std::size_t present = std::min(size, info.image_size);
  std::memcpy(image.pixels, data, present);
  std::memset(image.pixels + present, 0, size - present);
  return present < size ? finish_truncated(options, truncated) : WK_OK;
}

int decode_wsq(const wk_ansi_nist_record &info, const std::uint8_t *data, const wk_read_options *options,
               wk_image &image, int *truncated) {
  wk_wsq_header header{};
  if (const int status = wk_wsq_read_header(data, info.image_size, &header); status != WK_OK) return status;
  if (header.width != info.width || header.height != info.height) return WK_ERR_CORRUPT;
  if (const int status = allocate(image, info.width, info.height, 1); status != WK_OK) return status;
  wk_wsq_decode_options decode{};
  decode.limits.max_pixels = max_pixels(options);
  decode.allow_truncated = options != nullptr ? options->allow_truncated : 0;
  decode.threads = options != nullptr ? options->threads : 0;
  const int status = wk_wsq_decode_ex(data, info.image_size, &decode, image.pixels,
                                      image.stride * static_cast<std::size_t>(image.height), image.stride, &header,
                                      truncated);
  // The record's resolution rules; the stream's own serves when it states none.
  if (info.ppi < 0) image.ppi = header.ppi;
  return status;
}

int decode_type8(const wk_ansi_nist_record &info, bool group4, const std::uint8_t *data,
                 const wk_read_options *options, wk_image &image, int *truncated) {
  if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > INT_MAX) {
    return WK_ERR_LIMIT;
  }
  // Data too short for the claimed size are refused before the picture is allocated.
  if (!whorlkit::fax::type8_data_may_fill(info.image_size, info.width, info.height, group4) &&
      (options == nullptr || options->allow_truncated == 0))
    return WK_ERR_TRUNCATED;
  if (const int status = allocate(image, info.width, info.height, 1); status != WK_OK) return status;
  if (!group4) {
    const bool complete =
        whorlkit::fax::type8_raw_decode_into(data, info.image_size, info.width, info.height, image.pixels, image.stride);
    return complete ? WK_OK : finish_truncated(options, truncated);
  }
  const int status =
      whorlkit::fax::type8_g4_decode_into(data, info.image_size, info.width, info.height, image.pixels, image.stride);
  switch (status) {
    case FAX_OK: return WK_OK;
    case FAX_OUT_OF_MEMORY: return WK_ERR_NOMEM;
    case FAX_TRUNCATED_STREAM:
    case FAX_EARLY_END: return finish_truncated(options, truncated);
    default: return WK_ERR_CORRUPT;
  }
}

int decode_by_registry(const wk_ansi_nist_record &info, const char *format_name, const std::uint8_t *data,
                       const wk_read_options *options, wk_image &image, int *truncated) {
  const wk_format *format = wk_format_by_name(format_name);
  if (format == nullptr || (format->flags & WK_FORMAT_READ) == 0) return WK_ERR_UNSUPPORTED;
  wk_read_options read{};
  if (options != nullptr) read = *options;
  read.limits.max_pixels = max_pixels(options);
  const int status = wk_read_memory(data, info.image_size, format, &read, &image, truncated);
  if (status != WK_OK) return status;
  if (image.width != info.width || image.height != info.height) return WK_ERR_CORRUPT;
  return WK_OK;
}

}  // namespace

namespace whorlkit::ansi_nist {

int decode_record_image(const AnsiNistRecord &record, const std::uint8_t *data, const wk_read_options *options,
                        wk_image &image, int *truncated) {
  const wk_ansi_nist_record &info = record.info;
  switch (record.coding) {
    case ImageCoding::Uncompressed: return decode_uncompressed(info, data, options, image, truncated);
    case ImageCoding::Wsq: return decode_wsq(info, data, options, image, truncated);
    case ImageCoding::Type8Raw: return decode_type8(info, false, data, options, image, truncated);
    case ImageCoding::Type8Group4: return decode_type8(info, true, data, options, image, truncated);
    case ImageCoding::Jpeg: return decode_by_registry(info, "JPG", data, options, image, truncated);
    case ImageCoding::Jpeg2000: {
      // Writers store either a JP2 file or a bare code stream (SOC, SIZ markers first).
      const bool code_stream = info.image_size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF &&
                               data[3] == 0x51;
      return decode_by_registry(info, code_stream ? "JPC" : "JP2", data, options, image, truncated);
    }
    case ImageCoding::Png: return decode_by_registry(info, "PNG", data, options, image, truncated);
    case ImageCoding::None:
    case ImageCoding::Unsupported: break;
  }
  return WK_ERR_UNSUPPORTED;
}

}  // namespace whorlkit::ansi_nist

extern "C" int wk_ansi_nist_read_image(const wk_ansi_nist_transaction *transaction, int index,
                                       const wk_read_options *options, wk_image *image, int *truncated) {
  if (image == nullptr) return WK_ERR_ARGUMENT;
  *image = kNoImage;
  if (truncated != nullptr) *truncated = 0;
  if (transaction == nullptr || index < 0 || static_cast<std::size_t>(index) >= transaction->records.size()) {
    return WK_ERR_ARGUMENT;
  }
  const AnsiNistRecord &record = transaction->records[static_cast<std::size_t>(index)];
  const wk_ansi_nist_record &info = record.info;
  if (info.has_image == 0) return WK_ERR_ARGUMENT;
  // Short data may still be decoded when the caller allows it; other faults may not.
  const bool short_data_allowed =
      info.image_status == WK_ERR_TRUNCATED && options != nullptr && options->allow_truncated != 0;
  if (info.image_status != WK_OK && !short_data_allowed) return info.image_status;
  if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > max_pixels(options)) {
    return WK_ERR_LIMIT;
  }
  const int status = whorlkit::ansi_nist::decode_record_image(record, transaction->bytes.data() + info.image_offset, options, *image, truncated);
  if (status != WK_OK) {
    wk_image_free(image);
    *image = kNoImage;
    return status;
  }
  if (info.ppi >= 0) image->ppi = info.ppi;
  return WK_OK;
}
