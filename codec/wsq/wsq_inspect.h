// A description of a WSQ stream's structure for tools: its segments with
// their offsets and lengths, the frame header, the transform filters, the
// bin widths, the Huffman tables' sizes and the comments. Reads the stream through the same bounded segment readers as
// the decoder; the pixels are not decoded.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

struct SegmentInfo {
  std::uint16_t marker = 0;
  std::string name;      // "SOI", "DTT", ...
  long offset = 0;       // of the marker
  int length = 0;        // the segment's length field (0 for SOI and EOI)
  long data_length = 0;  // entropy-coded bytes after a block header
  int huffman_table = -1;  // the table a block is coded with
};

struct HuffmanTableInfo {
  int id = 0;
  int codes = 0;    // values coded
  int longest = 0;  // the longest code's length in bits
};

struct StreamDescription {
  FrameHeader frame;
  int ppi = -1;
  float bin_center = 0.0f;
  std::array<float, kNumSubbands> q{};
  std::array<float, kNumSubbands> z{};
  TransformTable transform;  // the synthesis filters
  std::vector<HuffmanTableInfo> huffman_tables;  // as defined, in id order
  std::vector<SegmentInfo> segments;
  std::vector<std::string> comments;
};

// 0, or the negative status of the segment reader that failed.
int describe_stream(std::span<const unsigned char> data, StreamDescription &description);

const char *marker_name(std::uint16_t marker);

}  // namespace whorlkit::wsq
