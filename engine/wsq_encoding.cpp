/*
 * Encodes a picture to WSQ and, for a round trip, decodes the stream again from memory. encode_wsq
 * brings the pixels to one channel, then either searches for a bitrate that meets a byte budget or
 * uses the given one. Failures travel as a status in the result, and each step runs only if the
 * one before succeeded.
 */
#include "wsq_encoding.h"

#include "engine/usable_cores.h"

namespace whorlview::engine {

WsqEncoding encode_wsq(const wk_image &image, const WsqSettings &settings) {
  WsqEncoding encoding;
  // Colour pictures are encoded from a gray copy, as the WSQ writer makes one.
  Picture gray;
  const std::uint8_t *pixels = image.pixels;
  std::size_t stride = image.stride;
  if (image.channels != 1) {
    encoding.status = wk_image_to_gray(&image, &gray.image());
    if (!encoding.ok()) return encoding;
    // These pixels belong to gray, which therefore has to outlive the encoding calls.
    pixels = gray.image().pixels;
    stride = gray.image().stride;
  }
  // The options borrow the comment's characters from settings.
  const wk_wsq_options options{settings.bitrate, settings.ppi, settings.comment.c_str()};
  std::uint8_t *stream = nullptr;
  std::size_t size = 0;
  if (settings.target_size != 0) {
    encoding.status = wk_wsq_encode_to_size(pixels, image.width, image.height, stride, &options,
                                            settings.target_size, &stream, &size, &encoding.bitrate);
  } else {
    encoding.status = wk_wsq_encode_ex(pixels, image.width, image.height, stride, &options,
                                       usable_cores(), &stream, &size);
    encoding.bitrate = settings.bitrate;
  }
  if (encoding.ok()) encoding.stream.assign(stream, stream + size);
  // The bytes were copied above, so the library's buffer can go.
  wk_free(stream);
  return encoding;
}

WsqRoundTrip wsq_round_trip(const wk_image &image, const WsqSettings &settings) {
  WsqRoundTrip trip;
  trip.encoding = encode_wsq(image, settings);
  // From here trip.status may differ from the encoding's: a failed decoding leaves encoding.status
  // at WK_OK.
  trip.status = trip.encoding.status;
  if (!trip.ok()) return trip;
  const std::vector<std::uint8_t> &stream = trip.encoding.stream;
  // The picture came from memory of this size: no larger limit is needed.
  wk_read_options options{};
  // Widened before multiplying, since the product could overflow an int.
  options.limits.max_pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
  trip.status = wk_read_memory(stream.data(), stream.size(), wk_format_by_name("WSQ"), &options,
                               &trip.decoded.image(), nullptr);
  if (trip.ok()) trip.decoded.set_format(wk_format_by_name("WSQ"));
  return trip;
}

}  // namespace whorlview::engine
