// JPEG 2000 files (JP2) and bare code streams (JPC) to and from planar colour
// buffers and the registry's images, through OpenJPEG working on memory
// streams.
#include "image/jpeg2000.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "image/format_entries.h"
#include "image/image_internal.h"
#include "image/openjpeg_library.h"
#include "whorlkit/compat/image.h"
#include "whorlkit/wk.h"

namespace {

using whorlkit::image::image_size_acceptable;
using whorlkit::image::kMaxImageBytes;
using whorlkit::image::load_openjpeg;
using whorlkit::image::openjpeg;

// OpenJPEG's messages are not part of the library's output.
void quiet(const char *, void *) {}

// All three deleters go through the function table behind openjpeg(), so a handle may exist only
// once load_openjpeg() has succeeded; decode_picture and encode_picture check that before they
// create one. unique_ptr skips the deleter for null, so a failed creation needs no extra care.
struct CodecDeleter {
  void operator()(opj_codec_t *codec) const { openjpeg().opj_destroy_codec(codec); }
};
struct StreamDeleter {
  void operator()(opj_stream_t *stream) const { openjpeg().opj_stream_destroy(stream); }
};
struct ImageDeleter {
  void operator()(opj_image_t *image) const { openjpeg().opj_image_destroy(image); }
};
using Codec = std::unique_ptr<opj_codec_t, CodecDeleter>;
using Stream = std::unique_ptr<opj_stream_t, StreamDeleter>;
using Image = std::unique_ptr<opj_image_t, ImageDeleter>;

// Gives two answers: `known` tells whether the name was accepted, the return value whether it
// means JP2. A false return alone also covers a null or unknown name, so callers must test `known`
// too.
bool format_is_jp2(const char *format, bool &known) {
  known = format != nullptr && (std::strcmp(format, "jp2") == 0 || std::strcmp(format, "jpc") == 0);
  // The two accepted names differ only in their third character. `known` is tested first, so a
  // null or shorter string is never indexed.
  return known && format[2] == '2';
}

// The result is empty when OpenJPEG cannot create the codec. The handlers are set here, before any
// other call on the codec, so that setup and header errors are silenced as well.
Codec make_codec(bool decompress, bool jp2) {
  const OPJ_CODEC_FORMAT kind = jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;
  Codec codec(decompress ? openjpeg().opj_create_decompress(kind) : openjpeg().opj_create_compress(kind));
  if (codec) {
    openjpeg().opj_set_info_handler(codec.get(), quiet, nullptr);
    openjpeg().opj_set_warning_handler(codec.get(), quiet, nullptr);
    openjpeg().opj_set_error_handler(codec.get(), quiet, nullptr);
  }
  return codec;
}

// Input held in memory; every read, skip and seek stays inside it.
struct MemoryInput {
  // Borrowed, not copied: the bytes must outlive the stream that reads them.
  const unsigned char *data;
  std::size_t size;
  // Stays within 0 and size, both included. decode_picture also looks at it after a failure to
  // tell a cut input from a damaged one.
  std::size_t position;
};

OPJ_SIZE_T input_read(void *buffer, OPJ_SIZE_T count, void *user) {
  auto *in = static_cast<MemoryInput *>(user);
  // OpenJPEG expects -1, not 0, as the sign that the data has ended.
  if (in->position >= in->size) return static_cast<OPJ_SIZE_T>(-1);
  // A request past the end is served in part: with size 10, position 8 and count 4 it copies 2
  // bytes and moves to 10, and the next call reports the end.
  const std::size_t n = std::min<std::size_t>(count, in->size - in->position);
  std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  return n;
}

OPJ_OFF_T input_skip(OPJ_OFF_T count, void *user) {
  auto *in = static_cast<MemoryInput *>(user);
  // Computed in signed arithmetic because the count may be negative. A target equal to size is
  // accepted, and a refused skip leaves the position as it was.
  const auto target = static_cast<std::int64_t>(in->position) + count;
  if (target < 0 || target > static_cast<std::int64_t>(in->size)) return -1;
  in->position = static_cast<std::size_t>(target);
  return count;
}

OPJ_BOOL input_seek(OPJ_OFF_T position, void *user) {
  auto *in = static_cast<MemoryInput *>(user);
  // Seeking to exactly size is allowed; the next read then reports the end of the data.
  if (position < 0 || static_cast<std::uint64_t>(position) > in->size) return OPJ_FALSE;
  in->position = static_cast<std::size_t>(position);
  return OPJ_TRUE;
}

Stream make_input_stream(MemoryInput &input) {
  Stream stream(openjpeg().opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
  if (!stream) return stream;
  // The stream only borrows `input`, and the null free function says so. `input` must stay in
  // place until the stream is destroyed.
  openjpeg().opj_stream_set_user_data(stream.get(), &input, nullptr);
  // OpenJPEG cannot ask a callback stream for its size; this length lets it work out how many
  // bytes are left.
  openjpeg().opj_stream_set_user_data_length(stream.get(), input.size);
  openjpeg().opj_stream_set_read_function(stream.get(), input_read);
  openjpeg().opj_stream_set_skip_function(stream.get(), input_skip);
  openjpeg().opj_stream_set_seek_function(stream.get(), input_seek);
  return stream;
}

// Output growing in memory; the JP2 writer seeks back to fill in box lengths.
struct MemoryOutput {
  std::vector<unsigned char> bytes;
  // May lie beyond bytes.size() after a skip or seek. Nothing is allocated then; the next write
  // grows the vector and fills the gap with zeros.
  std::size_t position = 0;
};

OPJ_SIZE_T output_write(void *buffer, OPJ_SIZE_T count, void *user) {
  auto *out = static_cast<MemoryOutput *>(user);
  // OpenJPEG calls this from C code, which an exception must not unwind through, so bad_alloc
  // becomes the error value -1.
  try {
    // Grows only when the write passes the present end. With 100 bytes held, 8 bytes written at
    // position 40 replace old ones and the size stays 100; written at position 100 they make it
    // 108.
    if (out->position + count > out->bytes.size()) out->bytes.resize(out->position + count);
  } catch (const std::bad_alloc &) {
    return static_cast<OPJ_SIZE_T>(-1);
  }
  std::memcpy(out->bytes.data() + out->position, buffer, count);
  out->position += count;
  return count;
}

OPJ_OFF_T output_skip(OPJ_OFF_T count, void *user) {
  auto *out = static_cast<MemoryOutput *>(user);
  const auto target = static_cast<std::int64_t>(out->position) + count;
  // The limit stops a wild offset from turning into a huge resize at the next write.
  if (target < 0 || static_cast<std::uint64_t>(target) > kMaxImageBytes) return -1;
  out->position = static_cast<std::size_t>(target);
  return count;
}

OPJ_BOOL output_seek(OPJ_OFF_T position, void *user) {
  auto *out = static_cast<MemoryOutput *>(user);
  if (position < 0 || static_cast<std::uint64_t>(position) > kMaxImageBytes) return OPJ_FALSE;
  out->position = static_cast<std::size_t>(position);
  return OPJ_TRUE;
}

// Counterpart of make_input_stream, with OPJ_FALSE selecting an output stream. `output` is
// borrowed and must outlive the stream, which may still write into it while being destroyed.
Stream make_output_stream(MemoryOutput &output) {
  Stream stream(openjpeg().opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
  if (!stream) return stream;
  openjpeg().opj_stream_set_user_data(stream.get(), &output, nullptr);
  openjpeg().opj_stream_set_write_function(stream.get(), output_write);
  openjpeg().opj_stream_set_skip_function(stream.get(), output_skip);
  openjpeg().opj_stream_set_seek_function(stream.get(), output_seek);
  return stream;
}

// The components that make the picture: one for gray, three for colour. A
// code stream carries no colour space, so its component count decides.
bool choose_components(const opj_image_t &image, unsigned &count) {
  // On success `count` never exceeds numcomps, so callers can index comps below it. Declared gray
  // or sRGB pictures may carry further components, which are ignored: gray with two components
  // gives count 1. Without a declared colour space nothing tells what extra components are, so 2
  // or 4 of them are refused.
  switch (image.color_space) {
    case OPJ_CLRSPC_GRAY:
      count = 1;
      return image.numcomps >= 1;
    case OPJ_CLRSPC_SRGB:
      count = 3;
      return image.numcomps >= 3;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
      count = image.numcomps;
      return count == 1 || count == 3;
    default:
      return false;  // YCbCr, e-YCC, CMYK
  }
}

// A component must cover the whole picture at full resolution, unsigned.
bool component_usable(const opj_image_comp_t &component, std::uint32_t width, std::uint32_t height) {
  // The callers address a sample as y * width + x, which holds only for a component without offset
  // or subsampling; chroma at half width (dx 2) is refused here. The upper bound on prec keeps the
  // largest value, 2^31 - 1, inside the 32-bit samples.
  return component.w == width && component.h == height && component.x0 == 0 && component.y0 == 0 &&
         component.dx == 1 && component.dy == 1 && component.sgnd == 0 && component.prec >= 1 &&
         component.prec <= 31;
}

// Fewer decomposition levels for small pictures: every level halves the
// smallest side, which must stay at least one sample.
int resolution_levels(int width, int height) {
  // Counts resolutions, so n of them mean n - 1 halvings. For 20 x 100, 20 >> 5 is 0 and 20 >> 4
  // is 1, which gives 5; a side of 32 still allows 6, and a side of one sample gives 1.
  int levels = 6;
  while (levels > 1 && ((width >> (levels - 1)) == 0 || (height >> (levels - 1)) == 0)) --levels;
  return levels;
}

// Samples of a component (any precision) mapped onto 0-255 with rounding,
// into every `step`-th byte of out.
void samples_to_bytes(const opj_image_comp_t &component, const OPJ_INT32 *samples, std::size_t count,
                      unsigned char *out, std::size_t step) {
  // Eight-bit samples need no scaling; the clamp keeps an out-of-range value from wrapping in the
  // cast.
  if (component.prec == 8) {
    for (std::size_t i = 0; i < count; ++i) out[i * step] = static_cast<unsigned char>(std::clamp(samples[i], 0, 255));
    return;
  }
  // Sixty-four bits are needed because 255 times a 31-bit sample overflows 32. Adding half the
  // maximum rounds to nearest: at 4 bits the maximum is 15, and sample 7 becomes (1785 + 7) / 15 =
  // 119.
  const std::int64_t maximum = (std::int64_t{1} << component.prec) - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t v = std::clamp<std::int64_t>(samples[i], 0, maximum);
    out[i * step] = static_cast<unsigned char>((v * 255 + maximum / 2) / maximum);
  }
}

// Decodes a JP2 file or code stream into `image`, refusing a picture of more
// than max_pixels before any sample buffer exists; `count` is set to the
// number of components that make the picture (1 or 3). In strict mode a
// stream cut short is an error. Returns a wk_status.
int decode_picture(std::span<const unsigned char> bytes, bool jp2, std::uint64_t max_pixels, bool strict,
                   Image &image, unsigned &count) {
  if (load_openjpeg() == nullptr) return WK_ERR_UNSUPPORTED;
  // Declared before the stream, and so destroyed after it, because the stream keeps a pointer to
  // it.
  MemoryInput input{bytes.data(), bytes.size(), 0};
  Stream stream = make_input_stream(input);
  Codec codec = make_codec(true, jp2);
  if (!stream || !codec) return WK_ERR_NOMEM;
  opj_dparameters_t parameters;
  openjpeg().opj_set_default_decoder_parameters(&parameters);
  if (!openjpeg().opj_setup_decoder(codec.get(), &parameters)) return WK_ERR_NOMEM;
  if (strict) openjpeg().opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);

  opj_image_t *header_image = nullptr;
  const bool header_read = openjpeg().opj_read_header(stream.get(), codec.get(), &header_image);
  // Ownership is taken before the result is checked, so an image stored by a failing call is
  // released too.
  image.reset(header_image);
  // The corner order must be checked before the subtractions below, which are unsigned and would
  // wrap to huge sizes.
  if (!header_read || !image || image->x1 <= image->x0 || image->y1 <= image->y0) return WK_ERR_CORRUPT;

  // Every sample of every component is held as a 32-bit integer while
  // decoding: refuse what the header declares beyond the limits before any
  // sample buffer exists.
  const std::uint64_t w = image->x1 - image->x0;
  const std::uint64_t h = image->y1 - image->y0;
  if (image->numcomps == 0) return WK_ERR_CORRUPT;
  // Both factors come from 32-bit values, so the product cannot overflow 64 bits. The 3 stands for
  // the bytes per pixel of a colour result.
  if (w * h > max_pixels || !image_size_acceptable(w, h, 3)) return WK_ERR_LIMIT;
  std::uint64_t sample_bytes = 0;
  // The components are held at the same time and a header may declare many, so their sum is
  // limited as well as each one. Four components of 1000 x 1000 count as 16,000,000 bytes,
  // whatever their precision.
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t &component = image->comps[c];
    if (!image_size_acceptable(component.w, component.h, 4)) return WK_ERR_LIMIT;
    sample_bytes += std::uint64_t{component.w} * component.h * 4;
    if (sample_bytes > kMaxImageBytes) return WK_ERR_LIMIT;
  }

  if (!openjpeg().opj_decode(codec.get(), stream.get(), image.get()) || !openjpeg().opj_end_decompress(codec.get(), stream.get())) {
    // OpenJPEG does not say why it failed, so the input position decides: everything consumed is
    // reported as truncated, bytes left over as corrupt.
    return input.position >= input.size ? WK_ERR_TRUNCATED : WK_ERR_CORRUPT;
  }
  if (!choose_components(*image, count)) return WK_ERR_UNSUPPORTED;
  // Only the components that make the picture are checked; ignored extra ones may have any shape.
  // After WK_OK callers can rely on full-size planes with data for each component below `count`.
  for (unsigned c = 0; c < count; ++c) {
    if (!component_usable(image->comps[c], static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)) ||
        image->comps[c].data == nullptr) {
      return WK_ERR_UNSUPPORTED;
    }
  }
  return WK_OK;
}

// Encodes a picture of 8-bit samples, `sample(c, i)` giving component c
// (red, green, blue) of pixel i, as a JP2 file or code stream of three
// components. Returns 0, -1 (no memory or a size out of range) or -2 (the
// encoder failed), in the manner of write_jpeg2000.
template <typename Sample>
int encode_picture(int width, int height, bool jp2, Sample sample, MemoryOutput &output) {
  if (load_openjpeg() == nullptr) return -2;
  opj_image_cmptparm_t parameters[3];
  // Clears the fields not set below, among them the component offsets, which must be 0 here.
  std::memset(parameters, 0, sizeof parameters);
  for (auto &p : parameters) {
    p.dx = 1;
    p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(width);
    p.h = static_cast<OPJ_UINT32>(height);
    p.prec = 8;
    p.sgnd = 0;
  }
  // Three components are made even for a gray source; the callback then returns the same value for
  // each.
  Image image(openjpeg().opj_image_create(3, parameters, OPJ_CLRSPC_SRGB));
  if (!image) return -1;
  // The picture's area on the reference grid is separate from the component sizes and has to be
  // set as well. With dx and dy of 1, one grid point is one sample.
  image->x0 = 0;
  image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(width);
  image->y1 = static_cast<OPJ_UINT32>(height);
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  for (unsigned c = 0; c < 3; ++c) {
    OPJ_INT32 *out = image->comps[c].data;
    // The callback sees pixels in row order without padding; any stride of the source is its own
    // business.
    for (std::size_t i = 0; i < plane; ++i) out[i] = sample(c, i);
  }

  opj_cparameters_t encoding;
  openjpeg().opj_set_default_encoder_parameters(&encoding);
  const double rate = whorlkit::image::jpeg2000_rate(width, height);
  encoding.tcp_numlayers = 1;
  // Makes the encoder distribute the data by the rate set below.
  encoding.cp_disto_alloc = 1;
  // jpeg2000_rate gives exactly 1.0 for small pictures and less than 1 for all others, so this
  // test separates lossless from lossy.
  if (rate >= 1.0) {
    encoding.tcp_rates[0] = 0;  // lossless: reversible wavelet, no rate limit
    encoding.irreversible = 0;
  } else {
    // OpenJPEG takes how many times smaller the result should be, hence the inverse: a rate of
    // 0.453711 becomes about 2.204.
    encoding.tcp_rates[0] = static_cast<float>(1.0 / rate);  // a compression ratio
    encoding.irreversible = 1;
  }
  // Applies the colour transform across the components, which requires three of equal size, as
  // created above.
  encoding.tcp_mct = 1;
  encoding.numresolution = resolution_levels(width, height);

  Codec codec = make_codec(false, jp2);
  if (!codec || !openjpeg().opj_setup_encoder(codec.get(), &encoding, image.get())) return -1;
  Stream stream = make_output_stream(output);
  if (!stream) return -1;
  // The calls must run in this order, and the first failure skips the rest.
  if (!openjpeg().opj_start_compress(codec.get(), image.get(), stream.get()) || !openjpeg().opj_encode(codec.get(), stream.get()) ||
      !openjpeg().opj_end_compress(codec.get(), stream.get())) {
    return -2;
  }
  stream.reset();  // flushes what OpenJPEG still buffers
  // Empty output counts as a failure, so callers given 0 have at least one byte to copy.
  return output.bytes.empty() ? -2 : 0;
}


}  // namespace

namespace whorlkit::image {

// The length is tested first, here and in is_jpc, so a head that is too short is simply no match
// and is not read past its end.
bool is_jp2(std::span<const std::uint8_t> head) {
  static constexpr unsigned char kSignature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

bool is_jpc(std::span<const std::uint8_t> head) {
  return head.size() >= 4 && head[0] == 0xFF && head[1] == 0x4F && head[2] == 0xFF && head[3] == 0x51;
}

namespace {

// The picture is decoded in full before pixels are allocated in `wk`, so a decoding failure
// returns with `wk` unchanged.
int read_entry(const ReadRequest &request, bool jp2, wk_image &wk) {
  Image image;
  unsigned count = 0;
  int status = decode_picture(request.bytes, jp2, request.max_pixels, !request.options.allow_truncated, image, count);
  if (status != WK_OK) return status;
  status = allocate_image_pixels(wk, image->x1 - image->x0, image->y1 - image->y0, static_cast<int>(count),
                                 request.max_pixels);
  if (status != WK_OK) return status;
  const auto width = static_cast<std::size_t>(wk.width);
  for (unsigned c = 0; c < count; ++c) {
    const opj_image_comp_t &component = image->comps[c];
    // Goes row by row because the destination's stride need not equal width times channels, while
    // OpenJPEG's planes have no padding.
    for (int y = 0; y < wk.height; ++y) {
      // Starts at byte c of the row and steps by `count`: with three channels, green (c = 1) fills
      // bytes 1, 4, 7 and so on.
      samples_to_bytes(component, component.data + static_cast<std::size_t>(y) * width, width,
                       wk.pixels + static_cast<std::size_t>(y) * wk.stride + c, count);
    }
  }
  return WK_OK;
}

int write_entry(const wk_image &image, bool jp2, ByteSink &out) {
  // Checked here although encode_picture does it again: there a missing library gives -2, which
  // would be reported as WK_ERR_ENCODER.
  if (load_openjpeg() == nullptr) return WK_ERR_UNSUPPORTED;
  // Twelve bytes per pixel: three components, each sample held as a 32-bit integer while encoding.
  if (!image_size_acceptable(static_cast<std::uint64_t>(image.width), static_cast<std::uint64_t>(image.height), 12)) {
    return WK_ERR_LIMIT;
  }
  const auto width = static_cast<std::size_t>(image.width);
  const auto channels = static_cast<std::size_t>(image.channels);
  MemoryOutput output;
  const int status = encode_picture(
      image.width, image.height, jp2,
      [&](unsigned c, std::size_t i) -> OPJ_INT32 {
        // Turns the running index back into row and column so that the stride is respected: with
        // width 5, pixel 7 is row 1, column 2. A one-channel image yields the same byte for each
        // component.
        return image.pixels[(i / width) * image.stride + (i % width) * channels + (channels == 3 ? c : 0)];
      },
      output);
  if (status == -1) return WK_ERR_NOMEM;
  if (status != 0) return WK_ERR_ENCODER;
  return out.append(output.bytes.data(), output.bytes.size()) ? WK_OK : WK_ERR_IO;
}

}  // namespace

int read_jp2_entry(const ReadRequest &request, wk_image &image, bool &) { return read_entry(request, true, image); }
int read_jpc_entry(const ReadRequest &request, wk_image &image, bool &) { return read_entry(request, false, image); }
int write_jp2_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_entry(image, true, out);
}
int write_jpc_entry(const wk_image &image, const wk_write_options &, ByteSink &out) {
  return write_entry(image, false, out);
}

// The fixed header terms weigh less as the picture grows, so the rate falls towards 4/9. For 100 x
// 100, raw is 90000 and the rate (40000 + 550 + 284) / 90000, which rounds to 0.453711.
double jpeg2000_rate(int width, int height) {
  const double pixels = static_cast<double>(width) * height;
  if (pixels <= 2500) return 1.0;
  const double components = 3;
  const double raw = pixels * 3 * components;
  const double rate = (raw * 0.4444444444444444 + 550 + 142 * (components - 1)) / raw;
  // The rate travels to the encoder as text of six significant digits.
  char text[32];
  // Printing and parsing back does the rounding; both use the same locale, so the decimal
  // separator matches.
  std::snprintf(text, sizeof text, "%g", rate);
  return std::strtod(text, nullptr);
}

}  // namespace whorlkit::image

extern "C" {

// Returns 0 or -1 for any failure. `*planes` must be null or come from malloc, since it is freed
// and replaced on success; on failure the three outputs keep their values. The new buffer holds
// three full planes in a row and belongs to the caller.
int read_jpeg2000(const unsigned char *bytes, int length, unsigned char **planes, int *width, int *height,
                  const char *format) {
  bool known = false;
  const bool jp2 = format_is_jp2(format, known);
  if (!known || bytes == nullptr || length <= 0 || planes == nullptr || width == nullptr || height == nullptr) {
    return -1;
  }
  Image image;
  unsigned count = 0;
  // UINT64_MAX sets no pixel limit of its own; the general size checks in decode_picture still
  // apply.
  if (decode_picture({bytes, static_cast<std::size_t>(length)}, jp2, UINT64_MAX, false, image, count) != WK_OK) {
    return -1;
  }
  const std::size_t plane = std::size_t{image->x1 - image->x0} * (image->y1 - image->y0);
  auto *out = static_cast<unsigned char *>(std::malloc(3 * plane));
  if (out == nullptr) return -1;
  // Callers get three planes in any case, so gray is converted once and copied into the other two.
  if (count == 1) {
    samples_to_bytes(image->comps[0], image->comps[0].data, plane, out, 1);
    std::memcpy(out + plane, out, plane);
    std::memcpy(out + 2 * plane, out, plane);
  } else {
    for (unsigned c = 0; c < 3; ++c) samples_to_bytes(image->comps[c], image->comps[c].data, plane, out + c * plane, 1);
  }
  // The old buffer is released only here, past the last failure exit.
  std::free(*planes);
  *planes = out;
  *width = static_cast<int>(image->x1 - image->x0);
  *height = static_cast<int>(image->y1 - image->y0);
  return 0;
}

// Unlike read_jpeg2000, this does not free what `*bytes` held before; the pointer is simply
// replaced. The outputs are set only on success, and the caller releases the result with free.
int write_jpeg2000(const unsigned char *planes, int width, int height, unsigned char **bytes, int *length,
                   const char *format) {
  bool known = false;
  const bool jp2 = format_is_jp2(format, known);
  if (!known || planes == nullptr || bytes == nullptr || length == nullptr || width <= 0 || height <= 0 ||
      !image_size_acceptable(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), 12)) {
    return -1;
  }
  // The input is planar, so component c starts at c * plane: for 4 x 2 pixels, green of pixel 3 is
  // byte 11.
  const std::size_t plane = static_cast<std::size_t>(width) * height;
  MemoryOutput output;
  const int status = encode_picture(
      width, height, jp2, [&](unsigned c, std::size_t i) -> OPJ_INT32 { return planes[c * plane + i]; }, output);
  if (status != 0) return status;
  // The length is returned as an int, so a larger result cannot be reported.
  if (output.bytes.size() > static_cast<std::size_t>(INT32_MAX)) return -2;
  auto *encoded = static_cast<unsigned char *>(std::malloc(output.bytes.size()));
  if (encoded == nullptr) return -2;
  std::memcpy(encoded, output.bytes.data(), output.bytes.size());
  *bytes = encoded;
  *length = static_cast<int>(output.bytes.size());
  return 0;
}

}  // extern "C"
