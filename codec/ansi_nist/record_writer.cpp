// Writes tagged records and codes pictures for the builder and the editor.
#include "ansi_nist/record_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ansi_nist/transaction.h"
#include "fax/type8_convert.h"
#include "whorlkit/compat/fax.h"

namespace whorlkit::ansi_nist {

namespace {

// Turns field lists into tagged record bytes and pictures into coded image data. A picture is
// checked, brought to the channels its coding needs, and then passed to the WSQ, Type-8 or
// registry encoder or stored as packed pixels. Encoder output is copied into byte vectors, and the
// last step copies a finished vector into a buffer for the C caller. No state is kept between
// calls.
std::string tag(int type, int number) {
  char text[24];
  // Type 14 and field 6 give "14.006:", and field 999 gives "14.999:".
  std::snprintf(text, sizeof text, "%d.%03d:", type, number);
  return text;
}

// Two steps are needed: wk_image_free releases what the image holds, and delete releases the
// struct itself, which is made with new.
struct ImageFree {
  void operator()(wk_image *image) const {
    wk_image_free(image);
    delete image;
  }
};
using OwnedImage = std::unique_ptr<wk_image, ImageFree>;

// A colour copy of a gray picture, each sample three times.
int to_colour(const wk_image &image, OwnedImage &colour) {
  auto *pixels = static_cast<std::uint8_t *>(
      std::malloc(static_cast<std::size_t>(image.width) * 3 * static_cast<std::size_t>(image.height)));
  if (pixels == nullptr) return WK_ERR_NOMEM;
  const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t *row = image.pixels + static_cast<std::size_t>(y) * image.stride;
    std::uint8_t *out = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
  }
  colour.reset(new wk_image{image.width, image.height, 3, stride, pixels, image.ppi, nullptr});
  return WK_OK;
}

// The rows of a picture without padding between them.
ByteVector packed_pixels(const wk_image &image) {
  // Only the pixels of each row are copied, so a 100-pixel gray row with a stride of 128 yields
  // 100 bytes.
  const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
  ByteVector out(row * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(out.data() + static_cast<std::size_t>(y) * row, image.pixels + static_cast<std::size_t>(y) * image.stride,
                row);
  }
  return out;
}

int through_registry(const wk_image &image, const char *format, CodedPicture &coded) {
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  const int status = wk_write_memory(&image, wk_format_by_name(format), nullptr, &data, &size);
  if (status != WK_OK) return status;
  coded.data.assign(data, data + size);
  wk_free(data);
  return WK_OK;
}

}  // namespace

ByteVector text_bytes(const std::string &text) { return ByteVector(text.begin(), text.end()); }

// Writes the highest byte first: 500 in 2 bytes gives 0x01, 0xF4. Bits above the given width are
// dropped, so the caller must check the range.
void put_big_endian(ByteVector &out, std::uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The body is built before LEN, whose value depends on it. Fields are written in the order given,
// without sorting, so the caller must put the image data last.
ByteVector tagged_record_bytes(int type, const std::vector<FieldValue> &fields) {
  ByteVector body;
  for (const FieldValue &field : fields) {
    body.push_back(kGroupSeparator);
    const std::string text = tag(type, field.number);
    body.insert(body.end(), text.begin(), text.end());
    body.insert(body.end(), field.value.begin(), field.value.end());
  }
  body.push_back(kFileSeparator);
  // LEN counts its own digits: grow it until it covers them.
  const std::size_t fixed = tag(type, 1).size() + body.size();
  // Type 2 with only field 2 set to "00" has 6 bytes of LEN tag and 10 of body. The length starts
  // at 17, has two digits, and settles at 18. A fixed part of 98 goes 99, 100, 101, as the third
  // digit counts too.
  std::size_t length = fixed + 1;
  while (fixed + std::to_string(length).size() != length) length = fixed + std::to_string(length).size();
  ByteVector out = text_bytes(tag(type, 1) + std::to_string(length));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

int code_picture(const wk_image &image, const std::string &compression, bool gray, bool colour, double bitrate,
                 int ppi, CodedPicture &coded) {
  if (image.pixels == nullptr || image.width < 1 || image.height < 1 ||
      (image.channels != 1 && image.channels != 3) ||
      image.stride < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels)) {
    return WK_ERR_ARGUMENT;
  }
  const bool wsq = compression == "WSQ20";
  const bool type8 = compression == "RAW" || compression == "G4";
  OwnedImage converted;
  const wk_image *picture = &image;
  // WSQ and Type-8 take one channel, so they override a request for colour. With neither `gray`
  // nor `colour` set, the picture keeps the channels it came with.
  if (image.channels == 3 && (gray || wsq || type8)) {
    // Owned before the conversion runs, so a failure there still frees it. The caller's image is
    // never changed.
    converted.reset(new wk_image{});
    if (const int status = wk_image_to_gray(&image, converted.get()); status != WK_OK) return status;
    picture = converted.get();
  } else if (image.channels == 1 && colour && !wsq && !type8) {
    if (const int status = to_colour(image, converted); status != WK_OK) return status;
    picture = converted.get();
  }
  coded = {};
  coded.width = picture->width;
  coded.height = picture->height;
  coded.channels = picture->channels;
  if (wsq) {
    // WSQ is the only coding here that uses the bit rate and resolution.
    const wk_wsq_options options{bitrate, ppi, nullptr};
    std::uint8_t *stream = nullptr;
    std::size_t size = 0;
    const int status =
        wk_wsq_encode(picture->pixels, picture->width, picture->height, picture->stride, &options, &stream, &size);
    if (status != WK_OK) return status;
    coded.data.assign(stream, stream + size);
    wk_free(stream);
    return WK_OK;
  }
  if (type8) {
    if (!fax::valid_type8_size(picture->width, picture->height)) return WK_ERR_LIMIT;
    // The Type-8 encoder is given no stride, so the rows must lie without gaps.
    const ByteVector raster = packed_pixels(*picture);
    MallocPtr<unsigned char[]> bytes;
    int length = 0;
    const int status = fax::type8_encode(raster.data(), picture->width, picture->height, compression == "G4", bytes,
                                         length);
    if (status == FAX_OUT_OF_MEMORY) return WK_ERR_NOMEM;
    if (status != FAX_OK) return WK_ERR_ENCODER;
    coded.data.assign(bytes.get(), bytes.get() + length);
    return WK_OK;
  }
  if (compression == "NONE") {
    coded.data = packed_pixels(*picture);
    return WK_OK;
  }
  if (compression == "PNG") return through_registry(*picture, "PNG", coded);
  if (compression == "JPEGB") return through_registry(*picture, "JPG", coded);
  if (compression == "JP2") return through_registry(*picture, "JP2", coded);
  return WK_ERR_UNSUPPORTED;
}

// Copies the bytes into a malloc'd buffer that the caller then owns. Both outputs are set only on
// success.
int hand_out(const ByteVector &bytes, uint8_t **data, size_t *size) {
  // Asks for at least one byte, because malloc(0) may return null and would then look like a lack
  // of memory.
  auto *buffer = static_cast<std::uint8_t *>(std::malloc(std::max<std::size_t>(bytes.size(), 1)));
  if (buffer == nullptr) return WK_ERR_NOMEM;
  std::copy(bytes.begin(), bytes.end(), buffer);
  *data = buffer;
  *size = bytes.size();
  return WK_OK;
}

}  // namespace whorlkit::ansi_nist
