// Builds a transaction from fields and pictures: the Type-1 record with the
// list of the others (CNT), the binary headers of Types 4 and 8, the tagged
// image fields a picture determines, and every LEN.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ansi_nist/record_writer.h"
#include "ansi_nist/transaction.h"

namespace {

using namespace whorlkit::ansi_nist;

// Collects records in memory and writes them out in one pass as an ANSI/NIST transaction. The
// extern "C" setters check their input and fill a vector of BuiltRecord, whose index 0 is the
// Type-1 header. Writing then settles the IDCs, derives the header's content list from them and
// emits the records in order, in binary or tagged form by type. Fields and pictures can be set in
// any order, since what depends on them is worked out only then. The bitrate is different: it has
// to be set before the pictures it is meant for.
struct BuiltRecord {
  int type = 0;
  int idc = -1;  // -1: chosen when written
  std::map<int, ByteVector> fields;
  bool has_picture = false;
  std::string compression;
  CodedPicture picture;
  int ppi = WK_WSQ_DEFAULT_PPI;
};

// Types 4, 8, 10 and 13 to 15. Writing fails while a record of such a type has no picture.
bool is_picture_type(int type) { return type == 4 || type == 8 || type == 10 || (type >= 13 && type <= 15); }

// Fingerprints, palms and signatures are gray or bilevel.
bool gray_only(int type) { return type != 10; }

// The compressions that can be made from pixels. JPEGL and JP2L are missing because they are
// accepted only as ready-made data, through wk_ansi_nist_builder_set_image_data.
bool allowed_compression(int type, const std::string &compression) {
  if (type == 4) return compression == "WSQ20" || compression == "NONE";
  if (type == 8) return compression == "G4" || compression == "RAW";
  return compression == "WSQ20" || compression == "PNG" || compression == "JPEGB" || compression == "JP2" ||
         compression == "NONE";
}

// Pads but never cuts: 7 gives 07 and 123 gives 123.
std::string two_digits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// The decimal numbers of a binary header item (RS-separated for FGP).
bool header_numbers(const ByteVector &value, std::size_t most, std::vector<int> &numbers) {
  numbers.clear();
  const Bytes text(value);
  // Leaves only after the item that reaches the end of the text, so a trailing separator yields
  // one more, empty item and is not ignored.
  for (auto begin = text.begin();;) {
    const auto end = std::find(begin, text.end(), kRecordSeparator);
    int number = 0;
    // 255 is the bound because binary_record stores each number in one byte.
    if (!parse_int(trimmed(Bytes(begin, end)), 255, number)) return false;
    numbers.push_back(number);
    if (end == text.end()) break;
    begin = end + 1;
  }
  return numbers.size() <= most;
}

// Returns the fallback when the field is absent or is not exactly one valid number.
int header_item(const BuiltRecord &record, int number, int fallback) {
  const auto found = record.fields.find(number);
  std::vector<int> numbers;
  return found != record.fields.end() && header_numbers(found->second, 1, numbers) ? numbers[0] : fallback;
}

ByteVector binary_record(const BuiltRecord &record, int idc) {
  const CodedPicture &picture = record.picture;
  ByteVector header;
  // The sums of the pieces pushed below: 4+1+1+6+1+2+2+1 = 18 for Type 4 and 4+1+1+1+1+2+2 = 12
  // for Type 8. A change to either layout has to change its number too, or the length at the front
  // is wrong.
  const std::size_t header_size = record.type == 8 ? 12 : 18;
  put_big_endian(header, static_cast<std::uint32_t>(header_size + picture.data.size()), 4);
  header.push_back(static_cast<std::uint8_t>(idc));
  if (record.type == 4) {
    header.push_back(static_cast<std::uint8_t>(header_item(record, 3, 1)));
    std::vector<int> positions = {0};
    if (const auto found = record.fields.find(4); found != record.fields.end()) {
      header_numbers(found->second, 6, positions);
    }
    // Writes six bytes whatever was given, with 255 in the unused places: positions 1 and 2 become
    // 1, 2, 255, 255, 255, 255.
    for (std::size_t i = 0; i < 6; ++i) {
      header.push_back(i < positions.size() ? static_cast<std::uint8_t>(positions[i]) : 255);
    }
    header.push_back(static_cast<std::uint8_t>(header_item(record, 5, 0)));
    put_big_endian(header, static_cast<std::uint32_t>(picture.width), 2);
    put_big_endian(header, static_cast<std::uint32_t>(picture.height), 2);
    header.push_back(record.compression == "WSQ20" ? 1 : 0);
  } else {
    header.push_back(static_cast<std::uint8_t>(header_item(record, 3, 0)));
    header.push_back(record.compression == "G4" ? 1 : 0);
    header.push_back(static_cast<std::uint8_t>(header_item(record, 5, 0)));
    put_big_endian(header, static_cast<std::uint32_t>(picture.width), 2);
    put_big_endian(header, static_cast<std::uint32_t>(picture.height), 2);
  }
  header.insert(header.end(), picture.data.begin(), picture.data.end());
  return header;
}

// The fields a picture determines, and the other mandatory image fields
// when not given.
void add_image_fields(const BuiltRecord &record, const BuiltRecord &header, std::map<int, ByteVector> &fields) {
  const CodedPicture &picture = record.picture;
  // Keeps a value the caller has set and skips an empty one, so a header without field 8 leaves
  // field 4 out altogether.
  auto fallback = [&fields](int number, const ByteVector &value) {
    if (fields.count(number) == 0 && !value.empty()) fields[number] = value;
  };
  auto header_field = [&header](int number) {
    const auto found = header.fields.find(number);
    return found != header.fields.end() ? found->second : ByteVector{};
  };
  fallback(3, text_bytes(record.type == 10 ? "FACE" : "0"));
  // The source agency and the date default to those of the Type-1 record, its fields 8 and 5.
  fallback(4, header_field(8));
  fallback(5, header_field(5));
  // Assigned outright, unlike the fallbacks: size, compression, colour and data have to agree with
  // the picture, so a value the caller set for them is replaced.
  fields[6] = text_bytes(std::to_string(picture.width));
  fields[7] = text_bytes(std::to_string(picture.height));
  fallback(8, text_bytes("1"));
  fallback(9, text_bytes(std::to_string(record.ppi)));
  fallback(10, text_bytes(std::to_string(record.ppi)));
  fields[11] = text_bytes(record.compression);
  if (record.type == 10) {
    // JPEG stores colour as luminance and chrominance, so a three-channel picture is YCC as JPEGB
    // but RGB as PNG. One channel is GRAY in both.
    const bool jpeg = record.compression == "JPEGB" || record.compression == "JPEGL";
    fields[12] = text_bytes(picture.channels == 1 ? "GRAY" : jpeg ? "YCC" : "RGB");
  } else {
    // Bits per pixel, 8 for one channel.
    fields[12] = text_bytes(std::to_string(picture.channels * 8));
    fallback(13, text_bytes("0"));
  }
  fields[kImageDataField] = picture.data;
}

std::vector<FieldValue> in_order(const std::map<int, ByteVector> &fields) {
  // The map iterates by field number, so fields are written in ascending order whatever the order
  // of the calls that set them.
  std::vector<FieldValue> out;
  for (const auto &[number, value] : fields) out.push_back({number, value});
  return out;
}

}  // namespace

// records[0] is there from creation on. Records are only ever appended, so an index handed to the
// caller stays valid for the builder's life.
struct wk_ansi_nist_builder {
  std::string version;
  double bitrate = 0;
  std::vector<BuiltRecord> records;
};

namespace {

// Gives null for a null builder or an index out of range. The pointer holds only until the next
// record is added, which may move the vector's storage.
BuiltRecord *record_of(wk_ansi_nist_builder *builder, int index) {
  if (builder == nullptr || index < 0 || static_cast<std::size_t>(index) >= builder->records.size()) return nullptr;
  return &builder->records[static_cast<std::size_t>(index)];
}

int write_transaction(const wk_ansi_nist_builder &builder, ByteVector &out) {
  // IDCs: those given, then 0 for the first Type-2 record, then 1, 2 ...
  std::set<int> used;
  // Given IDCs are gathered first, so that an earlier record is not handed a number that a later
  // one asks for. Three Type-14 records with -1, 1 and -1 get 2, 1 and 3.
  for (const BuiltRecord &record : builder.records) {
    if (record.idc >= 0) used.insert(record.idc);
  }
  std::vector<int> idcs(builder.records.size(), -1);
  int next = 1;
  bool type2_seen = false;
  bool binary_images = false;
  // Starts at 1 because the Type-1 record carries no IDC.
  for (std::size_t i = 1; i < builder.records.size(); ++i) {
    const BuiltRecord &record = builder.records[i];
    binary_images = binary_images || is_binary_type(record.type);
    if (is_picture_type(record.type) && !record.has_picture) return WK_ERR_ARGUMENT;
    if (record.idc >= 0) {
      idcs[i] = record.idc;
    } else if (record.type == 2 && !type2_seen && used.count(0) == 0) {
      // Only the first Type-2 record can get 0 this way; if 0 is already taken, it draws from the
      // counter like the others.
      idcs[i] = 0;
      used.insert(0);
    } else {
      while (used.count(next) != 0) ++next;
      // An IDC takes one byte in a binary record, so 255 is the last one.
      if (next > 255) return WK_ERR_LIMIT;
      idcs[i] = next;
      used.insert(next);
    }
    type2_seen = type2_seen || record.type == 2;
  }

  const BuiltRecord &header = builder.records[0];
  // A copy, so that writing leaves the builder unchanged and it can be written again.
  std::map<int, ByteVector> header_fields = header.fields;
  // The first pair is 1 and the number of other records, and then comes a pair of type and IDC for
  // each. A Type-2 and a Type-14 record without given IDCs yield 1 US 2 RS 2 US 00 RS 14 US 01.
  std::string content = std::string("1") + static_cast<char>(kUnitSeparator) + std::to_string(builder.records.size() - 1);
  for (std::size_t i = 1; i < builder.records.size(); ++i) {
    content += static_cast<char>(kRecordSeparator) + std::to_string(builder.records[i].type) +
               static_cast<char>(kUnitSeparator) + two_digits(idcs[i]);
  }
  header_fields[2] = text_bytes(builder.version);
  header_fields[3] = text_bytes(content);
  // Pixels per millimetre: 500 per inch / 25.4 = 19.69. Without binary image records the value is
  // 00.00; fields 11 and 12 take it only when the caller has not set them.
  const char *resolution = binary_images ? "19.69" : "00.00";
  if (header_fields.count(11) == 0) header_fields[11] = text_bytes(resolution);
  if (header_fields.count(12) == 0) header_fields[12] = text_bytes(resolution);
  out = tagged_record_bytes(1, in_order(header_fields));

  for (std::size_t i = 1; i < builder.records.size(); ++i) {
    const BuiltRecord &record = builder.records[i];
    ByteVector bytes;
    if (is_binary_type(record.type)) {
      bytes = binary_record(record, idcs[i]);
    } else {
      std::map<int, ByteVector> fields = record.fields;
      // Field 2 is the IDC of a tagged record, known only now that the numbers are settled.
      fields[2] = text_bytes(two_digits(idcs[i]));
      if (record.has_picture) add_image_fields(record, header, fields);
      bytes = tagged_record_bytes(record.type, in_order(fields));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return WK_OK;
}

// Width and height get two bytes each in the header and the length gets four. Taking off 18, the
// longer of the two headers, keeps the sum in binary_record from wrapping.
bool fits_binary_header(const CodedPicture &picture) {
  return picture.width <= 0xFFFF && picture.height <= 0xFFFF && picture.data.size() <= 0xFFFFFFFFu - 18;
}

}  // namespace

extern "C" int wk_ansi_nist_builder_new(const char *version, wk_ansi_nist_builder **builder) {
  if (builder == nullptr) return WK_ERR_ARGUMENT;
  *builder = nullptr;
  // The length is tested first, so that the digit check never reads past the end of a shorter
  // string. A refused version leaves *builder null.
  if (version == nullptr || std::char_traits<char>::length(version) != 4 ||
      !std::all_of(version, version + 4, [](char c) { return c >= '0' && c <= '9'; })) {
    return WK_ERR_ARGUMENT;
  }
  return guarded([&]() -> int {
    // The unique_ptr owns the builder until the last step, so an exception on the way frees it.
    auto made = std::make_unique<wk_ansi_nist_builder>();
    made->version = version;
    made->records.emplace_back();
    made->records[0].type = 1;
    *builder = made.release();
    return WK_OK;
  });
}

extern "C" void wk_ansi_nist_builder_free(wk_ansi_nist_builder *builder) { delete builder; }

extern "C" int wk_ansi_nist_builder_set_bitrate(wk_ansi_nist_builder *builder, double bitrate) {
  // Written as !(bitrate >= 0) so that NaN is refused as well. Pictures already coded keep the
  // rate they were made with.
  if (builder == nullptr || !(bitrate >= 0) || bitrate > 8) return WK_ERR_ARGUMENT;
  builder->bitrate = bitrate;
  return WK_OK;
}

extern "C" int wk_ansi_nist_builder_add_record(wk_ansi_nist_builder *builder, int type, int idc, int *record) {
  if (builder == nullptr || idc < -1 || idc > 255) return WK_ERR_ARGUMENT;
  // A type from 3 to 7 that cannot be built is reported as unsupported; other refused types count
  // as a wrong argument.
  if (!(type == 4 || type == 8 || is_tagged_type(type))) return type >= 3 && type <= 7 ? WK_ERR_UNSUPPORTED : WK_ERR_ARGUMENT;
  return guarded([&]() -> int {
    BuiltRecord added;
    added.type = type;
    added.idc = idc;
    builder->records.push_back(std::move(added));
    // The first record added gets index 1, since 0 is the Type-1 record.
    if (record != nullptr) *record = static_cast<int>(builder->records.size() - 1);
    return WK_OK;
  });
}

extern "C" int wk_ansi_nist_builder_set_field(wk_ansi_nist_builder *builder, int record, int number,
                                              const char *value, size_t length) {
  BuiltRecord *target = record_of(builder, record);
  if (target == nullptr || (value == nullptr && length > 0) || number < 1 || number > 999) return WK_ERR_ARGUMENT;
  const Bytes text(reinterpret_cast<const std::uint8_t *>(value), length);
  // FS ends a record and GS a field, so either one inside a value would break the structure. RS
  // and US pass, because they separate the parts within a field.
  if (text.empty() || std::any_of(text.begin(), text.end(), [](std::uint8_t c) {
        return c == kFileSeparator || c == kGroupSeparator;
      })) {
    return WK_ERR_ARGUMENT;
  }
  const int type = target->type;
  // These are filled in when writing: the length, the image data, the version and content list of
  // Type 1, and the IDC of the other types.
  if (number == 1 || number == kImageDataField || (type == 1 && (number == 2 || number == 3)) ||
      (type != 1 && number == 2)) {
    return WK_ERR_ARGUMENT;
  }
  ByteVector stored(text.begin(), text.end());
  if (is_binary_type(type)) {
    std::vector<int> numbers;
    // The header items of a binary record that the picture does not determine. Checking the
    // numbers here means that binary_record finds only values that fit its bytes.
    const bool known = type == 4 ? number >= 3 && number <= 5 : number == 3 || number == 5;
    if (!known || !header_numbers(stored, number == 4 ? 6 : 1, numbers)) return WK_ERR_ARGUMENT;
  }
  return guarded([&]() -> int {
    target->fields[number] = std::move(stored);
    return WK_OK;
  });
}

extern "C" int wk_ansi_nist_builder_set_image(wk_ansi_nist_builder *builder, int record, const wk_image *image,
                                              const char *compression) {
  BuiltRecord *target = record_of(builder, record);
  if (target == nullptr || image == nullptr || compression == nullptr || !is_picture_type(target->type)) {
    return WK_ERR_ARGUMENT;
  }
  const std::string name = compression;
  if (!allowed_compression(target->type, name)) return WK_ERR_UNSUPPORTED;
  return guarded([&]() -> int {
    const int ppi = image->ppi > 0 ? image->ppi : WK_WSQ_DEFAULT_PPI;
    CodedPicture coded;
    const int status = code_picture(*image, name, gray_only(target->type), false, builder->bitrate, ppi, coded);
    if (status != WK_OK) return status;
    if (is_binary_type(target->type) && !fits_binary_header(coded)) return WK_ERR_LIMIT;
    // Reached only after coding and the size check have succeeded, so a refused picture leaves the
    // record's earlier one in place.
    target->picture = std::move(coded);
    target->compression = name;
    target->ppi = ppi;
    target->has_picture = true;
    return WK_OK;
  });
}

extern "C" int wk_ansi_nist_builder_set_image_data(wk_ansi_nist_builder *builder, int record, const uint8_t *data,
                                                   size_t size, const char *compression, const wk_limits *limits) {
  BuiltRecord *target = record_of(builder, record);
  // Records of a binary type take their picture only as pixels, through
  // wk_ansi_nist_builder_set_image.
  if (target == nullptr || data == nullptr || size == 0 || compression == nullptr ||
      is_binary_type(target->type) || !is_picture_type(target->type)) {
    return WK_ERR_ARGUMENT;
  }
  const std::string name = compression;
  const char *format = nullptr;
  if (name == "JPEGB" || name == "JPEGL") format = "JPG";
  if (name == "PNG") format = "PNG";
  if (name == "WSQ20") format = "WSQ";
  if (name == "JP2" || name == "JP2L") {
    // FF 4F FF 51 opens a bare JPEG 2000 codestream; anything else has to be a JP2 file. The size
    // test comes first and keeps the four reads inside the data.
    format = size >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51 ? "JPC" : "JP2";
  }
  if (format == nullptr) return WK_ERR_UNSUPPORTED;
  return guarded([&]() -> int {
    const wk_format *expected = wk_format_by_name(format);
    const wk_format *found = wk_format_by_content(data, size);
    // The content has to match the name given: PNG bytes labelled JPEGB are refused.
    if (found != expected) return WK_ERR_CORRUPT;
    wk_read_options options{};
    if (limits != nullptr) options.limits = *limits;
    wk_image image{};
    // Read only to check the data and learn its size, channels and resolution; the record keeps
    // the caller's bytes as they are, without coding them again.
    const int status = wk_read_memory(data, size, expected, &options, &image, nullptr);
    if (status != WK_OK) return status;
    CodedPicture coded;
    coded.data.assign(data, data + size);
    coded.width = image.width;
    coded.height = image.height;
    coded.channels = image.channels;
    target->ppi = image.ppi > 0 ? image.ppi : WK_WSQ_DEFAULT_PPI;
    wk_image_free(&image);
    target->picture = std::move(coded);
    target->compression = name;
    target->has_picture = true;
    return WK_OK;
  });
}

extern "C" int wk_ansi_nist_builder_write(const wk_ansi_nist_builder *builder, uint8_t **data, size_t *size) {
  // Cleared before the argument check, so that even a refused call leaves null and 0 in whichever
  // outputs were passed.
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (builder == nullptr || data == nullptr || size == nullptr) return WK_ERR_ARGUMENT;
  return write_and_hand_out([&](ByteVector &out) { return write_transaction(*builder, out); }, data, size);
}
