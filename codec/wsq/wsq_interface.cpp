// The reentrant WSQ entries of wk.h: the decoder into the caller's buffer,
// the encoder with a stride, the header and the comments. Nothing is
// printed and nothing outlives a call.
#include <cmath>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "whorlkit.h"
#include "wsq/wsq_decoder.h"
#include "wsq/wsq_encoder.h"
#include "wsq/wsq_error.h"
#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_inspect.h"
#include "wsq/wsq_reduced_decode.h"
#include "wsq/wsq_status.h"
#include "wsq/wsq_target_size.h"

namespace whorlkit::wsq {

// Folds the decoder's internal codes into the public ones. Any value from zero up counts as
// success, so a callee may return something other than zero without it being read as an error
// here.
int wk_status_of_stream(int status) {
  if (status >= 0) return WK_OK;
  switch (status) {
    // These first three codes keep their meaning whatever the memory flag says; the cases below
    // consult the flag first.
    case kOverLimit: return WK_ERR_LIMIT;
    case kStreamTruncated: return WK_ERR_TRUNCATED;
    case kDestinationTooSmall: return WK_ERR_BUFFER_TOO_SMALL;
    // The same code can follow from a failed allocation, so only the flag tells an exhausted heap
    // from a stream that ends early. It must therefore be cleared at the start of each call.
    case kStreamEndsInByte:
    case kStreamEndsInBytes: return failure_state().out_of_memory ? WK_ERR_NOMEM : WK_ERR_TRUNCATED;
    case kDecodeSizeOutOfRange: return failure_state().out_of_memory ? WK_ERR_NOMEM : WK_ERR_UNSUPPORTED;
    default: return failure_state().out_of_memory ? WK_ERR_NOMEM : WK_ERR_CORRUPT;
  }
}

// Here the memory flag outranks the code itself, unlike in the stream mapping. Codes that the
// caller's arguments can cause become WK_ERR_ARGUMENT, and other failures WK_ERR_ENCODER.
int wk_status_of_encoder(int status) {
  if (status >= 0) return WK_OK;
  if (failure_state().out_of_memory) return WK_ERR_NOMEM;
  if (status == kEncodeSizeOutOfRange || status == kCommentTooLong) return WK_ERR_ARGUMENT;
  return WK_ERR_ENCODER;
}

namespace {

// Starts a call with no failure recorded.
void begin_call() { failure_state().out_of_memory = false; }

// A limit of 0 selects the default, so zero-filled limits behave like a null pointer, and a caller
// cannot ask for "no pixels" or "no limit" with 0.
std::uint64_t max_pixels_of(const wk_limits *limits) {
  return limits == nullptr || limits->max_pixels == 0 ? WK_DEFAULT_MAX_PIXELS : limits->max_pixels;
}

void fill_header(wk_wsq_header *header, const FrameHeader &frame, int ppi) {
  if (header == nullptr) return;
  header->width = frame.width;
  header->height = frame.height;
  header->ppi = ppi;
  header->encoder = frame.wsq_encoder;
  header->software = frame.software;
}

// Streams are walked with int offsets.
bool size_supported(std::size_t size) { return size <= static_cast<std::size_t>(INT_MAX); }

// Both comment entries come through here. A null pointer with size 0 passes the checks as an empty
// stream, and describe_stream gives the verdict on it.
int describe(const uint8_t *data, std::size_t size, StreamDescription &description) {
  if (data == nullptr && size > 0) return WK_ERR_ARGUMENT;
  if (!size_supported(size)) return WK_ERR_UNSUPPORTED;
  begin_call();
  try {
    // Memory can run out in two ways: as a code with the flag set, mapped here, or as an
    // exception, caught below because it must not cross the C boundary.
    return wk_status_of_stream(describe_stream({data, size}, description));
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

// What a decode call asks for, from its options (null: the defaults).
DecodeRequest request_of(const wk_wsq_decode_options *options) {
  // With null options a truncated stream is refused and one thread is used.
  return {max_pixels_of(options ? &options->limits : nullptr),
          options && options->allow_truncated ? Truncation::Any : Truncation::Refuse, options ? options->threads : 1};
}

// Runs a decode and hands back its status, the header (known once the frame
// is read, so that a caller whose buffer was too small learns the size it
// needs) and whether the stream was cut short.
template <typename Decode>
int run_decode(Decode &&decode, wk_wsq_header *header, int *truncated) {
  // Declared outside the try block, so that what the decode recorded before a throw can still
  // reach the header.
  DecodedInfo info;
  int status = WK_OK;
  try {
    status = wk_status_of_stream(decode(info));
  } catch (const std::bad_alloc &) {
    status = WK_ERR_NOMEM;
  }
  // Not tied to success; if no frame was read, the caller's header stays untouched.
  if (info.frame_read) fill_header(header, info.frame, info.ppi);
  // Written on success only; the entries set it to 0 beforehand, so a failed decode reports 0 even
  // if the stream was short.
  if (status == WK_OK && truncated != nullptr) *truncated = info.truncated ? 1 : 0;
  return status;
}

}  // namespace
}  // namespace whorlkit::wsq

using namespace whorlkit::wsq;

extern "C" int wk_wsq_implementation_number(void) { return WHORLKIT_WSQ_IMPLEMENTATION_NUMBER; }

extern "C" int wk_wsq_read_header(const uint8_t *data, size_t size, wk_wsq_header *header) {
  // The header is this call's only result, so null is an error here, while the decode entries
  // accept it.
  if ((data == nullptr && size > 0) || header == nullptr) return WK_ERR_ARGUMENT;
  if (!size_supported(size)) return WK_ERR_UNSUPPORTED;
  begin_call();
  try {
    FrameHeader frame;
    // Stays -1 unless read_stream_header stores a resolution.
    int ppi = -1;
    const int status = wk_status_of_stream(read_stream_header(data, size, frame, ppi));
    if (status == WK_OK) fill_header(header, frame, ppi);
    return status;
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

extern "C" int wk_wsq_decode_ex(const uint8_t *data, size_t size, const wk_wsq_decode_options *options,
                                uint8_t *pixels, size_t pixels_size, size_t stride, wk_wsq_header *header,
                                int *truncated) {
  // Cleared before the argument checks, so that a refused call leaves a defined value too.
  if (truncated != nullptr) *truncated = 0;
  if ((data == nullptr && size > 0) || pixels == nullptr) return WK_ERR_ARGUMENT;
  if (!size_supported(size)) return WK_ERR_UNSUPPORTED;
  begin_call();
  const DecodeRequest request = request_of(options);
  Destination destination{pixels, pixels_size, stride};
  // decode_stream takes this beside the destination; nothing here reads it afterwards.
  ImageBuffer<unsigned char> unused;
  return run_decode(
      [&](DecodedInfo &info) { return decode_stream(data, size, request, destination, unused, info); }, header,
      truncated);
}

extern "C" int wk_wsq_decode(const uint8_t *data, size_t size, const wk_limits *limits, uint8_t *pixels,
                             size_t pixels_size, size_t stride, wk_wsq_header *header) {
  // Zero-filled options refuse truncated streams and, unless limits are given, select the default
  // pixel limit.
  wk_wsq_decode_options options{};
  if (limits != nullptr) options.limits = *limits;
  return wk_wsq_decode_ex(data, size, &options, pixels, pixels_size, stride, header, nullptr);
}

namespace whorlkit::wsq {
namespace {

// The checks and defaults both encode entries share; the encoder takes
// adjacent rows, so rows `stride` apart are packed into `packed`.
struct EncodeInput {
  // Points at the caller's pixels or into `packed` of the same object, so a copied EncodeInput
  // would still point into the first one's rows.
  const unsigned char *raster = nullptr;
  std::vector<unsigned char> packed;
  int ppi = WK_WSQ_DEFAULT_PPI;
  const char *comment = nullptr;
};

int prepare_encode(const uint8_t *pixels, int width, int height, size_t stride, const wk_wsq_options *options,
                   uint8_t **stream, size_t *size, EncodeInput &input) {
  // The outputs are reset before anything is checked, so a caller finds null and 0 after every
  // failure for whichever pointer it did pass.
  if (stream != nullptr) *stream = nullptr;
  if (size != nullptr) *size = 0;
  if (pixels == nullptr || stream == nullptr || size == nullptr || width < 1 || height < 1 ||
      stride < static_cast<size_t>(width))
    return WK_ERR_ARGUMENT;
  input.ppi = options == nullptr || options->ppi == 0 ? WK_WSQ_DEFAULT_PPI : options->ppi;
  // Only the pointer is kept; the caller's text must stay valid until the encode returns.
  input.comment = options == nullptr ? nullptr : options->comment;
  input.raster = pixels;
  // Adjacent rows are used in place, without a copy.
  if (stride != static_cast<size_t>(width)) {
    input.packed.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // With width 3, height 2 and stride 5, the rows at offsets 0 and 5 move to 0 and 3. Padding
    // after the last row is never read, so 8 input bytes are enough.
    for (int row = 0; row < height; ++row)
      std::memcpy(input.packed.data() + static_cast<size_t>(row) * static_cast<size_t>(width),
                  pixels + static_cast<size_t>(row) * stride, static_cast<size_t>(width));
    input.raster = input.packed.data();
  }
  return WK_OK;
}

}  // namespace
}  // namespace whorlkit::wsq

extern "C" int wk_wsq_encode(const uint8_t *pixels, int width, int height, size_t stride,
                             const wk_wsq_options *options, uint8_t **stream, size_t *size) {
  return wk_wsq_encode_ex(pixels, width, height, stride, options, 1, stream, size);
}

extern "C" int wk_wsq_encode_ex(const uint8_t *pixels, int width, int height, size_t stride,
                                const wk_wsq_options *options, int threads, uint8_t **stream, size_t *size) {
  // Exactly 0.0 means the default; other values are checked below, once the outputs have been
  // reset.
  const double bitrate = options == nullptr || options->bitrate == 0.0 ? WK_WSQ_DEFAULT_BITRATE : options->bitrate;
  begin_call();
  try {
    EncodeInput input;
    // The test relies on WK_OK being zero.
    if (int status = prepare_encode(pixels, width, height, stride, options, stream, size, input)) return status;
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with negative rates; isfinite then refuses infinity.
    if (!(bitrate > 0.0) || !std::isfinite(bitrate)) return WK_ERR_ARGUMENT;
    unsigned char *output = nullptr;
    int length = 0;
    const int status = wk_status_of_encoder(encode(&output, &length, input.raster, width, height,
                                            static_cast<float>(bitrate), input.ppi, input.comment, threads));
    // Returning before the assignments leaves the null and 0 set by prepare_encode.
    if (status != WK_OK) return status;
    *stream = output;
    *size = static_cast<size_t>(length);
    return WK_OK;
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

// The options' bitrate is not read here: the rate is a result, handed back through bitrate_used.
extern "C" int wk_wsq_encode_to_size(const uint8_t *pixels, int width, int height, size_t stride,
                                     const wk_wsq_options *options, size_t max_bytes, uint8_t **stream,
                                     size_t *size, double *bitrate_used) {
  if (bitrate_used != nullptr) *bitrate_used = 0.0;
  begin_call();
  try {
    EncodeInput input;
    if (int status = prepare_encode(pixels, width, height, stride, options, stream, size, input)) return status;
    // Checked after prepare_encode, so that stream and size are already reset when this is
    // refused.
    if (bitrate_used == nullptr) return WK_ERR_ARGUMENT;
    EncoderAnalysis analysis;
    if (int status = wk_status_of_encoder(analyse_for_encoding(analysis, input.raster, width, height))) return status;
    input.packed = {};
    // Holds the finished stream until release() passes it to the caller; the error returns before
    // that hand nothing out.
    SizedStream sized;
    const int ret = encode_to_size(analysis, max_bytes, input.ppi, input.comment, sized);
    // Tested on the raw code, because wk_status_of_encoder has no case for it and would report a
    // general encoder failure.
    if (ret == kBudgetTooSmall) return WK_ERR_BUDGET;
    if (int status = wk_status_of_encoder(ret)) return status;
    *stream = sized.stream.release();
    *size = static_cast<size_t>(sized.length);
    *bitrate_used = sized.bitrate;
    return WK_OK;
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

extern "C" int wk_wsq_comment_count(const uint8_t *data, size_t size, int *count) {
  if (count == nullptr) return WK_ERR_ARGUMENT;
  *count = 0;
  StreamDescription description;
  const int status = describe(data, size, description);
  if (status == WK_OK) *count = static_cast<int>(description.comments.size());
  return status;
}

// A caller can ask for the length first with null text and capacity 0: the answer is
// WK_ERR_BUFFER_TOO_SMALL with *length set. Each call describes the stream anew.
extern "C" int wk_wsq_comment(const uint8_t *data, size_t size, int index, char *text, size_t capacity,
                              size_t *length) {
  if (length != nullptr) *length = 0;
  if (text == nullptr && capacity > 0) return WK_ERR_ARGUMENT;
  StreamDescription description;
  const int status = describe(data, size, description);
  if (status != WK_OK) return status;
  // The sign is tested first, since a negative index would turn into a huge size_t in the cast.
  if (index < 0 || static_cast<size_t>(index) >= description.comments.size()) return WK_ERR_ARGUMENT;
  const std::string &comment = description.comments[static_cast<size_t>(index)];
  if (length != nullptr) *length = comment.size();
  // The length excludes the terminating zero but the capacity must include it: "abc" reports 3 and
  // needs 4.
  if (capacity < comment.size() + 1) return WK_ERR_BUFFER_TOO_SMALL;
  std::memcpy(text, comment.c_str(), comment.size() + 1);
  return WK_OK;
}

extern "C" int wk_wsq_reduced_size(int width, int height, int level, int *reduced_width, int *reduced_height) {
  if (reduced_width != nullptr) *reduced_width = 0;
  if (reduced_height != nullptr) *reduced_height = 0;
  if (reduced_width == nullptr || reduced_height == nullptr || width < 1 || height < 1 || width > kMaxSide ||
      height > kMaxSide || level < 0 || level > WK_WSQ_MAX_REDUCTION)
    return WK_ERR_ARGUMENT;
  // Level 0 is the full size, answered without building the trees.
  if (level == 0) {
    *reduced_width = width;
    *reduced_height = height;
    return WK_OK;
  }
  WaveletTree tree;
  SubbandTable subbands;
  // The trees follow from the width and height alone, so a caller can size its buffer from the
  // header before a reduced decode.
  build_trees(width, height, tree, subbands);
  const ReducedLayout layout = reduced_layout(tree, subbands, level);
  *reduced_width = layout.width;
  *reduced_height = layout.height;
  return WK_OK;
}

extern "C" int wk_wsq_decode_reduced(const uint8_t *data, size_t size, const wk_wsq_decode_options *options,
                                     int level, uint8_t *pixels, size_t pixels_size, size_t stride,
                                     wk_wsq_header *header, int *truncated) {
  // The range check below uses the public constant and the decoder has its own; the build stops if
  // they drift apart.
  static_assert(WK_WSQ_MAX_REDUCTION == kMaxReduction);
  // Level 0 is an ordinary decode, and wk_wsq_decode_ex makes all the checks itself.
  if (level == 0) return wk_wsq_decode_ex(data, size, options, pixels, pixels_size, stride, header, truncated);
  if (truncated != nullptr) *truncated = 0;
  if ((data == nullptr && size > 0) || pixels == nullptr || level < 0 || level > WK_WSQ_MAX_REDUCTION)
    return WK_ERR_ARGUMENT;
  if (!size_supported(size)) return WK_ERR_UNSUPPORTED;
  begin_call();
  const DecodeRequest request = request_of(options);
  const Destination destination{pixels, pixels_size, stride};
  // Sharing run_decode gives this entry the same header, truncation and memory rules as the full
  // decode.
  return run_decode(
      [&](DecodedInfo &info) { return decode_reduced_stream(data, size, level, request, destination, info); },
      header, truncated);
}
