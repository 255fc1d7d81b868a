// Group 4 (ITU-T T.6) decompression into packed bilevel rows.
//
// Code words are looked up in tables indexed by the next 7 (mode), 12 (white
// run) or 13 (black run) bits of the stream, built at compile time from the
// code words of grp4_codes.h. Each line is decoded into its list of changing
// elements and then painted into its row a 64-pixel word at a time.
//
// The stream is hostile input: every code is checked against the input's end,
// every position against the line, and decoding stops at the first fault with
// a status, keeping every pixel decoded before it.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "fax/grp4_codes.h"
#include "whorlkit/compat/fax.h"

namespace whorlkit::fax {
namespace {

// ---- Lookup tables ----

enum class Mode : std::uint8_t { kPass, kHorizontal, kVertical, kEnd };

struct ModeEntry {
  Mode mode;
  std::int8_t offset;  // a1 - b1 of a vertical mode
  std::uint8_t length;
};

constexpr int kModeBits = 7;
constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;

constexpr std::array<ModeEntry, 1 << kModeBits> build_mode_table() {
  std::array<ModeEntry, 1 << kModeBits> table{};
  const auto add = [&table](CodeWord word, Mode mode, int offset) {
    const int spare = kModeBits - word.length;
    for (int i = 0; i < (1 << spare); ++i) {
      table[static_cast<std::size_t>((word.bits << spare) + i)] =
          ModeEntry{mode, static_cast<std::int8_t>(offset), word.length};
    }
  };
  // Six 0 bits where a mode is expected begin the end-of-block code.
  add(code("000000"), Mode::kEnd, 0);
  add(kPassCode, Mode::kPass, 0);
  add(kHorizontalCode, Mode::kHorizontal, 0);
  for (int offset = -3; offset <= 3; ++offset) {
    add(kVerticalCodes[static_cast<std::size_t>(offset + 3)], Mode::kVertical, offset);
  }
  return table;
}

// Entries: run << 4 | code length; 0 where no code word begins.
template <int Bits>
constexpr std::array<std::uint16_t, 1 << Bits> build_run_table(const std::array<CodeWord, 64> &terminating,
                                                                const std::array<CodeWord, 40> &make_up) {
  std::array<std::uint16_t, 1 << Bits> table{};
  const auto add = [&table](CodeWord word, int run) {
    const int spare = Bits - word.length;
    for (int i = 0; i < (1 << spare); ++i) {
      table[static_cast<std::size_t>((word.bits << spare) + i)] = static_cast<std::uint16_t>(run << 4 | word.length);
    }
  };
  for (int run = 0; run < 64; ++run) {
    add(terminating[static_cast<std::size_t>(run)], run);
  }
  for (int i = 0; i < 40; ++i) {
    add(make_up[static_cast<std::size_t>(i)], (i + 1) * 64);
  }
  return table;
}

constexpr auto kModeTable = build_mode_table();
constexpr auto kWhiteRuns = build_run_table<kWhiteBits>(kWhiteTerminating, kWhiteMakeUp);
constexpr auto kBlackRuns = build_run_table<kBlackBits>(kBlackTerminating, kBlackMakeUp);

// ---- Bit reader ----

// Zero bytes after a copy of the input: peeks near the end read them, and
// every code is checked against the real end before it counts.
constexpr std::size_t kInputPadding = 16;

class BitReader {
 public:
  explicit BitReader(const std::vector<unsigned char> &padded, std::size_t input_length)
      : data_(padded.data()), end_(input_length * 8) {
    refill();
  }

  // The next `count` bits (at most kModeBits, kWhiteBits or kBlackBits).
  [[nodiscard]] std::uint32_t peek(int count) const { return static_cast<std::uint32_t>(window_ >> (64 - count)); }
  // False when the code just skipped reached past the end of the input.
  [[nodiscard]] bool skip(int count) {
    position_ += static_cast<std::size_t>(count);
    if (position_ > end_) return false;
    window_ <<= count;
    held_ -= count;
    if (held_ < kLongestPeek) refill();
    return true;
  }
  [[nodiscard]] bool would_pass_end(int count) const { return position_ + static_cast<std::size_t>(count) > end_; }

 private:
  static constexpr int kLongestPeek = 16;

  // The window holds the bits from the position on, at least 57 of them, so
  // that a code's lookup does not wait for a load.
  void refill() {
    window_ = load_be64(data_ + (position_ >> 3)) << (position_ & 7);
    held_ = 64 - static_cast<int>(position_ & 7);
  }

  const unsigned char *data_;
  std::size_t end_;
  std::size_t position_ = 0;
  std::uint64_t window_ = 0;
  int held_ = 0;
};

// ---- Painting rows ----

// A row is painted from its changes in 64-pixel words (pixel 0 the most
// significant bit): a bit set at each change, then each word's bits become
// the parity of the changes at or before them, so runs of any length cost
// the same few operations.
class RowPainter {
 public:
  explicit RowPainter(int width) : words_((static_cast<std::size_t>(width) + 63) / 64) {}

  // Paints the first `width` pixels of a row (the pad bits after them 0)
  // from its changing elements changes[1..count]; changes at or past the
  // width are ignored.
  void paint(unsigned char *row, const int *changes, int count, int width) {
    const std::size_t words = (static_cast<std::size_t>(width) + 63) / 64;
    std::fill_n(words_.begin(), words, 0);
    for (int i = 1; i <= count && changes[i] < width; ++i) {
      const auto position = static_cast<std::size_t>(changes[i]);
      words_[position >> 6] |= std::uint64_t{1} << (63 - (position & 63));
    }
    std::uint64_t carry = 0;  // all ones while the colour entering a word is black
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t colour = words_[w];
      colour ^= colour >> 1;
      colour ^= colour >> 2;
      colour ^= colour >> 4;
      colour ^= colour >> 8;
      colour ^= colour >> 16;
      colour ^= colour >> 32;
      colour ^= carry;
      carry = std::uint64_t{0} - (colour & 1);
      words_[w] = colour;
    }
    if (width % 64 != 0) words_[words - 1] &= ~std::uint64_t{0} << (64 - width % 64);
    const std::size_t bytes = row_bytes(width);
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t big_endian = __builtin_bswap64(words_[w]);
      std::memcpy(row + w * 8, &big_endian, std::min<std::size_t>(8, bytes - w * 8));
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

// Paints only the pixels before `limit` of a line cut short; the rest of the
// row keeps its content.
void paint_prefix(unsigned char *row, const int *changes, int count, int limit, RowPainter &painter,
                  std::vector<unsigned char> &scratch) {
  if (limit <= 0) {
    return;
  }
  painter.paint(scratch.data(), changes, count, limit);
  const auto whole = static_cast<std::size_t>(limit >> 3);
  std::memcpy(row, scratch.data(), whole);
  if ((limit & 7) != 0) {
    const auto kept = static_cast<unsigned char>(0xFFu >> (limit & 7));
    row[whole] = static_cast<unsigned char>((row[whole] & kept) | (scratch[whole] & ~kept));
  }
}

// ---- Decoding ----

// Internal result of a line: the end code met where a line would begin.
constexpr int kEndOfBlock = 1;

class Decoder {
 public:
  Decoder(const std::vector<unsigned char> &padded, std::size_t input_length, int width)
      : bits_(padded, input_length), width_(width) {
    // A line has at most one change per pixel and per bit of input.
    const std::size_t changes = std::min(static_cast<std::size_t>(width), input_length * 8);
    reference_.assign(changes + 2 + kEndMarks, width);
    coding_.assign(changes + 2 + kEndMarks, width);
    reference_[0] = -1;
    coding_[0] = -1;
  }

  // Decodes one line into the coding list. Returns FAX_OK with the line
  // complete, kEndOfBlock when the end code stands where the line begins, or
  // a negative status with `decoded` pixels of the line known.
  int decode_line(int &decoded) {
    int a0 = 0;
    bool black = false;
    int b1_index = 1;  // odd while the current colour is white
    count_ = 0;
    const int *reference = reference_.data();
    while (a0 < width_) {
      decoded = a0;
      const ModeEntry entry = kModeTable[bits_.peek(kModeBits)];
      if (!bits_.skip(entry.length)) {
        return FAX_TRUNCATED_STREAM;
      }
      switch (entry.mode) {
        case Mode::kVertical: {
          const int a1 = reference[b1_index] + entry.offset;
          if (a1 < a0 || a1 > width_) {
            return FAX_BAD_POSITION;
          }
          append(a1);
          a0 = a1;
          black = !black;
          if (a0 < width_) {
            // b1 now changes to the other colour: the entry before the old b1
            // when it still lies right of a0, else one of the entries after it.
            b1_index += reference[b1_index - 1] > a0 ? -1 : 1;
            while (reference[b1_index] <= a0 && reference[b1_index] < width_) {
              b1_index += 2;
            }
          }
          break;
        }
        case Mode::kHorizontal: {
          for (int run_number = 0; run_number < 2; ++run_number) {
            const int run = read_run(black, width_ - a0);
            if (run < 0) {
              decoded = a0;
              return run;
            }
            a0 += run;
            append(a0);
            black = !black;
          }
          while (reference[b1_index] <= a0 && reference[b1_index] < width_) {
            b1_index += 2;
          }
          break;
        }
        case Mode::kPass:
          // b2 lies right of a0 and at most at the width (an end mark).
          a0 = reference[b1_index + 1];
          b1_index += 2;
          break;
        case Mode::kEnd:
          return a0 == 0 && count_ == 0 ? kEndOfBlock : FAX_EARLY_END;
      }
    }
    decoded = width_;
    for (int i = 1; i <= kEndMarks; ++i) {
      coding_[static_cast<std::size_t>(count_ + i)] = width_;
    }
    return FAX_OK;
  }

  // Reads the code word expected where a line would begin after the last one.
  int read_end_of_block() {
    const ModeEntry entry = kModeTable[bits_.peek(kModeBits)];
    if (!bits_.skip(entry.length)) {
      return FAX_TRUNCATED_STREAM;
    }
    // The rest of the two EOL code words is not needed.
    return entry.mode == Mode::kEnd ? FAX_OK : FAX_TOO_MANY_LINES;
  }

  void next_line() { reference_.swap(coding_); }
  [[nodiscard]] const int *changes() const { return coding_.data(); }
  [[nodiscard]] int change_count() const { return count_; }

 private:
  // Adds a changing element at `position`; one at the position of the last
  // change undoes it (a zero-length run), which keeps the list increasing.
  void append(int position) {
    if (position >= width_) {
      return;
    }
    if (count_ > 0 && coding_[static_cast<std::size_t>(count_)] == position) {
      --count_;
    } else {
      coding_[static_cast<std::size_t>(++count_)] = position;
    }
  }

  // A run of make-up codes ended by a terminating code; at most `room` pixels.
  int read_run(bool black, int room) {
    const auto *table = black ? kBlackRuns.data() : kWhiteRuns.data();
    const int table_bits = black ? kBlackBits : kWhiteBits;
    int run = 0;
    for (;;) {
      const std::uint16_t entry = table[bits_.peek(table_bits)];
      const int length = entry & 15;
      if (length == 0) {
        return bits_.would_pass_end(table_bits) ? FAX_TRUNCATED_STREAM : FAX_INVALID_CODE;
      }
      if (!bits_.skip(length)) {
        return FAX_TRUNCATED_STREAM;
      }
      const int value = entry >> 4;
      run += value;
      if (run > room) {
        return FAX_BAD_POSITION;
      }
      if (value < 64) {
        return run;
      }
    }
  }

  BitReader bits_;
  int width_;
  std::vector<int> reference_;
  std::vector<int> coding_;
  int count_ = 0;
};

int decompress(const unsigned char *input, std::size_t input_length, int width, int height,
               unsigned char *output) {
  std::vector<unsigned char> padded(input_length + kInputPadding, 0);
  if (input_length > 0) {
    std::memcpy(padded.data(), input, input_length);
  }
  const std::size_t stride = row_bytes(width);
  std::vector<unsigned char> scratch(stride);
  RowPainter painter(width);
  Decoder decoder(padded, input_length, width);

  for (int y = 0; y < height; ++y) {
    unsigned char *row = output + static_cast<std::size_t>(y) * stride;
    int decoded = 0;
    const int status = decoder.decode_line(decoded);
    if (status != FAX_OK) {
      if (status == kEndOfBlock) {
        return FAX_EARLY_END;
      }
      paint_prefix(row, decoder.changes(), decoder.change_count(), decoded, painter, scratch);
      return status;
    }
    painter.paint(row, decoder.changes(), decoder.change_count(), width);
    decoder.next_line();
  }
  return decoder.read_end_of_block();
}

}  // namespace
}  // namespace whorlkit::fax

extern "C" int grp4_decompress(const unsigned char *input, int input_length, int width, int height,
                               unsigned char *output, int *decoded_length) {
  using namespace whorlkit::fax;
  if (decoded_length == nullptr) {
    return FAX_BAD_ARGUMENT;
  }
  *decoded_length = 0;
  if ((input == nullptr && input_length != 0) || output == nullptr || input_length < 0 || width < 1 ||
      width > kLargestWidth || height < 1) {
    return FAX_BAD_ARGUMENT;
  }
  const std::size_t size = row_bytes(width) * static_cast<std::size_t>(height);
  if (size > static_cast<std::size_t>(INT_MAX)) {
    return FAX_BAD_ARGUMENT;
  }
  *decoded_length = static_cast<int>(size);
  try {
    return decompress(input, static_cast<std::size_t>(input_length), width, height, output);
  } catch (const std::bad_alloc &) {
    return FAX_OUT_OF_MEMORY;
  }
}
