// Canonical Huffman codes of the WSQ block data: the decoder's lookup
// tables and the encoder's table design and block coder.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

// Code sizes listed length by length (each length repeated as often as its
// count), then canonical codes for them.
std::vector<int> build_huffsizes(std::span<const unsigned char, kMaxHuffBits> bits);
std::vector<unsigned> build_huffcodes(const std::vector<int> &sizes);

inline constexpr int kLookupBits = 8;

struct DecodeTable {
  std::array<int, kMaxHuffBits + 1> maxcode{};
  std::array<int, kMaxHuffBits + 1> mincode{};
  std::array<int, kMaxHuffBits + 1> valptr{};
  // For every 8-bit prefix whose code is at most 8 bits long: the code
  // length (0 otherwise) and the symbol.
  std::array<unsigned char, 1 << kLookupBits> lookup_length{};
  std::array<unsigned char, 1 << kLookupBits> lookup_symbol{};
};
DecodeTable build_decode_table(const HuffmanTable &table);

// Encoder side.
inline constexpr int kHuffSymbols = 257;  // 256 byte symbols and one reserved
struct HuffCodeTable {
  std::array<int, kHuffSymbols> size{};
  std::array<unsigned, kHuffSymbols> code{};
};
struct DesignedTable {
  std::array<unsigned char, kMaxHuffBits> bits{};
  std::vector<unsigned char> values;
  HuffCodeTable codes;
};

// Symbol counts of the coefficients of one or more blocks.
std::array<int, kHuffSymbols> count_block(std::span<const std::span<const std::int16_t>> blocks);
int design_huffman_table(const std::array<int, kHuffSymbols> &counts, DesignedTable &table);
int compress_block(std::span<const std::int16_t> coefficients, const HuffCodeTable &codes, ByteSink &sink);

}  // namespace whorlkit::wsq
