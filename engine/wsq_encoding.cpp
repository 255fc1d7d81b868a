#include "wsq_encoding.h"

#include "image/format_entries.h"
#include "malloc_buffer.h"
#include "engine/usable_cores.h"


namespace whorlview::engine {

WsqEncoding encode_wsq(const wk_image &image, const WsqSettings &settings) {
  WsqEncoding encoding;
  whorlkit::MallocPtr<std::uint8_t[]> gray;
  const std::uint8_t *pixels = image.pixels;
  std::size_t stride = image.stride;
  if (image.channels != 1) {
    gray.reset(whorlkit::image::gray_copy(image));
    if (!gray) {
      encoding.status = WK_ERR_NOMEM;
      return encoding;
    }
    pixels = gray.get();
    stride = static_cast<std::size_t>(image.width);
  }
  const wk_wsq_options options{settings.bitrate, settings.ppi, settings.comment};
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
  const whorlkit::MallocPtr<std::uint8_t[]> owned(stream);
  if (encoding.ok()) encoding.stream.assign(stream, stream + size);
  return encoding;
}

WsqRoundTrip wsq_round_trip(const wk_image &image, const WsqSettings &settings) {
  WsqRoundTrip trip;
  trip.encoding = encode_wsq(image, settings);
  trip.status = trip.encoding.status;
  if (!trip.ok()) return trip;
  const std::vector<std::uint8_t> &stream = trip.encoding.stream;
  // The picture came from memory of this size: no larger limit is needed.
  wk_read_options options{};
  options.limits.max_pixels = static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height);
  trip.status = wk_read_memory(stream.data(), stream.size(), wk_format_by_name("WSQ"), &options,
                               &trip.decoded.image(), nullptr);
  if (trip.ok()) trip.decoded.set_format(wk_format_by_name("WSQ"));
  return trip;
}

}  // namespace whorlview::engine
