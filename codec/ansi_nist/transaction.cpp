// Walks an ANSI/NIST-ITL transaction in the traditional encoding.
//
// The Type-1 record comes first; its field 1.003 (CNT) lists the type of
// every other record in file order, which is the only way to tell the
// binary records (Types 3 to 8, no tags) from the tagged ones. Tagged
// records are "T.NNN:value" fields ended by GS, the last by FS; their LEN
// (the first field) spans the record including that FS, and field 999 (the
// image data) runs up to it, separators included. Binary records start with
// a big-endian four-byte LEN. Every length is checked against the bytes
// present before it is used; a record that cannot be framed ends the walk.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>

#include "ansi_nist/transaction.h"

namespace whorlkit::ansi_nist {


// No standard size field or record number needs more digits; the bound keeps
// every number far from overflow.
constexpr std::size_t kMaxDigits = 12;

// Compares against the ASCII digits directly, so the result does not depend on the locale and a
// byte above 0x7F is simply no digit.
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// Signs, blanks and empty text are refused, so callers trim first where blanks are allowed.
// `value` may hold a partial result after a failure; "12x" leaves 12 behind.
bool parse_number(Bytes text, std::uint64_t limit, std::uint64_t &value) {
  // Twelve digits reach at most 999999999999, so the 64-bit sum below cannot wrap and the limit
  // can wait until the end.
  if (text.empty() || text.size() > kMaxDigits) return false;
  value = 0;
  for (std::uint8_t c : text) {
    if (!is_digit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return value <= limit;
}

// `value` is written only on success, so a default set by the caller survives a failure. `limit`
// must not be negative, since the cast would turn it into a huge bound.
bool parse_int(Bytes text, int limit, int &value) {
  std::uint64_t parsed = 0;
  if (!parse_number(text, static_cast<std::uint64_t>(limit), parsed)) return false;
  value = static_cast<int>(parsed);
  return true;
}

// Reads the digits on each side of the point as whole numbers: "19.69" gives 19 and 69, then 19 +
// 69 / 100. Both sides need a digit, so ".5" and "5." are refused, and `value` is untouched on
// failure.
bool parse_decimal(Bytes text, double &value) {
  const auto point = std::find(text.begin(), text.end(), '.');
  const Bytes whole(text.begin(), point);
  const Bytes fraction = point == text.end() ? Bytes{} : Bytes(point + 1, text.end());
  std::uint64_t whole_value = 0;
  std::uint64_t fraction_value = 0;
  if (!parse_number(whole, 999999, whole_value)) return false;
  if (point != text.end() && !parse_number(fraction, 999999, fraction_value)) return false;
  // The divisor comes from the number of fraction digits, not from their value, which keeps
  // leading zeros: "19.069" adds 69 / 1000, not 69 / 100.
  value = static_cast<double>(whole_value) +
          static_cast<double>(fraction_value) / std::pow(10.0, static_cast<double>(fraction.size()));
  return true;
}

// Only the space character counts as a blank. The result is a view into the same bytes, so nothing
// is copied, and text made of blanks alone becomes empty.
Bytes trimmed(Bytes text) {
  while (!text.empty() && text.front() == ' ') text = text.subspan(1);
  while (!text.empty() && text.back() == ' ') text = text.first(text.size() - 1);
  return text;
}

Bytes first_part(Bytes text, std::uint8_t separator) {
  return Bytes(text.begin(), std::find(text.begin(), text.end(), separator));
}

// Only `text` is folded to upper case, ASCII letters alone; a lower-case letter in `word` can
// never match.
bool equals(Bytes text, const char *word) {
  const std::size_t length = std::strlen(word);
  if (text.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = static_cast<char>(text[i]);
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != word[i]) return false;
  }
  return true;
}

// The upper bound keeps the rounded product well inside an int. 19.69 pixels per millimetre times
// 25.4 is 500.126, which gives 500. Zero, the value for a resolution that was not stated, gives
// -1.
int ppi_from_ppmm(double ppmm) { return ppmm > 0 && ppmm < 100000 ? static_cast<int>(std::lround(ppmm * 25.4)) : -1; }



// One pass of the loop reads the type up to '.', the next the field up to ':'. "14.001:" gives
// type 14, field 1 and length 7, so the value starts at `text` plus the length. `tag` is set only
// on success.
int parse_tag(Bytes text, Tag &tag) {
  std::size_t i = 0;
  int parts[2] = {0, 0};
  for (int part = 0; part < 2; ++part) {
    const std::size_t first = i;
    while (i < text.size() && is_digit(text[i])) {
      // Nine digits at most, so each part stays below 1000000000 and fits an int.
      if (i - first >= 9) return WK_ERR_CORRUPT;
      parts[part] = parts[part] * 10 + (text[i] - '0');
      ++i;
    }
    // The end of the text is tested before the separator, so "14.00" and even an empty text count
    // as truncated rather than corrupt.
    if (i == text.size()) return WK_ERR_TRUNCATED;
    if (i == first || text[i] != (part == 0 ? '.' : ':')) return WK_ERR_CORRUPT;
    ++i;
  }
  tag = {parts[0], parts[1], i};
  return WK_OK;
}


// Settles the record's extent first, from LEN or from `frame`, and only then splits it into
// fields. `record` is filled along the way, so its contents mean nothing unless the status is
// WK_OK.
int RecordWalker::tagged(std::size_t start, int type, AnsiNistRecord &record, std::size_t frame) const {
  const Bytes rest = Bytes(bytes_).subspan(start);
  Tag tag;
  if (const int status = parse_tag(rest, tag); status != WK_OK) return status;
  if (tag.type != type || tag.field != 1) return WK_ERR_CORRUPT;
  const auto len_end = std::find_if(rest.begin() + static_cast<std::ptrdiff_t>(tag.length), rest.end(),
                                    [](std::uint8_t c) { return c == kGroupSeparator || c == kFileSeparator; });
  // Without a separator LEN itself is cut off, so its digits cannot be trusted to be complete.
  if (len_end == rest.end()) return WK_ERR_TRUNCATED;
  std::uint64_t length = 0;
  const Bytes len_text(rest.begin() + static_cast<std::ptrdiff_t>(tag.length), len_end);
  // LEN covers at least its own field and the record's final FS.
  const std::uint64_t shortest = tag.length + len_text.size() + 1;
  // A bad LEN is only noted here, because a caller that passes `frame` replaces it. For "1.001:"
  // with three digits the shortest length is 6 + 3 + 1 = 10.
  const bool stated = parse_number(len_text, UINT64_MAX / 2, length) && length >= shortest;
  if (frame != 0) {
    length = frame;
  } else if (!stated) {
    return WK_ERR_CORRUPT;
  }
  if (length < shortest) return WK_ERR_CORRUPT;
  // Once this holds, the length is bounded by the bytes present, so the cast and the sum below
  // cannot overflow.
  if (length > rest.size()) return WK_ERR_TRUNCATED;
  const std::size_t end = start + static_cast<std::size_t>(length);
  const std::size_t last = end - 1;  // the record's FS
  // A record framed by the caller may lack its FS; the validation reports that.
  if (bytes_[last] != kFileSeparator && frame == 0) return WK_ERR_CORRUPT;

  record.info.type = type;
  record.info.offset = start;
  record.info.length = static_cast<std::size_t>(length);
  bool image_data = false;
  // Each turn reads one tag and its value, then steps over the separator. Tags are parsed only up
  // to `last`, so one cannot run into the final FS or the next record. Every tag must repeat the
  // record's type, and field 1 must stand first and nowhere else.
  for (std::size_t p = start; p < last;) {
    if (parse_tag(at(p, last - p), tag) != WK_OK || tag.type != type || tag.field < 1 ||
        (p == start) != (tag.field == 1)) {
      return WK_ERR_CORRUPT;
    }
    const std::size_t value_start = p + tag.length;
    std::size_t value_end = last;
    // Image data may contain GS and FS bytes, so they are not searched; the value keeps its
    // default end at `last`, which also makes field 999 the final field of the record.
    if (tag.field != kImageDataField) {
      const auto found = std::find_if(bytes_.begin() + static_cast<std::ptrdiff_t>(value_start),
                                      bytes_.begin() + static_cast<std::ptrdiff_t>(end),
                                      [](std::uint8_t c) { return c == kGroupSeparator || c == kFileSeparator; });
      value_end = static_cast<std::size_t>(found - bytes_.begin());
      // Only the record's last byte may be an FS.
      if (bytes_[value_end] == kFileSeparator && value_end != last) return WK_ERR_CORRUPT;
    }
    // The image data go into `info` alone and not into `fields`, so field counts and lookups do
    // not include field 999.
    if (tag.field == kImageDataField) {
      image_data = true;
      record.info.image_offset = value_start;
      record.info.image_size = value_end - value_start;
    } else {
      record.fields.push_back({tag.field, false, value_start, value_end - value_start});
    }
    p = value_end + 1;
  }
  // Type-1 keeps the -1 set by the constructor. In other types a missing or unreadable field 2, or
  // one above 255, also gives -1 and does not fail the record.
  if (type != 1) {
    int idc = -1;
    record.info.idc = parse_int(trimmed(field_value(record, 2)), 255, idc) ? idc : -1;
  }
  // This runs after the loop because the description looks up fields by number. A record without
  // field 999, or of another tagged type, keeps `has_image` at 0 and its coding at None.
  if (image_data && (type == 10 || (type >= 13 && type <= 17))) {
    describe_tagged_image(record);
  }
  return WK_OK;
}

// Returns the first field with that number, or an empty view when there is none. The number
// parsers refuse empty text, so a missing field and a blank one are treated alike. Header items
// are skipped because their offsets count into `header_text`, not into the transaction.
Bytes RecordWalker::field_value(const AnsiNistRecord &record, int number) const {
  for (const AnsiNistField &field : record.fields) {
    if (field.number == number && !field.in_header_text) return at(field.offset, field.length);
  }
  return {};
}

// HLL, VLL, resolution, compression, depth and position of Types 10 and 13 to 17.
void RecordWalker::describe_tagged_image(AnsiNistRecord &record) const {
  // Problems found from here on go into `image_status`, not into the walk's status: the record is
  // framed already, so the ones after it can still be read.
  wk_ansi_nist_record &info = record.info;
  info.has_image = 1;
  info.image_status = WK_OK;

  const Bytes compression = trimmed(field_value(record, 11));
  // One byte is held back for the terminating NUL, which is already there because `info` starts
  // zeroed.
  const std::size_t shown = std::min(compression.size(), sizeof info.compression - 1);
  for (std::size_t i = 0; i < shown; ++i) {
    const std::uint8_t c = compression[i];
    // The copy is for display, so bytes that are not visible ASCII become '?'. The coding below is
    // chosen from the original bytes.
    info.compression[i] = c > ' ' && c < 0x7F ? static_cast<char>(c) : '?';
  }
  struct Coding {
    const char *name;
    ImageCoding coding;
  };
  static constexpr Coding kCodings[] = {
      {"NONE", ImageCoding::Uncompressed}, {"WSQ20", ImageCoding::Wsq},     {"WSQ", ImageCoding::Wsq},
      {"JPEGB", ImageCoding::Jpeg},        {"JPEGL", ImageCoding::Jpeg},    {"JP2", ImageCoding::Jpeg2000},
      {"JP2L", ImageCoding::Jpeg2000},     {"PNG", ImageCoding::Png},
  };
  // Stands when no name matches, which includes a missing or empty field 11.
  record.coding = ImageCoding::Unsupported;
  for (const Coding &known : kCodings) {
    if (equals(compression, known.name)) record.coding = known.coding;
  }

  // Type-10 states its colour space in field 12 where the others give their depth.
  if (info.type == 10) {
    const Bytes space = trimmed(first_part(field_value(record, 12), kUnitSeparator));
    // 0 means the depth is unknown. That matters only for uncompressed pixels, whose expected size
    // is computed from it.
    info.bits_per_pixel = equals(space, "GRAY") ? 8 : equals(space, "RGB") || equals(space, "SRGB") ? 24 : 0;
  } else if (!parse_int(trimmed(field_value(record, 12)), 64, info.bits_per_pixel)) {
    info.bits_per_pixel = 0;
  }
  int position = -1;
  if (info.type >= 13 && info.type <= 15) {
    // The position is the first item of the first subfield; further subfields and items are
    // ignored.
    const Bytes first = first_part(first_part(field_value(record, 13), kRecordSeparator), kUnitSeparator);
    if (!parse_int(trimmed(first), 999, position)) position = -1;
  }
  info.position = position;

  int scale = 0;
  int horizontal = 0;
  info.ppi = -1;
  // A scale of 0 states no real resolution, so the ppi stays -1. With scale 2, 197 pixels per
  // centimetre times 2.54 is 500.38, which gives 500.
  if (parse_int(trimmed(field_value(record, 8)), 2, scale) && scale > 0 &&
      parse_int(trimmed(field_value(record, 9)), 99999, horizontal) && horizontal > 0) {
    // 1: pixels per inch, 2: pixels per centimetre.
    info.ppi = scale == 1 ? horizontal : static_cast<int>(std::lround(horizontal * 2.54));
  }

  if (!parse_int(trimmed(field_value(record, 6)), 99999, info.width) ||
      !parse_int(trimmed(field_value(record, 7)), 99999, info.height) || info.width == 0 || info.height == 0) {
    // Both are cleared even when just one is bad, so a caller never sees half a size.
    info.width = info.height = 0;
    info.image_status = WK_ERR_CORRUPT;
    return;
  }
  if (record.coding == ImageCoding::Unsupported) {
    info.image_status = WK_ERR_UNSUPPORTED;
  } else if (record.coding == ImageCoding::Uncompressed) {
    if (info.bits_per_pixel != 8 && info.bits_per_pixel != 24) {
      info.image_status = WK_ERR_UNSUPPORTED;
      return;
    }
    // Computed in 64 bits: the largest size allowed here, 99999 by 99999 at 24 bits, needs
    // 29999400003 bytes, more than 32 bits can hold.
    const std::uint64_t expected =
        static_cast<std::uint64_t>(info.width) * info.height * static_cast<std::uint64_t>(info.bits_per_pixel / 8);
    if (info.image_size != expected) {
      info.image_status = info.image_size < expected ? WK_ERR_TRUNCATED : WK_ERR_CORRUPT;
    }
  } else if (info.image_size == 0) {
    info.image_status = WK_ERR_TRUNCATED;
  }
}

// The offset is the length of `header_text` before the value is appended, so the field must be
// pushed first. Offsets stay valid when the string grows or the record is moved, which pointers
// might not.
void RecordWalker::add_header_item(AnsiNistRecord &record, int number, const std::string &value) {
  record.fields.push_back({number, true, record.header_text.size(), value.size()});
  record.header_text += value;
}

// Checks the length against the header size and the bytes present before reading further, which is
// what lets the describe methods index the header without checks of their own.
int RecordWalker::binary(std::size_t start, int type, AnsiNistRecord &record) const {
  // Type-7 holds LEN and IDC only; Type-8's header is 12 bytes, the others' 18.
  const std::size_t header_size = type == 7 ? 5 : type == 8 ? 12 : 18;
  const Bytes rest = Bytes(bytes_).subspan(start);
  if (rest.size() < 4) return WK_ERR_TRUNCATED;
  // Each byte is widened before the shift, since a first byte of 128 or more would not fit a
  // signed int once shifted by 24. The bytes 00 00 01 12 give 274; with an 18-byte header that
  // leaves 256 bytes of image.
  const std::size_t length = static_cast<std::size_t>(rest[0]) << 24 | static_cast<std::size_t>(rest[1]) << 16 |
                             static_cast<std::size_t>(rest[2]) << 8 | rest[3];
  if (length < header_size) return WK_ERR_CORRUPT;
  if (length > rest.size()) return WK_ERR_TRUNCATED;

  wk_ansi_nist_record &info = record.info;
  info.type = type;
  info.offset = start;
  info.length = length;
  info.idc = rest[4];
  info.image_offset = start + header_size;
  info.image_size = length - header_size;
  // Items 1 and 2 go in before the describe methods add theirs, so `fields` stays in field order.
  add_header_item(record, 1, std::to_string(length));
  add_header_item(record, 2, std::to_string(info.idc));
  if (type == 8) {
    describe_type8(record);
  } else if (type != 7) {
    describe_type4(record);
  }
  return WK_OK;
}

// Types 3 to 6 share one header: IDC, IMP, FGP (6 bytes), ISR, HLL, VLL, GCA.
void RecordWalker::describe_type4(AnsiNistRecord &record) const {
  wk_ansi_nist_record &info = record.info;
  const Bytes header = at(info.offset, 18);
  const int impression = header[5];
  // Six one-byte entries, with 255 marking an unused one. The entries 2, 3 and four times 255
  // become "2" RS "3" in item 4.
  const Bytes positions = header.subspan(6, 6);
  const int resolution_flag = header[12];
  // Two bytes, high one first: 01 F4 is 500. The largest value is 65535.
  info.width = header[13] << 8 | header[14];
  info.height = header[15] << 8 | header[16];
  const int compression = header[17];

  std::string used_positions;
  for (std::uint8_t position : positions) {
    if (position == 255) continue;  // an unused entry
    if (!used_positions.empty()) used_positions += static_cast<char>(kRecordSeparator);
    used_positions += std::to_string(position);
  }
  add_header_item(record, 3, std::to_string(impression));
  add_header_item(record, 4, used_positions);
  add_header_item(record, 5, std::to_string(resolution_flag));
  add_header_item(record, 6, std::to_string(info.width));
  add_header_item(record, 7, std::to_string(info.height));
  add_header_item(record, 8, std::to_string(compression));

  info.has_image = 1;
  // Only the first entry sets the position, while item 4 lists every used one.
  info.position = positions[0] == 255 ? -1 : positions[0];
  // ISR 1: the native scanning resolution (1.011); 0: the nominal one (1.012).
  const double primary = resolution_flag == 1 ? resolution_.native_ppmm : resolution_.transmitting_ppmm;
  const double secondary = resolution_flag == 1 ? resolution_.transmitting_ppmm : resolution_.native_ppmm;
  info.ppi = ppi_from_ppmm(primary > 0 ? primary : secondary);
  info.bits_per_pixel = info.type == 3 || info.type == 4 ? 8 : 1;
  // Code 1 is named WSQ20 for Type-4 only; other codes appear as their decimal number. The copy
  // below takes the terminating NUL along.
  const std::string name = compression == 0 ? "NONE" : compression == 1 && info.type == 4 ? "WSQ20"
                                                                                          : std::to_string(compression);
  std::memcpy(info.compression, name.c_str(), name.size() + 1);

  // Tested first, so an empty size is corrupt whatever the compression, and the coding then stays
  // None.
  if (info.width == 0 || info.height == 0) {
    info.image_status = WK_ERR_CORRUPT;
  } else if (info.bits_per_pixel != 8 || compression > 1 || (compression == 1 && info.type != 4)) {
    record.coding = ImageCoding::Unsupported;
    info.image_status = WK_ERR_UNSUPPORTED;
  } else if (compression == 1) {
    record.coding = ImageCoding::Wsq;
    info.image_status = info.image_size == 0 ? WK_ERR_TRUNCATED : WK_OK;
  } else {
    record.coding = ImageCoding::Uncompressed;
    const std::uint64_t expected = static_cast<std::uint64_t>(info.width) * info.height;
    info.image_status = info.image_size == expected ? WK_OK
                        : info.image_size < expected ? WK_ERR_TRUNCATED
                                                     : WK_ERR_CORRUPT;
  }
}

// Type-8: IDC, SIG, SRT, ISR, HLL, VLL.
void RecordWalker::describe_type8(AnsiNistRecord &record) const {
  wk_ansi_nist_record &info = record.info;
  const Bytes header = at(info.offset, 12);
  const int signature = header[5];
  const int representation = header[6];
  const int resolution_flag = header[7];
  info.width = header[8] << 8 | header[9];
  info.height = header[10] << 8 | header[11];
  add_header_item(record, 3, std::to_string(signature));
  add_header_item(record, 4, std::to_string(representation));
  add_header_item(record, 5, std::to_string(resolution_flag));
  add_header_item(record, 6, std::to_string(info.width));
  add_header_item(record, 7, std::to_string(info.height));

  info.has_image = 1;
  info.position = -1;
  info.bits_per_pixel = 1;
  const double primary = resolution_flag == 1 ? resolution_.native_ppmm : resolution_.transmitting_ppmm;
  const double secondary = resolution_flag == 1 ? resolution_.transmitting_ppmm : resolution_.native_ppmm;
  info.ppi = ppi_from_ppmm(primary > 0 ? primary : secondary);
  const std::string name = representation == 0   ? "RAW"
                           : representation == 1 ? "G4"
                           : representation == 2 ? "VECTOR"
                                                 : std::to_string(representation);
  std::memcpy(info.compression, name.c_str(), name.size() + 1);

  // Tested before the size, unlike in the other binary records: a representation of 2 with zero
  // width is unsupported, not corrupt.
  if (representation > 1) {
    record.coding = ImageCoding::Unsupported;
    info.image_status = WK_ERR_UNSUPPORTED;
  } else if (info.width == 0 || info.height == 0) {
    info.image_status = WK_ERR_CORRUPT;
  } else if (representation == 1) {
    record.coding = ImageCoding::Type8Group4;
    info.image_status = info.image_size == 0 ? WK_ERR_TRUNCATED : WK_OK;
  } else {
    record.coding = ImageCoding::Type8Raw;
    // Rows of whole bytes, one bit a pixel.
    const std::uint64_t expected = (static_cast<std::uint64_t>(info.width) + 7) / 8 * info.height;
    info.image_status = info.image_size == expected ? WK_OK
                        : info.image_size < expected ? WK_ERR_TRUNCATED
                                                     : WK_ERR_CORRUPT;
  }
}


// Splits at RS, then each part at US. "1" US "2" RS "2" US "0" RS "4" US "1" gives a count of 2
// and the pairs (2, 0) and (4, 1). Pairs are appended to `listed`, so those read before a failure
// remain there.
bool read_content_list(Bytes text, int &count, std::vector<ListedRecord> &listed) {
  std::vector<Bytes> subfields;
  // The body runs at least once, so even an empty text yields one subfield and `subfields[0]`
  // exists.
  for (auto begin = text.begin();;) {
    const auto end = std::find(begin, text.end(), kRecordSeparator);
    subfields.emplace_back(begin, end);
    if (end == text.end()) break;
    begin = end + 1;
  }
  const Bytes first = subfields[0];
  const auto split = std::find(first.begin(), first.end(), kUnitSeparator);
  if (split == first.end() || !equals(trimmed(Bytes(first.begin(), split)), "1") ||
      !parse_int(trimmed(Bytes(split + 1, first.end())), 1 << 30, count)) {
    return false;
  }
  for (std::size_t i = 1; i < subfields.size(); ++i) {
    const auto middle = std::find(subfields[i].begin(), subfields[i].end(), kUnitSeparator);
    ListedRecord record{};
    // Types from 2 to 99 pass here, known or not; the walk decides later whether it can frame
    // them. Type 1 is refused because it only comes first.
    if (middle == subfields[i].end() || !parse_int(trimmed(Bytes(subfields[i].begin(), middle)), 99, record.type) ||
        !parse_int(trimmed(Bytes(middle + 1, subfields[i].end())), 255, record.idc) || record.type < 2) {
      return false;
    }
    listed.push_back(record);
  }
  return true;
}

bool parse_content(Bytes text, std::vector<ListedRecord> &listed) {
  int count = 0;
  return read_content_list(text, count, listed) && static_cast<std::size_t>(count) == listed.size();
}

bool is_binary_type(int type) { return type >= 3 && type <= 8; }

bool is_tagged_type(int type) { return type == 2 || (type >= 9 && type <= 22) || type == 98 || type == 99; }

}  // namespace whorlkit::ansi_nist

namespace {

using namespace whorlkit::ansi_nist;

// Trouble in Type-1 fails the call, because without its CNT nothing after it can be identified.
// Trouble in a later record is kept in `damage`, and the records before it are still handed out.
int open_transaction(const std::uint8_t *data, std::size_t size, wk_ansi_nist_transaction **result) {
  if (size == 0) return WK_ERR_TRUNCATED;
  auto transaction = std::make_unique<wk_ansi_nist_transaction>();
  // The transaction keeps its own copy, so the caller's buffer need not outlive this call. The
  // copy must not change size afterwards: the walker refers to it and the fields hold offsets into
  // it.
  transaction->bytes.assign(data, data + size);
  // The walker holds a reference to this object. It is still zero while Type-1 is walked and is
  // filled from fields 11 and 12 below, before a binary record needs it.
  HeaderResolution resolution;
  const RecordWalker walker(transaction->bytes, resolution);

  AnsiNistRecord header;
  if (const int status = walker.tagged(0, 1, header); status != WK_OK) return status;
  header.info.idc = -1;
  std::vector<ListedRecord> listed;
  const Bytes bytes(transaction->bytes);
  for (const AnsiNistField &field : header.fields) {
    const Bytes value = trimmed(bytes.subspan(field.offset, field.length));
    // Passed without trimming, since the list's reader trims each item itself.
    if (field.number == 3 && !parse_content(bytes.subspan(field.offset, field.length), listed)) {
      return WK_ERR_CORRUPT;
    }
    // An unreadable resolution becomes 0, meaning not stated, and does not fail the transaction.
    if (field.number == 11 && !parse_decimal(value, resolution.native_ppmm)) resolution.native_ppmm = 0;
    if (field.number == 12 && !parse_decimal(value, resolution.transmitting_ppmm)) resolution.transmitting_ppmm = 0;
  }
  if (std::none_of(header.fields.begin(), header.fields.end(), [](const AnsiNistField &f) { return f.number == 3; })) {
    return WK_ERR_CORRUPT;
  }
  std::size_t position = header.info.length;
  transaction->records.push_back(std::move(header));

  for (const ListedRecord &next : listed) {
    // Each record was checked against the bytes left, so `position` can reach `size` but not pass
    // it.
    if (position == size) {
      transaction->damage = WK_ERR_TRUNCATED;  // CNT names more records than there are
      break;
    }
    AnsiNistRecord record;
    const int status = is_binary_type(next.type)   ? walker.binary(position, next.type, record)
                       : is_tagged_type(next.type) ? walker.tagged(position, next.type, record)
                                                   : WK_ERR_UNSUPPORTED;
    // The walk must stop here: without a good length there is no telling where the next record
    // starts. The partly filled record is dropped.
    if (status != WK_OK) {
      transaction->damage = status;
      break;
    }
    position += record.info.length;
    transaction->records.push_back(std::move(record));
  }
  // An earlier damage status is kept, since bytes are expected to be left over after a walk that
  // broke off.
  if (transaction->damage == WK_OK && position != size) {
    transaction->damage = WK_ERR_CORRUPT;  // bytes after the last record CNT names
  }
  *result = transaction.release();
  return WK_OK;
}

// The one bounds check behind the functions that take a record index; null means a bad index or no
// transaction.
const AnsiNistRecord *record_of(const wk_ansi_nist_transaction *transaction, int index) {
  if (transaction == nullptr || index < 0 || static_cast<std::size_t>(index) >= transaction->records.size()) {
    return nullptr;
  }
  return &transaction->records[static_cast<std::size_t>(index)];
}

}  // namespace

using namespace whorlkit::ansi_nist;

// Looks at the first tag only, so a yes does not promise that opening succeeds. The longest tag
// `parse_tag` accepts is 9 + 1 + 9 + 1 = 20 bytes, so 32 are enough.
extern "C" int wk_ansi_nist_is_transaction(const std::uint8_t *data, std::size_t size) {
  if (data == nullptr) return 0;
  Tag tag;
  return parse_tag(Bytes(data, std::min<std::size_t>(size, 32)), tag) == WK_OK && tag.type == 1 && tag.field == 1;
}

extern "C" int wk_ansi_nist_open(const std::uint8_t *data, std::size_t size, wk_ansi_nist_transaction **transaction) {
  if (transaction == nullptr) return WK_ERR_ARGUMENT;
  *transaction = nullptr;
  // Null data with size 0 is let through and reported as truncated, like any empty input.
  if (data == nullptr && size > 0) return WK_ERR_ARGUMENT;
  try {
    return open_transaction(data, size, transaction);
  } catch (const std::bad_alloc &) {
    return WK_ERR_NOMEM;
  }
}

// Ends the life of the pointers given out by `wk_ansi_nist_bytes` and `wk_ansi_nist_field_at`,
// which point into the transaction. Null is allowed.
extern "C" void wk_ansi_nist_close(wk_ansi_nist_transaction *transaction) { delete transaction; }

// `record` receives the index where the walk stopped, which is one past the last record held: with
// three good records it is 3. It is -1 for an undamaged transaction.
extern "C" int wk_ansi_nist_damage(const wk_ansi_nist_transaction *transaction, int *record) {
  if (transaction == nullptr) return WK_ERR_ARGUMENT;
  if (record != nullptr) {
    *record = transaction->damage == WK_OK ? -1 : static_cast<int>(transaction->records.size());
  }
  return transaction->damage;
}

extern "C" int wk_ansi_nist_record_count(const wk_ansi_nist_transaction *transaction) {
  return transaction == nullptr ? 0 : static_cast<int>(transaction->records.size());
}

// The pointer belongs to the transaction and must not be freed by the caller.
extern "C" const std::uint8_t *wk_ansi_nist_bytes(const wk_ansi_nist_transaction *transaction, std::size_t *size) {
  if (size != nullptr) *size = transaction == nullptr ? 0 : transaction->bytes.size();
  return transaction == nullptr ? nullptr : transaction->bytes.data();
}

extern "C" int wk_ansi_nist_record_at(const wk_ansi_nist_transaction *transaction, int index,
                                      wk_ansi_nist_record *record) {
  const AnsiNistRecord *found = record_of(transaction, index);
  if (found == nullptr || record == nullptr) return WK_ERR_ARGUMENT;
  *record = found->info;
  return WK_OK;
}

// For a tagged record the image data field is not counted; its extent is in the record's
// `image_offset` and `image_size`.
extern "C" int wk_ansi_nist_field_count(const wk_ansi_nist_transaction *transaction, int record, int *count) {
  const AnsiNistRecord *found = record_of(transaction, record);
  if (found == nullptr || count == nullptr) return WK_ERR_ARGUMENT;
  *count = static_cast<int>(found->fields.size());
  return WK_OK;
}

extern "C" int wk_ansi_nist_field_at(const wk_ansi_nist_transaction *transaction, int record, int index,
                                     wk_ansi_nist_field *field) {
  const AnsiNistRecord *found = record_of(transaction, record);
  if (found == nullptr || field == nullptr || index < 0 || static_cast<std::size_t>(index) >= found->fields.size()) {
    return WK_ERR_ARGUMENT;
  }
  const AnsiNistField &stored = found->fields[static_cast<std::size_t>(index)];
  // Picks the buffer the offset counts into. A value in the transaction's bytes is followed by its
  // separator, not by a NUL, so callers must go by the length.
  const char *base = stored.in_header_text ? found->header_text.data()
                                           : reinterpret_cast<const char *>(transaction->bytes.data());
  *field = {stored.number, wk_ansi_nist_field_name(found->info.type, stored.number), base + stored.offset,
            stored.length};
  return WK_OK;
}
