// whorlconv's commands for ANSI/NIST-ITL transactions: the list of records,
// the Type-1 fields, and one record's image written to a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "engine/picture_files.h"
#include "engine/transaction_text.h"
#include "engine/usable_cores.h"
#include "whorlkit.h"

namespace whorlconv {
namespace {

// unique_ptr does not call its deleter for a null pointer, so an empty Transaction can stand for a
// failed open.
struct TransactionCloser {
  void operator()(wk_ansi_nist_transaction *transaction) const { wk_ansi_nist_close(transaction); }
};
using Transaction = std::unique_ptr<wk_ansi_nist_transaction, TransactionCloser>;

// Opens a transaction file; prints why and returns null when it cannot.
Transaction open_transaction(const char *path, std::FILE *err) {
  whorlview::engine::FileBytes bytes;
  if (bytes.read(path) != WK_OK) {
    std::fprintf(err, "whorlconv: %s: cannot read the file\n", path);
    return nullptr;
  }
  wk_ansi_nist_transaction *transaction = nullptr;
  const int status = wk_ansi_nist_open(bytes.data(), bytes.size(), &transaction);
  if (status != WK_OK) {
    std::fprintf(err, "whorlconv: %s: not a readable ANSI/NIST-ITL transaction: %s\n", path,
                 wk_status_message(status));
  }
  // A failed open reaches the callers only as a null pointer, since the status has been turned
  // into a message by now; each of them tests for it before use.
  return Transaction(transaction);
}

// Reports a walk that stopped before the end; true when it did.
bool report_damage(const char *path, const wk_ansi_nist_transaction *transaction, std::FILE *err) {
  // The record index counts from 0, so a stop at index 2 is printed as record 3. Callers run this
  // last, so the readable part is printed first and damage then only adds a message and changes
  // the exit status.
  int record = 0;
  const int damage = wk_ansi_nist_damage(transaction, &record);
  if (damage == WK_OK) return false;
  std::fprintf(err, "whorlconv: %s: record %d cannot be read: %s; the records before it are usable\n", path,
               record + 1, whorlview::engine::transaction_damage_reason(damage).c_str());
  return true;
}

}  // namespace

// The name is tried first and settles the matter before the file is opened, so a missing "x.an2"
// still counts as a transaction and its absence shows only when a command reads it.
bool is_transaction_file(const char *path) {
  if (whorlview::engine::has_transaction_extension(path)) return true;
  // Opened without waiting on a FIFO; only a regular file's start is read.
  const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat info {};
  std::uint8_t start[16];
  // Asked of the open descriptor and not of the path, so the file tested is the one read even if
  // the name changes hands in between.
  const bool regular = ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
  const ssize_t got = regular ? ::read(descriptor, start, sizeof start) : -1;
  ::close(descriptor);
  // A short file is judged by the bytes it has, a 5-byte one by 5; an empty file, a failed read
  // and anything but a regular file give false.
  return got > 0 && wk_ansi_nist_is_transaction(start, static_cast<std::size_t>(got)) != 0;
}

// The list goes to out and problems go to err. A failed open or a damaged record makes the status
// 1; an image that cannot be decoded is reported but leaves the status as it is.
int print_records(const char *path, std::FILE *out, std::FILE *err) {
  const Transaction transaction = open_transaction(path, err);
  if (!transaction) return 1;
  const int count = wk_ansi_nist_record_count(transaction.get());
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_record record{};
    wk_ansi_nist_record_at(transaction.get(), i, &record);
    // 0 is an ordinary IDC, so only a negative number stands for a missing one.
    const std::string idc = record.idc < 0 ? "-" : std::to_string(record.idc);
    if (record.has_image == 0) {
      // The dashes keep six columns on the line: a Type-1 record at the start, without an IDC,
      // prints 1, 1 and four dashes.
      std::fprintf(out, "%d\t%d\t%s\t-\t-\t-\n", i + 1, record.type, idc.c_str());
      continue;
    }
    std::fprintf(out, "%d\t%d\t%s\t%d\t%d\t%s\n", i + 1, record.type, idc.c_str(), record.width, record.height,
                 record.compression[0] != '\0' ? record.compression : "-");
    if (record.image_status != WK_OK) {
      std::fprintf(err, "whorlconv: %s: record %d: its image cannot be decoded: %s\n", path, i + 1,
                   wk_status_message(record.image_status));
    }
  }
  return report_damage(path, transaction.get(), err) ? 1 : 0;
}

int print_transaction_info(const char *path, std::FILE *out, std::FILE *err) {
  const Transaction transaction = open_transaction(path, err);
  if (!transaction) return 1;
  std::fprintf(out, "file: %s\n", path);
  std::fprintf(out, "records: %d\n", wk_ansi_nist_record_count(transaction.get()));
  int count = 0;
  // Index 0 is the Type-1 record, which comes first in a transaction. The count starts at 0, so
  // the loop is skipped if the call sets nothing.
  wk_ansi_nist_field_count(transaction.get(), 0, &count);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_field field{};
    wk_ansi_nist_field_at(transaction.get(), 0, i, &field);
    // Built from pointer and length, so the value need not end with a NUL byte.
    const std::string value =
        whorlview::engine::printable_field_value(std::string_view(field.value, field.length));
    if (field.name != nullptr) {
      std::fprintf(out, "1.%03d %s: %s\n", field.number, field.name, value.c_str());
    } else {
      std::fprintf(out, "1.%03d: %s\n", field.number, value.c_str());
    }
  }
  return report_damage(path, transaction.get(), err) ? 1 : 0;
}

// Damage further on does not stop the extraction and is not reported here: when the walk breaks
// off at record 4, records 1 to 3 can still be written.
int record_command(const std::string &transaction_path, const std::string &output_path, int record_number,
                   const Options &options) {
  const char *path = transaction_path.c_str();
  const Transaction transaction = open_transaction(path, stderr);
  if (!transaction) return kExitFailed;
  const int count = wk_ansi_nist_record_count(transaction.get());
  if (record_number < 1 || record_number > count) {
    std::fprintf(stderr, "whorlconv: %s: there is no record %d (records 1 to %d)\n", path, record_number, count);
    return kExitFailed;
  }
  wk_ansi_nist_record record{};
  wk_ansi_nist_record_at(transaction.get(), record_number - 1, &record);
  if (record.has_image == 0) {
    std::fprintf(stderr, "whorlconv: %s: record %d (Type-%d) holds no image\n", path, record_number, record.type);
    return kExitFailed;
  }
  wk_read_options read{};
  read.limits.max_pixels = options.max_pixels;
  read.threads = whorlview::engine::usable_cores();
  whorlview::engine::Picture picture;
  const int status =
      wk_ansi_nist_read_image(transaction.get(), record_number - 1, &read, &picture.image(), nullptr);
  if (status != WK_OK) {
    std::fprintf(stderr, "whorlconv: %s: record %d: its image cannot be decoded: %s\n", path, record_number,
                 wk_status_message(status));
    return kExitFailed;
  }
  // Without --ppi a WSQ output keeps the record's resolution.
  const wk_write_options write{options.bitrate.value_or(0), options.ppi.value_or(0), options.comment,
                               options.group4.value_or(false) ? 1 : 0, whorlview::engine::usable_cores()};
  // Bitrate and ppi go in as 0 when not given, unlike in convert_command, which fills in the WSQ
  // defaults. A null options.to leaves the format to OUT's name.
  const whorlview::engine::WriteOutcome written =
      whorlview::engine::write_picture_file(output_path, picture.image(), options.to, write);
  if (!written.ok()) return fail(output_path, "cannot write the file: " + written.reason);
  return kExitOk;
}

}  // namespace whorlconv
