// Checks an ANSI/NIST-ITL transaction against the rules of the traditional
// encoding and lists each fault with its record, field and severity.
//
// Unlike the walk of the reader, the check goes on past a damaged record:
// when LEN is wrong the record's real end is looked for (its FS followed by
// the next record CNT lists, or the end of the file), and the records after
// it are checked from there. Each image is decoded, within the caller's
// limits, to compare its size with HLL and VLL.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ansi_nist/transaction.h"

// Runs a Validator over a private copy of the caller's bytes and hands the collected findings out
// through a small C interface. The Type-1 record is framed and read first, since its fields supply
// the list of records, the two resolutions and the character set that later checks use. Framing a
// listed record yields an extent, the walker splits that record into fields, its fields and image
// are checked, and the extent is added to the position to reach the next one. A fault in the data
// becomes an item here, not a status code, and the loop ends early when the position of the next
// record is lost. The caller owns the finished list and frees it, and the message texts go with
// it.
struct wk_ansi_nist_findings {
  struct Item {
    wk_ansi_nist_finding finding;
    std::string message;
  };
  std::vector<Item> items;
};

namespace {

using namespace whorlkit::ansi_nist;

// The fields a record of each type must hold (the image data as 999).
std::vector<int> mandatory_fields(int type) {
  // A type without a case of its own is held to fields 1 and 2 only. Number 999 has to be listed
  // here like the others, because check_fields adds it to the fields present from the record's
  // image information.
  switch (type) {
    case 1: return {1, 2, 3, 4, 5, 7, 8, 9, 11, 12};
    case 2: return {1, 2};
    case 10:
    case 16: return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 999};
    case 13:
    case 14:
    case 15:
    case 17: return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 999};
    default: return {1, 2};
  }
}

bool is_tagged_image_type(int type) { return type == 10 || (type >= 13 && type <= 17); }

// Fields holding digits only.
bool numeric_field(int type, int field) {
  // Field 2 comes out numeric for Type-1 as well: this line leaves it out, and the next one takes
  // it together with the date, 1.005.
  if (field == 1 || (field == 2 && type != 1)) return true;
  if (type == 1) return field == 2 || field == 5;
  // HLL, VLL, SLC, HPS, VPS and the depth (Type-10 gives its colour space there instead).
  if (is_tagged_image_type(type)) return (field >= 6 && field <= 10) || (field == 12 && type != 10);
  return false;
}

// What the data of an image record begin like.
enum class Signature { Unknown, Wsq, Jpeg, Png, Jp2, Jpc };

Signature signature_of(Bytes data) {
  auto starts = [&data](std::initializer_list<std::uint8_t> prefix) {
    // The size is compared first, so data shorter than a prefix fail the test instead of being
    // read past their end.
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
  };
  if (starts({0xFF, 0xA0})) return Signature::Wsq;
  if (starts({0xFF, 0xD8})) return Signature::Jpeg;
  if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return Signature::Png;
  if (starts({0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' '})) return Signature::Jp2;
  if (starts({0xFF, 0x4F, 0xFF, 0x51})) return Signature::Jpc;
  return Signature::Unknown;
}

const char *signature_name(Signature signature) {
  switch (signature) {
    case Signature::Wsq: return "WSQ";
    case Signature::Jpeg: return "JPEG";
    case Signature::Png: return "PNG";
    case Signature::Jp2: return "JPEG 2000";
    case Signature::Jpc: return "JPEG 2000 code stream";
    case Signature::Unknown: break;
  }
  return "unknown";
}

// The registry format that decodes data of a signature.
const char *format_of(Signature signature) {
  switch (signature) {
    case Signature::Wsq: return "WSQ";
    case Signature::Jpeg: return "JPG";
    case Signature::Png: return "PNG";
    case Signature::Jp2: return "JP2";
    case Signature::Jpc: return "JPC";
    case Signature::Unknown: break;
  }
  // check_image does not get here: it asks for a format only once the signature found agrees with
  // a compressed expectation, which rules out Unknown.
  return nullptr;
}

// The data a compression name or code calls for; nullopt for uncompressed
// data (or Type-8's own forms), which carry no signature.
struct Expectation {
  // False means the name or code was not recognised, which check_image reports. True with
  // compressed false means there is no signature to compare.
  bool known = false;
  bool compressed = false;
  Signature signature = Signature::Unknown;
  bool either_jpeg2000 = false;  // a JP2 file or a bare code stream
};

Expectation expected_by_name(Bytes name) {
  if (equals(name, "NONE")) return {true, false};
  if (equals(name, "WSQ20") || equals(name, "WSQ")) return {true, true, Signature::Wsq};
  if (equals(name, "JPEGB") || equals(name, "JPEGL")) return {true, true, Signature::Jpeg};
  if (equals(name, "JP2") || equals(name, "JP2L")) return {true, true, Signature::Jp2, true};
  if (equals(name, "PNG")) return {true, true, Signature::Png};
  // An unlisted name yields known = false, so adding a compression means adding it here, and in
  // expected_by_code if Type-4 has a code for it.
  return {};
}

// Type-4's compression code (GCA): 0 none, 1 WSQ, then as the tagged names.
Expectation expected_by_code(int code) {
  switch (code) {
    case 0: return {true, false};
    case 1: return {true, true, Signature::Wsq};
    case 2:
    case 3: return {true, true, Signature::Jpeg};
    case 4:
    case 5: return {true, true, Signature::Jp2, true};
    case 6: return {true, true, Signature::Png};
    default: return {};
  }
}

std::string field_id(int type, int field) {
  char text[16];
  // The field number is padded to three digits: type 14 and field 6 give "14.006", type 1 and
  // field 3 give "1.003".
  std::snprintf(text, sizeof text, "%d.%03d", type, field);
  return text;
}

// "2.018 NAM" or "2.018".
std::string field_label(int type, int field) {
  const char *name = wk_ansi_nist_field_name(type, field);
  return name != nullptr ? field_id(type, field) + " " + name : field_id(type, field);
}

bool valid_date(Bytes text) {
  int date = 0;
  // The length is tested as well as the value, since a shorter number would also parse. For
  // 20240315 the divisions below give year 2024, month 202403 % 100 = 3 and day 15.
  if (text.size() != 8 || !parse_int(text, 99999999, date)) return false;
  const int month = date / 100 % 100;
  const int day = date % 100;
  return date / 10000 >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

class Validator {
 public:
  Validator(const std::vector<std::uint8_t> &bytes, const wk_limits *limits, wk_ansi_nist_findings &findings)
      : bytes_(bytes), walker_(bytes, resolution_), findings_(findings) {
    // Null limits and a max_pixels of 0 both select the default. No other member of the caller's
    // limits is taken over; the rest of limits_ stays zero.
    limits_.max_pixels = limits != nullptr && limits->max_pixels != 0 ? limits->max_pixels : WK_DEFAULT_MAX_PIXELS;
  }

  void run();

 private:
  void add(int record, int type, int field, int severity, const std::string &message);
  void error(int record, int type, int field, const std::string &message) {
    add(record, type, field, WK_ANSI_NIST_ERROR, message);
  }
  void warning(int record, int type, int field, const std::string &message) {
    add(record, type, field, WK_ANSI_NIST_WARNING, message);
  }

  // At most `length` bytes from `offset`, fewer where the file ends.
  Bytes span(std::size_t offset, std::size_t length) const {
    // Clamping the offset first keeps the subtraction in the next line from wrapping below zero.
    // In a file of 100 bytes, offset 90 with length 16 gives 10 bytes, and offset 120 gives an
    // empty view.
    offset = std::min(offset, bytes_.size());
    return Bytes(bytes_).subspan(offset, std::min(length, bytes_.size() - offset));
  }
  Bytes value(const AnsiNistRecord &record, const AnsiNistField &field) const {
    // A field's offset counts either within the record's own header_text or within the file,
    // depending on in_header_text. In the first case the view points into the record and must not
    // outlive it.
    return field.in_header_text ? Bytes(reinterpret_cast<const std::uint8_t *>(record.header_text.data()) + field.offset,
                                        field.length)
                                : span(field.offset, field.length);
  }
  std::optional<Bytes> field_value(const AnsiNistRecord &record, int number) const;

  bool record_starts_at(std::size_t position, const ListedRecord *next) const;
  std::optional<std::size_t> tagged_frame(int number, int type, std::size_t start, const ListedRecord *next);
  std::optional<std::size_t> binary_frame(int number, int type, std::size_t start, const ListedRecord *next);
  void check_fields(int number, const AnsiNistRecord &record);
  void check_header(const AnsiNistRecord &header);
  void check_image(int number, const AnsiNistRecord &record);
  void check_binary_resolution(int number, const AnsiNistRecord &record);

  const std::vector<std::uint8_t> &bytes_;
  // Declared before walker_ because members are constructed in declaration order and the walker's
  // constructor is given this object. run fills it from 1.011 and 1.012 before the later records
  // are read.
  HeaderResolution resolution_;
  RecordWalker walker_;
  wk_limits limits_{};
  wk_ansi_nist_findings &findings_;
  bool has_character_set_ = false;  // 1.015 DCS declares one beyond ASCII
};

void Validator::add(int record, int type, int field, int severity, const std::string &message) {
  wk_ansi_nist_findings::Item item{};
  item.finding.record = record;
  item.finding.field_number = field;
  // Field 0 marks a finding about the record as a whole and is shown as "-". The finding's message
  // pointer stays null here; wk_ansi_nist_validate sets it once the list has stopped growing.
  const std::string id = field > 0 ? field_id(type, field) : "-";
  std::snprintf(item.finding.field, sizeof item.finding.field, "%s", id.c_str());
  item.finding.severity = severity;
  item.message = message;
  findings_.items.push_back(std::move(item));
}

std::optional<Bytes> Validator::field_value(const AnsiNistRecord &record, int number) const {
  for (const AnsiNistField &field : record.fields) {
    // The first occurrence wins when a field is repeated. A field that is present but empty yields
    // an empty view, which callers can tell from nullopt for an absent one.
    if (field.number == number) return value(record, field);
  }
  return std::nullopt;
}

// True when a record can start at `position`: a tagged one, the binary
// record `next` when CNT lists one there, or none as the file ends there.
bool Validator::record_starts_at(std::size_t position, const ListedRecord *next) const {
  // The end of the file is accepted even when CNT lists a further record; run then reports that
  // record as missing.
  if (position == bytes_.size()) return true;
  if (position > bytes_.size()) return false;
  const Bytes rest = Bytes(bytes_).subspan(position);
  Tag tag;
  // Any type's field 1 is accepted, without comparing it with `next`. A record of the wrong type
  // still marks where a record begins, and run reports the mismatch when it gets there.
  if (parse_tag(rest.first(std::min<std::size_t>(rest.size(), 16)), tag) == WK_OK && tag.field == 1) return true;
  // A binary record has no tag to recognise, so it is accepted only where CNT expects one. Five
  // bytes are needed: four of length, most significant first, and the IDC.
  if (next == nullptr || !is_binary_type(next->type) || rest.size() < 5) return false;
  const std::size_t length = static_cast<std::size_t>(rest[0]) << 24 | static_cast<std::size_t>(rest[1]) << 16 |
                             static_cast<std::size_t>(rest[2]) << 8 | rest[3];
  // Both values have to fit, as four arbitrary bytes nearly always make some length. Bytes 00 00
  // 48 12 05 give a length of 18450 and match a listed IDC of 5.
  return length >= 5 && rest[4] == next->idc;
}

// The extent of the tagged record at `start`: its LEN when that ends on FS
// where the next record starts, otherwise the real extent (reported).
std::optional<std::size_t> Validator::tagged_frame(int number, int type, std::size_t start, const ListedRecord *next) {
  const Bytes rest = Bytes(bytes_).subspan(start);
  Tag tag;
  // The result is not tested because run has already parsed a tag with field 1 at this position;
  // the call is repeated to get the tag's length.
  parse_tag(rest, tag);
  const auto len_end = std::find_if(rest.begin() + static_cast<std::ptrdiff_t>(tag.length), rest.end(),
                                    [](std::uint8_t c) { return c == kGroupSeparator || c == kFileSeparator; });
  std::uint64_t stated = 0;
  // LEN must exceed the length of its own tag, so zero is refused and stated - 1 below cannot
  // wrap. The index is used only after in_file has shown that LEN lies within the remaining bytes.
  const bool has_length =
      parse_number(Bytes(rest.begin() + static_cast<std::ptrdiff_t>(tag.length), len_end), UINT64_MAX / 2, stated) &&
      stated > tag.length;
  const bool in_file = has_length && stated <= rest.size();
  const bool ends_on_fs = in_file && rest[stated - 1] == kFileSeparator;

  // The real end: the first FS when the record holds no image data, else
  // the first FS after them at which a record starts (or the file ends).
  std::string image_tag(1, static_cast<char>(kGroupSeparator));
  // The leading GS ties the match to the start of a field, so the same digits inside another
  // field's text are not taken for the image tag.
  image_tag += std::to_string(type) + ".999:";
  const auto image = std::search(rest.begin(), rest.end(), image_tag.begin(), image_tag.end());
  const bool has_image = image != rest.end();
  // A record without image data whose LEN lands on an FS is not accepted here, because that FS may
  // belong to a later record. If the record is 200 bytes long and LEN says 500, where the next one
  // ends, the scan below finds 200 and the record in between is not lost.
  if (in_file && (has_image || !ends_on_fs) && record_starts_at(start + stated, next)) {
    // LEN leads to the next record: it is right, whatever precedes it.
    if (!ends_on_fs) error(number, type, 0, "the record does not end on FS (0x1C)");
    return static_cast<std::size_t>(stated);
  }
  // The last record's LEN is taken when it ends on FS; what follows it is
  // reported as such.
  if (ends_on_fs && has_image && next == nullptr) return static_cast<std::size_t>(stated);
  std::optional<std::size_t> real;
  // Image data may contain the byte 0x1C themselves, so with an image an FS counts only when a
  // record can start right after it. Without an image the first FS decides.
  for (auto p = has_image ? image : rest.begin(); p != rest.end(); ++p) {
    if (*p != kFileSeparator) continue;
    // The FS belongs to the record, hence the 1: an FS at offset 199 makes an extent of 200.
    const std::size_t extent = static_cast<std::size_t>(p - rest.begin()) + 1;
    if (!has_image || record_starts_at(start + extent, next)) {
      real = extent;
      break;
    }
  }
  // LEN was right after all. This is the usual way out for a record without image data, which the
  // earlier test leaves to the scan.
  if (real && has_length && stated == *real) return real;
  const std::string len = field_id(type, 1) + " LEN";
  // With no end found there is no place to go on from, so nullopt makes run stop. The finding goes
  // to LEN when it could be read, otherwise to the record as a whole.
  if (!real) {
    error(number, type, has_length ? 1 : 0,
          has_length ? len + " is " + std::to_string(stated) + " but the record does not end on FS before the file ends"
                     : "the record has no LEN and no FS ends it");
    return std::nullopt;
  }
  if (!has_length) {
    error(number, type, 1, len + " is not a number");
  } else {
    error(number, type, 1,
          len + " is " + std::to_string(stated) + " but the record is " + std::to_string(*real) + " bytes long");
  }
  return real;
}

// The extent of the binary record at `start` from its four-byte LEN.
std::optional<std::size_t> Validator::binary_frame(int number, int type, std::size_t start, const ListedRecord *next) {
  // The smallest size a record of the type can have. It is checked against the bytes left before
  // the length is assembled from the first four of them.
  const std::size_t header = type == 7 ? 5 : type == 8 ? 12 : 18;
  const Bytes rest = Bytes(bytes_).subspan(start);
  if (rest.size() < header) {
    error(number, type, 0,
          "the file ends " + std::to_string(rest.size()) + " bytes into the record's " + std::to_string(header) +
              "-byte header");
    return std::nullopt;
  }
  const std::size_t stated = static_cast<std::size_t>(rest[0]) << 24 | static_cast<std::size_t>(rest[1]) << 16 |
                             static_cast<std::size_t>(rest[2]) << 8 | rest[3];
  const std::string len = field_id(type, 1) + " LEN is " + std::to_string(stated);
  if (stated < header) {
    error(number, type, 1, len + ", less than the record's " + std::to_string(header) + "-byte header");
    return std::nullopt;
  }
  if (stated > rest.size()) {
    error(number, type, 1, len + " but only " + std::to_string(rest.size()) + " bytes remain in the file");
    return std::nullopt;
  }
  // A binary record has no closing FS to search for, so a LEN that leads to no record is reported
  // and still used as the extent. For the last listed record nothing is reported here; run reports
  // the bytes left over.
  if (next != nullptr && !record_starts_at(start + stated, next)) {
    error(number, type, 1, len + " but no record starts where it ends");
  }
  return stated;
}

void Validator::check_fields(int number, const AnsiNistRecord &record) {
  const int type = record.info.type;
  int previous = 0;
  for (const AnsiNistField &field : record.fields) {
    if (field.number <= previous) {
      error(number, type, field.number,
            field.number == previous ? "the field appears more than once"
                                     : "the field comes after " + field_id(type, previous) +
                                           ": fields must be in ascending order");
    }
    // The highest number so far is kept, not the latest. In the order 1, 5, 3, 4 both 3 and 4 are
    // reported as coming after 5, and a following 6 is in order again.
    previous = std::max(previous, field.number);
    const Bytes text = value(record, field);
    if (text.empty()) {
      error(number, type, field.number, "the field is empty: a field without a value must be left out");
      continue;
    }
    bool control = false;
    bool beyond_ascii = false;
    bool separators = false;
    for (std::uint8_t c : text) {
      // RS and US divide subfields and items, so they are legal in fields such as CNT and count
      // against numeric fields only.
      if (c == kRecordSeparator || c == kUnitSeparator) {
        separators = true;
      } else if (c < 0x20 || c == 0x7F) {
        control = true;
      } else if (c >= 0x80) {
        beyond_ascii = true;
      }
    }
    // One field gets at most one finding from this chain, the gravest first. The character set
    // test relies on has_character_set_, which run sets before it checks the header's fields.
    if (control) {
      error(number, type, field.number, "the field holds control characters");
    } else if (numeric_field(type, field.number) &&
               (separators || !std::all_of(text.begin(), text.end(), [](std::uint8_t c) { return c >= '0' && c <= '9'; }))) {
      error(number, type, field.number, "the field allows digits only");
    } else if (beyond_ascii && !has_character_set_) {
      warning(number, type, field.number,
              "the field holds characters beyond ASCII, but 1.015 (DCS) declares no character set");
    }
  }
  std::vector<int> present;
  // Empty fields are counted as present, so a field already reported as empty is not also reported
  // as missing.
  for (const AnsiNistField &field : record.fields) present.push_back(field.number);
  if (record.info.has_image != 0 || record.info.image_size != 0) present.push_back(kImageDataField);
  for (int mandatory : mandatory_fields(type)) {
    if (std::find(present.begin(), present.end(), mandatory) == present.end()) {
      error(number, type, mandatory, "the mandatory field " + field_label(type, mandatory) + " is missing");
    }
  }
}

void Validator::check_header(const AnsiNistRecord &header) {
  // Absent fields are passed over in this method, since check_fields has already reported the
  // mandatory ones that are missing.
  if (const std::optional<Bytes> version = field_value(header, 2)) {
    static const char *const kVersions[] = {"0200", "0201", "0300", "0400", "0500", "0501", "0502"};
    if (std::none_of(std::begin(kVersions), std::end(kVersions), [&](const char *v) { return equals(*version, v); })) {
      warning(1, 1, 2, "the version is not one of the traditional encoding's (0300, 0400, 0500 ...)");
    }
  }
  if (const std::optional<Bytes> type = field_value(header, 4)) {
    const bool alphanumeric = std::all_of(type->begin(), type->end(), [](std::uint8_t c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (!alphanumeric) error(1, 1, 4, "the type of transaction allows letters and digits only");
  }
  // A date that is not all digits has its finding already.
  const std::optional<Bytes> date = field_value(header, 5);
  if (date && std::all_of(date->begin(), date->end(), [](std::uint8_t c) { return c >= '0' && c <= '9'; }) &&
      !valid_date(*date)) {
    error(1, 1, 5, "the date is not a date in the form YYYYMMDD");
  }
  for (int field : {11, 12}) {
    double ppmm = 0;
    // The parsed number is only a test of the format and is dropped; run parses the same fields
    // again into resolution_.
    if (const std::optional<Bytes> text = field_value(header, field); text && !parse_decimal(trimmed(*text), ppmm)) {
      error(1, 1, field, "the resolution is not a number of pixels per millimetre such as 19.69");
    }
  }
}

// Types 3 to 8 take their resolution from Type-1: ISR 1 from NSR, 0 from NTR.
void Validator::check_binary_resolution(int number, const AnsiNistRecord &record) {
  const int type = record.info.type;
  if (type == 7) return;
  const std::optional<Bytes> flag = field_value(record, 5);
  // Any value other than "1", and a missing flag too, selects the transmitting resolution.
  const bool native = flag && equals(*flag, "1");
  const double ppmm = native ? resolution_.native_ppmm : resolution_.transmitting_ppmm;
  const char *source = native ? "1.011 (NSR)" : "1.012 (NTR)";
  // run stores 0 for a resolution it could not parse, so an unreadable 1.011 or 1.012 ends up here
  // when an image depends on it.
  if (ppmm <= 0) {
    error(number, type, 5,
          std::string("ISR ") + (native ? "1" : "0") + " takes the image's resolution from " + source +
              ", which states none");
  } else if (type == 4 && (ppmm < 19.69 * 0.99 || ppmm > 19.69 * 1.01)) {
    // The tolerance is one percent either way, from about 19.49 to 19.89: 19.5 passes and 20.0
    // gives this warning.
    warning(number, type, 5,
            std::string("Type-4 images are scanned at 19.69 pixels per millimetre (500 ppi), but ") + source +
                " gives another resolution");
  }
}

void Validator::check_image(int number, const AnsiNistRecord &record) {
  const wk_ansi_nist_record &info = record.info;
  const int type = info.type;
  const bool tagged = !is_binary_type(type);
  // The data of a binary record have no field number, so findings about them are filed under 0 and
  // shown as "-".
  const int data_field = tagged ? kImageDataField : 0;
  const Bytes data = span(info.image_offset, info.image_size);

  if (!tagged) check_binary_resolution(number, record);
  if (tagged) {
    const std::optional<Bytes> scale = field_value(record, 8);
    for (int field : {9, 10}) {
      const std::optional<Bytes> density = field_value(record, field);
      int value = 0;
      // A scale of 0 states no resolution, so a density of 0 is then accepted. With 14.008 = 1 and
      // 14.009 = 0 the density is reported. Values that do not parse are left to the digits check
      // of check_fields.
      if (scale && !equals(trimmed(*scale), "0") && density && parse_int(trimmed(*density), 99999, value) &&
          value == 0) {
        error(number, type, field, "the pixel density is 0 although the scale units give a resolution");
      }
    }
  }
  // From here each failed step returns, because the next one builds on it: a size, a known
  // compression, data that match it, an acceptable pixel count, then decoding. If both dimensions
  // are 0, only the width is named.
  if (info.width == 0 || info.height == 0) {
    error(number, type, info.width == 0 ? 6 : 7, "the image's width and height must be at least 1");
    return;
  }

  Expectation expected;
  int compression_field = tagged ? 11 : 8;
  if (type == 8) {
    compression_field = 4;
    // Neither form has a signature, so compressed stays false and the data go to
    // decode_record_image with the stated size.
    expected = {std::string(info.compression) == "RAW" || std::string(info.compression) == "G4", false};
  } else if (tagged) {
    const std::optional<Bytes> name = field_value(record, 11);
    expected = name ? expected_by_name(trimmed(*name)) : Expectation{};
  } else {
    const std::optional<Bytes> code = field_value(record, 8);
    // A code that is missing or does not parse leaves known false and is reported like an
    // undefined one.
    int value = -1;
    expected = code && parse_int(*code, 255, value) ? expected_by_code(value) : Expectation{};
  }
  if (!expected.known) {
    error(number, type, compression_field,
          std::string("the compression \"") + info.compression + "\" is not one the standard defines");
    return;
  }
  const Signature found = signature_of(data);
  if (expected.compressed) {
    // A bare code stream is accepted where JP2 is named. A JP2 file, a JPEG and a WSQ stream do
    // not stand in for one another.
    const bool agrees = found == expected.signature || (expected.either_jpeg2000 && found == Signature::Jpc);
    if (!agrees) {
      error(number, type, compression_field,
            std::string("the compression is \"") + info.compression + "\" but the data " +
                (found == Signature::Unknown ? std::string("begin with no known image signature")
                                             : std::string("are ") + signature_name(found)));
      return;
    }
  }
  // The product is formed in 64 bits, as 70000 x 70000 is 4,900,000,000 and does not fit in 32.
  // The test comes before decoding so that an oversized claim costs no work.
  if (static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > limits_.max_pixels) {
    error(number, type, data_field, "the image is larger than the pixel limit of this check");
    return;
  }

  // Compressed data are decoded for their own size; uncompressed data and
  // Type-8 data take HLL and VLL as their size.
  wk_image image{};
  int status = WK_OK;
  if (expected.compressed) {
    wk_read_options options{};
    options.limits = limits_;
    // The decoder is picked by the signature found, not the one expected, so that a bare code
    // stream under the name JP2 goes to the JPC decoder. The limits go along because the real size
    // may differ from the stated one.
    status = wk_read_memory(data.data(), data.size(), wk_format_by_name(format_of(found)), &options, &image, nullptr);
  } else if (info.image_status != WK_OK) {
    status = info.image_status;
  } else {
    wk_read_options options{};
    options.limits = limits_;
    status = decode_record_image(record, data.data(), &options, image, nullptr);
  }
  if (status != WK_OK) {
    // Data without a size of their own are measured against HLL and VLL, so these two statuses are
    // worded as a mismatch in the byte count. For compressed data the decoder's own message is
    // given.
    const bool short_data = status == WK_ERR_TRUNCATED || status == WK_ERR_CORRUPT;
    error(number, type, data_field,
          !expected.compressed && short_data
              ? "the image holds " + std::to_string(info.image_size) + " bytes, not what HLL x VLL (" +
                    std::to_string(info.width) + " x " + std::to_string(info.height) + ") calls for"
              : std::string("the image data cannot be decoded: ") + wk_status_message(status));
    wk_image_free(&image);
    return;
  }
  // Width and height are compared separately, so an image with its two dimensions swapped gets two
  // findings.
  if (image.width != info.width) {
    error(number, type, 6,
          "HLL is " + std::to_string(info.width) + " but the image is " + std::to_string(image.width) +
              " pixels wide");
  }
  if (image.height != info.height) {
    error(number, type, 7,
          "VLL is " + std::to_string(info.height) + " but the image is " + std::to_string(image.height) +
              " pixels high");
  }
  wk_image_free(&image);
}

// CNT's list read leniently: the count and the (type, IDC) pairs it names.
struct Content {
  bool readable = false;
  int count = -1;
  std::vector<ListedRecord> listed;
};

Content read_content(Bytes text) {
  Content content;
  content.readable = read_content_list(text, content.count, content.listed);
  return content;
}

void Validator::run() {
  Tag tag;
  if (bytes_.empty()) {
    error(1, 1, 0, "the file is empty");
    return;
  }
  if (parse_tag(span(0, 16), tag) != WK_OK || tag.type != 1 || tag.field != 1) {
    error(1, 1, 0, "the file does not begin with the Type-1 record's LEN field (1.001)");
    return;
  }
  // CNT has not been read yet, so there is no next record to pass on. That does no harm, because a
  // record without image data ends at its first FS.
  const std::optional<std::size_t> header_extent = tagged_frame(1, 1, 0, nullptr);
  if (!header_extent) return;
  AnsiNistRecord header;
  if (walker_.tagged(0, 1, header, *header_extent) != WK_OK) {
    error(1, 1, 0, "the record's fields cannot be read: a tag is malformed or names another record type");
    return;
  }
  // Must come before check_fields, which would otherwise warn about text beyond ASCII that 1.015
  // allows.
  has_character_set_ = field_value(header, 15).has_value();
  for (const AnsiNistField &field : header.fields) {
    const Bytes text = trimmed(value(header, field));
    // A value that does not parse is set to 0, so that no partly parsed number is used;
    // check_binary_resolution treats 0 as not stated.
    if (field.number == 11 && !parse_decimal(text, resolution_.native_ppmm)) resolution_.native_ppmm = 0;
    if (field.number == 12 && !parse_decimal(text, resolution_.transmitting_ppmm)) resolution_.transmitting_ppmm = 0;
  }
  check_fields(1, header);
  check_header(header);

  // If 1.003 is missing the list stays empty, the loop below does nothing, and what follows the
  // header is reported at the end.
  Content content;
  if (const std::optional<Bytes> text = field_value(header, 3)) {
    // The pairs that were read are walked even when CNT is malformed or its count disagrees; the
    // list sets the number of rounds, not the count.
    content = read_content(*text);
    if (!content.readable) {
      error(1, 1, 3, "CNT is not \"1\" US the count followed by one \"type\" US \"IDC\" subfield per record");
    } else if (static_cast<std::size_t>(content.count) != content.listed.size()) {
      error(1, 1, 3,
            "CNT counts " + std::to_string(content.count) + " records but lists " +
                std::to_string(content.listed.size()));
    }
  }

  std::size_t position = *header_extent;
  int number = 1;
  for (std::size_t i = 0; i < content.listed.size(); ++i) {
    const ListedRecord &listed = content.listed[i];
    const ListedRecord *next = i + 1 < content.listed.size() ? &content.listed[i + 1] : nullptr;
    ++number;
    if (position >= bytes_.size()) {
      error(1, 1, 3,
            "CNT lists a Type-" + std::to_string(listed.type) + " record (IDC " + std::to_string(listed.idc) +
                ") as record " + std::to_string(number) + " but the file ends before it");
      // The position stays put, so each remaining listed record gets its own finding.
      continue;
    }
    const int type = listed.type;
    // A tag where CNT lists a binary record, or another type's tag, shows the
    // list does not match the file; the records after it cannot be placed.
    const bool tag_found = parse_tag(span(position, 16), tag) == WK_OK && tag.field == 1;
    // The finding is filed under CNT, but either side may be wrong. With three records listed as
    // 14, 13, 13 and a 13 found first, going on would misreport the rest, so the check stops.
    if (tag_found && tag.type != type) {
      error(1, 1, 3,
            "CNT lists record " + std::to_string(number) + " as Type-" + std::to_string(type) +
                " but the file holds a Type-" + std::to_string(tag.type) + " record there");
      return;
    }
    if (!tag_found && !is_binary_type(type)) {
      error(number, type, 0, "the record does not begin with its LEN field (" + field_id(type, 1) + ")");
      return;
    }
    const std::optional<std::size_t> extent = is_binary_type(type) ? binary_frame(number, type, position, next)
                                                                    : tagged_frame(number, type, position, next);
    if (!extent) return;
    AnsiNistRecord record;
    const int status = is_binary_type(type) ? walker_.binary(position, type, record)
                                            : walker_.tagged(position, type, record, *extent);
    // The extent is known even when the fields cannot be read, so the loop still moves on to the
    // next record.
    if (status != WK_OK) {
      error(number, type, 0, "the record's fields cannot be read: a tag is malformed or names another record type");
    } else {
      if (record.info.idc != listed.idc) {
        error(1, 1, 3,
              "CNT gives record " + std::to_string(number) + " the IDC " + std::to_string(listed.idc) +
                  " but the record's " + field_id(type, 2) + " IDC is " +
                  (record.info.idc < 0 ? std::string("missing") : std::to_string(record.info.idc)));
      }
      // The rules on order, separators and digits concern tagged text, so binary records skip them
      // and get the IDC and image checks.
      if (!is_binary_type(type)) check_fields(number, record);
      if (record.info.has_image != 0) check_image(number, record);
    }
    position += *extent;
  }
  if (position < bytes_.size()) {
    // Without a listed record to compare with, only a tag can be recognised here; an unlisted
    // binary record is therefore reported as leftover bytes.
    if (record_starts_at(position, nullptr)) {
      error(1, 1, 3, "CNT does not list the record that follows record " + std::to_string(number));
    } else {
      error(number, 0, 0, std::to_string(bytes_.size() - position) + " bytes follow the last record");
    }
  }
}

}  // namespace

extern "C" int wk_ansi_nist_validate(const std::uint8_t *data, std::size_t size, const wk_limits *limits,
                                     wk_ansi_nist_findings **findings) {
  if (findings == nullptr) return WK_ERR_ARGUMENT;
  *findings = nullptr;
  // A null pointer with size 0 is accepted and leads to the finding that the file is empty.
  if (data == nullptr && size > 0) return WK_ERR_ARGUMENT;
  try {
    auto result = std::make_unique<wk_ansi_nist_findings>();
    const std::vector<std::uint8_t> bytes(data, data + size);
    Validator(bytes, limits, *result).run();
    // This has to wait until run has ended. Growing the vector moves the items, and a short string
    // may keep its text inside the moved object, so pointers taken earlier could dangle.
    for (wk_ansi_nist_findings::Item &item : result->items) item.finding.message = item.message.c_str();
    *findings = result.release();
    return WK_OK;
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

extern "C" void wk_ansi_nist_findings_free(wk_ansi_nist_findings *findings) { delete findings; }

extern "C" int wk_ansi_nist_finding_count(const wk_ansi_nist_findings *findings) {
  return findings == nullptr ? 0 : static_cast<int>(findings->items.size());
}

extern "C" int wk_ansi_nist_error_count(const wk_ansi_nist_findings *findings) {
  if (findings == nullptr) return 0;
  return static_cast<int>(std::count_if(findings->items.begin(), findings->items.end(), [](const auto &item) {
    return item.finding.severity == WK_ANSI_NIST_ERROR;
  }));
}

// The copy handed out is shallow: its message points into the list and becomes invalid once the
// list is freed. Indexes run from 0 to the finding count less one.
extern "C" int wk_ansi_nist_finding_at(const wk_ansi_nist_findings *findings, int index,
                                       wk_ansi_nist_finding *finding) {
  if (findings == nullptr || finding == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= findings->items.size()) {
    return WK_ERR_ARGUMENT;
  }
  *finding = findings->items[static_cast<std::size_t>(index)].finding;
  return WK_OK;
}
