// The walked form of an ANSI/NIST-ITL transaction, shared by the walk, the
// image decoding, the validation, the builder and the editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "whorlkit/ansi_nist.h"

// How a record's image data are coded, as far as decoding is concerned.
enum class ImageCoding { None, Uncompressed, Wsq, Jpeg, Jpeg2000, Png, Type8Raw, Type8Group4, Unsupported };

struct AnsiNistField {
  int number = 0;
  // The value lies in the transaction's bytes, or for binary records in the
  // record's header text.
  bool in_header_text = false;
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct AnsiNistRecord {
  AnsiNistRecord() {
    info.idc = -1;
    info.ppi = -1;
    info.position = -1;
  }
  wk_ansi_nist_record info{};
  ImageCoding coding = ImageCoding::None;
  std::vector<AnsiNistField> fields;
  std::string header_text;  // the header items of a binary record as decimal text
};

struct wk_ansi_nist_transaction {
  std::vector<std::uint8_t> bytes;
  std::vector<AnsiNistRecord> records;
  int damage = WK_OK;
};

namespace whorlkit::ansi_nist {

using Bytes = std::span<const std::uint8_t>;

inline constexpr std::uint8_t kFileSeparator = 0x1C;
inline constexpr std::uint8_t kGroupSeparator = 0x1D;
inline constexpr std::uint8_t kRecordSeparator = 0x1E;
inline constexpr std::uint8_t kUnitSeparator = 0x1F;
inline constexpr int kImageDataField = 999;

// A whole decimal number filling `text`, at most `limit`.
bool parse_number(Bytes text, std::uint64_t limit, std::uint64_t &value);
bool parse_int(Bytes text, int limit, int &value);
// A decimal with an optional fraction ("19.69"), read without the locale.
bool parse_decimal(Bytes text, double &value);
// `text` without its leading and trailing blanks.
Bytes trimmed(Bytes text);
// The part of `text` before the first `separator` (all of it when none).
Bytes first_part(Bytes text, std::uint8_t separator);
// True when `text` is `word` (upper case) in any letter case.
bool equals(Bytes text, const char *word);
// Pixels per inch from a resolution in pixels per millimetre; -1 when none.
int ppi_from_ppmm(double ppmm);

// The resolutions Type-1 states for the binary image records.
struct HeaderResolution {
  double native_ppmm = 0;        // 1.011 NSR
  double transmitting_ppmm = 0;  // 1.012 NTR
};

struct Tag {
  int type = 0;
  int field = 0;
  std::size_t length = 0;  // "T.NNN:" with its colon
};

// Reads "T.NNN:" at the start of `text`. WK_ERR_TRUNCATED when the text
// ends inside a tag that is well formed so far.
int parse_tag(Bytes text, Tag &tag);

class RecordWalker {
 public:
  RecordWalker(const std::vector<std::uint8_t> &bytes, const HeaderResolution &resolution)
      : bytes_(bytes), resolution_(resolution) {}

  // Frames the tagged record of `type` at `start` and lists its fields.
  // `length` 0 takes the record's extent from its LEN; otherwise it is the
  // extent (the validation gives the real one when LEN is wrong).
  int tagged(std::size_t start, int type, AnsiNistRecord &record, std::size_t length = 0) const;
  // Frames a binary record (Types 3 to 8) and reads its header.
  int binary(std::size_t start, int type, AnsiNistRecord &record) const;

 private:
  Bytes at(std::size_t offset, std::size_t length) const { return Bytes(bytes_).subspan(offset, length); }
  Bytes field_value(const AnsiNistRecord &record, int number) const;
  void describe_tagged_image(AnsiNistRecord &record) const;
  void describe_type4(AnsiNistRecord &record) const;
  void describe_type8(AnsiNistRecord &record) const;
  static void add_header_item(AnsiNistRecord &record, int number, const std::string &value);

  const std::vector<std::uint8_t> &bytes_;
  const HeaderResolution &resolution_;
};

struct ListedRecord {
  int type;
  int idc;
};

// 1.003 CNT: "1" US the count, then one "type" US "IDC" subfield per record.
// read_content_list reads what is written (false when the count or a pair
// cannot be read); parse_content also wants the count to match the pairs.
bool read_content_list(Bytes text, int &count, std::vector<ListedRecord> &listed);
bool parse_content(Bytes text, std::vector<ListedRecord> &listed);
bool is_binary_type(int type);
// Tagged types of the 2000 to 2011 editions (Type-1 only comes first).
bool is_tagged_type(int type);

// Decodes a walked record's image data (`data` its image_size bytes) into
// `image`, checked against the record's HLL and VLL.
int decode_record_image(const AnsiNistRecord &record, const std::uint8_t *data, const wk_read_options *options,
                        wk_image &image, int *truncated);

}  // namespace whorlkit::ansi_nist
