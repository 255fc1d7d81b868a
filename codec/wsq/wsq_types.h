// Data shared by the WSQ units: markers, the stream tables, the frame
// header, the wavelet tree and the subband table, and the bounded byte
// cursor and sink every reader and writer goes through.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace whorlkit::wsq {

inline constexpr std::uint16_t kSOI = 0xFFA0;
inline constexpr std::uint16_t kEOI = 0xFFA1;
inline constexpr std::uint16_t kSOF = 0xFFA2;
inline constexpr std::uint16_t kSOB = 0xFFA3;
inline constexpr std::uint16_t kDTT = 0xFFA4;
inline constexpr std::uint16_t kDQT = 0xFFA5;
inline constexpr std::uint16_t kDHT = 0xFFA6;
inline constexpr std::uint16_t kCOM = 0xFFA8;

// The smallest and largest picture side the filter bank handles.
inline constexpr int kMinSide = 65;
inline constexpr int kMaxSide = 32767;

inline constexpr int kMaxHuffmanTables = 8;
inline constexpr int kMaxHuffBits = 16;
inline constexpr int kMaxHuffCounts = 256;
// A table may carry one value more than MAX_HUFFCOUNTS.
inline constexpr int kMaxHuffValues = kMaxHuffCounts + 1;
inline constexpr int kNumSubbands = 64;
inline constexpr int kCodedSubbands = 60;
inline constexpr int kNumTreeNodes = 20;
inline constexpr int kMaxCoeff = 74;
inline constexpr int kMaxZeroRun = 100;

// Input buffer walked from `pos` to `end`; a read never passes `end`.
struct ByteCursor {
  const unsigned char *pos;
  const unsigned char *end;
};

// Output buffer of fixed capacity; a write never grows it.
struct ByteSink {
  unsigned char *data;
  int capacity;
  int length;
};

// Expectation handed to getc_marker_wsq.
enum class MarkerExpectation { SOI, TablesOrFrame, TablesOrBlock, Any };

struct TransformTable {
  std::vector<float> lofilt;  // synthesis low-pass filter
  std::vector<float> hifilt;  // synthesis high-pass filter
  bool lodef = false;
  bool hidef = false;
  int losize() const { return static_cast<int>(lofilt.size()); }
  int hisize() const { return static_cast<int>(hifilt.size()); }
};

struct QuantizationTable {
  float bin_center = 0.0f;
  std::array<float, kNumSubbands> q{};
  std::array<float, kNumSubbands> z{};
  bool defined = false;
};

struct HuffmanTable {
  bool defined = false;
  std::array<unsigned char, kMaxHuffBits> bits{};
  std::array<unsigned char, kMaxHuffValues> values{};
};

struct FrameHeader {
  int black = 0;
  int white = 0;
  int width = 0;
  int height = 0;
  float m_shift = 0.0f;
  float r_scale = 0.0f;
  int wsq_encoder = 0;
  int software = 0;
};

// Everything a decode learns from the stream's table segments.
struct DecodeTables {
  TransformTable dtt;
  QuantizationTable dqt;
  std::array<HuffmanTable, kMaxHuffmanTables> dht;
};

struct WaveletTreeNode {
  int x = 0, y = 0, dx = 0, dy = 0;
  int ir = 0, ic = 0;
};

struct Subband {
  std::int16_t x = 0, y = 0, lx = 0, ly = 0;
};

using WaveletTree = std::array<WaveletTreeNode, kNumTreeNodes>;
using SubbandTable = std::array<Subband, kNumSubbands>;

}  // namespace whorlkit::wsq
