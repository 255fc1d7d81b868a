// WSQ as an entry of the format registry, through the reentrant WSQ entries
// of wk.h: gray pictures with the stream's resolution and comment.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/format_entries.h"
#include "malloc_buffer.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {
namespace {

// The text of the stream's last comment segment, malloc'd; null when it has
// none (or memory is short: the picture is worth more than its comment).
char *last_comment(std::span<const std::uint8_t> bytes) {
  int count = 0;
  if (wk_wsq_comment_count(bytes.data(), bytes.size(), &count) != WK_OK || count == 0) return nullptr;
  std::size_t length = 0;
  wk_wsq_comment(bytes.data(), bytes.size(), count - 1, nullptr, 0, &length);
  auto *text = static_cast<char *>(std::malloc(length + 1));
  if (text == nullptr) return nullptr;
  if (wk_wsq_comment(bytes.data(), bytes.size(), count - 1, text, length + 1, nullptr) != WK_OK) {
    std::free(text);
    return nullptr;
  }
  return text;
}

}  // namespace

bool is_wsq(std::span<const std::uint8_t> head) {
  // The start-of-image marker, then a table, frame or comment marker.
  if (head.size() < 4 || head[0] != 0xFF || head[1] != 0xA0 || head[2] != 0xFF) return false;
  const std::uint8_t next = head[3];
  return next == 0xA2 || (next >= 0xA4 && next <= 0xA6) || next == 0xA8;
}

int read_wsq_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  const std::span<const std::uint8_t> bytes = request.bytes;
  wk_wsq_header header{};
  int status = wk_wsq_read_header(bytes.data(), bytes.size(), &header);
  if (status != WK_OK) return status;
  status = allocate_image_pixels(image, static_cast<std::uint64_t>(header.width),
                                 static_cast<std::uint64_t>(header.height), 1, request.max_pixels);
  if (status != WK_OK) return status;
  const wk_wsq_decode_options decoding{{request.max_pixels}, request.options.allow_truncated, request.options.threads};
  int cut_short = 0;
  status = wk_wsq_decode_ex(bytes.data(), bytes.size(), &decoding, image.pixels,
                            image.stride * static_cast<std::size_t>(image.height), image.stride, &header, &cut_short);
  if (status != WK_OK) return status;
  truncated = cut_short != 0;
  image.ppi = header.ppi;
  image.comment = last_comment(bytes);
  return WK_OK;
}

int write_wsq_entry(const wk_image &image, const wk_write_options &options, ByteSink &out) {
  MallocPtr<std::uint8_t[]> gray;
  const std::uint8_t *pixels = image.pixels;
  std::size_t stride = image.stride;
  if (image.channels != 1) {
    gray.reset(gray_copy(image));
    if (!gray) return WK_ERR_NOMEM;
    pixels = gray.get();
    stride = static_cast<std::size_t>(image.width);
  }
  wk_wsq_options encoding{};
  encoding.bitrate = options.bitrate;
  encoding.ppi = options.ppi != 0 ? options.ppi : (image.ppi > 0 ? image.ppi : 0);
  encoding.comment = options.comment != nullptr ? options.comment : image.comment;
  std::uint8_t *stream = nullptr;
  std::size_t size = 0;
  const int status =
      wk_wsq_encode_ex(pixels, image.width, image.height, stride, &encoding, options.threads, &stream, &size);
  if (status != WK_OK) return status;
  const MallocPtr<std::uint8_t[]> encoded(stream);
  return out.append(stream, size) ? WK_OK : WK_ERR_IO;
}

}  // namespace whorlkit::image
