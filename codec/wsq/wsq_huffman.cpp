/*
 * Turns integer coefficients into Huffman-coded bits, designs the codes for them, and builds the
 * tables a decoder looks codes up in. The encoder counts symbols with count_block, designs a table
 * from the counts, then writes with compress_block. Counting and writing share walk_symbols, so a
 * block that was counted meets the same symbols when written. Encoder and decoder tables both
 * derive their codes from the counts per length, through build_huffsizes and build_huffcodes,
 * which is why they agree.
 */
#include "wsq/wsq_huffman.h"

#include <algorithm>

#include "wsq/wsq_error.h"
#include "wsq/wsq_status.h"
#include "wsq/wsq_segments.h"

namespace whorlkit::wsq {
namespace {

// Takes part in the tree with a count of 1 but is never listed among the values, so no coefficient
// or run is coded with it.
constexpr int kReservedSymbol = 256;
constexpr int kMaxCodeSize = 32;
// The most that symbol 106's 16 extra bits can hold; 65536 zeros go out as runs of 65535 and 1.
constexpr int kMaxRun = 65535;

// Symbol and extra bits of one non-zero coefficient.
struct CodedValue {
  int symbol;
  int extra_size;
  unsigned extra;
};

// The sign lives in the symbol and the extra bits hold the magnitude: 300 gives 103 and -300 gives
// 104, both with 300 in 16 bits. Small values need no extra bits: -1 is 179 and 1 is 181. Zero
// never arrives here, as walk_symbols counts it into a run.
CodedValue code_value(int v) {
  if (v > kMaxCoeff) {
    if (v > 255) return {103, 16, static_cast<unsigned>(v)};
    return {101, 8, static_cast<unsigned>(v)};
  }
  if (v < -(kMaxCoeff - 1)) {
    if (v < -255) return {104, 16, static_cast<unsigned>(-v)};
    return {102, 8, static_cast<unsigned>(-v)};
  }
  return {v + 180, 0, 0};
}

CodedValue code_run(int run) {
  if (run <= kMaxZeroRun) return {run, 0, 0};
  if (run <= 255) return {105, 8, static_cast<unsigned>(run)};
  return {106, 16, static_cast<unsigned>(run)};
}

// Walks the coefficients with the run rules of the block coder, calling
// `emit` for every symbol written.
template <typename Emit>
int walk_symbols(std::span<const std::int16_t> coefficients, Emit emit) {
  int run = 0;
  for (const std::int16_t c : coefficients) {
    // The first zero of a run fails this test because run is still 0, and falls through to set run
    // to 1. A run already at kMaxRun fails too, so it is emitted and a new one starts. 0 0 5 0
    // yields run 2, value 5, run 1.
    if (c == 0 && run > 0 && run < kMaxRun) {
      ++run;
      continue;
    }
    if (run > 0) {
      if (int ret = emit(code_run(run))) return ret;
      run = 0;
    }
    if (c == 0) {
      run = 1;
    } else if (int ret = emit(code_value(c))) {
      return ret;
    }
  }
  if (run > 0) return emit(code_run(run));
  return 0;
}

// Huffman code sizes over the 257 positions: repeatedly merge the two least
// counts, the larger position winning ties.
int find_huff_sizes(std::array<int, kHuffSymbols> counts, std::array<int, kHuffSymbols> &codesize) {
  // Chains the positions of one subtree, with -1 at the end. A merge puts both chains one level
  // deeper, so each member's size grows by 1. With counts 3 and 1 at positions 0 and 1, and 1 at
  // 256, position 256 merges with 1, then with 0: the sizes are 1, 2 and 2.
  std::array<int, kHuffSymbols> others;
  others.fill(-1);
  codesize.fill(0);
  while (true) {
    int p1 = -1;
    int p2 = -1;
    long long least = -1;
    for (int i = 0; i < kHuffSymbols; ++i) {
      if (counts[i] > 0 && (least < 0 || counts[i] <= least)) {
        least = counts[i];
        p1 = i;
      }
    }
    least = -1;
    for (int i = 0; i < kHuffSymbols; ++i) {
      if (counts[i] > 0 && i != p1 && (least < 0 || counts[i] <= least)) {
        least = counts[i];
        p2 = i;
      }
    }
    if (p2 < 0) return 0;
    counts[p1] += counts[p2];
    counts[p2] = 0;
    ++codesize[p1];
    while (others[p1] >= 0) {
      p1 = others[p1];
      ++codesize[p1];
    }
    // p1 now stands at the end of its chain, so p2's chain is appended there.
    others[p1] = p2;
    ++codesize[p2];
    while (others[p2] >= 0) {
      p2 = others[p2];
      ++codesize[p2];
    }
  }
}

// Limits the code lengths to 16 bits by moving pairs of codes up the tree.
int sort_huffbits(std::array<int, kMaxCodeSize + 1> &bits) {
  for (int i = kMaxCodeSize; i > kMaxHuffBits; --i) {
    while (bits[i] > 0) {
      // Two codes of length i give up their places: one moves to i - 1, the other pairs with a
      // code of length j, and both of those become j + 1. Starting at i - 2 keeps j + 1 below i.
      // For i = 17 and j = 15, length 17 loses two, 15 loses one and 16 gains three.
      int j = i - 2;
      while (j > 0 && bits[j] == 0) --j;
      if (j <= 0) break;
      bits[i] -= 2;
      bits[i - 1] += 1;
      bits[j + 1] += 2;
      bits[j] -= 1;
    }
    bits[i] = 0;
  }
  int i = kMaxHuffBits;
  while (i > 0 && bits[i] == 0) --i;
  if (i > 0) bits[i] -= 1;
  for (int k = kMaxHuffBits + 1; k <= kMaxCodeSize; ++k)
    if (bits[k] != 0) return fail(kHuffmanCodeTooLong, "ERROR : sort_huffbits : Code length of %d is greater than 16.\n", k);
  return 0;
}

}  // namespace

std::vector<int> build_huffsizes(std::span<const unsigned char, kMaxHuffBits> bits) {
  std::vector<int> sizes;
  for (int length = 1; length <= kMaxHuffBits; ++length)
    sizes.insert(sizes.end(), bits[static_cast<std::size_t>(length - 1)], length);
  return sizes;
}

std::vector<unsigned> build_huffcodes(const std::vector<int> &sizes) {
  std::vector<unsigned> codes(sizes.size());
  unsigned code = 0;
  int size = sizes.empty() ? 0 : sizes.front();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    // Lengths 2, 2, 3 give 00, 01, 100: the next code, 2, is shifted left by the one extra bit.
    // The sizes must ascend.
    if (sizes[i] > size) {
      code <<= (sizes[i] - size);
      size = sizes[i];
    }
    codes[i] = code++;
  }
  return codes;
}

DecodeTable build_decode_table(const HuffmanTable &table) {
  const std::vector<int> sizes = build_huffsizes(table.bits);
  const std::vector<unsigned> codes = build_huffcodes(sizes);
  DecodeTable decode;
  // -1 is below any code, so a length without codes never matches.
  decode.maxcode.fill(-1);
  int index = 0;
  for (int length = 1; length <= kMaxHuffBits; ++length) {
    const int count = table.bits[static_cast<std::size_t>(length - 1)];
    if (count == 0) continue;
    decode.valptr[static_cast<std::size_t>(length)] = index;
    decode.mincode[static_cast<std::size_t>(length)] = static_cast<int>(codes[static_cast<std::size_t>(index)]);
    index += count;
    decode.maxcode[static_cast<std::size_t>(length)] = static_cast<int>(codes[static_cast<std::size_t>(index - 1)]);
  }
  // The lookup repeats the canonical search of the first 8 bits of a code.
  for (unsigned prefix = 0; prefix < (1u << kLookupBits); ++prefix) {
    for (int length = 1; length <= kLookupBits; ++length) {
      // Lengths 2, 2, 3 give maxcode 1 at length 2 and 4 at length 3. The prefix 10000000 reads as
      // 2 at length 2, which is too large, then as 4 at length 3, a match with value index 2 + 4 -
      // 4 = 2.
      const int code = static_cast<int>(prefix >> (kLookupBits - length));
      if (decode.maxcode[static_cast<std::size_t>(length)] >= code) {
        const int value_index = decode.valptr[static_cast<std::size_t>(length)] + code -
                                decode.mincode[static_cast<std::size_t>(length)];
        decode.lookup_length[prefix] = static_cast<unsigned char>(length);
        decode.lookup_symbol[prefix] = table.values[static_cast<std::size_t>(value_index)];
        break;
      }
    }
  }
  return decode;
}

std::array<int, kHuffSymbols> count_block(std::span<const std::span<const std::int16_t>> blocks) {
  std::array<int, kHuffSymbols> counts{};
  for (const auto &block : blocks) {
    walk_symbols(block, [&](const CodedValue &v) {
      ++counts[static_cast<std::size_t>(v.symbol)];
      return 0;
    });
  }
  counts[kReservedSymbol] = 1;
  return counts;
}

int design_huffman_table(const std::array<int, kHuffSymbols> &counts, DesignedTable &table) {
  std::array<int, kHuffSymbols> codesize{};
  if (int ret = find_huff_sizes(counts, codesize)) return ret;

  // Lengths per size, without the reserved position.
  std::array<int, kMaxCodeSize + 1> bits{};
  bool adjust = false;
  for (int i = 0; i < kReservedSymbol; ++i) {
    const int size = codesize[static_cast<std::size_t>(i)];
    if (size == 0) continue;
    if (size > kMaxCodeSize)
      return fail(kHuffmanCodeTooLong, "ERROR : find_num_huff_sizes : code size %d is greater than %d\n", size, kMaxCodeSize);
    ++bits[static_cast<std::size_t>(size)];
    adjust = adjust || size > kMaxHuffBits;
  }
  if (adjust)
    if (int ret = sort_huffbits(bits)) return ret;

  // Values ordered by size, then by position; as many as the lengths count.
  std::vector<unsigned char> values;
  for (int size = 1; size <= kMaxCodeSize; ++size)
    for (int i = 0; i < kReservedSymbol; ++i)
      if (codesize[static_cast<std::size_t>(i)] == size) values.push_back(static_cast<unsigned char>(i));
  int written = 0;
  for (int length = 1; length <= kMaxHuffBits; ++length) {
    table.bits[static_cast<std::size_t>(length - 1)] = static_cast<unsigned char>(bits[static_cast<std::size_t>(length)]);
    written += bits[static_cast<std::size_t>(length)];
  }
  values.resize(static_cast<std::size_t>(std::min<int>(written, static_cast<int>(values.size()))));
  table.values = values;

  const std::vector<int> sizes = build_huffsizes(table.bits);
  const std::vector<unsigned> codes = build_huffcodes(sizes);
  table.codes = HuffCodeTable{};
  for (std::size_t i = 0; i < codes.size() && i < values.size(); ++i) {
    // Lengths 1 and 1 would give codes 0 and 1; the second is all ones and ends the design with an
    // error.
    if (codes[i] == (1u << sizes[i]) - 1u)
      return fail(kHuffmanAllOnesCode, "ERROR: This huffcode warning is an error for the encoder.\n");
    table.codes.size[values[i]] = sizes[i];
    table.codes.code[values[i]] = codes[i];
  }
  return 0;
}

int compress_block(std::span<const std::int16_t> coefficients, const HuffCodeTable &codes, ByteSink &sink) {
  BitWriter writer{sink};
  const int ret = walk_symbols(coefficients, [&](const CodedValue &v) {
    const int size = codes.size[static_cast<std::size_t>(v.symbol)];
    // Size 0 marks a symbol the design gave no code, as can happen when the counts came from other
    // coefficients.
    if (size == 0) return fail(kSymbolWithoutCode, "ERROR : compress_block : symbol %d has no code\n", v.symbol);
    if (int r = emit_bits(writer, codes.code[static_cast<std::size_t>(v.symbol)], size)) return r;
    return v.extra_size ? emit_bits(writer, v.extra, v.extra_size) : 0;
  });
  if (ret) return ret;
  return flush_bit_buffer(writer);
}

}  // namespace whorlkit::wsq
