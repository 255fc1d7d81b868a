// WSQ decoding: tables and frame header, the Huffman-coded blocks, bin
// dequantization, the inverse wavelet transform and the pixel mapping.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "whorlkit.h"
#include "wsq/wsq_cpu.h"
#include "wsq/wsq_decoder.h"
#include "wsq/wsq_error.h"
#include "wsq/wsq_status.h"
#include "wsq/wsq_feature_list.h"
#include "wsq/wsq_memory.h"
#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_huffman.h"
#if defined(__aarch64__)
#include "wsq/wsq_neon.h"
#endif
#include "wsq/wsq_segments.h"
#include "wsq/wsq_threads.h"

namespace whorlkit::wsq {
namespace {


int overflow(const char *which) {
  failure_line("ERROR : huffman_decode_data_mem [%s]: ", which);
  failure_line("Decoded data extends past image buffer. ");
  return fail(kBlockDataCorrupt, "Encoded data appears corrupt or non-standard.\n");
}

int no_code_within_16_bits() {
  return fail(kNoMatchingCode, "ERROR : huffman_decode_data_mem : no code of 16 bits or fewer matches\n");
}

// The value of a canonical code of the given length (one that matched).
int symbol_of_code(const DecodeTable &table, const HuffmanTable &slot, int length, int code) {
  const auto l = static_cast<std::size_t>(length);
  return slot.values[static_cast<std::size_t>(table.valptr[l] + code - table.mincode[l])];
}

// Reads one Huffman code bit by bit; a marker met instead voids the symbol.
int decode_symbol_bitwise(BitReader &reader, const DecodeTable &table, const HuffmanTable &slot,
                          std::uint16_t &marker, int &symbol) {
  unsigned bit = 0;
  if (int ret = getc_nextbits_wsq(reader, 1, marker, bit)) return ret;
  if (marker != 0) return 0;
  int code = static_cast<int>(bit);
  int length = 1;
  while (table.maxcode[static_cast<std::size_t>(length)] < code) {
    if (length == kMaxHuffBits)
      return no_code_within_16_bits();
    if (int ret = getc_nextbits_wsq(reader, 1, marker, bit)) return ret;
    if (marker != 0) return 0;
    code = 2 * code + static_cast<int>(bit);
    ++length;
  }
  symbol = symbol_of_code(table, slot, length, code);
  return 0;
}

// The same search over a window of bits, when the next two bytes hold no
// 0xFF: then no stuffing or marker can occur within the 16 bits a code may
// take, and the reader ends in exactly the state the bitwise search leaves.
int decode_symbol(BitReader &reader, const DecodeTable &table, const HuffmanTable &slot, std::uint16_t &marker,
                  int &symbol) {
  const unsigned char *next = reader.cursor.pos;
  if (reader.cursor.end - next < 2 || next[0] == 0xFF || next[1] == 0xFF)
    return decode_symbol_bitwise(reader, table, slot, marker, symbol);
  const int available = reader.bit_count + 16;
  // Only the unread bits of the current byte count (a block start leaves the
  // last byte of the previous block there).
  const std::uint32_t unread = reader.current_byte & ((1u << reader.bit_count) - 1u);
  const std::uint32_t window = (unread << 16) |
                               (static_cast<std::uint32_t>(next[0]) << 8) | next[1];
  int length = table.lookup_length[window >> (available - kLookupBits)];
  if (length != 0) {
    symbol = table.lookup_symbol[window >> (available - kLookupBits)];
  } else {
    length = kLookupBits;
    int code = static_cast<int>(window >> (available - length));
    while (table.maxcode[static_cast<std::size_t>(length)] < code) {
      if (length == kMaxHuffBits)
        return no_code_within_16_bits();
      ++length;
      code = static_cast<int>(window >> (available - length));
    }
    symbol = symbol_of_code(table, slot, length, code);
  }
  if (length <= reader.bit_count) {
    reader.bit_count -= length;
  } else {
    const int needed = length - reader.bit_count;
    const int bytes = (needed + 7) / 8;
    reader.cursor.pos += bytes;
    reader.bit_count = bytes * 8 - needed;
    reader.current_byte = next[bytes - 1];
  }
  reader.current_byte = static_cast<unsigned char>(reader.current_byte & ((1u << reader.bit_count) - 1u));
  return 0;
}

}  // namespace

int find_resolution(const unsigned char *data, int length, int &ppi) {
  ByteCursor cursor{data, data + length};
  std::uint16_t marker = 0;
  if (int ret = getc_marker_wsq(cursor, MarkerExpectation::SOI, marker)) return ret;
  while (true) {
    if (int ret = getc_marker_wsq(cursor, MarkerExpectation::Any, marker)) return ret;
    if (marker == kSOB) {
      ppi = -1;
      return 0;
    }
    if (marker == kCOM && cursor.end - cursor.pos >= 10) {
      const std::uint16_t segment_length = static_cast<std::uint16_t>((cursor.pos[0] << 8) | cursor.pos[1]);
      if (segment_length >= 10 && std::memcmp(cursor.pos + 2, "NIST_COM", 8) == 0) {
        CText comment;
        if (int ret = getc_comment(cursor, comment)) return ret;
        return resolution_from_nistcom(comment.get(), ppi);
      }
    }
    if (int ret = getc_skip_marker_segment(marker, cursor)) return ret;
  }
}

namespace {

// The coefficient stream as the blocks deliver it: values go to `runs`, and
// at most `limit` coefficients may come.
struct SymbolStream {
  RunSegment &runs;
  long long limit;
  long long stop_at = LLONG_MAX;  // stop once this many are stored
  long long stored = 0;
  std::uint32_t pending_zeros = 0;  // limit < 2^30, so a run always fits
  long long next_checkpoint = 0;

  // Records the checkpoints the stored coefficients have reached: the next
  // value, and how far into the zeros before it each one lies.
  void mark_checkpoints() {
    while (stored >= next_checkpoint) {
      const long long zeros_start = stored - pending_zeros;
      runs.checkpoints.push_back({runs.values.size(), static_cast<std::uint64_t>(next_checkpoint - zeros_start)});
      next_checkpoint += kRunCheckpointSpacing;
    }
  }
};

// Every value takes a code of at least one bit: room for as many as `bytes`
// of coded data can hold (up to 16M, beyond which the runs grow), so they
// rarely move while they grow. Pages are only touched as values arrive.
std::size_t most_values(long long limit, std::ptrdiff_t bytes) {
  return static_cast<std::size_t>(std::min({limit, 8 * static_cast<long long>(bytes), 16LL << 20}));
}

// One arena for the runs of all segments, these most values in all, with
// room for alignment: their first touches then share huge pages.
std::shared_ptr<WorkArena> run_arena(std::size_t values, std::size_t segments) {
  constexpr std::size_t kValueBytes = sizeof(std::uint32_t) + sizeof(std::int16_t);
  return std::make_shared<WorkArena>(values * kValueBytes + 2 * segments * alignof(std::max_align_t));
}

void reserve_runs(RunSegment &runs, const std::shared_ptr<WorkArena> &arena, long long limit, std::ptrdiff_t bytes) {
  runs.zeros_before = decltype(runs.zeros_before)(WorkAllocator<std::uint32_t>(arena));
  runs.values = decltype(runs.values)(WorkAllocator<std::int16_t>(arena));
  const std::size_t most = most_values(limit, bytes);
  runs.zeros_before.reserve(most);
  runs.values.reserve(most);
}

// Takes one decoded symbol into the stream; its extra bits (8 or 16) come
// from read_bits(count, bits), which returns a status.
template <typename ReadBits>
int take_symbol(int symbol, SymbolStream &stream, ReadBits read_bits) {
  unsigned extra = 0;
  if (symbol >= 1 && symbol <= kMaxZeroRun) {
    if (stream.stored + symbol > stream.limit) return overflow("2");
    stream.stored += symbol;
    stream.pending_zeros += static_cast<std::uint32_t>(symbol);
    stream.mark_checkpoints();
  } else if (symbol == 105 || symbol == 106) {
    if (int ret = read_bits(symbol == 105 ? 8 : 16, extra)) return ret;
    if (stream.stored + extra > stream.limit) return overflow(symbol == 105 ? "3" : "4");
    stream.stored += extra;
    stream.pending_zeros += extra;
    stream.mark_checkpoints();
  } else if ((symbol >= 101 && symbol <= 104) || (symbol >= 107 && symbol <= 254)) {
    if (stream.stored >= stream.limit) return overflow("1");
    int value = 0;
    if (symbol <= 104) {
      if (int ret = read_bits((symbol == 101 || symbol == 102) ? 8 : 16, extra)) return ret;
      value = (symbol == 101 || symbol == 103) ? static_cast<int>(extra) : -static_cast<int>(extra);
    } else {
      value = symbol - 180;
    }
    stream.runs.zeros_before.push_back(stream.pending_zeros);
    stream.runs.values.push_back(static_cast<std::int16_t>(value));
    stream.pending_zeros = 0;
    ++stream.stored;
    stream.mark_checkpoints();
  } else {
    return fail(kInvalidSymbol, "ERROR: huffman_decode_data_mem : Invalid code %d (%x).\n", symbol, static_cast<unsigned>(symbol));
  }
  return 0;
}

// The next eight bytes as one big-endian number, when the stream has eight
// more and none of them is 0xFF: then no stuffed byte or marker lies within
// them, and reading their bits one by one gives exactly the bits as they are.
bool clean_eight_bytes(const unsigned char *p, const unsigned char *end, std::uint64_t &bytes) {
  if (end - p < 8) return false;
  std::memcpy(&bytes, p, sizeof bytes);
  bytes = __builtin_bswap64(bytes);
  const std::uint64_t inverted = ~bytes;  // a 0xFF byte is a zero byte here
  return ((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) == 0;
}

// Decodes the symbols whose bits lie in the unread bits of the current byte
// and the next seven bytes, all clean, leaving room for the longest symbol
// with its extra bits (32 bits); then moves the reader past the bits used,
// as reading them one by one would have left it.
int decode_clean_symbols(BitReader &reader, std::uint64_t bytes, const DecodeTable &decode,
                         const HuffmanTable &slot, SymbolStream &stream) {
  const std::uint64_t unread = reader.current_byte & ((1u << reader.bit_count) - 1u);
  const int available = reader.bit_count + 56;
  const std::uint64_t window = (unread << 56) | (bytes >> 8);
  int used = 0;
  const auto peek = [&](int count) {
    return static_cast<int>((window >> (available - used - count)) & ((std::uint64_t{1} << count) - 1u));
  };
  const auto read_bits = [&](int count, unsigned &bits) {
    bits = static_cast<unsigned>(peek(count));
    used += count;
    return 0;
  };
  int status = 0;
  while (status == 0 && available - used >= 32 && stream.stored < stream.stop_at) {
    int length = decode.lookup_length[static_cast<std::size_t>(peek(kLookupBits))];
    int symbol = 0;
    if (length != 0) {
      symbol = decode.lookup_symbol[static_cast<std::size_t>(peek(kLookupBits))];
    } else {
      length = kLookupBits;
      int code = peek(length);
      while (decode.maxcode[static_cast<std::size_t>(length)] < code) {
        if (length == kMaxHuffBits) return no_code_within_16_bits();
        ++length;
        code = peek(length);
      }
      symbol = symbol_of_code(decode, slot, length, code);
    }
    used += length;
    status = take_symbol(symbol, stream, read_bits);
  }
  if (used <= reader.bit_count) {
    reader.bit_count -= used;
  } else {
    const int needed = used - reader.bit_count;
    const int whole_bytes = (needed + 7) / 8;
    reader.current_byte = reader.cursor.pos[whole_bytes - 1];
    reader.cursor.pos += whole_bytes;
    reader.bit_count = whole_bytes * 8 - needed;
  }
  reader.current_byte = static_cast<unsigned char>(reader.current_byte & ((1u << reader.bit_count) - 1u));
  return status;
}

// Decodes one block's symbols until a marker ends its data (left in
// `marker`) or `stop_at` coefficients are stored (marker 0). Where the bytes
// ahead are clean, symbols are taken from a window of them; elsewhere one by
// one.
int decode_block_symbols(BitReader &reader, const DecodeTable &decode, const HuffmanTable &slot, SymbolStream &stream,
                         std::uint16_t &marker) {
  stream.mark_checkpoints();
  const auto read_bits = [&](int count, unsigned &bits) { return getc_nextbits_wsq(reader, count, marker, bits); };
  while (stream.stored < stream.stop_at) {
    std::uint64_t bytes = 0;
    if (clean_eight_bytes(reader.cursor.pos, reader.cursor.end, bytes)) {
      if (int ret = decode_clean_symbols(reader, bytes, decode, slot, stream)) return ret;
      continue;
    }
    int symbol = 0;
    if (int ret = decode_symbol(reader, decode, slot, marker, symbol)) return ret;
    if (marker != 0) return 0;
    if (int ret = take_symbol(symbol, stream, read_bits)) return ret;
  }
  return 0;
}

// Coefficients of the coded subbands in [first, last), by the bin widths.
long long coded_coefficients(const QuantizationTable &dqt, const SubbandTable &subbands, int first, int last) {
  long long count = 0;
  for (int k = first; k < last; ++k)
    if (dqt.q[static_cast<std::size_t>(k)] != 0.0f)
      count += static_cast<long long>(subbands[static_cast<std::size_t>(k)].lx) *
               subbands[static_cast<std::size_t>(k)].ly;
  return count;
}

}  // namespace

int huffman_decode_data_mem(CoefficientRuns &runs, DecodeTables &tables, const SubbandTable &subbands,
                            int width, int height, ByteCursor &cursor, long long &expected, int bands) {
  runs = CoefficientRuns{};
  runs.segments.resize(1);
  std::uint16_t marker = 0;
  if (int ret = getc_marker_wsq(cursor, MarkerExpectation::TablesOrBlock, marker)) return ret;
  SymbolStream stream{runs.segments.front(), static_cast<long long>(width) * height};
  reserve_runs(stream.runs, run_arena(most_values(stream.limit, cursor.end - cursor.pos), 1), stream.limit,
               cursor.end - cursor.pos);
  expected = stream.limit;
  int block = 0;
  bool limit_adjusted = false;
  BitReader reader{cursor};
  DecodeTable decode{};
  const HuffmanTable *slot = nullptr;

  while (marker != kEOI) {
    if (marker != 0) {
      ++block;
      while (marker != kSOB) {
        if (int ret = getc_table_wsq(marker, tables, cursor)) return ret;
        if (int ret = getc_marker_wsq(cursor, MarkerExpectation::TablesOrBlock, marker)) return ret;
      }
      if (tables.dqt.defined && !limit_adjusted) {
        // The subbands tile the picture; those of bin width 0 carry nothing.
        stream.limit = coded_coefficients(tables.dqt, subbands, 0, kNumSubbands);
        limit_adjusted = true;
        expected = stream.limit;
        if (bands < kCodedSubbands) {
          // Only the coefficients of subbands 0 .. bands - 1 are wanted.
          expected = coded_coefficients(tables.dqt, subbands, 0, bands);
          stream.stop_at = expected;
        }
      }
      int huff_table = 0;
      if (int ret = getc_sob_segment(huff_table, cursor)) return ret;
      if (huff_table >= kMaxHuffmanTables || !tables.dht[static_cast<std::size_t>(huff_table)].defined)
        return fail(kBlockTableUndefined, "ERROR : huffman_decode_data_mem : huffman table {%d} undefined.\n", huff_table);
      slot = &tables.dht[static_cast<std::size_t>(huff_table)];
      decode = build_decode_table(*slot);
      reader.bit_count = 0;
      marker = 0;
    }

    const int status = decode_block_symbols(reader, decode, *slot, stream, marker);
    runs.count = stream.stored;
    if (status != 0) return status;
    if (marker == 0) return 0;  // the wanted coefficients are in
    while (marker == kCOM && block == 3) {
      if (int ret = getc_table_wsq(marker, tables, cursor)) return ret;
      if (int ret = getc_marker_wsq(cursor, MarkerExpectation::Any, marker)) return ret;
    }
  }
  return 0;
}

namespace {

// Where each block's subbands start: 0 to 18, 19 to 51, 52 to 59.
constexpr std::array<int, 4> kBlockSubbands = {0, 19, 52, kCodedSubbands};
constexpr int kBlocks = 3;

struct BlockLayout {
  const unsigned char *data;    // the first byte of its entropy-coded data
  const unsigned char *marker;  // the marker that ends it
  HuffmanTable slot;            // its table as the stream defined it then
  long long coefficients = 0;   // how many its subbands hold
};

// Reads the segments from the frame header to EOI as the sequential decode
// does, passing over each block's data to the marker that ends it: false
// unless there are exactly three blocks, each after its tables, the third
// followed by EOI, with the bin widths set before the first.
bool find_blocks(ByteCursor &cursor, DecodeTables &tables, QuantizationTable &first_dqt,
                 std::array<BlockLayout, kBlocks> &blocks) {
  std::uint16_t marker = 0;
  if (getc_marker_wsq(cursor, MarkerExpectation::TablesOrBlock, marker)) return false;
  for (int b = 0; b < kBlocks; ++b) {
    BlockLayout &block = blocks[static_cast<std::size_t>(b)];
    while (marker != kSOB) {
      if (getc_table_wsq(marker, tables, cursor)) return false;
      if (getc_marker_wsq(cursor, MarkerExpectation::TablesOrBlock, marker)) return false;
    }
    if (!tables.dqt.defined) return false;
    if (b == 0) first_dqt = tables.dqt;
    int huff_table = 0;
    if (getc_sob_segment(huff_table, cursor)) return false;
    if (huff_table >= kMaxHuffmanTables || !tables.dht[static_cast<std::size_t>(huff_table)].defined) return false;
    block.slot = tables.dht[static_cast<std::size_t>(huff_table)];
    block.data = cursor.pos;
    if (skip_to_marker(cursor)) return false;
    block.marker = cursor.pos;
    marker = static_cast<std::uint16_t>(0xFF00 | cursor.pos[1]);
    cursor.pos += 2;
  }
  return marker == kEOI;
}

}  // namespace

bool decode_blocks_side_by_side(CoefficientRuns &runs, DecodeTables &tables, const SubbandTable &subbands,
                                int width, int height, ByteCursor &cursor, long long &expected, int threads,
                                std::optional<ThreadTeam> &team) {
  // Failures met here are the sequential decode's to report.
  const PrintFailureLines quiet(false);
  DecodeTables final_tables = tables;
  QuantizationTable first_dqt;  // the bin widths the sequential decode counts by
  std::array<BlockLayout, kBlocks> blocks;
  ByteCursor after = cursor;
  if (!find_blocks(after, final_tables, first_dqt, blocks)) return false;
  const long long limit = coded_coefficients(first_dqt, subbands, 0, kNumSubbands);
  long long in_blocks = 0;
  for (int b = 0; b < kBlocks; ++b) {
    const auto k = static_cast<std::size_t>(b);
    blocks[k].coefficients = coded_coefficients(first_dqt, subbands, kBlockSubbands[k], kBlockSubbands[k + 1]);
    in_blocks += blocks[k].coefficients;
  }
  if (in_blocks != limit || limit > static_cast<long long>(width) * height) return false;
  if (!team) team.emplace(threads);

  CoefficientRuns decoded;
  decoded.segments.resize(kBlocks);
  for (int b = 1; b < kBlocks; ++b)
    decoded.segments[static_cast<std::size_t>(b)].first = decoded.segments[static_cast<std::size_t>(b) - 1].first +
                                                          blocks[static_cast<std::size_t>(b) - 1].coefficients;
  std::array<bool, kBlocks> whole{};
  // The largest block first, so that two threads finish together.
  std::array<int, kBlocks> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return blocks[static_cast<std::size_t>(a)].marker - blocks[static_cast<std::size_t>(a)].data >
           blocks[static_cast<std::size_t>(b)].marker - blocks[static_cast<std::size_t>(b)].data;
  });
  // Reserved here, so that the runs come from this thread's kept buffers and
  // go back to them.
  std::size_t values = 0;
  for (const BlockLayout &block : blocks) values += most_values(block.coefficients, block.marker - block.data);
  const std::shared_ptr<WorkArena> arena = run_arena(values, kBlocks);
  for (int b = 0; b < kBlocks; ++b) {
    const BlockLayout &block = blocks[static_cast<std::size_t>(b)];
    reserve_runs(decoded.segments[static_cast<std::size_t>(b)], arena, block.coefficients, block.marker - block.data);
  }
  team->run(kBlocks, [&](int index, int /*member*/) {
    const PrintFailureLines quiet_helper(false);
    const auto b = static_cast<std::size_t>(order[static_cast<std::size_t>(index)]);
    const BlockLayout &block = blocks[b];
    RunSegment &segment = decoded.segments[b];
    ByteCursor data{block.data, cursor.end};
    BitReader reader{data};
    SymbolStream stream{segment, block.coefficients};
    std::uint16_t end_marker = 0;
    const DecodeTable decode = build_decode_table(block.slot);
    const int status = decode_block_symbols(reader, decode, block.slot, stream, end_marker);
    whole[b] = status == 0 && end_marker != 0 && data.pos == block.marker + 2 &&
               stream.stored == block.coefficients;
    segment.zeros_after = stream.pending_zeros;
  });
  if (!std::all_of(whole.begin(), whole.end(), [](bool w) { return w; })) return false;
  decoded.count = limit;
  runs = std::move(decoded);
  tables = std::move(final_tables);
  cursor = after;
  expected = limit;
  return true;
}

namespace {

// Walks the coefficients of a CoefficientRuns in order; everything after
// the last value is zero.
class RunReader {
 public:
  explicit RunReader(const CoefficientRuns &runs) : runs_(runs) {
    enter(0);
    load_zeros();
  }

  // A reader at coefficient `position`: from the checkpoint before it.
  RunReader(const CoefficientRuns &runs, long long position) : runs_(runs) {
    std::size_t segment = 0;
    while (segment + 1 < runs.segments.size() && runs.segments[segment + 1].first <= position) ++segment;
    enter(segment);
    if (segment >= runs.segments.size() || runs.segments[segment].checkpoints.empty()) {
      next_ = count_;  // nothing decoded here: zeros
      load_zeros();
      return;
    }
    const RunSegment &runs_here = runs.segments[segment];
    const long long local = position - runs_here.first;
    const auto index = std::min(static_cast<std::size_t>(local / kRunCheckpointSpacing), runs_here.checkpoints.size() - 1);
    const RunCheckpoint &checkpoint = runs_here.checkpoints[index];
    next_ = checkpoint.value;
    load_zeros();
    zeros_ -= checkpoint.zeros;
    skip(static_cast<std::uint64_t>(local - static_cast<long long>(index) * kRunCheckpointSpacing));
  }

  // Passes over `count` coefficients.
  void skip(std::uint64_t count) {
    while (count > 0) {
      if (zeros_ >= count) {
        zeros_ -= count;
        return;
      }
      count -= zeros_ + 1;  // the zeros, then the value
      ++next_;
      load_zeros();
    }
  }

  // Fills `count` coefficients of one subband row, the nonzero ones through
  // `value_of`.
  template <typename ValueOf>
  void fill(float *out, int count, ValueOf value_of) {
    int col = 0;
    while (col < count) {
      if (zeros_ > 0) {
        const int n = static_cast<int>(std::min<std::uint64_t>(zeros_, static_cast<std::uint64_t>(count - col)));
        std::fill_n(out + col, n, 0.0f);
        col += n;
        zeros_ -= static_cast<std::uint64_t>(n);
        continue;
      }
      out[col++] = value_of(values_[next_++]);
      load_zeros();
    }
  }

 private:
  void enter(std::size_t segment) {
    segment_ = segment;
    next_ = 0;
    if (segment < runs_.segments.size()) {
      const RunSegment &runs = runs_.segments[segment];
      zeros_before_ = runs.zeros_before.data();
      values_ = runs.values.data();
      count_ = runs.values.size();
    } else {
      count_ = 0;
    }
  }

  // The zeros before the next value, across segments.
  void load_zeros() {
    if (next_ < count_) {
      zeros_ = zeros_before_[next_];
      return;
    }
    std::uint64_t zeros = 0;
    while (segment_ + 1 < runs_.segments.size()) {
      zeros += runs_.segments[segment_].zeros_after;
      enter(segment_ + 1);
      if (count_ > 0) {
        zeros_ = zeros + zeros_before_[0];
        return;
      }
    }
    zeros_ = ~std::uint64_t{0};
  }

  const CoefficientRuns &runs_;
  std::size_t segment_ = 0;
  const std::uint32_t *zeros_before_ = nullptr;
  const std::int16_t *values_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::uint64_t zeros_ = 0;
};

void zero_band(float *image, int width, const Subband &band) {
  for (int row = 0; row < band.ly; ++row)
    std::fill_n(image + static_cast<std::ptrdiff_t>(band.y + row) * width + band.x, band.lx, 0.0f);
}

}  // namespace

namespace {

// Subbands without coefficients (bin width 0, and 60 to 63) are zero.
bool coded(const QuantizationTable &dqt, int k) {
  return k < kCodedSubbands && dqt.q[static_cast<std::size_t>(k)] != 0.0f;
}

// A coefficient's value from its bin index in subband k.
struct BinValue {
  float q, center;
  double half_zero;
  BinValue(const QuantizationTable &dqt, int k)
      : q(dqt.q[static_cast<std::size_t>(k)]), center(dqt.bin_center),
        half_zero(static_cast<double>(dqt.z[static_cast<std::size_t>(k)]) / 2.0) {}
  float operator()(int c) const {
    if (c == 0) return 0.0f;
    if (c > 0) return static_cast<float>(static_cast<double>(q * (static_cast<float>(c) - center)) + half_zero);
    return static_cast<float>(static_cast<double>(q * (static_cast<float>(c) + center)) - half_zero);
  }
};

// Where each coded subband's coefficients start in the runs.
std::array<long long, kNumSubbands> band_starts(const QuantizationTable &dqt, const SubbandTable &subbands) {
  std::array<long long, kNumSubbands> start_of{};
  long long position = 0;
  for (int k = 0; k < kCodedSubbands; ++k) {
    if (!coded(dqt, k)) continue;
    const Subband &band = subbands[static_cast<std::size_t>(k)];
    start_of[static_cast<std::size_t>(k)] = position;
    position += static_cast<long long>(band.lx) * band.ly;
  }
  return start_of;
}

}  // namespace

int unquantize(float *image, const QuantizationTable &dqt, const SubbandTable &subbands, int width,
               const CoefficientRuns &runs, int bands) {
  if (!dqt.defined) return fail(kQuantizationTableUndefined, "ERROR: unquantize : quantization table parameters not defined!\n");
  // One reader goes on from subband to subband.
  RunReader reader(runs);
  for (int k = 0; k < bands; ++k) {
    const Subband &band = subbands[static_cast<std::size_t>(k)];
    if (!coded(dqt, k)) {
      zero_band(image, width, band);
      continue;
    }
    const BinValue value_of(dqt, k);
    for (int row = 0; row < band.ly; ++row)
      reader.fill(image + static_cast<std::ptrdiff_t>(band.y + row) * width + band.x, band.lx, value_of);
  }
  return 0;
}

namespace {

// A subband's rows dequantized from the runs as they are asked for.
class BandRows final : public RowSource {
 public:
  BandRows(const CoefficientRuns &runs, long long start, int width, const BinValue &value_of)
      : runs_(runs), start_(start), width_(width), value_of_(value_of) {}
  void seek(int row) override { reader_.emplace(runs_, start_ + static_cast<long long>(row) * width_); }
  const float *next(float *scratch) override {
    reader_->fill(scratch, width_, value_of_);
    return scratch;
  }

 private:
  const CoefficientRuns &runs_;
  long long start_;
  int width_;
  BinValue value_of_;
  std::optional<RunReader> reader_;
};

class ZeroRows final : public RowSource {
 public:
  explicit ZeroRows(int width) : width_(width) {}
  void seek(int /*row*/) override {}
  const float *next(float *scratch) override {
    std::fill_n(scratch, width_, 0.0f);
    return scratch;
  }

 private:
  int width_;
};

// The subbands straight from the runs.
class RunBands final : public SubbandRows {
 public:
  RunBands(const CoefficientRuns &runs, const QuantizationTable &dqt, const SubbandTable &subbands)
      : runs_(runs), dqt_(dqt), subbands_(subbands), start_of_(band_starts(dqt, subbands)) {}
  std::unique_ptr<RowSource> open(int band) const override {
    const int width = subbands_[static_cast<std::size_t>(band)].lx;
    if (!coded(dqt_, band)) return std::make_unique<ZeroRows>(width);
    return std::make_unique<BandRows>(runs_, start_of_[static_cast<std::size_t>(band)], width, BinValue(dqt_, band));
  }

 private:
  const CoefficientRuns &runs_;
  const QuantizationTable &dqt_;
  const SubbandTable &subbands_;
  std::array<long long, kNumSubbands> start_of_;
};

}  // namespace

// p = f * scale + shift, rounded by adding 0.5 and cut to 0..255. The sum
// p + 0.5 is exact in double precision, so rounding it once to single
// precision equals the single-precision sum p + 0.5f. Below 0, and NaN (from
// a hostile transform table), is black.
#if defined(__x86_64__)
namespace {
// The same sixteen pixels at a time in 512-bit vectors: the same multiply,
// adds, clamps (maxps and minps keep the same operand for NaN at every
// width) and truncation.
[[gnu::target("avx512f")]] std::size_t map_to_pixels_avx512(unsigned char *out, const float *in, std::size_t count,
                                                            float scale, float shift) {
  const __m512 vscale = _mm512_set1_ps(scale), vshift = _mm512_set1_ps(shift), half = _mm512_set1_ps(0.5f);
  const __m512 zero = _mm512_setzero_ps(), top = _mm512_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m512 rounded = _mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_loadu_ps(in + i), vscale), vshift), half);
    // The zero-masked forms with every lane set: the plain ones trip a
    // false uninitialised-value warning in GCC 12's headers.
    constexpr __mmask16 kAll = 0xFFFF;
    const __m512 clamped = _mm512_maskz_min_ps(kAll, _mm512_maskz_max_ps(kAll, rounded, zero), top);
    const __m512i whole = _mm512_maskz_cvttps_epi32(kAll, clamped);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm512_maskz_cvtepi32_epi8(kAll, whole));
  }
  return i;
}

// Eight pixels' values, before packing, as the 128-bit loop makes them.
[[gnu::target("avx")]] inline __m256i pixel_values_avx(const float *p, __m256 scale, __m256 shift) {
  const __m256 rounded = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(p), scale), shift),
                                       _mm256_set1_ps(0.5f));
  return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(rounded, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
}

// Sixteen pixels at a time with 256-bit float operations (AVX: the packing
// into bytes stays 128-bit, which every AVX processor has).
[[gnu::target("avx")]] std::size_t map_to_pixels_avx(unsigned char *out, const float *in, std::size_t count,
                                                     float scale, float shift) {
  const __m256 vscale = _mm256_set1_ps(scale), vshift = _mm256_set1_ps(shift);
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i low = pixel_values_avx(in + i, vscale, vshift), high = pixel_values_avx(in + i + 8, vscale, vshift);
    const __m128i first = _mm_packs_epi32(_mm256_castsi256_si128(low), _mm256_extractf128_si256(low, 1));
    const __m128i second = _mm_packs_epi32(_mm256_castsi256_si128(high), _mm256_extractf128_si256(high, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(first, second));
  }
  return i;
}
}  // namespace
#endif

void map_to_pixels(unsigned char *out, const float *in, std::size_t count, float scale, float shift) {
  std::size_t i = 0;
#if defined(__x86_64__)
  const SimdLevel level = simd_level();
  if (level == SimdLevel::avx512) i = map_to_pixels_avx512(out, in, count, scale, shift);
  if (level == SimdLevel::avx2) i = map_to_pixels_avx(out, in, count, scale, shift);
  if (level >= SimdLevel::sse2) {
    const __m128 vscale = _mm_set1_ps(scale), vshift = _mm_set1_ps(shift), half = _mm_set1_ps(0.5f);
    const __m128 zero = _mm_setzero_ps(), top = _mm_set1_ps(255.0f);
    auto convert = [&](const float *p) {
      const __m128 rounded = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), vscale), vshift), half);
      // maxps keeps its second operand for NaN; minps its second when not less.
      return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(rounded, zero), top));
    };
    for (; i + 16 <= count; i += 16) {
      const __m128i low = _mm_packs_epi32(convert(in + i), convert(in + i + 4));
      const __m128i high = _mm_packs_epi32(convert(in + i + 8), convert(in + i + 12));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(low, high));
    }
  }
#elif defined(__aarch64__)
  if (simd_level() == SimdLevel::neon) i = detail::map_to_pixels_neon(out, in, count, scale, shift);
#endif
  for (; i < count; ++i) {
    const float rounded = (in[i] * scale + shift) + 0.5f;
    const float clamped = std::min(std::max(0.0f, rounded), 255.0f);
    out[i] = static_cast<unsigned char>(static_cast<int>(clamped));
  }
}

namespace {

// Reads SOI, the tables before the frame header and the frame header.
int read_frame(ByteCursor &cursor, DecodeTables &tables, FrameHeader &frame) {
  std::uint16_t marker = 0;
  if (int ret = getc_marker_wsq(cursor, MarkerExpectation::SOI, marker)) return ret;
  while (true) {
    if (int ret = getc_marker_wsq(cursor, MarkerExpectation::TablesOrFrame, marker)) return ret;
    if (marker == kSOF) break;
    if (int ret = getc_table_wsq(marker, tables, cursor)) return ret;
  }
  return getc_sof_segment(frame, cursor);
}

}  // namespace

bool premature_end(int status) { return status == kStreamEndsInByte || status == kStreamEndsInBytes; }

int read_checked_frame(const unsigned char *data, std::size_t size, ByteCursor &cursor, DecodeTables &tables,
                       DecodedInfo &info) {
  info = DecodedInfo{};
  if (data == nullptr) size = 0;
  cursor = ByteCursor{data, data + size};
  if (int ret = read_frame(cursor, tables, info.frame)) return ret;
  info.frame_read = true;
  if (int ret = find_resolution(data, static_cast<int>(size), info.ppi)) return ret;
  const int w = info.frame.width;
  const int h = info.frame.height;
  if (w < kMinSide || h < kMinSide || w > kMaxSide || h > kMaxSide)
    return fail(kDecodeSizeOutOfRange, "ERROR : wsq_decode_mem : image size %d x %d is outside %d to %d\n", w, h, kMinSide,
                kMaxSide);
  return 0;
}

int decode_stream(const unsigned char *data, std::size_t size, const DecodeRequest &request, Destination &destination,
                  ImageBuffer<unsigned char> &owned, DecodedInfo &info) {
  ByteCursor cursor{};
  DecodeTables tables;
  if (int ret = read_checked_frame(data, size, cursor, tables, info)) return ret;
  const FrameHeader &frame = info.frame;
  const int w = frame.width;
  const int h = frame.height;
  const std::size_t num_pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  if (num_pixels > request.max_pixels) return kOverLimit;
  if (destination.pixels != nullptr &&
      (destination.stride < static_cast<std::size_t>(w) ||
       destination.size < destination.stride * static_cast<std::size_t>(h - 1) + static_cast<std::size_t>(w)))
    return kDestinationTooSmall;

  WaveletTree tree;
  SubbandTable subbands;
  build_trees(w, h, tree, subbands);
  CoefficientRuns runs;
  long long expected = 0;
  // Threads start only for a stream laid out whole, or one that decodes as
  // far as its dequantisation.
  const int threads = threads_for(request.threads, static_cast<std::int64_t>(num_pixels));
  std::optional<ThreadTeam> team;
  int status = 0;
  if (threads == 1 || !decode_blocks_side_by_side(runs, tables, subbands, w, h, cursor, expected, threads, team))
    status = huffman_decode_data_mem(runs, tables, subbands, w, h, cursor, expected);
  if (status != 0 && !(premature_end(status) && request.truncation == Truncation::Any)) return status;
  const bool cut = status != 0;
  if (!tables.dqt.defined) {
    if (cut) return kStreamTruncated;
    // A complete stream without its table fails as the dequantizer reports it.
    return unquantize(nullptr, tables.dqt, subbands, w, runs);
  }
  info.truncated = cut || runs.count < expected;
  if (info.truncated && request.truncation == Truncation::Refuse) return kStreamTruncated;

  if (destination.pixels == nullptr) {
    owned = allocate_image<unsigned char>(num_pixels);
    if (!owned.get()) return fail_out_of_memory(kNoMemoryForPixels, "ERROR: wsq_decode_mem : malloc : cdata\n");
    destination = Destination{owned.get(), num_pixels, static_cast<std::size_t>(w)};
  }
  // Each row goes to pixels as the last synthesis step makes it, from
  // subband rows read from the runs as they are needed.
  if (!team) team.emplace(threads);
  const RunBands bands(runs, tables.dqt, subbands);
  return wsq_reconstruct_rows(w, h, tree, tables.dtt, &*team, bands, [&](int row, const float *samples) {
    map_to_pixels(destination.pixels + static_cast<std::size_t>(row) * destination.stride, samples,
                  static_cast<std::size_t>(w), frame.r_scale, frame.m_shift);
  });
}

int read_stream_header(const unsigned char *data, std::size_t size, FrameHeader &frame, int &ppi) {
  if (data == nullptr) size = 0;
  ByteCursor cursor{data, data + size};
  DecodeTables tables;
  if (int ret = read_frame(cursor, tables, frame)) return ret;
  return find_resolution(data, static_cast<int>(size), ppi);
}

}  // namespace whorlkit::wsq
