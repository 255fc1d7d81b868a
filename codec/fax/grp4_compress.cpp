// Group 4 (ITU-T T.6) compression of packed bilevel rasters.
//
// Every row becomes a list of changing elements (the positions where a pixel
// differs from the one before it, white before the first), found a 64-bit
// word at a time; the list is then coded against the previous row's list
// with the pass, vertical and horizontal modes, exactly as T.6 chooses them.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "fax/grp4_codes.h"
#include "whorlkit/compat/fax.h"

namespace whorlkit::fax {
namespace {

// Appends code words most significant bit first; never writes past the
// capacity (it notes the overflow instead).
class BitWriter {
 public:
  BitWriter(unsigned char *output, std::size_t capacity) : output_(output), capacity_(capacity) {}

  void put(CodeWord word) {
    pending_ = (pending_ << word.length) | word.bits;
    pending_count_ += word.length;
    if (pending_count_ >= 32) {
      pending_count_ -= 32;
      const auto word32 = static_cast<std::uint32_t>(pending_ >> pending_count_);
      if (capacity_ - size_ >= 4) {
        store_be32(output_ + size_, word32);
        size_ += 4;
      } else {
        overflowed_ = true;
      }
    }
  }

  // Writes the pending bits, the last byte completed with 0 bits.
  void finish() {
    for (int left = pending_count_; left > 0; left -= 8) {
      const auto byte = static_cast<unsigned char>(left >= 8 ? pending_ >> (left - 8) : pending_ << (8 - left));
      if (size_ == capacity_) {
        overflowed_ = true;
        return;
      }
      output_[size_++] = byte;
    }
    pending_count_ = 0;
  }

  [[nodiscard]] bool overflowed() const { return overflowed_; }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  unsigned char *output_;
  std::size_t capacity_;
  std::size_t size_ = 0;
  std::uint64_t pending_ = 0;  // the low pending_count_ bits are not yet written
  int pending_count_ = 0;
  bool overflowed_ = false;
};

void put_run(BitWriter &writer, int run, bool black) {
  const auto &make_up = black ? kBlackMakeUp : kWhiteMakeUp;
  const auto &terminating = black ? kBlackTerminating : kWhiteTerminating;
  for (; run >= kLongestMakeUp; run -= kLongestMakeUp) {
    writer.put(make_up.back());
  }
  if (run >= 64) {
    writer.put(make_up[static_cast<std::size_t>(run / 64 - 1)]);
    run %= 64;
  }
  writer.put(terminating[static_cast<std::size_t>(run)]);
}

// Fills changes[1..n] with the row's changing elements and the end marks
// after them. The row must be readable 8 bytes past its last byte.
void find_changes(const unsigned char *row, int width, int *changes) {
  int count = 0;
  int position = 0;
  std::uint64_t colour_mask = 0;  // all ones while the current colour is black
  for (;;) {
    // The first pixel at or after position whose colour differs.
    for (;;) {
      const std::uint64_t differing = (load_be64(row + (position >> 3)) ^ colour_mask) << (position & 7);
      if (differing != 0) {
        position += __builtin_clzll(differing);
        break;
      }
      position = (position & ~7) + 64;
      if (position >= width) {
        break;
      }
    }
    if (position >= width) {
      break;
    }
    changes[++count] = position;
    colour_mask = ~colour_mask;
  }
  for (int i = 1; i <= kEndMarks; ++i) {
    changes[count + i] = width;
  }
}

// Codes one line (changing elements in `coding`) against the reference line.
void code_line(BitWriter &writer, const int *reference, const int *coding, int width) {
  int a0 = -1;
  bool black = false;
  int a1_index = 1;
  int b1_index = 1;  // odd while the current colour is white: b1 changes to the other colour
  while (a0 < width) {
    const int a1 = coding[a1_index];
    const int b1 = reference[b1_index];
    const int b2 = reference[b1_index + 1];
    if (b2 < a1) {
      writer.put(kPassCode);
      a0 = b2;
      b1_index += 2;
      continue;
    }
    const int offset = a1 - b1;
    if (offset >= -3 && offset <= 3) {
      writer.put(kVerticalCodes[static_cast<std::size_t>(offset + 3)]);
      a0 = a1;
      black = !black;
      ++a1_index;
      if (a0 >= width) {
        break;
      }
      // b1 now changes to the other colour: the entry before the old b1 when
      // it still lies right of a0, else one of the entries after it.
      b1_index += reference[b1_index - 1] > a0 ? -1 : 1;
      while (reference[b1_index] <= a0 && reference[b1_index] < width) {
        b1_index += 2;
      }
    } else {
      const int a2 = coding[a1_index + 1];
      writer.put(kHorizontalCode);
      put_run(writer, a1 - (a0 < 0 ? 0 : a0), black);
      put_run(writer, a2 - a1, !black);
      a0 = a2;
      a1_index += 2;
      while (reference[b1_index] <= a0 && reference[b1_index] < width) {
        b1_index += 2;
      }
    }
  }
}

int compress(const unsigned char *input, std::size_t input_length, int width, int height,
             unsigned char *output, std::size_t capacity, int *compressed_length) {
  const std::size_t stride = row_bytes(width);
  const auto list_size = static_cast<std::size_t>(width) + 2 + kEndMarks;
  std::vector<int> reference(list_size);
  std::vector<int> coding(list_size);
  // The last rows are scanned from a copy, so that the 8-byte reads stay inside.
  std::vector<unsigned char> row_copy(stride + 8, 0);
  reference[0] = -1;
  coding[0] = -1;
  for (int i = 1; i <= kEndMarks; ++i) {
    reference[static_cast<std::size_t>(i)] = width;
  }

  BitWriter writer(output, capacity);
  for (int y = 0; y < height; ++y) {
    const std::size_t offset = static_cast<std::size_t>(y) * stride;
    const unsigned char *row = input + offset;
    if (input_length - offset < stride + 8) {
      std::memcpy(row_copy.data(), row, stride);
      row = row_copy.data();
    }
    find_changes(row, width, coding.data());
    code_line(writer, reference.data(), coding.data(), width);
    if (writer.overflowed()) {
      return FAX_OUTPUT_TOO_SMALL;
    }
    reference.swap(coding);
  }
  writer.put(kEndOfLine);
  writer.put(kEndOfLine);
  writer.finish();
  if (writer.overflowed()) {
    return FAX_OUTPUT_TOO_SMALL;
  }
  *compressed_length = static_cast<int>(writer.size());
  return FAX_OK;
}

}  // namespace
}  // namespace whorlkit::fax

extern "C" int grp4_compress_bound(int width, int height) {
  if (width < 1 || height < 1 || width > whorlkit::fax::kLargestWidth) {
    return FAX_BAD_ARGUMENT;
  }
  // A mode costs at most 8 bits per pixel that it moves a0 across (a0 runs
  // from -1 to the width); the two zero-length runs a line can hold add at
  // most 12 bits. So a line takes under width + 3 bytes; then the end code.
  const long long bound = static_cast<long long>(height) * (static_cast<long long>(width) + 3) + 4;
  return bound > INT_MAX ? FAX_BAD_ARGUMENT : static_cast<int>(bound);
}

extern "C" int grp4_compress(const unsigned char *input, int input_length, int width, int height,
                             unsigned char *output, int output_capacity, int *compressed_length) {
  using namespace whorlkit::fax;
  if (compressed_length == nullptr) {
    return FAX_BAD_ARGUMENT;
  }
  *compressed_length = 0;
  if (input == nullptr || output == nullptr || width < 1 || width > kLargestWidth || height < 1 ||
      input_length < 0 || output_capacity < 0) {
    return FAX_BAD_ARGUMENT;
  }
  if (row_bytes(width) * static_cast<std::size_t>(height) > static_cast<std::size_t>(input_length)) {
    return FAX_BAD_ARGUMENT;
  }
  try {
    return compress(input, static_cast<std::size_t>(input_length), width, height, output,
                    static_cast<std::size_t>(output_capacity), compressed_length);
  } catch (const std::bad_alloc &) {
    return FAX_OUT_OF_MEMORY;
  }
}
