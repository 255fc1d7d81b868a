// An ANSI/NIST-ITL transaction file (".an2", ".eft", ".nist") as the viewer
// shows it: the texts of its record list and field tables, what the check
// finds wrong in it, any record's image decoded into a picture with the same
// outcome a loaded file has, and the edits the viewer makes (a field, a
// picture, a record removed) until it is saved. Whorlkit walks the
// transaction once when it is opened and again after each edit; a damaged
// record ends the walk, and the records before it stay usable.
#pragma once

#include "directory_images.h"
#include "image_io.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct wk_ansi_nist_transaction;

namespace whorlview {

// True when the file name ends in ".an2", ".eft" or ".nist", in any letter case.
bool is_transaction_path(const QString &path);

struct TransactionRecordRow {
  int type = 0;
  bool has_image = false;
  QString type_text;    // "Type-14"
  QString idc;          // "3"; empty when the record has none
  QString kind;         // the finger or palm position ("Right thumb"), else what the record holds
  QString size;         // "800 × 750"; empty without an image
  QString compression;  // "WSQ20", "PNG", "G4" ...; empty without an image
};

struct TransactionFieldRow {
  QString tag;    // "1.009"
  QString name;   // "TCN"; empty when the standard's name is not known
  QString value;  // subfields separated by "; ", information items by ", "
  int record = 0;         // the record it belongs to (0 the Type-1 record)
  int number = 0;         // 9 for 1.009
  bool editable = false;  // a Type-2 field the viewer lets the user change
};

// One finding of the check: "record 1, field 1.003, error, CNT lists ...".
struct TransactionProblemRow {
  int record = 0;  // from 0, as the record list counts
  QString field;   // "1.003", or "-"
  bool error = true;
  QString message;
};

class TransactionDocument {
 public:
  // The largest transaction file read into memory.
  static constexpr qint64 kLargestFile = qint64{1} << 30;

  struct Opened {
    std::unique_ptr<TransactionDocument> document;  // null when the file cannot be read
    QString error;                                  // why, in words for the user
  };
  static Opened open(const QString &path);
  ~TransactionDocument();
  TransactionDocument(const TransactionDocument &) = delete;
  TransactionDocument &operator=(const TransactionDocument &) = delete;

  const QString &path() const { return path_; }
  int record_count() const { return static_cast<int>(rows_.size()); }
  // One row per record read, the Type-1 record first.
  const std::vector<TransactionRecordRow> &record_rows() const { return rows_; }
  // The fields of the Type-1 record and of every Type-2 record, in file order.
  std::vector<TransactionFieldRow> header_field_rows() const;
  std::vector<TransactionFieldRow> field_rows(int record) const;
  // Why the walk stopped before the end; empty when every record was read.
  const QString &damage_text() const { return damage_; }
  // What the check finds, in file order; empty for a valid transaction.
  const std::vector<TransactionProblemRow> &problems() const { return problems_; }

  // The edits: each rewrites the transaction in memory, walks and checks it
  // again (so rows, fields and problems follow) and marks it modified. On
  // failure nothing changes and `error` says why. Only a transaction walked
  // to its end can be edited; records not named stay byte for byte.
  bool set_field(int record, int number, const QString &value, QString *error);
  bool replace_image(int record, const QImage &picture, QString *error);
  bool remove_record(int record, QString *error);
  bool modified() const { return modified_; }
  // Writes the transaction to `path` beside it first and renamed into place;
  // the document then belongs to `path` and is no longer modified.
  bool save(const QString &path, QString *error);

  // The first record that holds an image; -1 when none does.
  int first_image_record() const;
  // The image record a stepping command leads to from `current` (any
  // record), wrapping around at either end; -1 when there is nowhere else to go.
  int step(int current, StepCommand command) const;

  // Record `record`'s image at full size: gray as Grayscale8, colour as
  // RGB888. The details name the record; a stated resolution is reported
  // (wsq_ppi) for the viewer to adopt as its WSQ save resolution, as a WSQ
  // file's is.
  LoadResult load_record_image(int record, const LoadOptions &options = {}) const;

 private:
  TransactionDocument(const QString &path, wk_ansi_nist_transaction *transaction);
  // Walks and checks the transaction's bytes.
  void describe();
  // The bytes the transaction holds: the one copy of the file kept.
  std::span<const std::uint8_t> bytes() const;
  std::vector<TransactionFieldRow> fields_of(int record) const;
  // Applies an edit through the library's editor and takes the result.
  template <typename Edit>
  bool edit(Edit apply, QString *error);

  QString path_;
  wk_ansi_nist_transaction *transaction_;
  std::vector<TransactionRecordRow> rows_;
  QString damage_;
  std::vector<TransactionProblemRow> problems_;
  bool modified_ = false;
};

}  // namespace whorlview
