// Code words of ITU-T T.4/T.6 two-dimensional coding, shared by the Group 4
// compressor and decompressor, and the helpers both use on packed rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace whorlkit::fax {

// A code word: its bits right-aligned in `bits`, the first bit of the word
// as the most significant of `length` bits.
struct CodeWord {
  std::uint16_t bits;
  std::uint8_t length;
};

constexpr CodeWord code(const char *text) {
  CodeWord word{0, 0};
  for (const char *c = text; *c != '\0'; ++c) {
    word.bits = static_cast<std::uint16_t>((word.bits << 1) | (*c == '1' ? 1 : 0));
    ++word.length;
  }
  return word;
}

// Modified Huffman terminating codes (runs 0 to 63).
inline constexpr std::array<CodeWord, 64> kWhiteTerminating = {
    code("00110101"), code("000111"),   code("0111"),     code("1000"),     code("1011"),
    code("1100"),     code("1110"),     code("1111"),     code("10011"),    code("10100"),
    code("00111"),    code("01000"),    code("001000"),   code("000011"),   code("110100"),
    code("110101"),   code("101010"),   code("101011"),   code("0100111"),  code("0001100"),
    code("0001000"),  code("0010111"),  code("0000011"),  code("0000100"),  code("0101000"),
    code("0101011"),  code("0010011"),  code("0100100"),  code("0011000"),  code("00000010"),
    code("00000011"), code("00011010"), code("00011011"), code("00010010"), code("00010011"),
    code("00010100"), code("00010101"), code("00010110"), code("00010111"), code("00101000"),
    code("00101001"), code("00101010"), code("00101011"), code("00101100"), code("00101101"),
    code("00000100"), code("00000101"), code("00001010"), code("00001011"), code("01010010"),
    code("01010011"), code("01010100"), code("01010101"), code("00100100"), code("00100101"),
    code("01011000"), code("01011001"), code("01011010"), code("01011011"), code("01001010"),
    code("01001011"), code("00110010"), code("00110011"), code("00110100")};

inline constexpr std::array<CodeWord, 64> kBlackTerminating = {
    code("0000110111"),   code("010"),          code("11"),           code("10"),
    code("011"),          code("0011"),         code("0010"),         code("00011"),
    code("000101"),       code("000100"),       code("0000100"),      code("0000101"),
    code("0000111"),      code("00000100"),     code("00000111"),     code("000011000"),
    code("0000010111"),   code("0000011000"),   code("0000001000"),   code("00001100111"),
    code("00001101000"),  code("00001101100"),  code("00000110111"),  code("00000101000"),
    code("00000010111"),  code("00000011000"),  code("000011001010"), code("000011001011"),
    code("000011001100"), code("000011001101"), code("000001101000"), code("000001101001"),
    code("000001101010"), code("000001101011"), code("000011010010"), code("000011010011"),
    code("000011010100"), code("000011010101"), code("000011010110"), code("000011010111"),
    code("000001101100"), code("000001101101"), code("000011011010"), code("000011011011"),
    code("000001010100"), code("000001010101"), code("000001010110"), code("000001010111"),
    code("000001100100"), code("000001100101"), code("000001010010"), code("000001010011"),
    code("000000100100"), code("000000110111"), code("000000111000"), code("000000100111"),
    code("000000101000"), code("000001011000"), code("000001011001"), code("000000101011"),
    code("000000101100"), code("000001011010"), code("000001100110"), code("000001100111")};

// Make-up codes for the runs 64 to 2560 in steps of 64, index run / 64 - 1:
// each colour's own codes up to 1728, then the extended codes from 1792 that
// both colours share.
inline constexpr std::array<CodeWord, 40> kWhiteMakeUp = {
    code("11011"),        code("10010"),        code("010111"),       code("0110111"),
    code("00110110"),     code("00110111"),     code("01100100"),     code("01100101"),
    code("01101000"),     code("01100111"),     code("011001100"),    code("011001101"),
    code("011010010"),    code("011010011"),    code("011010100"),    code("011010101"),
    code("011010110"),    code("011010111"),    code("011011000"),    code("011011001"),
    code("011011010"),    code("011011011"),    code("010011000"),    code("010011001"),
    code("010011010"),    code("011000"),       code("010011011"),    code("00000001000"),
    code("00000001100"),  code("00000001101"),  code("000000010010"), code("000000010011"),
    code("000000010100"), code("000000010101"), code("000000010110"), code("000000010111"),
    code("000000011100"), code("000000011101"), code("000000011110"), code("000000011111")};

inline constexpr std::array<CodeWord, 40> kBlackMakeUp = {
    code("0000001111"),    code("000011001000"),  code("000011001001"),  code("000001011011"),
    code("000000110011"),  code("000000110100"),  code("000000110101"),  code("0000001101100"),
    code("0000001101101"), code("0000001001010"), code("0000001001011"), code("0000001001100"),
    code("0000001001101"), code("0000001110010"), code("0000001110011"), code("0000001110100"),
    code("0000001110101"), code("0000001110110"), code("0000001110111"), code("0000001010010"),
    code("0000001010011"), code("0000001010100"), code("0000001010101"), code("0000001011010"),
    code("0000001011011"), code("0000001100100"), code("0000001100101"), code("00000001000"),
    code("00000001100"),   code("00000001101"),   code("000000010010"),  code("000000010011"),
    code("000000010100"),  code("000000010101"),  code("000000010110"),  code("000000010111"),
    code("000000011100"),  code("000000011101"),  code("000000011110"),  code("000000011111")};

inline constexpr int kLongestMakeUp = 2560;

// Mode codes; vertical codes indexed by a1 - b1 + 3.
inline constexpr CodeWord kPassCode = code("0001");
inline constexpr CodeWord kHorizontalCode = code("001");
inline constexpr std::array<CodeWord, 7> kVerticalCodes = {
    code("0000010"), code("000010"), code("010"), code("1"), code("011"), code("000011"), code("0000011")};

// End of facsimile block: two EOL code words.
inline constexpr CodeWord kEndOfLine = code("000000000001");

// Changing-element lists end with this many entries equal to the width, so
// that b1 and b2 can always be read past the last real change.
inline constexpr int kEndMarks = 4;

// Widths up to this keep every position plus a code's offset or a 64-bit
// scan step inside int.
inline constexpr int kLargestWidth = 1 << 30;

inline std::size_t row_bytes(int width) { return (static_cast<std::size_t>(width) + 7) / 8; }

// Eight bytes as one big-endian word: bit 63 is the most significant bit of p[0].
inline std::uint64_t load_be64(const unsigned char *p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return __builtin_bswap64(word);
}

inline void store_be32(unsigned char *p, std::uint32_t value) {
  value = __builtin_bswap32(value);
  std::memcpy(p, &value, sizeof value);
}

}  // namespace whorlkit::fax
