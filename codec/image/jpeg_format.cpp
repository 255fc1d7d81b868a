// JPEG as an entry of the format registry, through libjpeg-turbo with its
// default decoding (accurate integer transform, smooth upsampling), no
// colour management and the EXIF orientation not applied. Gray files give
// one channel; CMYK files (Adobe's inverted form) become RGB. Written:
// baseline JPEG at quality 75, gray or YCbCr.
#include "image/jpeg_library.h"
// jerror.h after jpeglib.h: the warning codes.
#include <jerror.h>

#include <csetjmp>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "image/format_entries.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {
namespace {

// Passed to jpeg_set_quality with TRUE, which holds the quantiser values to the range baseline
// JPEG allows.
constexpr int kQuality = 75;

// libjpeg reports failures through error_exit, which must not return: it
// jumps back to the call; warnings are counted, never printed.
struct ErrorManager {
  // Must remain the first member: libjpeg only knows a pointer to `base`, and the callbacks cast
  // it back to the whole ErrorManager.
  jpeg_error_mgr base;
  // Valid only while the function that called setjmp is still running, so start, decode_rows and
  // encode_rows each set it anew before their first libjpeg call.
  std::jmp_buf jump;
  bool data_ended = false;  // the decoder met the end of the data early
};

[[noreturn]] void jump_back(j_common_ptr info) {
  auto *errors = reinterpret_cast<ErrorManager *>(info->err);
  std::longjmp(errors->jump, 1);
}

// Negative levels are warnings, others trace messages. The flag is never cleared, so
// read_jpeg_entry can read it after a failure as well as after a completed decode.
void note_message(j_common_ptr info, int level) {
  auto *errors = reinterpret_cast<ErrorManager *>(info->err);
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) errors->data_ended = true;
}

void setup_errors(ErrorManager &errors) {
  // Fills in the complete table of defaults, so it has to come before the three replacements.
  libjpeg().jpeg_std_error(&errors.base);
  errors.base.error_exit = jump_back;
  errors.base.emit_message = note_message;
  errors.base.output_message = [](j_common_ptr) {};
}

struct Picture {
  JDIMENSION width = 0, height = 0;
  bool gray = false;
  bool cmyk = false;
  // Stays -1 when the file gives no usable density.
  int ppi = -1;
};

// Reads the header and starts decompression; false on a libjpeg failure.
bool start(jpeg_decompress_struct &info, ErrorManager &errors, std::span<const std::uint8_t> bytes, Picture &picture) {
  if (setjmp(errors.jump)) return false;
  libjpeg().jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  libjpeg().jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
  libjpeg().jpeg_read_header(&info, TRUE);
  picture.gray = info.jpeg_color_space == JCS_GRAYSCALE;
  picture.cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg can turn YCCK into CMYK but neither into RGB, so those files are requested as CMYK and
  // decode_rows finishes the conversion. The choice must follow jpeg_read_header, which sets a
  // default, and precede the start of decompression.
  info.out_color_space = picture.gray ? JCS_GRAYSCALE : (picture.cmyk ? JCS_CMYK : JCS_RGB);
  picture.width = info.image_width;
  picture.height = info.image_height;
  if (info.saw_JFIF_marker && info.X_density > 0) {
    // Unit 1 is dots per inch, unit 2 dots per centimetre: 118 per centimetre gives 299.72,
    // rounded to 300. Any other unit states only an aspect ratio and leaves ppi at -1.
    if (info.density_unit == 1) picture.ppi = info.X_density;
    if (info.density_unit == 2) picture.ppi = static_cast<int>(std::lround(info.X_density * 2.54));
  }
  return true;
}

// Works only with plain pointers and references, because longjmp must not skip destructors. The
// caller therefore owns the CMYK row and passes its address, or null for gray and RGB.
bool decode_rows(jpeg_decompress_struct &info, ErrorManager &errors, wk_image &image, std::uint8_t *cmyk_row) {
  if (setjmp(errors.jump)) return false;
  libjpeg().jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, since jpeg_read_scanlines advances output_scanline.
    std::uint8_t *out = image.pixels + std::size_t{info.output_scanline} * image.stride;
    JSAMPROW row = cmyk_row != nullptr ? cmyk_row : out;
    libjpeg().jpeg_read_scanlines(&info, &row, 1);
    if (cmyk_row != nullptr) {
      for (JDIMENSION x = 0; x < info.output_width; ++x, out += 3) {
        // The samples are inverted, 255 meaning no ink, so multiplying by k darkens the colour:
        // 200 with k 128 gives 25600 / 255 = 100.
        const unsigned k = cmyk_row[4 * x + 3];
        out[0] = static_cast<std::uint8_t>(k * cmyk_row[4 * x] / 255);
        out[1] = static_cast<std::uint8_t>(k * cmyk_row[4 * x + 1] / 255);
        out[2] = static_cast<std::uint8_t>(k * cmyk_row[4 * x + 2] / 255);
      }
    }
  }
  // Reads on to the end marker, so a cut after the last row can still set data_ended here.
  libjpeg().jpeg_finish_decompress(&info);
  return true;
}

char *first_comment(const jpeg_decompress_struct &info) {
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != JPEG_COM) continue;
    auto *text = static_cast<char *>(std::malloc(marker->data_length + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, marker->data, marker->data_length);
    text[marker->data_length] = '\0';
    return text;
  }
  return nullptr;
}

bool encode_rows(jpeg_compress_struct &info, ErrorManager &errors, const wk_image &image, unsigned char **buffer,
                 unsigned long *size) {
  if (setjmp(errors.jump)) return false;
  // Given a null buffer, libjpeg allocates the output itself and reports it through `buffer` and
  // `size`.
  libjpeg().jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = image.channels;
  info.in_color_space = image.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs in_color_space to be set already, and overwrites quality and density, which therefore
  // follow.
  libjpeg().jpeg_set_defaults(&info);
  libjpeg().jpeg_set_quality(&info, kQuality, TRUE);
  // The file stores density in 16 bits. An unknown ppi of -1, or one too large, leaves libjpeg's
  // default.
  if (image.ppi > 0 && image.ppi <= 0xFFFF) {
    info.density_unit = 1;
    info.X_density = static_cast<UINT16>(image.ppi);
    info.Y_density = static_cast<UINT16>(image.ppi);
  }
  libjpeg().jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = image.pixels + std::size_t{info.next_scanline} * image.stride;
    libjpeg().jpeg_write_scanlines(&info, &row, 1);
  }
  libjpeg().jpeg_finish_compress(&info);
  return true;
}

}  // namespace

bool is_jpeg(std::span<const std::uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

int read_jpeg_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  if (load_libjpeg() == nullptr) return WK_ERR_UNSUPPORTED;
  // An empty input counts as cut short and is not handed to libjpeg.
  if (request.bytes.empty()) return WK_ERR_TRUNCATED;
  ErrorManager errors;
  setup_errors(errors);
  jpeg_decompress_struct info;
  // Must be set before the create call, which already reports its errors through it.
  info.err = &errors.base;
  libjpeg().jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof info);
  // Releases the decompressor on each return below. It is declared after `errors`, so it runs
  // while the error manager still exists.
  struct Destroy {
    jpeg_decompress_struct &info;
    ~Destroy() { libjpeg().jpeg_destroy_decompress(&info); }
  } destroy{info};

  Picture picture;
  if (!start(info, errors, request.bytes, picture)) return errors.data_ended ? WK_ERR_TRUNCATED : WK_ERR_CORRUPT;
  // Happens between the two libjpeg stages: the size is known from the header, and the pixel limit
  // applies before any row is decoded.
  int status = allocate_image_pixels(image, picture.width, picture.height, picture.gray ? 1 : 3, request.max_pixels);
  if (status != WK_OK) return status;
  // One row of four bytes per pixel, reused for each scanline; empty unless the file is CMYK.
  std::vector<std::uint8_t> cmyk_row(picture.cmyk ? 4 * std::size_t{picture.width} : 0);
  if (!decode_rows(info, errors, image, picture.cmyk ? cmyk_row.data() : nullptr)) {
    return errors.data_ended ? WK_ERR_TRUNCATED : WK_ERR_CORRUPT;
  }
  // libjpeg completes a cut stream with gray and says so in a warning.
  if (errors.data_ended) {
    if (!request.options.allow_truncated) return WK_ERR_TRUNCATED;
    // Set only when a cut picture is accepted; otherwise the caller's value is left alone.
    truncated = true;
  }
  image.ppi = picture.ppi;
  image.comment = first_comment(info);
  return WK_OK;
}

int write_jpeg_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  if (load_libjpeg() == nullptr) return WK_ERR_UNSUPPORTED;
  ErrorManager errors;
  setup_errors(errors);
  jpeg_compress_struct info;
  info.err = &errors.base;
  libjpeg().jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  const bool encoded = encode_rows(info, errors, image, &buffer, &size);
  // No return lies between create and this call, so a plain call does here what the reader leaves
  // to a guard object.
  libjpeg().jpeg_destroy_compress(&info);
  // The sink sees nothing unless encoding succeeded. Keeping the two results apart lets the end
  // tell an encoder failure from a failed write.
  const bool appended = encoded && out.append(buffer, size);
  std::free(buffer);
  if (!encoded) return WK_ERR_ENCODER;
  return appended ? WK_OK : WK_ERR_IO;
}

}  // namespace whorlkit::image
