// Internal steps of the WSQ decoder, shared with the stream inspector and
// the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "wsq/wsq_memory.h"
#include "wsq/wsq_threads.h"
#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

// Resolution from the first NISTCOM comment before the first block; -1 when
// the stream has none.
int find_resolution(const unsigned char *data, int length, int &ppi);

// The quantized coefficients as the entropy decoder met them: each value
// with the number of zeros before it. Its size follows the input, not the
// declared picture, so a short stream is found out before the full-size
// buffers exist.
// The runs may come in segments, one per block decoded on its own; the zeros
// after a segment's last value run on into the next segment. Checkpoints
// every kRunCheckpointSpacing coefficients let a reader start anywhere
// without walking the runs from the beginning.
inline constexpr long long kRunCheckpointSpacing = 4096;

struct RunCheckpoint {
  std::size_t value;    // the next value
  std::uint64_t zeros;  // zeros before it that lie ahead of the checkpoint
};

struct RunSegment {
  std::vector<std::uint32_t, WorkAllocator<std::uint32_t>> zeros_before;
  std::vector<std::int16_t, WorkAllocator<std::int16_t>> values;
  std::uint64_t zeros_after = 0;  // unused in the last segment: all zero
  long long first = 0;            // the coefficient the segment starts at
  std::vector<RunCheckpoint> checkpoints;  // checkpoint i at first + i * spacing
};

struct CoefficientRuns {
  std::vector<RunSegment> segments;  // in stream order
  long long count = 0;               // coefficients delivered, zeros included
};

// Decodes the blocks from the cursor (after the frame header) up to EOI.
// `expected` is the number of coefficients the picture needs; a stream whose
// EOI comes early delivers fewer (runs.count), the rest being 0.
// With `bands` below kCodedSubbands only subbands 0 .. bands - 1 are wanted
// (a reduced-resolution decode): `expected` counts theirs, and the decode
// stops once it has them, the cursor inside the entropy-coded data.
int huffman_decode_data_mem(CoefficientRuns &runs, DecodeTables &tables, const SubbandTable &subbands,
                            int width, int height, ByteCursor &cursor, long long &expected,
                            int bands = kCodedSubbands);

// The same for a whole stream whose three blocks hold subbands 0 to 18, 19
// to 51 and 52 to 59 and which ends in EOI after the third: the blocks are
// decoded side by side on a team of `threads` (started in `team` once the
// layout is found), with the result and the tables the sequential decode
// gives. False, with nothing decoded, for a stream laid out otherwise or with
// a fault in its blocks: the sequential decode then reads it and reports what
// it finds.
bool decode_blocks_side_by_side(CoefficientRuns &runs, DecodeTables &tables, const SubbandTable &subbands,
                                int width, int height, ByteCursor &cursor, long long &expected, int threads,
                                std::optional<ThreadTeam> &team);
// Fills subbands 0 .. bands - 1 of `image` (rows `width` apart), so a
// reduced-resolution decode needs only the region they cover.
int unquantize(float *image, const QuantizationTable &dqt, const SubbandTable &subbands, int width,
               const CoefficientRuns &runs, int bands = kNumSubbands);

// How a decode treats a stream that ends before its picture is complete.
enum class Truncation {
  Refuse,           // fail before any full-size buffer exists
  EarlyEndOfImage,  // an EOI before the last coefficient leaves the rest 0; a cut stream fails
  Any               // a cut stream, too, decodes with the missing coefficients 0
};

// Statuses of decode_stream beyond the codec's own (never printed).
inline constexpr int kOverLimit = -1000;
inline constexpr int kStreamTruncated = -1001;
inline constexpr int kDestinationTooSmall = -1002;

struct DecodeRequest {
  std::uint64_t max_pixels;
  Truncation truncation;
  int threads = 1;  // the most a large picture's decode may use; the output is the same
};

// Where the pixels go: rows `stride` bytes apart in `size` bytes. With null
// pixels, decode_stream allocates a raster of its own (stride = width).
struct Destination {
  unsigned char *pixels = nullptr;
  std::size_t size = 0;
  std::size_t stride = 0;
};

struct DecodedInfo {
  FrameHeader frame;
  int ppi = -1;
  bool frame_read = false;  // frame and ppi are valid
  bool truncated = false;
};

// The whole decode: the size and the destination are checked as soon as the
// frame header is read, and the entropy-coded data are decoded before any
// full-size buffer is made.
int decode_stream(const unsigned char *data, std::size_t size, const DecodeRequest &request,
                  Destination &destination, ImageBuffer<unsigned char> &owned, DecodedInfo &info);
// The frame header and the NISTCOM resolution (-1 when none).
int read_stream_header(const unsigned char *data, std::size_t size, FrameHeader &frame, int &ppi);

// Steps of decode_stream shared with the reduced-resolution decode.
// Maps coefficients to pixels: f * scale + shift, rounded, cut to 0..255.
void map_to_pixels(unsigned char *out, const float *in, std::size_t count, float scale, float shift);
// Starts a decode of data: resets info, points the cursor at the stream and
// reads SOI, the tables before the frame header, the frame header (into
// info.frame) and the resolution (info.ppi), and checks the declared size
// against the format's bounds. The cursor is left after the frame header.
int read_checked_frame(const unsigned char *data, std::size_t size, ByteCursor &cursor, DecodeTables &tables,
                       DecodedInfo &info);
// The statuses of a stream that ends too early.
bool premature_end(int status);

}  // namespace whorlkit::wsq
