/*
 * Turns a WSQ stream's markers, header and table segments, scaled numbers and entropy-coded bits
 * into values, and values back into bytes. Readers move a ByteCursor that stops at its end and
 * writers append to a ByteSink that stops at its capacity; a status other than 0 goes straight up
 * to the caller, and nothing rewinds what was already read or written. A segment reader starts
 * just after the marker, which getc_marker_wsq has consumed, while a segment writer puts the
 * marker out itself. Bit reading and writing keep a partly used byte between calls, so a writer
 * must be flushed before the next marker is written.
 */
#include "wsq/wsq_segments.h"

#include <cstring>

#include "wsq/wsq_error.h"
#include "wsq/wsq_status.h"

namespace whorlkit::wsq {
namespace {

// Segment lengths count their own two bytes but not the marker. Here: 2, then 3 for the bin
// centre, then 6 for each of 64 subbands, 2 + 3 + 384 = 389.
constexpr int kDqtLength = 389;
// 2 for the length, 1 each for black and white, 2 each for height and width, 3 each for shift and
// scale, 1 for the encoder and 2 for the software number: 17.
constexpr int kSofLength = 17;
constexpr int kSobLength = 3;

// How many taps of an n-tap filter the stream carries: 5 for 9 taps, 4 for 8. The other half is
// rebuilt by mirroring.
int half_up(int n) { return (n + 1) / 2; }

// Sign byte, scale byte and 32-bit N of one filter coefficient.
int read_filter_coefficient(ByteCursor &cursor, float &coefficient) {
  unsigned char sign = 0;
  unsigned char scale = 0;
  std::uint32_t value = 0;
  if (int ret = getc_byte(cursor, sign)) return ret;
  if (int ret = getc_byte(cursor, scale)) return ret;
  if (int ret = getc_u32(cursor, value)) return ret;
  coefficient = read_scaled_value(scale, value);
  // The 32-bit number is unsigned, so the sign travels in its own byte; any value but 0 there
  // means negative.
  if (sign != 0) coefficient *= -1.0f;
  return 0;
}

int read_scaled_16(ByteCursor &cursor, float &out) {
  unsigned char scale = 0;
  std::uint16_t value = 0;
  if (int ret = getc_byte(cursor, scale)) return ret;
  if (int ret = getc_u16(cursor, value)) return ret;
  out = read_scaled_value(scale, value);
  return 0;
}

// The writing side of read_scaled_16: one scale byte and a 16-bit number. A value that is not
// above zero goes out as three zero bytes.
int put_scaled_16(ByteSink &sink, float x) {
  unsigned char scale = 0;
  std::uint16_t value = 0;
  scale_value_16(x, scale, value);
  if (int ret = putc_byte(sink, scale)) return ret;
  return putc_u16(sink, value);
}

// Writes one DTT coefficient; `too_high` prints the writer's failure line.
template <typename TooHigh>
int put_filter_coefficient(ByteSink &sink, float coefficient, TooHigh too_high) {
  const unsigned char sign = coefficient < 0.0f ? 1 : 0;
  float magnitude = coefficient < 0.0f ? -coefficient : coefficient;
  unsigned char scale = 0;
  std::uint32_t value = 0;
  if (magnitude != 0.0f) {
    // Besides refusing what 32 bits cannot hold, this makes sure the loop below runs at least
    // once, so that power - 1 is not negative.
    if (static_cast<double>(magnitude) >= 4294967295.0) return too_high(magnitude);
    int power = 0;
    // Finds the largest power of ten that keeps the number within 32 bits by going one step too
    // far and then dividing once by ten. For 0.5 the loop stops at 5e9 with power 10, which gives
    // scale 9 and value 500000000. Each product is rounded to single precision, so a single
    // multiplication by the final power could give other low digits and other bytes.
    while (4294967295.0 > static_cast<double>(magnitude)) {
      ++power;
      magnitude *= 10.0f;
    }
    scale = static_cast<unsigned char>(power - 1);
    value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<double>(magnitude) / 10.0 + 0.5));
  }
  if (int ret = putc_byte(sink, sign)) return ret;
  if (int ret = putc_byte(sink, scale)) return ret;
  return putc_u32(sink, value);
}

// Takes bits from the most significant end, calling itself when the request runs past the current
// byte. `marker` is written only when one is met, so the caller has to clear it beforehand to tell
// the cases apart.
int getc_nextbits(BitReader &reader, int bits_wanted, bool marker_allowed, std::uint16_t &marker,
                  unsigned &bits) {
  if (reader.bit_count == 0) {
    if (int ret = getc_byte(reader.cursor, reader.current_byte)) return ret;
    reader.bit_count = 8;
    // Inside coded data a 0xFF byte is followed by a stuffed 0x00, which is dropped here; any
    // other follower means the pair is a marker.
    if (reader.current_byte == 0xFF) {
      unsigned char next = 0;
      if (int ret = getc_byte(reader.cursor, next)) return ret;
      if (next != 0x00) {
        if (!marker_allowed) return fail(kMarkerInBlockData, "ERROR: getc_nextbits_wsq : No stuffed zeros\n");
        // The cursor is already past the marker, and the reader still holds 0xFF with 8 bits
        // unread. Those are not data: the reader must be reset before it is used on another block.
        marker = static_cast<std::uint16_t>(0xFF00 | next);
        bits = 0;
        return 0;
      }
    }
  }
  if (bits_wanted <= reader.bit_count) {
    // With 8 bits of 10110100 unread and 3 wanted, bit_count becomes 5, the result is 101 and
    // 10100 stays behind.
    reader.bit_count -= bits_wanted;
    bits = (static_cast<unsigned>(reader.current_byte) >> reader.bit_count) & ((1u << bits_wanted) - 1u);
    // Used bits must be cleared: the path below shifts the whole remaining byte into the result
    // without masking it.
    reader.current_byte = static_cast<unsigned char>(reader.current_byte & ((1u << reader.bit_count) - 1u));
    return 0;
  }
  // The request spans bytes. With 10 left and 5 bits wanted, high is 10000 and the top three bits
  // of the next byte fill the gap.
  const int low_bits = bits_wanted - reader.bit_count;
  const unsigned high = static_cast<unsigned>(reader.current_byte) << low_bits;
  // Zero makes the nested call fetch the next byte.
  reader.bit_count = 0;
  unsigned low = 0;
  // A marker is not allowed here, since part of the value has already been read. A one-bit request
  // cannot get this far, as at least one bit is loaded by now.
  if (int ret = getc_nextbits(reader, low_bits, false, marker, low)) return ret;
  bits = high | low;
  return 0;
}

// Follows a 0xFF data byte with 0x00, the pair that getc_nextbits and skip_to_marker recognise as
// data and not as a marker.
int store_stuffed(ByteSink &sink, unsigned char byte) {
  if (int ret = putc_byte(sink, byte)) return ret;
  return byte == 0xFF ? putc_byte(sink, 0x00) : 0;
}

}  // namespace

// ---- bounded bytes ----

int getc_byte(ByteCursor &cursor, unsigned char &value) {
  if (cursor.pos >= cursor.end) return fail(kStreamEndsInByte, "ERROR : getc_byte : premature End Of Buffer\n");
  value = *cursor.pos++;
  return 0;
}

int getc_bytes(ByteCursor &cursor, unsigned char *out, int count) {
  // Compares with the bytes left, so no pointer beyond the end is formed. On failure the cursor
  // stays where it was.
  if (count < 0 || count > cursor.end - cursor.pos)
    return fail(kStreamEndsInBytes, "ERROR : getc_bytes : premature End Of Buffer\n");
  // Even for zero bytes memcpy needs valid pointers, and an empty read or write may have none.
  if (count > 0) std::memcpy(out, cursor.pos, static_cast<std::size_t>(count));
  cursor.pos += count;
  return 0;
}

int getc_u16(ByteCursor &cursor, std::uint16_t &value) {
  unsigned char b[2];
  if (int ret = getc_bytes(cursor, b, 2)) return ret;
  value = static_cast<std::uint16_t>((b[0] << 8) | b[1]);
  return 0;
}

int getc_u32(ByteCursor &cursor, std::uint32_t &value) {
  unsigned char b[4];
  if (int ret = getc_bytes(cursor, b, 4)) return ret;
  // The bytes are widened to unsigned first: a top byte of 0x80 or more would not fit a signed int
  // after the shift by 24.
  value = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
  return 0;
}

int putc_byte(ByteSink &sink, unsigned char value) {
  if (sink.length >= sink.capacity)
    return fail(kOutputFullAtByte, "ERROR : putc_byte : buffer overlow : alloc = %d, request = %d\n", sink.capacity, sink.length);
  sink.data[sink.length++] = value;
  return 0;
}

int putc_bytes(ByteSink &sink, const unsigned char *bytes, int count) {
  // All or nothing: when the bytes do not fit, none are copied and the length is unchanged.
  if (count < 0 || count > sink.capacity - sink.length)
    return fail(kOutputFullAtBytes, "ERROR : putc_bytes : buffer overlow : alloc = %d, request = %d\n", sink.capacity,
                sink.length + count);
  if (count > 0) std::memcpy(sink.data + sink.length, bytes, static_cast<std::size_t>(count));
  sink.length += count;
  return 0;
}

int putc_u16(ByteSink &sink, std::uint16_t value) {
  const unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return putc_bytes(sink, b, 2);
}

int putc_u32(ByteSink &sink, std::uint32_t value) {
  const unsigned char b[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                              static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return putc_bytes(sink, b, 4);
}

// ---- scaled values ----

float read_scaled_value(unsigned char scale, std::uint32_t value) {
  float result = static_cast<float>(value);
  // Divides by ten `scale` times, rounding to single precision after each step: 44 with scale 2
  // goes through 4.4 to 0.44. One division by a power of ten could round differently. A very large
  // scale ends at zero and is not an error.
  for (int i = 0; i < scale; ++i) result = static_cast<float>(static_cast<double>(result) / 10.0);
  return result;
}

// Picks the largest scale that keeps the number within 16 bits, for the most digits: 0.44 becomes
// value 44000 with scale 5. x must be below 65535, so that the loop runs at least once and power -
// 1 is not negative.
void scale_value_16(float x, unsigned char &scale, std::uint16_t &value) {
  // Written as a negation so that NaN is caught too; for zero or a negative number the loop below
  // would not end on its own terms.
  if (!(x > 0.0f)) {
    scale = 0;
    value = 0;
    return;
  }
  int power = 0;
  while (65535.0f > x) {
    ++power;
    x *= 10.0f;
  }
  scale = static_cast<unsigned char>(power - 1);
  // Steps back the one multiplication too many; the added half makes the cast round to nearest.
  const double n = static_cast<double>(x) / 10.0 + 0.5;
  value = n >= 65535.0 ? 65535 : static_cast<std::uint16_t>(n);
}

// ---- markers and segment readers ----

int skip_to_marker(ByteCursor &cursor) {
  // Works on a copy, so the cursor moves only when a marker is found. It is then left on the 0xFF,
  // ready for getc_marker_wsq to read both bytes.
  const unsigned char *p = cursor.pos;
  while (true) {
    p = static_cast<const unsigned char *>(std::memchr(p, 0xFF, static_cast<std::size_t>(cursor.end - p)));
    // A 0xFF as the very last byte has no follower to judge it by and counts as the end of the
    // data.
    if (p == nullptr || cursor.end - p < 2) return fail(kStreamEndsInByte, "ERROR : skip_to_marker : premature End Of Buffer\n");
    if (p[1] != 0x00) {
      cursor.pos = p;
      return 0;
    }
    // Steps over the 0xFF and its stuffed zero together.
    p += 2;
  }
}

// Reads two bytes and checks them against what may stand at this point of the stream. The cursor
// has moved past them even when the marker is rejected.
int getc_marker_wsq(ByteCursor &cursor, MarkerExpectation expectation, std::uint16_t &marker) {
  if (int ret = getc_u16(cursor, marker)) return ret;
  switch (expectation) {
    case MarkerExpectation::SOI:
      if (marker != kSOI) return fail(kNoStartOfImage, "ERROR : getc_marker_wsq : No SOI marker. {%04X}\n", marker);
      return 0;
    case MarkerExpectation::TablesOrFrame:
      if (marker == kDTT || marker == kDQT || marker == kDHT || marker == kSOF || marker == kCOM) return 0;
      return fail(kNoFrameOrTable, "ERROR : getc_marker_wsq : No SOF, Table, or comment markers.\n");
    case MarkerExpectation::TablesOrBlock:
      if (marker == kDTT || marker == kDQT || marker == kDHT || marker == kSOB || marker == kCOM) return 0;
      return fail(kNoBlockOrTable, "ERROR : getc_marker_wsq : No SOB, Table, or comment markers.{%04X}\n", marker);
    case MarkerExpectation::Any:
      if ((marker & 0xFF00) != 0xFF00)
        return fail(kNoMarker, "ERROR : getc_marker_wsq : no marker found {%04X}\n", marker);
      // Relies on kSOI and kCOM being the lowest and highest of the marker codes.
      if (marker < kSOI || marker > kCOM)
        return fail(kInvalidMarker, "ERROR : getc_marker_wsq : {%04X} not a valid marker\n", marker);
      return 0;
  }
  // Reached only when `expectation` is none of the cases above.
  return fail(kUnexpectedMarker, "ERROR : getc_marker_wsq : Invalid marker -> {%4X}\n", marker);
}

int getc_table_wsq(std::uint16_t marker, DecodeTables &tables, ByteCursor &cursor) {
  switch (marker) {
    case kDTT:
      return getc_transform_table(tables.dtt, cursor);
    case kDQT:
      return getc_dqt_segment(tables.dqt, cursor);
    case kDHT:
      return getc_huffman_table(tables.dht, cursor);
    case kCOM: {
      // Comments may stand wherever tables do. The text is read to move the cursor past it and
      // then dropped.
      CText comment;
      return getc_comment(cursor, comment);
    }
    default:
      return fail(kUnknownTable, "ERROR: getc_table_wsq : Invalid table defined -> {%u}\n", static_cast<unsigned>(marker));
  }
}

int getc_transform_table(TransformTable &dtt, ByteCursor &cursor) {
  std::uint16_t length = 0;
  unsigned char first_length = 0;
  unsigned char second_length = 0;
  if (int ret = getc_u16(cursor, length)) return ret;
  if (int ret = getc_byte(cursor, first_length)) return ret;
  if (int ret = getc_byte(cursor, second_length)) return ret;
  // From here on a failure leaves a default table in place of any earlier one, so old filters are
  // not mistaken for the new ones.
  dtt = TransformTable{};
  const int a_size = first_length;
  const int b_size = second_length;
  // A filter of fewer than two taps has no mirror image to walk.
  if (a_size < 2 || b_size < 2)
    return fail(kFilterLengthsInvalid, "ERROR : getc_transform_table : invalid filter lengths %d and %d\n", a_size, b_size);
  // 2 bytes of length, 2 of tap counts, and 6 for each coefficient (sign, scale, 32-bit number).
  // Filters of 9 and 7 taps carry 5 + 4 coefficients and need 4 + 54 = 58.
  if (length < 4 + 6 * (half_up(a_size) + half_up(b_size)))
    return fail(kTransformTableTooShort, "ERROR : getc_transform_table : segment length %d too short\n", length);

  // The stream's first filter, which putc_transform_table takes from its low-pass, fills hifilt
  // here, and the second fills lofilt. Decoding needs the synthesis pair, and the synthesis
  // high-pass is the analysis low-pass with the signs of alternate taps flipped, and the other way
  // round.
  std::vector<float> hifilt(static_cast<std::size_t>(a_size), 0.0f);
  std::vector<float> lofilt(static_cast<std::size_t>(b_size), 0.0f);
  std::vector<float> a(static_cast<std::size_t>(half_up(a_size)));
  std::vector<float> b(static_cast<std::size_t>(half_up(b_size)));
  for (float &coefficient : a)
    if (int ret = read_filter_coefficient(cursor, coefficient)) return ret;
  for (float &coefficient : b)
    if (int ret = read_filter_coefficient(cursor, coefficient)) return ret;

  auto alternating = [](int i) { return (i % 2 == 0) ? 1.0f : -1.0f; };
  // Coefficients come from the middle outwards. This is index 4 for 9 taps, the middle one, and
  // index 3 for 8 taps, the left of the middle two.
  int centre = half_up(a_size) - 1;
  for (int i = 0; i < half_up(a_size); ++i) {
    const float tap = alternating(i) * a[static_cast<std::size_t>(i)];
    if (a_size % 2 == 1) {
      hifilt[static_cast<std::size_t>(centre + i)] = tap;
      if (i > 0) hifilt[static_cast<std::size_t>(centre - i)] = tap;
    } else {
      // An even filter has no single middle tap: for 8 taps, i = 0 fills indices 4 and 3, and i =
      // 3 fills 7 and 0. The left half is negated, as an even high-pass filter is antisymmetric.
      hifilt[static_cast<std::size_t>(centre + 1 + i)] = tap;
      hifilt[static_cast<std::size_t>(centre - i)] = -tap;
    }
  }
  centre = half_up(b_size) - 1;
  for (int i = 0; i < half_up(b_size); ++i) {
    if (b_size % 2 == 1) {
      const float tap = alternating(i) * b[static_cast<std::size_t>(i)];
      lofilt[static_cast<std::size_t>(centre + i)] = tap;
      if (i > 0) lofilt[static_cast<std::size_t>(centre - i)] = tap;
    } else {
      // Signs start with minus here, unlike the odd case, and both halves get the same sign: an
      // even low-pass filter is symmetric.
      const float tap = alternating(i + 1) * b[static_cast<std::size_t>(i)];
      lofilt[static_cast<std::size_t>(centre + 1 + i)] = tap;
      lofilt[static_cast<std::size_t>(centre - i)] = tap;
    }
  }
  // Stored only once every coefficient has been read, both filters together with their flags.
  dtt.hifilt = std::move(hifilt);
  dtt.lofilt = std::move(lofilt);
  dtt.lodef = true;
  dtt.hidef = true;
  return 0;
}

int getc_dqt_segment(QuantizationTable &dqt, ByteCursor &cursor) {
  std::uint16_t length = 0;
  if (int ret = getc_u16(cursor, length)) return ret;
  if (length < kDqtLength) return fail(kDqtTooShort, "ERROR : getc_dqt_segment : segment length %d too short\n", length);
  if (int ret = read_scaled_16(cursor, dqt.bin_center)) return ret;
  // Each subband has its bin width and then its zero bin width, in the order
  // putc_quantization_table writes them.
  for (int k = 0; k < kNumSubbands; ++k) {
    if (int ret = read_scaled_16(cursor, dqt.q[static_cast<std::size_t>(k)])) return ret;
    if (int ret = read_scaled_16(cursor, dqt.z[static_cast<std::size_t>(k)])) return ret;
  }
  // Set last, so a first table that is cut short does not count as defined.
  dqt.defined = true;
  return 0;
}

int getc_huffman_table(std::span<HuffmanTable, kMaxHuffmanTables> tables, ByteCursor &cursor) {
  std::uint16_t length = 0;
  if (int ret = getc_u16(cursor, length)) return ret;
  // A length of 0 or 1 turns negative here and is refused by the first test in the loop.
  int bytes_left = length - 2;
  bool first_table = true;
  // One segment may carry several tables, read until its bytes are used up. The body runs before
  // the condition is tested, so a segment without a table is an error.
  do {
    if (bytes_left <= 0)
      return fail(kHuffmanTableMissing, "ERROR : getc_huffman_table : no huffman table bytes remaining\n");
    if (bytes_left < 1 + kMaxHuffBits)
      return fail(kHuffmanSegmentTooShort, "ERROR : getc_huffman_table : segment length %d too short\n", length);
    unsigned char table_id = 0;
    if (int ret = getc_byte(cursor, table_id)) return ret;
    if (table_id >= kMaxHuffmanTables)
      return fail(kHuffmanTableIdOutOfRange, "ERROR : getc_huffman_table : table id %d out of range\n", table_id);
    std::array<unsigned char, kMaxHuffBits> bits{};
    if (int ret = getc_bytes(cursor, bits.data(), kMaxHuffBits)) return ret;
    bytes_left -= 1 + kMaxHuffBits;
    int num_hufvals = 0;
    // There is one count for each code length, and their sum is the number of values that follow.
    // It is checked against the array and against the segment before it is used as a read length.
    for (unsigned char count : bits) num_hufvals += count;
    if (num_hufvals > kMaxHuffValues)
      return fail(kHuffmanTooManyValues, "ERROR : getc_huffman_table : num_hufvals (%d) is largerthan MAX_HUFFCOUNTS (%d)\n",
                  num_hufvals, kMaxHuffValues);
    if (num_hufvals > bytes_left)
      return fail(kHuffmanSegmentTooShort, "ERROR : getc_huffman_table : segment length %d too short\n", length);
    std::array<unsigned char, kMaxHuffValues> values{};
    if (int ret = getc_bytes(cursor, values.data(), num_hufvals)) return ret;
    bytes_left -= num_hufvals;

    HuffmanTable &slot = tables[table_id];
    // A segment's first table may replace one read earlier. Those after it may only fill empty
    // slots, and a slot filled by an earlier segment is not empty.
    if (!first_table && slot.defined) return kHuffmanTableRedefined;
    // The slot changes only after its table has been read whole. Tables stored earlier from the
    // same segment stay if a later one fails.
    slot.bits = bits;
    slot.values = values;
    slot.defined = true;
    first_table = false;
  } while (bytes_left > 0);
  return 0;
}

int getc_comment(ByteCursor &cursor, CText &comment) {
  std::uint16_t length = 0;
  if (int ret = getc_u16(cursor, length)) return ret;
  if (length < 2) return fail(kCommentTooShort, "ERROR : getc_comment : segment length %d too short\n", length);
  // The text has length - 2 bytes; the extra one, zeroed by calloc, ends the string. A length of 2
  // gives an empty string.
  CText text(static_cast<char *>(std::calloc(static_cast<std::size_t>(length) - 1, 1)));
  if (!text) return fail_out_of_memory(kCommentNoMemory, "ERROR : getc_comment : malloc : comment\n");
  if (int ret = getc_bytes(cursor, reinterpret_cast<unsigned char *>(text.get()), length - 2)) return ret;
  comment = std::move(text);
  return 0;
}

int getc_sof_segment(FrameHeader &frame, ByteCursor &cursor) {
  std::uint16_t length = 0;
  unsigned char byte = 0;
  std::uint16_t word = 0;
  if (int ret = getc_u16(cursor, length)) return ret;
  if (length < kSofLength) return fail(kSofTooShort, "ERROR : getc_sof_segment : segment length %d too short\n", length);
  if (int ret = getc_byte(cursor, byte)) return ret;
  frame.black = byte;
  if (int ret = getc_byte(cursor, byte)) return ret;
  frame.white = byte;
  if (int ret = getc_u16(cursor, word)) return ret;
  // Height comes before width in the stream. Fields are stored as they are read, so a failure
  // leaves the frame partly filled.
  frame.height = word;
  if (int ret = getc_u16(cursor, word)) return ret;
  frame.width = word;
  if (int ret = read_scaled_16(cursor, frame.m_shift)) return ret;
  if (int ret = read_scaled_16(cursor, frame.r_scale)) return ret;
  if (int ret = getc_byte(cursor, byte)) return ret;
  frame.wsq_encoder = byte;
  if (int ret = getc_u16(cursor, word)) return ret;
  frame.software = word;
  return 0;
}

int getc_sob_segment(int &huff_table, ByteCursor &cursor) {
  std::uint16_t length = 0;
  unsigned char table_id = 0;
  if (int ret = getc_u16(cursor, length)) return ret;
  if (length < kSobLength) return fail(kSobTooShort, "ERROR : getc_sob_segment : segment length %d too short\n", length);
  if (int ret = getc_byte(cursor, table_id)) return ret;
  // Handed back as it stands in the stream, so it may be any number from 0 to 255.
  huff_table = table_id;
  return 0;
}

int getc_skip_marker_segment(std::uint16_t marker, ByteCursor &cursor) {
  std::uint16_t length = 0;
  if (int ret = getc_u16(cursor, length)) return ret;
  const std::uint16_t skip = static_cast<std::uint16_t>(length - 2);
  // At least one byte must be left after the segment: one that ends exactly with the data is
  // refused, as no marker could follow it.
  if (skip >= cursor.end - cursor.pos)
    return fail(kSegmentCutShort,
                "ERROR : getc_skip_marker_segment : unexpected end of buffer when parsing marker %d segment of "
                "length %d\n",
                marker, skip);
  cursor.pos += skip;
  return 0;
}

// ---- segment writers ----

int putc_transform_table(std::span<const float> lofilt, std::span<const float> hifilt, ByteSink &sink) {
  const int lo_size = static_cast<int>(lofilt.size());
  const int hi_size = static_cast<int>(hifilt.size());
  if (int ret = putc_u16(sink, kDTT)) return ret;
  // The same sum that getc_transform_table requires as its minimum. Tap counts take one byte each,
  // so a filter can have 255 taps at most.
  if (int ret = putc_u16(sink, static_cast<std::uint16_t>(4 + 6 * (half_up(lo_size) + half_up(hi_size)))))
    return ret;
  if (int ret = putc_byte(sink, static_cast<unsigned char>(lo_size))) return ret;
  if (int ret = putc_byte(sink, static_cast<unsigned char>(hi_size))) return ret;
  // Sends the middle tap and those to its right: 4 to 8 of 9 taps, 4 to 7 of 8. That makes
  // half_up(lo_size) coefficients, in the outward order the reader mirrors them from.
  for (int tap = lo_size / 2; tap < lo_size; ++tap) {
    const float c = lofilt[static_cast<std::size_t>(tap)];
    if (int ret = put_filter_coefficient(sink, c, [&](float magnitude) {
          return fail(kLowPassTapTooLarge, "ERROR: putc_transform_table : lofilt[%d] to high at %f\n", tap, magnitude);
        }))
      return ret;
  }
  for (int tap = hi_size / 2; tap < hi_size; ++tap) {
    const float c = hifilt[static_cast<std::size_t>(tap)];
    if (int ret = put_filter_coefficient(sink, c, [&](float magnitude) {
          return fail(kHighPassTapTooLarge, "ERROR: putc_transform_table : hifilt[%d] to high at %f\n", tap, magnitude);
        }))
      return ret;
  }
  return 0;
}

int putc_quantization_table(const QuantizationTable &dqt, ByteSink &sink) {
  if (int ret = putc_u16(sink, kDQT)) return ret;
  if (int ret = putc_u16(sink, kDqtLength)) return ret;
  // Bin centre 0.44: scale 2, value 44.
  const unsigned char bin_center[3] = {2, 0x00, 0x2C};
  // The bin centre is fixed and dqt.bin_center is not consulted. put_scaled_16 would write the
  // same number with other bytes, as 44000 with scale 5.
  if (int ret = putc_bytes(sink, bin_center, 3)) return ret;
  for (int k = 0; k < kNumSubbands; ++k) {
    const float q = dqt.q[static_cast<std::size_t>(k)];
    const float z = dqt.z[static_cast<std::size_t>(k)];
    // Subbands from kCodedSubbands on, and those with a bin width of 0, are written as zeros,
    // whatever their z holds. The table keeps its fixed length this way.
    if (k < kCodedSubbands && q != 0.0f) {
      // Tested before scaling, because scale_value_16 needs a number below 65535.
      if (q >= 65535.0f) return fail(kBinWidthTooLarge, "ERROR : putc_quantization_table : Q[%d] to high at %f\n", k, q);
      if (z >= 65535.0f) return fail(kZeroBinWidthTooLarge, "ERROR : putc_quantization_table : Z[%d] to high at %f\n", k, z);
      if (int ret = put_scaled_16(sink, q)) return ret;
      if (int ret = put_scaled_16(sink, z)) return ret;
    } else {
      // Scale and number of both widths, the same bytes put_scaled_16 gives for two zeros.
      const unsigned char zeros[6] = {};
      if (int ret = putc_bytes(sink, zeros, 6)) return ret;
    }
  }
  return 0;
}

int putc_sof_segment(const FrameHeader &frame, ByteSink &sink) {
  if (int ret = putc_u16(sink, kSOF)) return ret;
  if (int ret = putc_u16(sink, kSofLength)) return ret;
  // The order and sizes must stay those of getc_sof_segment, 15 bytes after the length. Height and
  // width have 16 bits each, so 65535 is the most they can carry.
  if (int ret = putc_byte(sink, static_cast<unsigned char>(frame.black))) return ret;
  if (int ret = putc_byte(sink, static_cast<unsigned char>(frame.white))) return ret;
  if (int ret = putc_u16(sink, static_cast<std::uint16_t>(frame.height))) return ret;
  if (int ret = putc_u16(sink, static_cast<std::uint16_t>(frame.width))) return ret;
  if (int ret = put_scaled_16(sink, frame.m_shift)) return ret;
  if (int ret = put_scaled_16(sink, frame.r_scale)) return ret;
  if (int ret = putc_byte(sink, static_cast<unsigned char>(frame.wsq_encoder))) return ret;
  return putc_u16(sink, static_cast<std::uint16_t>(frame.software));
}

int putc_dht_segment(int table_id, std::span<const unsigned char, kMaxHuffBits> bits,
                     std::span<const unsigned char> values, ByteSink &sink) {
  // The counts decide how many values are written, so `values` must hold at least their sum.
  int num_hufvals = 0;
  for (unsigned char count : bits) num_hufvals += count;
  if (int ret = putc_u16(sink, kDHT)) return ret;
  // 19 is 2 for the length, 1 for the table id and 16 for the counts. Each call writes a segment
  // with a single table.
  if (int ret = putc_u16(sink, static_cast<std::uint16_t>(19 + num_hufvals))) return ret;
  if (int ret = putc_byte(sink, static_cast<unsigned char>(table_id))) return ret;
  if (int ret = putc_bytes(sink, bits.data(), kMaxHuffBits)) return ret;
  return putc_bytes(sink, values.data(), num_hufvals);
}

int putc_sob_segment(int table_id, ByteSink &sink) {
  if (int ret = putc_u16(sink, kSOB)) return ret;
  if (int ret = putc_u16(sink, kSobLength)) return ret;
  return putc_byte(sink, static_cast<unsigned char>(table_id));
}

int putc_com_segment(std::span<const char> text, ByteSink &sink) {
  // The length field counts itself: longer texts cannot be carried.
  if (text.size() > 65533)
    return fail(kCommentTooLong, "ERROR : putc_com_segment : comment of %zu bytes is too long\n", text.size());
  if (int ret = putc_u16(sink, kCOM)) return ret;
  // The most the test above lets through, 65533 bytes, gives 65535, the largest length the field
  // holds. No terminating zero is added; getc_comment supplies one when it reads the text.
  if (int ret = putc_u16(sink, static_cast<std::uint16_t>(text.size() + 2))) return ret;
  return putc_bytes(sink, reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
}

// ---- entropy-coded bits ----

int getc_nextbits_wsq(BitReader &reader, int bits_wanted, std::uint16_t &marker, unsigned &bits) {
  // Only a one-bit read may come upon a marker and report it with status 0. A wider read that
  // meets one fails with kMarkerInBlockData.
  return getc_nextbits(reader, bits_wanted, bits_wanted == 1, marker, bits);
}

// Appends the low `size` bits of the code, highest first. `position` is the next bit to fill, from
// 7 down to 0: code 101 in an empty byte sets bits 7 and 5, giving 0xA0 with position 4. Full
// bytes go to the sink at once.
int emit_bits(BitWriter &writer, unsigned code, int size) {
  for (int i = size - 1; i >= 0; --i) {
    if ((code >> i) & 1u) writer.byte = static_cast<unsigned char>(writer.byte | (1u << writer.position));
    if (--writer.position < 0) {
      if (int ret = store_stuffed(writer.sink, writer.byte)) return ret;
      writer.byte = 0;
      writer.position = 7;
    }
  }
  return 0;
}

int flush_bit_buffer(BitWriter &writer) {
  // Position 7 means no bits are pending, so nothing is written and a second flush has no effect.
  if (writer.position == 7) return 0;
  // Fills the unused low bits with ones: 0xA0 with position 4 becomes 0xA0 | 0x1F = 0xBF.
  writer.byte = static_cast<unsigned char>(writer.byte | ((1u << (writer.position + 1)) - 1u));
  writer.position = 7;
  // Copied out so that the writer is ready for the next block whether or not the store succeeds.
  const unsigned char byte = writer.byte;
  writer.byte = 0;
  // The padding can complete a 0xFF, so this last byte needs stuffing like the others.
  return store_stuffed(writer.sink, byte);
}

}  // namespace whorlkit::wsq
