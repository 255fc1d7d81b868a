// The older WSQ entries of whorlkit/compat/wsq.h: the in-memory decoder and
// encoder with their statuses and their failure lines on stderr, and the
// numbers of the last stream read, which only these entries and the older
// file interface record (process-wide, as they always were).
#include <cstdint>
#include <cstdlib>
#include <new>

#include "compat/stored_numbers.h"
#include "whorlkit/compat.h"
#include "wsq/wsq_decoder.h"
#include "wsq/wsq_encoder.h"
#include "wsq/wsq_error.h"
#include "wsq/wsq_segments.h"
#include "wsq/wsq_status.h"

// Callers size their images by the public macros while the codec uses its own constants; a change
// to only one side stops the build here.
static_assert(WSQ_MIN_SIDE == whorlkit::wsq::kMinSide && WSQ_MAX_SIDE == whorlkit::wsq::kMaxSide);

namespace {
// Process-wide, as the older interface's contract says: its callers
// serialise their calls. No wk_ entry reads or writes them.
int g_encoder_number = 0;
int g_implementation_number = 0;
}  // namespace

namespace whorlkit::compat {

// Zero stands for no stream read, which is also the state before the first call.
void reset_stored_numbers() {
  g_encoder_number = 0;
  g_implementation_number = 0;
}

void store_numbers(int encoder, int implementation) {
  g_encoder_number = encoder;
  g_implementation_number = implementation;
}

}  // namespace whorlkit::compat

namespace whorlkit::wsq {
namespace {

// Returns 0 on success, otherwise the status of decode_stream. The outputs are written only after
// success, and none of the pointers may be null then. The raster leaves its buffer through
// release, so the caller owns the pixels.
int decode(unsigned char **pixels, int *width, int *height, int *depth, int *ppi, int *lossy, int *encoder,
           int *software, const unsigned char *data, int length) {
  // A null or negative input is handled as an empty stream. Without this a length of -1 would turn
  // into a huge size in the cast below.
  if (data == nullptr || length < 0) length = 0;
  Destination destination{};
  ImageBuffer<unsigned char> raster;
  DecodedInfo info;
  const DecodeRequest request{~std::uint64_t{0}, Truncation::EarlyEndOfImage};
  if (int ret = decode_stream(data, static_cast<std::size_t>(length), request, destination, raster, info))
    return ret;
  *pixels = raster.release();
  *width = info.frame.width;
  *height = info.frame.height;
  *depth = 8;
  *ppi = info.ppi;
  *lossy = 1;
  *encoder = info.frame.wsq_encoder;
  *software = info.frame.software;
  return 0;
}

// Replaces *comment by the last comment before the first block, if any.
void collect_comment(const unsigned char *data, int length, char **comment) {
  // Walks the same bytes a second time with its own cursor, since decode does not hand out
  // comments.
  ByteCursor cursor{data, data + length};
  std::uint16_t marker = 0;
  if (getc_marker_wsq(cursor, MarkerExpectation::SOI, marker)) return;
  while (true) {
    // The walk ends at the first block or at a marker error; a comment found before that point is
    // kept.
    if (getc_marker_wsq(cursor, MarkerExpectation::Any, marker) || marker == kSOB) return;
    if (marker == kCOM) {
      CText text;
      if (getc_comment(cursor, text)) return;
      // The old value is freed first, so on entry *comment must be null or a pointer that free
      // accepts. With two comments in the header, the first is freed here and the second is handed
      // out.
      std::free(*comment);
      *comment = text.release();
    } else if (getc_skip_marker_segment(marker, cursor)) {
      return;
    }
  }
}

}  // namespace
}  // namespace whorlkit::wsq

extern "C" int wsq_decode_mem(unsigned char **pixels, int *width, int *height, int *depth, int *ppi, int *lossy,
                              int *encoder, int *software, const unsigned char *data, int length) {
  // Declared outside the try block so that it still exists in the handler; objects made inside the
  // block are destroyed before the handler runs.
  const whorlkit::wsq::PrintFailureLines print_failures;
  try {
    return whorlkit::wsq::decode(pixels, width, height, depth, ppi, lossy, encoder, software, data, length);
  } catch (const std::bad_alloc &) {
    return whorlkit::wsq::fail_out_of_memory(whorlkit::wsq::kNoMemoryForCoefficients, "ERROR: wsq_decode_mem : malloc : qdata1\n");
  }
}

// Returns 1 on success, where wsq_decode_mem returns 0, and passes negative statuses on unchanged.
extern "C" int wsq_decode_stream(const unsigned char *data, int length, unsigned char **pixels, int *width,
                                 int *height, int *ppi, char **comment) {
  using namespace whorlkit::wsq;
  using whorlkit::compat::reset_stored_numbers;
  using whorlkit::compat::store_numbers;
  const PrintFailureLines print_failures;
  // Cleared before decoding, so after a failed read the stored numbers are 0 and not those of an
  // earlier stream.
  reset_stored_numbers();
  int depth = 0, lossy = 0, encoder = 0, software = 0;
  const int ret = wsq_decode_mem(pixels, width, height, &depth, ppi, &lossy, &encoder, &software, data, length);
  if (ret < 0) {
    *pixels = nullptr;
    *width = 0;
    *height = 0;
    *ppi = -1;
    return ret;
  }
  store_numbers(encoder, software);
  // The comment is optional: the walk reports no status, and the result is 1 even when it stops
  // early.
  if (comment != nullptr) collect_comment(data, length, comment);
  return 1;
}

// The depth argument is accepted but ignored.
extern "C" int wsq_encode_1(unsigned char **output, int *output_length, const unsigned char *raster, int width,
                            int height, int /*depth*/, float bitrate, int ppi, const char *comment) {
  const whorlkit::wsq::PrintFailureLines print_failures;
  try {
    return whorlkit::wsq::encode(output, output_length, raster, width, height, bitrate, ppi, comment);
  } catch (const std::bad_alloc &) {
    return whorlkit::wsq::fail_out_of_memory(whorlkit::wsq::kNoMemoryForEncoderSamples, "ERROR : wsq_encode_1 : malloc : fdata\n");
  }
}

extern "C" int wsq_encode_stream(const unsigned char *raster, int width, int height, int ppi, const char *comment,
                                 unsigned char **output, double bitrate, int *output_length) {
  // Locals take the result, so a failed encoding leaves the caller's *output and *output_length
  // unchanged.
  unsigned char *stream = nullptr;
  int length = 0;
  const int ret = wsq_encode_1(&stream, &length, raster, width, height, 8, static_cast<float>(bitrate), ppi, comment);
  if (ret < 0) return ret;
  *output = stream;
  *output_length = length;
  return 1;
}

// Gives 0 until a stream's numbers have been stored, and again after a reset.
extern "C" int get_wsq_implementation_number(void) { return g_implementation_number; }

// A constant fixed when the library is built, independent of the streams read.
extern "C" int wsq_build_implementation_number(void) { return WHORLKIT_WSQ_IMPLEMENTATION_NUMBER; }
