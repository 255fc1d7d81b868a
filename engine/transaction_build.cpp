// Turns a JSON description into calls of the library's transaction builder.
#include "engine/transaction_build.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/picture_files.h"
#include "engine/transaction_json.h"
#include "whorlkit.h"

namespace whorlview::engine {

namespace {

using Kind = JsonValue::Kind;

// Lets a unique_ptr release the library's builder, so the many early returns on a fault need no
// cleanup of their own.
struct BuilderFree {
  void operator()(wk_ansi_nist_builder *builder) const { wk_ansi_nist_builder_free(builder); }
};

// A description fault: what and where.
struct Fault {
  std::string message;
};

// Goes between subfields, while the unit separator below goes between the information items of one
// subfield. The value [["A", "B"], "C"] is thus stored as A, 0x1F, B, 0x1E, C.
constexpr char kRecordSeparator = 0x1E;
constexpr char kUnitSeparator = 0x1F;

// A field value: a string, subfields as a list of strings, or subfields of
// information items as a list of lists of strings.
std::optional<std::string> field_value(const JsonValue &value, std::string &why) {
  // A plain string is passed on unchanged, even when empty; the library's answer in set_fields
  // decides whether the field may hold it.
  if (value.kind == Kind::String) return value.text;
  if (value.kind != Kind::Array || value.items.empty()) {
    why = "must be a string or a non-empty list";
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    const JsonValue &subfield = value.items[i];
    // Added before each subfield but the first, so the value never ends in a separator.
    if (i > 0) out += kRecordSeparator;
    if (subfield.kind == Kind::String) {
      out += subfield.text;
      continue;
    }
    // An empty inner list is refused like a wrong type instead of becoming an empty subfield.
    if (subfield.kind != Kind::Array || subfield.items.empty()) {
      why = "must list strings or lists of strings";
      return std::nullopt;
    }
    for (std::size_t j = 0; j < subfield.items.size(); ++j) {
      if (subfield.items[j].kind != Kind::String) {
        why = "must list strings or lists of strings";
        return std::nullopt;
      }
      if (j > 0) out += kUnitSeparator;
      out += subfield.items[j].text;
    }
  }
  return out;
}

// "T.NNN" naming a field of a record of `type`.
bool field_number(const std::string &key, int type, int &number) {
  // The dot is part of the prefix, so a key must name exactly this type: for type 2, "2.018" gives
  // 18, while "20.018" fails on its length and "3.018" on its prefix.
  const std::string prefix = std::to_string(type) + ".";
  // Exactly three characters must follow the prefix, which keeps the number at 999 or below.
  if (key.size() != prefix.size() + 3 || key.compare(0, prefix.size(), prefix) != 0) return false;
  number = 0;
  for (std::size_t i = prefix.size(); i < key.size(); ++i) {
    if (key[i] < '0' || key[i] > '9') return false;
    number = number * 10 + (key[i] - '0');
  }
  // "NNN" of 000 passes the digit test but names no field.
  return number >= 1;
}

// A whole number within [low, high].
bool whole_number(const JsonValue *value, int low, int high, int &out) {
  // A null value fails, so callers can pass the result of a member lookup directly when the key is
  // required. The bounds are tested before the cast because converting a double outside the range
  // of int is undefined. A fraction is caught by the cast: 2.5 becomes 2, which differs, and is
  // refused.
  if (value == nullptr || value->kind != Kind::Number || value->number < low || value->number > high ||
      value->number != static_cast<double>(static_cast<int>(value->number))) {
    return false;
  }
  out = static_cast<int>(value->number);
  return true;
}

std::string library_reason(int status) { return wk_status_message(status); }

// Feeds one description into the library's builder, stopping at the first fault. The folder
// descriptor is only borrowed: the caller must keep it open while build runs and close it
// afterwards.
class DescriptionBuilder {
 public:
  // `folder` is the open folder the image paths are taken beneath.
  DescriptionBuilder(int folder, std::uint64_t max_pixels) : folder_(folder), max_pixels_(max_pixels) {}

  std::optional<Fault> build(const JsonValue &description, std::vector<std::uint8_t> &bytes);

 private:
  std::optional<Fault> set_fields(int record, int type, const JsonValue &fields, const std::string &where);
  std::optional<Fault> add_record(const JsonValue &record, const std::string &where);
  std::optional<Fault> set_picture(int record, int type, const JsonValue &description, const std::string &where);

  int folder_;
  std::uint64_t max_pixels_;
  // Empty until build has created it; the other methods use it without a check, so they may only
  // run after that point.
  std::unique_ptr<wk_ansi_nist_builder, BuilderFree> builder_;
};

// `where` names the part of the description being handled and is extended with the key, so a fault
// points at the exact field. Fields set before a fault stay in the builder, which the caller then
// gives up as a whole.
std::optional<Fault> DescriptionBuilder::set_fields(int record, int type, const JsonValue &fields,
                                                    const std::string &where) {
  if (fields.kind != Kind::Object) return Fault{where + " must be an object of fields"};
  for (const auto &[key, value] : fields.members) {
    const std::string at = where + " \"" + key + "\"";
    int number = 0;
    if (!field_number(key, type, number)) return Fault{at + ": a field of this record is named " +
                                                       std::to_string(type) + ".NNN"};
    std::string why;
    const std::optional<std::string> text = field_value(value, why);
    if (!text) return Fault{at + " " + why};
    const int status = wk_ansi_nist_builder_set_field(builder_.get(), record, number, text->data(), text->size());
    if (status != WK_OK) {
      return Fault{at + ": " + (status == WK_ERR_ARGUMENT
                                    ? std::string("the field is computed, or its value is empty or not allowed")
                                    : library_reason(status))};
    }
  }
  return std::nullopt;
}

// Takes one of two routes by compression name: files already coded in a JPEG or JPEG 2000 form are
// handed over as bytes, anything else is read into pixels and given to the library to encode.
std::optional<Fault> DescriptionBuilder::set_picture(int record, int type, const JsonValue &description,
                                                     const std::string &where) {
  const JsonValue *image = description.member("image");
  const JsonValue *compression = description.member("compression");
  if (image == nullptr) {
    // Other types, such as Type-2, may consist of fields alone; without an image their
    // "compression" is not looked at.
    if (type == 4 || type == 8 || type == 10 || (type >= 13 && type <= 15)) {
      return Fault{where + ": a Type-" + std::to_string(type) + " record needs an \"image\""};
    }
    return std::nullopt;
  }
  if (image->kind != Kind::String || image->text.empty()) return Fault{where + " \"image\" must be a file name"};
  // The default when the description names no compression. A name it does give replaces this
  // unchecked, and an unsuitable one comes back from the library as WK_ERR_UNSUPPORTED below.
  std::string name = type == 4 ? "WSQ20" : type == 8 ? "G4" : "PNG";
  if (compression != nullptr) {
    if (compression->kind != Kind::String) return Fault{where + " \"compression\" must be a string"};
    name = compression->text;
  }
  // An image path never leads out of the description's folder, whatever
  // the description or a symbolic link in the folder says.
  const Links links = Links::FollowBeneath;
  // Coded data that are stored as they are.
  if (name == "JPEGB" || name == "JPEGL" || name == "JP2" || name == "JP2L") {
    std::vector<std::uint8_t> bytes;
    // The 0 selects the library's default limit on the file size. The pixel limit cannot be
    // applied by this read, which only fetches bytes, so it travels to the library in `limits`.
    if (const ReadOutcome read = read_file_beneath(folder_, image->text, links, 0, bytes); !read.ok()) {
      return Fault{where + ": " + image->text + ": cannot read the file: " + read.reason};
    }
    const wk_limits limits{max_pixels_};
    const int status =
        wk_ansi_nist_builder_set_image_data(builder_.get(), record, bytes.data(), bytes.size(), name.c_str(), &limits);
    if (status != WK_OK) {
      return Fault{where + ": " + image->text + ": cannot be stored as " + name + ": " +
                   (status == WK_ERR_CORRUPT ? std::string("the file is not of that compression")
                                             : library_reason(status))};
    }
    return std::nullopt;
  }
  // The format stays null, so the source file is recognised by its content and then its extension.
  // "compression" governs only how the picture is stored, not how it is read.
  ReadRequest request;
  request.max_pixels = max_pixels_;
  Picture picture;
  const ReadOutcome read = read_picture_beneath(folder_, image->text, links, request, picture);
  if (!read.ok()) return Fault{where + ": " + image->text + ": " + read.reason};
  const int status = wk_ansi_nist_builder_set_image(builder_.get(), record, &picture.image(), name.c_str());
  if (status == WK_ERR_UNSUPPORTED) {
    return Fault{where + ": a Type-" + std::to_string(type) + " record cannot hold \"" + name + "\" data"};
  }
  if (status != WK_OK) return Fault{where + ": " + image->text + ": " + library_reason(status)};
  return std::nullopt;
}

// The record is created first because setting its fields and its picture needs the index the
// library returns. "fields", "fgp" and the picture then follow in that order.
std::optional<Fault> DescriptionBuilder::add_record(const JsonValue &description, const std::string &where) {
  if (description.kind != Kind::Object) return Fault{where + " must be an object"};
  int type = 0;
  if (!whole_number(description.member("type"), 2, 99, type)) return Fault{where + " needs a \"type\" from 2 to 99"};
  // Stays -1 when the description gives no "idc"; given values start at 0, so the two cannot be
  // confused.
  int idc = -1;
  if (const JsonValue *given = description.member("idc"); given != nullptr && !whole_number(given, 0, 255, idc)) {
    return Fault{where + " \"idc\" must be a number from 0 to 255"};
  }
  int record = 0;
  const int status = wk_ansi_nist_builder_add_record(builder_.get(), type, idc, &record);
  if (status != WK_OK) return Fault{where + ": records of Type-" + std::to_string(type) + " cannot be built"};
  if (const JsonValue *fields = description.member("fields")) {
    if (std::optional<Fault> fault = set_fields(record, type, *fields, where + " \"fields\"")) return fault;
  }
  if (const JsonValue *positions = description.member("fgp")) {
    // One position, or a list of them (Type-4 takes up to six).
    std::string text;
    // A lone position is wrapped in a list so that the loop below handles both forms.
    const std::vector<JsonValue> single = {*positions};
    const std::vector<JsonValue> &list = positions->kind == Kind::Array ? positions->items : single;
    for (const JsonValue &position : list) {
      int value = 0;
      if (!whole_number(&position, 0, 255, value)) return Fault{where + " \"fgp\" must be a position from 0 to 255"};
      // Several positions become subfields of one field: [2, 7] is stored as 2, 0x1E, 7.
      if (!text.empty()) text += kRecordSeparator;
      text += std::to_string(value);
    }
    // The position goes into field 4.004 for Type-4, and into field 13 for Types 13 to 15, such as
    // 14.013.
    const int number = type == 4 ? 4 : 13;
    // The text is empty only for an empty list. The type test must come before the library call,
    // since `number` is 13 for every type but 4 and a Type-2 record would otherwise have its field
    // 2.013 set.
    if (text.empty() || (type != 4 && (type < 13 || type > 15)) ||
        wk_ansi_nist_builder_set_field(builder_.get(), record, number, text.data(), text.size()) != WK_OK) {
      return Fault{where + " \"fgp\" does not fit a Type-" + std::to_string(type) + " record"};
    }
  }
  return set_picture(record, type, description, where);
}

// The version comes first because the builder is created from it and all later steps need that
// builder. `bytes` is assigned only once the whole transaction has been written.
std::optional<Fault> DescriptionBuilder::build(const JsonValue &description, std::vector<std::uint8_t> &bytes) {
  if (description.kind != Kind::Object) return Fault{"the description must be a JSON object"};
  const JsonValue *version = description.member("version");
  if (version == nullptr || version->kind != Kind::String) return Fault{"\"version\" must be a string such as \"0400\""};
  wk_ansi_nist_builder *made = nullptr;
  if (wk_ansi_nist_builder_new(version->text.c_str(), &made) != WK_OK) {
    return Fault{"\"version\" must be four digits such as \"0400\""};
  }
  builder_.reset(made);
  if (const JsonValue *bitrate = description.member("bitrate")) {
    if (bitrate->kind != Kind::Number || wk_ansi_nist_builder_set_bitrate(builder_.get(), bitrate->number) != WK_OK) {
      return Fault{"\"bitrate\" must be a number from 0 to 8"};
    }
  }
  if (const JsonValue *type1 = description.member("type1")) {
    // Record index 0 is the Type-1 record, which is not added through add_record; its keys must
    // read "1.NNN".
    if (std::optional<Fault> fault = set_fields(0, 1, *type1, "\"type1\"")) return fault;
  }
  const JsonValue *records = description.member("records");
  // "records" may be left out, but when present it must be a list.
  if (records != nullptr && records->kind != Kind::Array) return Fault{"\"records\" must be a list"};
  if (records != nullptr) {
    for (std::size_t i = 0; i < records->items.size(); ++i) {
      // Positions in messages count from 0, so the first record is "records[0]".
      if (std::optional<Fault> fault = add_record(records->items[i], "records[" + std::to_string(i) + "]")) {
        return fault;
      }
    }
  }
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  if (const int status = wk_ansi_nist_builder_write(builder_.get(), &data, &size); status != WK_OK) {
    return Fault{std::string("the transaction cannot be written: ") + library_reason(status)};
  }
  // The buffer belongs to the library's allocator, so it is copied out and then released with
  // wk_free.
  bytes.assign(data, data + size);
  wk_free(data);
  return std::nullopt;
}

}  // namespace

TransactionBuild build_transaction_from_text(const std::string &text, const std::string &folder,
                                             std::uint64_t max_pixels) {
  TransactionBuild result;
  std::string error;
  const std::optional<JsonValue> description = parse_json(text, error);
  if (!description) {
    result.error = "not valid JSON " + error;
    return result;
  }
  // Declared before the builder and held to the end of the function, so the descriptor stays open
  // for every image read. O_DIRECTORY makes the open fail if the path is not a folder.
  const Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) {
    result.error = "cannot open the description's folder " + folder + ": " + error_text(errno);
    return result;
  }
  DescriptionBuilder builder(opened.get(), max_pixels);
  if (std::optional<Fault> fault = builder.build(*description, result.bytes)) {
    result.error = fault->message;
    // A failed result carries an error and no bytes, and its `ok` is still false.
    result.bytes.clear();
    return result;
  }
  result.ok = true;
  return result;
}

TransactionBuild build_transaction(const std::string &description_path, std::uint64_t max_pixels) {
  FileBytes bytes;
  // A description over kMaxDescriptionBytes (1 << 20, or 1048576 bytes) is refused before any of
  // it is read.
  if (const int status = bytes.read(description_path, kMaxDescriptionBytes); status != WK_OK) {
    TransactionBuild result;
    result.error = std::string("cannot read the description: ") + wk_status_message(status);
    return result;
  }
  // The length is given explicitly because the file's bytes need not end in a zero.
  const std::string text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  const std::filesystem::path folder = std::filesystem::path(description_path).parent_path();
  // A bare name such as "case.json" has an empty parent path, which open would reject, so "."
  // stands in for it; "jobs/case.json" gives "jobs".
  return build_transaction_from_text(text, folder.empty() ? std::string(".") : folder.string(), max_pixels);
}

}  // namespace whorlview::engine
