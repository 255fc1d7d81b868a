// PNG as an entry of the format registry, through libpng. Pixels come out as
// stored: no gamma or colour management; palettes and low bit depths
// expanded, 16-bit samples rounded to 8 bits, alpha dropped. Gray images
// (and palettes of gray entries) give one channel. Written: 8-bit gray or
// RGB, with the resolution when the image has one.
#include <csetjmp>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "image/format_entries.h"
#include "image/png_library.h"
#include "whorlkit/wk.h"

namespace whorlkit::image {
namespace {

struct Input {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  bool ran_out = false;
};

// libpng reports failures by longjmp: these functions keep only plain data
// on their frames, and the error text is not printed.
void silent_error(png_structp png, png_const_charp) { libpng().png_longjmp(png, 1); }
void silent_warning(png_structp, png_const_charp) {}

// What png_jmpbuf gives, through the loaded library: the buffer libpng
// jumps to, set up for std::longjmp.
std::jmp_buf &jump_buffer(png_structp png) {
  return *libpng().png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf));
}

void read_input(png_structp png, png_bytep out, png_size_t count) {
  auto *in = static_cast<Input *>(libpng().png_get_io_ptr(png));
  if (count > in->bytes.size() - in->position) {
    in->ran_out = true;
    libpng().png_error(png, "the data end early");
    return;  // png_error jumps away; a call through a pointer is not known not to return
  }
  std::memcpy(out, in->bytes.data() + in->position, count);
  in->position += count;
}

struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadState() { libpng().png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct Layout {
  png_uint_32 width = 0, height = 0;
  int colour_type = 0;
  bool gray = false;     // one channel out
  bool palette_gray = false;
  int ppi = -1;
};

// Reads the header and sets the transformations to 8-bit gray or RGB.
// Returns false on a libpng failure.
bool read_header(png_structp png, png_infop info, Layout &layout) {
  if (setjmp(jump_buffer(png))) return false;
  libpng().png_read_info(png, info);
  int depth = 0, interlace = 0;
  libpng().png_get_IHDR(png, info, &layout.width, &layout.height, &depth, &layout.colour_type, &interlace, nullptr, nullptr);
  const int colour = layout.colour_type;
  if (colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (libpng().png_get_PLTE(png, info, &palette, &count) != 0) {
      layout.palette_gray = count > 0;
      for (int i = 0; i < count; ++i) {
        if (palette[i].red != palette[i].green || palette[i].green != palette[i].blue) layout.palette_gray = false;
      }
    }
    libpng().png_set_palette_to_rgb(png);
  }
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) libpng().png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) libpng().png_set_scale_16(png);
  if ((colour & PNG_COLOR_MASK_ALPHA) != 0) libpng().png_set_strip_alpha(png);
  layout.gray = colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA;
  libpng().png_set_interlace_handling(png);
  libpng().png_read_update_info(png, info);

  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (libpng().png_get_pHYs(png, info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x > 0) {
    layout.ppi = static_cast<int>(std::lround(x * 0.0254));
  }
  return true;
}

// Reads the rows; `rows_done` counts the rows complete when a failure cuts
// the reading short (interlaced images: none until the last pass).
bool read_rows(png_structp png, png_bytep *rows, png_uint_32 height, int passes, png_uint_32 &rows_done) {
  if (setjmp(jump_buffer(png))) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      libpng().png_read_row(png, rows[y], nullptr);
      if (pass == passes - 1) rows_done = y + 1;
    }
  }
  libpng().png_read_end(png, nullptr);
  return true;
}

void write_output(png_structp png, png_bytep data, png_size_t count) {
  auto *out = static_cast<ByteSink *>(libpng().png_get_io_ptr(png));
  if (!out->append(data, count)) libpng().png_error(png, "cannot write");
}
void flush_output(png_structp) {}

bool write_rows(png_structp png, png_infop info, const wk_image &image, ByteSink &out) {
  if (setjmp(jump_buffer(png))) return false;
  libpng().png_set_write_fn(png, &out, write_output, flush_output);
  libpng().png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (image.ppi > 0) {
    const auto per_metre = static_cast<png_uint_32>(std::lround(image.ppi / 0.0254));
    libpng().png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  }
  libpng().png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    libpng().png_write_row(png, image.pixels + static_cast<std::size_t>(y) * image.stride);
  }
  libpng().png_write_end(png, info);
  return true;
}

}  // namespace

bool is_png(std::span<const std::uint8_t> head) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return head.size() >= 8 && std::memcmp(head.data(), kSignature, 8) == 0;
}

int read_png_entry(const ReadRequest &request, wk_image &image, bool &truncated) {
  if (load_libpng() == nullptr) return WK_ERR_UNSUPPORTED;
  Input input{request.bytes};
  ReadState state;
  state.png = libpng().png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
  if (state.png == nullptr) return WK_ERR_NOMEM;
  state.info = libpng().png_create_info_struct(state.png);
  if (state.info == nullptr) return WK_ERR_NOMEM;
  libpng().png_set_read_fn(state.png, &input, read_input);

  Layout layout;
  if (!read_header(state.png, state.info, layout)) return input.ran_out ? WK_ERR_TRUNCATED : WK_ERR_CORRUPT;
  // Palette pictures are expanded to RGB; one of gray entries is gathered
  // back into one channel after reading.
  const int channels = layout.gray ? 1 : 3;
  int status = allocate_image_pixels(image, layout.width, layout.height, channels, request.max_pixels, true);
  if (status != WK_OK) return status;

  std::vector<png_bytep> rows(layout.height);
  for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = image.pixels + std::size_t{y} * image.stride;
  png_uint_32 rows_done = 0;
  const int passes = libpng().png_set_interlace_handling(state.png);
  if (!read_rows(state.png, rows.data(), layout.height, passes, rows_done)) {
    if (!input.ran_out) return WK_ERR_CORRUPT;
    if (!request.options.allow_truncated) return WK_ERR_TRUNCATED;
    // Rows not complete are black.
    for (png_uint_32 y = rows_done; y < layout.height; ++y) std::memset(rows[y], 0, image.stride);
    truncated = true;
  }
  if (layout.palette_gray) {
    // Gather one sample of each gray pixel, in place from the front.
    const std::size_t count = std::size_t{layout.width} * layout.height;
    for (std::size_t i = 0; i < count; ++i) image.pixels[i] = image.pixels[3 * i];
    image.channels = 1;
    image.stride = layout.width;
  }
  image.ppi = layout.ppi;
  return WK_OK;
}

int write_png_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  if (load_libpng() == nullptr) return WK_ERR_UNSUPPORTED;
  png_structp png = libpng().png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, silent_error, silent_warning);
  if (png == nullptr) return WK_ERR_NOMEM;
  png_infop info = libpng().png_create_info_struct(png);
  const bool written = info != nullptr && write_rows(png, info, image, out);
  libpng().png_destroy_write_struct(&png, &info);
  return written ? WK_OK : WK_ERR_ENCODER;
}

}  // namespace whorlkit::image
