/*
 * Turns a transaction held by whorlkit into display rows, decodes its images on request and
 * applies edits to it. open() reads the file and hands the walked transaction to the constructor,
 * whose describe() call fills rows_, damage_ and problems_. Later queries use one record index for
 * both rows_ and the library. The three edits go through edit(), which builds a new transaction,
 * swaps it in and runs describe() again, so record indexes and byte views taken before an edit
 * must be fetched anew.
 */
#include "transaction_document.h"

#include "engine/picture_files.h"
#include "engine/transaction_text.h"

#include <whorlkit.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <memory>

namespace whorlview {

namespace {

// Finger positions (FGP) and palm positions (PLP) share one code table.
const char *const kPositionNames[] = {
    "Unknown finger",      "Right thumb",         "Right index finger",     "Right middle finger",
    "Right ring finger",   "Right little finger", "Left thumb",             "Left index finger",
    "Left middle finger",  "Left ring finger",    "Left little finger",     "Plain right thumb",
    "Plain left thumb",    "Plain right four fingers", "Plain left four fingers", "Left and right thumbs",
    "Right extra digit",   "Left extra digit",    "Unknown friction ridge", "EJI or tip",
    "Unknown palm",        "Right full palm",     "Right writer's palm",    "Left full palm",
    "Left writer's palm",  "Right lower palm",    "Right upper palm",       "Left lower palm",
    "Left upper palm",     "Right other",         "Left other",             "Right interdigital",
    "Right thenar",        "Right hypothenar",    "Left interdigital",      "Left thenar",
    "Left hypothenar",     "Right grasp",         "Left grasp"};

// The code is the index into the table, so the order of the names matters: 13 gives "Plain right
// four fingers", 38 "Left grasp", and 39, one past the end, "Position 39".
QString position_name(int position) {
  if (position >= 0 && position < static_cast<int>(std::size(kPositionNames))) return kPositionNames[position];
  return QString("Position %1").arg(position);
}

// What a record holds, for records whose position says nothing.
QString record_kind(int type) {
  // Types without a case give an empty string, which load_record_image() then leaves out of its
  // details.
  switch (type) {
    case 1: return "Transaction information";
    case 2: return "Descriptive text";
    case 3:
    case 4:
    case 5:
    case 6:
    case 14: return "Fingerprint";
    case 7: return "User-defined image";
    case 8: return "Signature";
    case 9: return "Minutiae";
    case 10: return "Photo";
    case 13: return "Latent print";
    case 15: return "Palm print";
    case 16: return "User-defined test image";
    case 17: return "Iris";
    default: return {};
  }
}

bool holds_friction_ridges(int type) { return (type >= 3 && type <= 6) || (type >= 13 && type <= 15); }

QString field_value(const wk_ansi_nist_field &field) {
  return QString::fromStdString(engine::printable_field_value(std::string_view(field.value, field.length)));
}

// Type-10's IMT ("FACE", "SMT") says more than its type does.
QString photo_kind(const wk_ansi_nist_transaction *transaction, int record) {
  // Starts at 0 so that a count call that sets nothing leaves the loop unrun and the generic
  // "Photo" is returned.
  int count = 0;
  wk_ansi_nist_field_count(transaction, record, &count);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_field field{};
    // Field 3 of a Type-10 record is 10.003, the IMT. A field that cannot be read is passed over
    // rather than ending the search.
    if (wk_ansi_nist_field_at(transaction, record, i, &field) != WK_OK || field.number != 3) continue;
    const QString imt = field_value(field).trimmed().toUpper();
    if (imt == "FACE") return "Face";
    if (imt == "SMT") return "Scar, mark or tattoo";
  }
  return record_kind(10);
}

TransactionRecordRow row_for(const wk_ansi_nist_transaction *transaction, int index,
                             const wk_ansi_nist_record &record) {
  TransactionRecordRow row;
  row.type = record.type;
  row.has_image = record.has_image != 0;
  row.type_text = QString("Type-%1").arg(record.type);
  if (record.idc >= 0) row.idc = QString::number(record.idc);
  // A Type-14 record with position 2 becomes "Right index finger"; with a negative position it
  // falls through to record_kind() and becomes "Fingerprint".
  if (holds_friction_ridges(record.type) && record.position >= 0)
    row.kind = position_name(record.position);
  else if (record.type == 10)
    row.kind = photo_kind(transaction, index);
  else
    row.kind = record_kind(record.type);
  if (row.has_image) {
    row.size = QString::fromUtf8("%1 \u00d7 %2").arg(record.width).arg(record.height);
    row.compression = QString::fromLatin1(record.compression);
  }
  return row;
}

LoadResult failed(LoadFailure failure, const QString &reason) {
  LoadResult result;
  result.failure = failure;
  result.reason = reason;
  return result;
}

}  // namespace

bool is_transaction_path(const QString &path) {
  return engine::has_transaction_extension(path.toStdString());
}

TransactionDocument::Opened TransactionDocument::open(const QString &path) {
  Opened opened;
  engine::FileBytes bytes;
  // The limit is handed to the reader, so an oversized file comes back as WK_ERR_LIMIT and gets
  // its own message. The limit of 2^30 bytes is shown there as 2^30 >> 20 = 1024 MB.
  const int read = bytes.read(QFile::encodeName(path).toStdString(), kLargestFile);
  if (read == WK_ERR_LIMIT) {
    opened.error = QString("Error: the file\n%1\nis larger than the %2 MB a transaction may have.")
                       .arg(path)
                       .arg(kLargestFile >> 20);
    return opened;
  }
  if (read != WK_OK) {
    opened.error = "Error: cannot read the file\n" + path + "\n" + QString::fromUtf8(wk_status_message(read));
    return opened;
  }
  wk_ansi_nist_transaction *transaction = nullptr;
  // The buffer dies when this function returns, and edit() frees its buffer right after the same
  // call, so the code relies on the transaction keeping its own bytes. A damaged record need not
  // fail the call; describe() asks about damage separately.
  const int status = wk_ansi_nist_open(bytes.data(), bytes.size(), &transaction);
  if (status != WK_OK) {
    opened.error = QString("Error: the file\n%1\nis not a readable ANSI/NIST-ITL transaction: %2.")
                       .arg(path, QString::fromUtf8(wk_status_message(status)));
    return opened;
  }
  // The constructor is private, which rules out std::make_unique. From here the document owns the
  // transaction and its destructor closes it.
  opened.document.reset(new TransactionDocument(path, transaction));
  return opened;
}

TransactionDocument::TransactionDocument(const QString &path, wk_ansi_nist_transaction *transaction)
    : path_(path), transaction_(transaction) {
  describe();
}

std::span<const std::uint8_t> TransactionDocument::bytes() const {
  std::size_t size = 0;
  // The span points into the transaction, so it dangles once edit() or the destructor closes that
  // transaction. Call bytes() again instead of keeping the result across an edit.
  const std::uint8_t *data = wk_ansi_nist_bytes(transaction_, &size);
  return {data, size};
}

void TransactionDocument::describe() {
  rows_.clear();
  const int count = wk_ansi_nist_record_count(transaction_);
  rows_.reserve(std::size_t(count));
  // One row is pushed per index without skipping, so rows_[i] describes record i. step(),
  // fields_of() and load_record_image() depend on that.
  for (int index = 0; index < count; ++index) {
    wk_ansi_nist_record record{};
    wk_ansi_nist_record_at(transaction_, index, &record);
    rows_.push_back(row_for(transaction_, index, record));
  }
  damage_.clear();
  int damaged = -1;
  // The library counts the damaged record from 0 while the message counts from 1: index 2 is
  // reported as "Record 3".
  const int damage = wk_ansi_nist_damage(transaction_, &damaged);
  if (damage != WK_OK)
    damage_ = QString("Record %1 cannot be read: %2; the records before it are usable.")
                  .arg(damaged + 1)
                  .arg(QString::fromStdString(engine::transaction_damage_reason(damage)));
  // Cleared before the check, because a validate call that fails returns early and findings from
  // before an edit would otherwise remain.
  problems_.clear();
  wk_ansi_nist_findings *findings = nullptr;
  if (wk_ansi_nist_validate(bytes().data(), bytes().size(), nullptr, &findings) != WK_OK) return;
  for (int i = 0; i < wk_ansi_nist_finding_count(findings); ++i) {
    wk_ansi_nist_finding finding{};
    wk_ansi_nist_finding_at(findings, i, &finding);
    // Findings count records from 1 and the rows from 0, hence the minus 1: a finding for record 1
    // belongs to rows_[0]. The texts become QStrings here, so they outlive the findings freed
    // below.
    problems_.push_back({finding.record - 1, QString::fromLatin1(finding.field),
                         finding.severity == WK_ANSI_NIST_ERROR, QString::fromUtf8(finding.message)});
  }
  wk_ansi_nist_findings_free(findings);
}

template <typename Edit>
bool TransactionDocument::edit(Edit apply, QString *error) {
  wk_ansi_nist_editor *editor = nullptr;
  int status = wk_ansi_nist_editor_open(bytes().data(), bytes().size(), &editor);
  if (status != WK_OK) {
    if (error != nullptr) *error = "the transaction is damaged and cannot be edited";
    return false;
  }
  // Frees the editor on both the failing and the successful return.
  const std::unique_ptr<wk_ansi_nist_editor, void (*)(wk_ansi_nist_editor *)> held(editor,
                                                                                   wk_ansi_nist_editor_free);
  status = apply(editor);
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  // The steps are chained through `status`: writing runs after a successful apply and reopening
  // after a successful write, so the first failure is the one reported.
  if (status == WK_OK) status = wk_ansi_nist_editor_write(editor, &data, &size);
  wk_ansi_nist_transaction *walked = nullptr;
  if (status == WK_OK) status = wk_ansi_nist_open(data, size, &walked);
  // Placed before the status test so that the written buffer is released even when reopening it
  // fails.
  wk_free(data);
  if (status != WK_OK) {
    if (error != nullptr) *error = QString::fromUtf8(wk_status_message(status));
    return false;
  }
  // The old transaction is closed once its replacement exists. describe() has to come after the
  // swap because it reads transaction_.
  wk_ansi_nist_close(transaction_);
  transaction_ = walked;
  modified_ = true;
  describe();
  return true;
}

bool TransactionDocument::set_field(int record, int number, const QString &value, QString *error) {
  // The table shows subfields joined by "; " and items by ", "; a value that
  // was made of them gets them back.
  bool separated = false;
  int count = 0;
  wk_ansi_nist_field_count(transaction_, record, &count);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_field field{};
    if (wk_ansi_nist_field_at(transaction_, record, i, &field) != WK_OK || field.number != number) continue;
    const std::string_view raw(field.value, field.length);
    // Assigned for each field with this number, so if the number occurs more than once the last
    // one decides.
    separated = raw.find_first_of("\x1E\x1F") != std::string_view::npos;
  }
  QByteArray text = value.toUtf8();
  // Done only when the stored value had separators. "A, B; C" then becomes A, 0x1F, B, 0x1E, C,
  // while a plain "Smith, John" keeps its comma and blank.
  if (separated) text.replace("; ", "\x1E").replace(", ", "\x1F");
  return edit(
      [&](wk_ansi_nist_editor *editor) {
        // An empty text is passed as a null pointer with length 0. Capturing by reference works
        // because edit() calls the lambda before it returns.
        return wk_ansi_nist_editor_set_field(editor, record, number, text.isEmpty() ? nullptr : text.constData(),
                                             std::size_t(text.size()));
      },
      error);
}

bool TransactionDocument::replace_image(int record, const QImage &picture, QString *error) {
  // Judged by the colours and not by the format, so an RGB picture whose pixels are all shades of
  // gray is stored with one channel.
  const bool gray = picture.isGrayscale();
  QImage pixels = picture.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  // Borrows the buffer of `pixels`, which must therefore live until edit() returns. The stride is
  // passed separately because Qt pads rows to 4 bytes: 5 RGB pixels take 15 bytes but a row has
  // 16.
  const wk_image image{pixels.width(), pixels.height(), gray ? 1 : 3, std::size_t(pixels.bytesPerLine()),
                       pixels.bits(), -1, nullptr};
  return edit([&](wk_ansi_nist_editor *editor) { return wk_ansi_nist_editor_replace_image(editor, record, &image, 0); },
              error);
}

bool TransactionDocument::remove_record(int record, QString *error) {
  return edit([&](wk_ansi_nist_editor *editor) { return wk_ansi_nist_editor_remove_record(editor, record); }, error);
}

bool TransactionDocument::save(const QString &path, QString *error) {
  const int status = wk_write_file_bytes(QFile::encodeName(path).constData(), bytes().data(), bytes().size());
  if (status != WK_OK) {
    if (error != nullptr) *error = QString::fromUtf8(wk_status_message(status));
    return false;
  }
  // Path and flag change after a successful write, so a failed save leaves the document modified
  // and under its old path.
  path_ = path;
  modified_ = false;
  return true;
}

TransactionDocument::~TransactionDocument() { wk_ansi_nist_close(transaction_); }

std::vector<TransactionFieldRow> TransactionDocument::fields_of(int record) const {
  std::vector<TransactionFieldRow> fields;
  int count = 0;
  // `record` must be a valid index, since rows_ is read with it unchecked below; field_rows() and
  // header_field_rows() see to that.
  if (wk_ansi_nist_field_count(transaction_, record, &count) != WK_OK) return fields;
  const int type = rows_[std::size_t(record)].type;
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_field field{};
    if (wk_ansi_nist_field_at(transaction_, record, i, &field) != WK_OK) continue;
    // LEN and IDC follow the record; the other Type-2 fields are the user's.
    fields.push_back({QString("%1.%2").arg(type).arg(field.number, 3, 10, QLatin1Char('0')),
                      QString::fromLatin1(field.name != nullptr ? field.name : ""), field_value(field), record,
                      field.number, type == 2 && field.number > 2});
  }
  return fields;
}

// Joins the fields of several records into one table. A row keeps its record index and field
// number, the two values set_field() needs to find the field again.
std::vector<TransactionFieldRow> TransactionDocument::header_field_rows() const {
  std::vector<TransactionFieldRow> fields;
  for (int record = 0; record < record_count(); ++record) {
    if (rows_[std::size_t(record)].type != 1 && rows_[std::size_t(record)].type != 2) continue;
    const std::vector<TransactionFieldRow> more = fields_of(record);
    fields.insert(fields.end(), more.begin(), more.end());
  }
  return fields;
}

std::vector<TransactionFieldRow> TransactionDocument::field_rows(int record) const {
  if (record < 0 || record >= record_count()) return {};
  return fields_of(record);
}

// Starting from -1, which is no record, means the target cannot equal the current record, so
// step() returns -1 just when there are no images.
int TransactionDocument::first_image_record() const { return step(-1, StepCommand::First); }

int TransactionDocument::step(int current, StepCommand command) const {
  // Filled in ascending order, which the binary searches below require. `current` need not be in
  // it: with images {1, 3, 5}, Next from 2 gives 3 and Previous gives 1, while Next from 5 wraps
  // to 1.
  std::vector<int> images;
  for (int record = 0; record < record_count(); ++record)
    if (rows_[std::size_t(record)].has_image) images.push_back(record);
  if (images.empty()) return -1;
  int target = -1;
  switch (command) {
    case StepCommand::First:
      target = images.front();
      break;
    case StepCommand::Last:
      target = images.back();
      break;
    case StepCommand::Next: {
      const auto after = std::upper_bound(images.begin(), images.end(), current);
      target = after != images.end() ? *after : images.front();
      break;
    }
    case StepCommand::Previous: {
      const auto before = std::lower_bound(images.begin(), images.end(), current);
      target = before != images.begin() ? *(before - 1) : images.back();
      break;
    }
  }
  // A lone image wraps around to itself, and First on the first image stays put; both are reported
  // as -1, nowhere to go.
  return target == current ? -1 : target;
}

LoadResult TransactionDocument::load_record_image(int index, const LoadOptions &options) const {
  wk_ansi_nist_record record{};
  if (index < 0 || index >= record_count() || wk_ansi_nist_record_at(transaction_, index, &record) != WK_OK ||
      record.has_image == 0)
    return failed(LoadFailure::LibraryReadFailed, QString("record %1 holds no image").arg(index + 1));
  if (record.image_status != WK_OK)
    return failed(LoadFailure::LibraryReadFailed, QString::fromUtf8(wk_status_message(record.image_status)));

  const quint64 limit = options.max_pixels != 0 ? options.max_pixels : WK_DEFAULT_MAX_PIXELS;
  // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
  const quint64 pixels = quint64(record.width) * quint64(record.height);
  if (pixels > limit) {
    LoadResult result = failed(LoadFailure::OverLimit, {});
    // WSQ needs the decoder's work picture of floats besides the picture;
    // other data the library's picture and the viewer's copy.
    const bool wsq = std::strcmp(record.compression, "WSQ20") == 0;
    // For 10000 x 10000 pixels, WSQ needs 5 bytes a pixel (a 4-byte float and the gray byte), 500
    // million in all. Other data need two copies: 200 million bytes for gray, 600 million for
    // colour.
    result.needed_bytes = qint64(pixels) * (wsq ? 5 : 2 * (record.bits_per_pixel > 8 ? 3 : 1));
    return result;
  }

  wk_read_options read_options{};
  read_options.limits.max_pixels = limit;
  engine::Picture decoded;
  const int status = wk_ansi_nist_read_image(transaction_, index, &read_options, &decoded.image(), nullptr);
  if (status != WK_OK) return failed(LoadFailure::LibraryReadFailed, QString::fromUtf8(wk_status_message(status)));

  LoadResult result;
  result.route = LoadRoute::Library;
  result.image = picture_of(decoded.image());
  if (result.image.isNull()) return failed(LoadFailure::LibraryReadFailed, "not enough memory for the picture");
  result.depth_text = depth_text_for(result.image);
  if (record.ppi > 0) result.wsq_ppi = record.ppi;
  const TransactionRecordRow &row = rows_[std::size_t(index)];
  // Begins with a comma so that it can continue other text, for example ", depth = ..., ppi = 500,
  // compression = WSQ20, record 2 of 3: Type-14, Right thumb". The ppi and kind parts drop out
  // when unknown.
  result.details = ", depth = " + result.depth_text +
                   (record.ppi > 0 ? QString(", ppi = %1").arg(record.ppi) : QString()) +
                   ", compression = " + row.compression +
                   QString(", record %1 of %2: %3").arg(index + 1).arg(record_count()).arg(row.type_text) +
                   (row.kind.isEmpty() ? QString() : ", " + row.kind);
  return result;
}

}  // namespace whorlview
