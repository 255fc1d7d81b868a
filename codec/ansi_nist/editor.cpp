// Edits a transaction record by record. Each record is kept as the bytes it
// was opened with until an edit names it; an edited tagged record is written
// again from its fields in their order, values unchanged but the one edited,
// with a new LEN. CNT is written again only when a record goes.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ansi_nist/record_writer.h"
#include "ansi_nist/transaction.h"

namespace {

using namespace whorlkit::ansi_nist;

// Opens a transaction into one byte buffer a record, lets a caller change fields, pictures or
// whole records by index, and joins the buffers again on writing. Opening also splits Type-1's CNT
// into a list that must match the records in length and order, since writing pairs the two by
// index. A removal only sets a flag, so indices stay valid as long as the editor lives. An edit
// walks the record's current bytes afresh, builds the new ones apart and stores them last, so a
// refused edit leaves the record as it was.
struct EditedRecord {
  int type = 0;
  ByteVector bytes;
  bool removed = false;
};

}  // namespace

struct wk_ansi_nist_editor {
  // Entry 0 is the Type-1 header. The calls below refuse to remove it or give it a picture, so
  // writing can always start from it.
  std::vector<EditedRecord> records;
  // CNT's subfields as opened: the count first, then one a record.
  std::vector<ByteVector> content;
};

namespace {

// A tagged record's fields (LEN left out) in record order, the image data last.
int tagged_fields(const EditedRecord &record, std::vector<FieldValue> &fields) {
  const HeaderResolution resolution;
  const RecordWalker walker(record.bytes, resolution);
  AnsiNistRecord walked;
  if (const int status = walker.tagged(0, record.type, walked); status != WK_OK) return status;
  fields.clear();
  for (const AnsiNistField &field : walked.fields) {
    // LEN is dropped because tagged_record_bytes works it out again from the fields it is given.
    if (field.number == 1) continue;
    const auto begin = record.bytes.begin() + static_cast<std::ptrdiff_t>(field.offset);
    fields.push_back({field.number, ByteVector(begin, begin + static_cast<std::ptrdiff_t>(field.length))});
  }
  // Only image data sit at a non-zero image offset in a tagged record.
  if (walked.info.image_offset != 0) {
    const auto begin = record.bytes.begin() + static_cast<std::ptrdiff_t>(walked.info.image_offset);
    fields.push_back(
        {kImageDataField, ByteVector(begin, begin + static_cast<std::ptrdiff_t>(walked.info.image_size))});
  }
  return WK_OK;
}

// Puts `value` into field `number`: in place when present, else before the
// first field of a higher number; a null value removes it.
void place_field(std::vector<FieldValue> &fields, int number, const ByteVector *value) {
  // Only the first field with this number is changed or erased. Removing a field that is not there
  // is no error and leaves the list alone.
  const auto present =
      std::find_if(fields.begin(), fields.end(), [number](const FieldValue &field) { return field.number == number; });
  if (present != fields.end()) {
    if (value == nullptr) {
      fields.erase(present);
    } else {
      present->value = *value;
    }
    return;
  }
  if (value == nullptr) return;
  // With fields 2, 3, 5 and 999, a new field 4 goes in before 5. When no higher number is found,
  // `after` is the end and the field is appended.
  const auto after =
      std::find_if(fields.begin(), fields.end(), [number](const FieldValue &field) { return field.number > number; });
  fields.insert(after, {number, *value});
}

// Record bytes are assigned only after the walk succeeds. The next edit reads these new bytes, so
// edits of one record add up.
int set_tagged_field(EditedRecord &record, int number, const ByteVector *value) {
  std::vector<FieldValue> fields;
  if (const int status = tagged_fields(record, fields); status != WK_OK) return status;
  place_field(fields, number, value);
  record.bytes = tagged_record_bytes(record.type, fields);
  return WK_OK;
}

// Turns a caller's index into a record, or null for a null editor, an index out of range or a
// removed record. Indices count removed records too: after record 2 is removed, record 3 is still
// 3.
EditedRecord *record_of(wk_ansi_nist_editor *editor, int index) {
  if (editor == nullptr || index < 0 || static_cast<std::size_t>(index) >= editor->records.size()) return nullptr;
  EditedRecord *record = &editor->records[static_cast<std::size_t>(index)];
  return record->removed ? nullptr : record;
}

// The compression a record's data are written in again, and whether the
// picture is gray or colour.
struct Recoding {
  std::string compression;
  bool gray = true;
  bool colour = false;
};

// Picks a coding that the record's own compression entry still describes, because replace_image
// leaves that entry as it stands. A record without an image, or with a coding that cannot be
// written, is refused here before any coding starts.
int recoding_of(const wk_ansi_nist_record &info, const EditedRecord &record, Recoding &recoding) {
  if (info.has_image == 0) return WK_ERR_ARGUMENT;
  const std::string name = info.compression;
  if (record.type == 4) {
    if (name != "WSQ20" && name != "NONE") return WK_ERR_UNSUPPORTED;
    recoding.compression = name;
  } else if (record.type == 8) {
    if (name != "RAW" && name != "G4") return WK_ERR_UNSUPPORTED;
    recoding.compression = name;
  } else {
    const Bytes text(reinterpret_cast<const std::uint8_t *>(name.data()), name.size());
    if (equals(text, "WSQ20") || equals(text, "WSQ")) {
      recoding.compression = "WSQ20";
    } else if (equals(text, "PNG") || equals(text, "NONE") || equals(text, "JPEGB") || equals(text, "JP2")) {
      recoding.compression = name;
      // code_picture compares names exactly, so the name is brought to upper case for it. The
      // record keeps its own spelling.
      std::transform(recoding.compression.begin(), recoding.compression.end(), recoding.compression.begin(),
                     [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    } else {
      return WK_ERR_UNSUPPORTED;
    }
    // The depth the record states decides the channels, not the new picture: at 24 bits a gray
    // picture is widened to colour, and at 8 bits a colour one is reduced to gray.
    if (info.bits_per_pixel == 24) {
      recoding.gray = false;
      recoding.colour = true;
    } else if (info.bits_per_pixel != 8 && record.type == 10) {
      recoding.gray = false;  // a colour space the picture is written in as it is
    }
  }
  return WK_OK;
}

// The old record is walked first for its coding, depth and resolution, then the picture is coded,
// and only then is the record rebuilt, through its field list when tagged or by patching the fixed
// header when binary.
int replace_image(EditedRecord &record, const wk_image &image, double bitrate) {
  const HeaderResolution resolution;
  const RecordWalker walker(record.bytes, resolution);
  AnsiNistRecord walked;
  const int walk = is_binary_type(record.type) ? walker.binary(0, record.type, walked)
                                               : walker.tagged(0, record.type, walked);
  if (walk != WK_OK) return walk;
  Recoding recoding;
  if (const int status = recoding_of(walked.info, record, recoding); status != WK_OK) return status;
  // WSQ states the record's resolution; a binary record's lies in Type-1.
  const int ppi = walked.info.ppi > 0 ? walked.info.ppi : WK_WSQ_DEFAULT_PPI;
  CodedPicture coded;
  const int status = code_picture(image, recoding.compression, recoding.gray, recoding.colour, bitrate, ppi, coded);
  if (status != WK_OK) return status;

  if (!is_binary_type(record.type)) {
    std::vector<FieldValue> fields;
    if (const int listed = tagged_fields(record, fields); listed != WK_OK) return listed;
    const ByteVector width = text_bytes(std::to_string(coded.width));
    const ByteVector height = text_bytes(std::to_string(coded.height));
    // Width and height come from the coded picture and go in along with the data, so fields 6 and
    // 7 always agree with the stream they describe.
    place_field(fields, 6, &width);
    place_field(fields, 7, &height);
    place_field(fields, kImageDataField, &coded.data);
    record.bytes = tagged_record_bytes(record.type, fields);
    return WK_OK;
  }
  // The binary header has a fixed size: 12 bytes for Type-8, else 18. HLL and VLL take two bytes
  // each, at 8 to 11 in Type-8 and at 13 to 16 otherwise.
  const std::size_t header_size = record.type == 8 ? 12 : 18;
  const std::size_t size_at = record.type == 8 ? 8 : 13;  // HLL, then VLL
  // HLL and VLL hold 16 bits and LEN holds 32. Subtracting the header size from the limit, rather
  // than adding it to the data size, keeps the test itself from overflowing.
  if (coded.width > 0xFFFF || coded.height > 0xFFFF || coded.data.size() > 0xFFFFFFFFu - header_size) {
    return WK_ERR_LIMIT;
  }
  ByteVector bytes;
  put_big_endian(bytes, static_cast<std::uint32_t>(header_size + coded.data.size()), 4);
  // The header is stitched together: new LEN, old bytes from 4 up to HLL, new sizes, then what
  // follows VLL. For an 18-byte header that last part is byte 17 alone; for Type-8 it is empty.
  bytes.insert(bytes.end(), record.bytes.begin() + 4, record.bytes.begin() + static_cast<std::ptrdiff_t>(size_at));
  put_big_endian(bytes, static_cast<std::uint32_t>(coded.width), 2);
  put_big_endian(bytes, static_cast<std::uint32_t>(coded.height), 2);
  bytes.insert(bytes.end(), record.bytes.begin() + static_cast<std::ptrdiff_t>(size_at + 4),
               record.bytes.begin() + static_cast<std::ptrdiff_t>(header_size));
  bytes.insert(bytes.end(), coded.data.begin(), coded.data.end());
  record.bytes = std::move(bytes);
  return WK_OK;
}

// Joins the records in order into `out`. The editor is const here, so writing changes nothing in
// it, and the caller may go on editing and write again.
int write_transaction(const wk_ansi_nist_editor &editor, ByteVector &out) {
  out.clear();
  const bool removals = std::any_of(editor.records.begin(), editor.records.end(),
                                    [](const EditedRecord &record) { return record.removed; });
  if (removals) {
    ByteVector content;
    std::size_t kept = 0;
    // Starts at 1 because entry 0 of the content is the old count, which is made anew below. Each
    // kept record brings its own subfield, with a separator in front.
    for (std::size_t i = 1; i < editor.records.size(); ++i) {
      if (editor.records[i].removed) continue;
      ++kept;
      content.push_back(kRecordSeparator);
      content.insert(content.end(), editor.content[i].begin(), editor.content[i].end());
    }
    // The count goes in front once `kept` is known. With three records after the header and the
    // second removed, CNT becomes 1, unit separator, 2, followed by the subfields of the first and
    // third.
    ByteVector count = text_bytes(std::string("1") + static_cast<char>(kUnitSeparator) + std::to_string(kept));
    content.insert(content.begin(), count.begin(), count.end());
    // CNT is edited in a copy of the header. The stored header keeps the CNT it was opened with,
    // so a later write counts from the full list again.
    EditedRecord header = editor.records[0];
    if (const int status = set_tagged_field(header, 3, &content); status != WK_OK) return status;
    out = header.bytes;
  } else {
    out = editor.records[0].bytes;
  }
  for (std::size_t i = 1; i < editor.records.size(); ++i) {
    const EditedRecord &record = editor.records[i];
    if (!record.removed) out.insert(out.end(), record.bytes.begin(), record.bytes.end());
  }
  return WK_OK;
}

int open_editor(const std::uint8_t *data, std::size_t size, wk_ansi_nist_editor **editor) {
  wk_ansi_nist_transaction *opened = nullptr;
  if (const int status = wk_ansi_nist_open(data, size, &opened); status != WK_OK) return status;
  const std::unique_ptr<wk_ansi_nist_transaction, void (*)(wk_ansi_nist_transaction *)> transaction(
      opened, wk_ansi_nist_close);
  // A transaction with reported damage is not opened for editing; its status goes back to the
  // caller.
  if (const int damage = wk_ansi_nist_damage(opened, nullptr); damage != WK_OK) return damage;
  auto made = std::make_unique<wk_ansi_nist_editor>();
  for (const AnsiNistRecord &record : opened->records) {
    const auto begin = opened->bytes.begin() + static_cast<std::ptrdiff_t>(record.info.offset);
    // Each record gets its own copy of its bytes, since the opened transaction is closed when this
    // function returns.
    made->records.push_back(
        {record.info.type, ByteVector(begin, begin + static_cast<std::ptrdiff_t>(record.info.length)), false});
  }
  // The walk checked CNT's form: one subfield for the count, one a record.
  for (const AnsiNistField &field : opened->records[0].fields) {
    if (field.number != 3) continue;
    const Bytes text = Bytes(opened->bytes).subspan(field.offset, field.length);
    // Splits at every record separator and keeps empty pieces, so n separators always give n + 1
    // entries.
    for (auto begin = text.begin();;) {
      const auto end = std::find(begin, text.end(), kRecordSeparator);
      made->content.emplace_back(begin, end);
      if (end == text.end()) break;
      begin = end + 1;
    }
  }
  // write_transaction reads content[i] for record i, so a difference in length would pair
  // subfields with the wrong records or run past the end.
  if (made->content.size() != made->records.size()) return WK_ERR_CORRUPT;
  *editor = made.release();
  return WK_OK;
}

}  // namespace

extern "C" int wk_ansi_nist_editor_open(const uint8_t *data, size_t size, wk_ansi_nist_editor **editor) {
  if (editor == nullptr) return WK_ERR_ARGUMENT;
  *editor = nullptr;
  // Null data pass only with a size of 0. The caller's pointer is already null by now, and it
  // stays so on every failure.
  if (data == nullptr && size > 0) return WK_ERR_ARGUMENT;
  return guarded([&]() -> int { return open_editor(data, size, editor); });
}

extern "C" void wk_ansi_nist_editor_free(wk_ansi_nist_editor *editor) { delete editor; }

extern "C" int wk_ansi_nist_editor_set_field(wk_ansi_nist_editor *editor, int record, int number, const char *value,
                                             size_t length) {
  EditedRecord *target = record_of(editor, record);
  // LEN and CNT are kept by the editor itself, field 2 may be set in Type-1 only, and numbers
  // above 998 are refused. Binary records have no tagged fields to set.
  if (target == nullptr || is_binary_type(target->type) || number < 1 || number > 998 || number == 1 ||
      (number == 2 && target->type != 1) || (target->type == 1 && number == 3)) {
    return WK_ERR_ARGUMENT;
  }
  // A null value removes the field, and `length` is then ignored. An empty value is not a removal:
  // it is refused below.
  if (value == nullptr) return guarded([&]() -> int { return set_tagged_field(*target, number, nullptr); });
  const Bytes text(reinterpret_cast<const std::uint8_t *>(value), length);
  // A group separator would start a new field and a file separator would end the record. Record
  // and unit separators pass, so a value may hold several subfields and items.
  if (text.empty() || std::any_of(text.begin(), text.end(), [](std::uint8_t c) {
        return c == kFileSeparator || c == kGroupSeparator;
      })) {
    return WK_ERR_ARGUMENT;
  }
  return guarded([&]() -> int {
    const ByteVector stored(text.begin(), text.end());
    return set_tagged_field(*target, number, &stored);
  });
}

extern "C" int wk_ansi_nist_editor_replace_image(wk_ansi_nist_editor *editor, int record, const wk_image *image,
                                                 double bitrate) {
  EditedRecord *target = record_of(editor, record);
  // Written as !(bitrate >= 0) so that NaN is refused as well as negative rates. Both 0 and 8 are
  // accepted.
  if (target == nullptr || record == 0 || image == nullptr || !(bitrate >= 0) || bitrate > 8) {
    return WK_ERR_ARGUMENT;
  }
  return guarded([&]() -> int { return replace_image(*target, *image, bitrate); });
}

extern "C" int wk_ansi_nist_editor_remove_record(wk_ansi_nist_editor *editor, int record) {
  EditedRecord *target = record_of(editor, record);
  if (target == nullptr || record == 0) return WK_ERR_ARGUMENT;
  // The bytes stay in place and writing skips them. A second removal of the same index is an
  // argument error, because record_of no longer finds it.
  target->removed = true;
  return WK_OK;
}

extern "C" int wk_ansi_nist_editor_write(const wk_ansi_nist_editor *editor, uint8_t **data, size_t *size) {
  // Outputs are cleared before the arguments are checked, so even a refused call leaves a null
  // pointer and a size of 0 where it can.
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (editor == nullptr || data == nullptr || size == nullptr) return WK_ERR_ARGUMENT;
  return write_and_hand_out([&](ByteVector &out) { return write_transaction(*editor, out); }, data, size);
}
