// The WSQ byte stream: bounded byte and bit primitives, and the readers and
// writers of every segment (markers, tables, frame and block headers,
// comments). Numbers are big-endian; every call returns 0 or a negative
// status and prints the failure line.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "malloc_buffer.h"

#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

// A zero-terminated text allocated with malloc, as handed to callers.
using CText = MallocPtr<char>;

int getc_byte(ByteCursor &cursor, unsigned char &value);
int getc_bytes(ByteCursor &cursor, unsigned char *out, int count);
int getc_u16(ByteCursor &cursor, std::uint16_t &value);
int getc_u32(ByteCursor &cursor, std::uint32_t &value);

int putc_byte(ByteSink &sink, unsigned char value);
int putc_bytes(ByteSink &sink, const unsigned char *bytes, int count);
int putc_u16(ByteSink &sink, std::uint16_t value);
int putc_u32(ByteSink &sink, std::uint32_t value);

int getc_marker_wsq(ByteCursor &cursor, MarkerExpectation expectation, std::uint16_t &marker);
int getc_table_wsq(std::uint16_t marker, DecodeTables &tables, ByteCursor &cursor);
int getc_transform_table(TransformTable &dtt, ByteCursor &cursor);
int getc_dqt_segment(QuantizationTable &dqt, ByteCursor &cursor);
int getc_huffman_table(std::span<HuffmanTable, kMaxHuffmanTables> tables, ByteCursor &cursor);
int getc_comment(ByteCursor &cursor, CText &comment);
int getc_sof_segment(FrameHeader &frame, ByteCursor &cursor);
int getc_sob_segment(int &huff_table, ByteCursor &cursor);
int getc_skip_marker_segment(std::uint16_t marker, ByteCursor &cursor);
// Moves the cursor over entropy-coded data to the next marker: a 0xFF byte
// not followed by the 0x00 that stuffs a data byte. A stream without one
// more marker ends as a cut stream does.
int skip_to_marker(ByteCursor &cursor);

// Writers take the encoder's analysis filters (9-tap low-pass, 7-tap
// high-pass) and append one whole segment, marker included.
int putc_transform_table(std::span<const float> lofilt, std::span<const float> hifilt, ByteSink &sink);
int putc_quantization_table(const QuantizationTable &dqt, ByteSink &sink);
int putc_sof_segment(const FrameHeader &frame, ByteSink &sink);
int putc_dht_segment(int table_id, std::span<const unsigned char, kMaxHuffBits> bits,
                     std::span<const unsigned char> values, ByteSink &sink);
int putc_sob_segment(int table_id, ByteSink &sink);
int putc_com_segment(std::span<const char> text, ByteSink &sink);

// Scaled values: N / 10^S with a 16-bit N.
float read_scaled_value(unsigned char scale, std::uint32_t value);
void scale_value_16(float x, unsigned char &scale, std::uint16_t &value);

// Bit reader of entropy-coded data. `bit_count` is the number of unread bits
// of `current_byte` (0 at a block start). A marker met when a single bit is
// wanted is reported in `marker` with no bits delivered.
struct BitReader {
  ByteCursor &cursor;
  int bit_count = 0;
  unsigned char current_byte = 0;
};
int getc_nextbits_wsq(BitReader &reader, int bits_wanted, std::uint16_t &marker, unsigned &bits);

// Bit writer of the block coder: MSB first, 0xFF stuffed with 0x00, the last
// byte padded with 1 bits.
struct BitWriter {
  ByteSink &sink;
  unsigned char byte = 0;
  int position = 7;
};
int emit_bits(BitWriter &writer, unsigned code, int size);
int flush_bit_buffer(BitWriter &writer);

}  // namespace whorlkit::wsq
