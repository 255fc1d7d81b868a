/*
 * Walks a stream from SOI to EOI and records each segment's offset and length, while the segment
 * readers move one shared cursor. Tables gather in a DecodeTables and are copied to the
 * description only after EOI, so they show the state at the end of the stream. A failing reader
 * ends the walk with its status and leaves the segments found so far in the description.
 */
#include "wsq/wsq_inspect.h"

#include "wsq/wsq_decoder.h"
#include "wsq/wsq_segments.h"

namespace whorlkit::wsq {

const char *marker_name(std::uint16_t marker) {
  switch (marker) {
    case kSOI: return "SOI";
    case kEOI: return "EOI";
    case kSOF: return "SOF";
    case kSOB: return "SOB";
    case kDTT: return "DTT";
    case kDQT: return "DQT";
    case kDHT: return "DHT";
    case kCOM: return "COM";
    default: return "unknown";
  }
}

int describe_stream(std::span<const unsigned char> data, StreamDescription &description) {
  description = StreamDescription{};
  const int length = static_cast<int>(data.size());
  ByteCursor cursor{data.data(), data.data() + data.size()};
  auto offset = [&] { return static_cast<long>(cursor.pos - data.data()); };
  auto peek_length = [&] {
    // Big-endian, and read without moving the cursor, so the segment reader still starts at the
    // length field; 0 when fewer than two bytes remain.
    return cursor.end - cursor.pos >= 2 ? (cursor.pos[0] << 8) | cursor.pos[1] : 0;
  };
  std::uint16_t marker = 0;
  if (int ret = getc_marker_wsq(cursor, MarkerExpectation::SOI, marker)) return ret;
  description.segments.push_back({kSOI, "SOI", 0, 0, 0});
  DecodeTables tables;
  while (true) {
    const long at = offset();
    if (int ret = getc_marker_wsq(cursor, MarkerExpectation::Any, marker)) return ret;
    SegmentInfo info{marker, marker_name(marker), at, 0, 0};
    if (marker == kEOI) {
      description.segments.push_back(info);
      break;
    }
    info.length = peek_length();
    int ret = 0;
    switch (marker) {
      case kSOF:
        ret = getc_sof_segment(description.frame, cursor);
        break;
      case kCOM: {
        CText text;
        ret = getc_comment(cursor, text);
        if (!ret) description.comments.emplace_back(text.get());
        break;
      }
      case kSOB: {
        int table = 0;
        ret = getc_sob_segment(table, cursor);
        info.huffman_table = table;
        // Entropy-coded data runs to the next byte 0xFF that is not stuffing.
        const unsigned char *start = cursor.pos;
        // FF 00 is skipped as a pair, so the stuffed 00 counts towards data_length. An FF as the
        // very last byte also steps by two, one past the end, hence the clamp after the loop.
        while (cursor.pos < cursor.end &&
               !(cursor.pos[0] == 0xFF && cursor.pos + 1 < cursor.end && cursor.pos[1] != 0x00))
          cursor.pos += (cursor.pos[0] == 0xFF) ? 2 : 1;
        if (cursor.pos > cursor.end) cursor.pos = cursor.end;
        info.data_length = cursor.pos - start;
        break;
      }
      default:
        ret = getc_table_wsq(marker, tables, cursor);
        break;
    }
    if (ret) return ret;
    description.segments.push_back(info);
  }
  description.transform = tables.dtt;
  for (int id = 0; id < kMaxHuffmanTables; ++id) {
    const HuffmanTable &table = tables.dht[static_cast<std::size_t>(id)];
    if (!table.defined) continue;
    HuffmanTableInfo huffman{id, 0, 0};
    for (int bits = 0; bits < kMaxHuffBits; ++bits) {
      huffman.codes += table.bits[static_cast<std::size_t>(bits)];
      // Lengths are visited in ascending order, so the last non-zero count leaves the longest;
      // bits counts from 0, hence the + 1.
      if (table.bits[static_cast<std::size_t>(bits)] != 0) huffman.longest = bits + 1;
    }
    description.huffman_tables.push_back(huffman);
  }
  description.bin_center = tables.dqt.bin_center;
  description.q = tables.dqt.q;
  description.z = tables.dqt.z;
  return find_resolution(data.data(), length, description.ppi);
}

}  // namespace whorlkit::wsq
