#include "records_command.h"

#include "engine/transaction_text.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace whorlconv {
namespace {

struct TransactionCloser {
  void operator()(wk_ansi_nist_transaction *transaction) const { wk_ansi_nist_close(transaction); }
};
using Transaction = std::unique_ptr<wk_ansi_nist_transaction, TransactionCloser>;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// The whole file, or false when it cannot be read.
bool read_file(const char *path, std::vector<std::uint8_t> &bytes) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  try {
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  } catch (const std::bad_alloc &) {
    return false;
  }
  return std::ferror(file.get()) == 0;
}

// Opens a transaction file; prints why and returns null when it cannot.
Transaction open_transaction(const char *path, std::FILE *err) {
  std::vector<std::uint8_t> bytes;
  if (!read_file(path, bytes)) {
    std::fprintf(err, "whorlconv: %s: cannot read the file\n", path);
    return nullptr;
  }
  wk_ansi_nist_transaction *transaction = nullptr;
  const int status = wk_ansi_nist_open(bytes.data(), bytes.size(), &transaction);
  if (status != WK_OK) {
    std::fprintf(err, "whorlconv: %s: not a readable ANSI/NIST-ITL transaction: %s\n", path,
                 wk_status_message(status));
  }
  return Transaction(transaction);
}

// Reports a walk that stopped before the end; true when it did.
bool report_damage(const char *path, const wk_ansi_nist_transaction *transaction, std::FILE *err) {
  int record = 0;
  const int damage = wk_ansi_nist_damage(transaction, &record);
  if (damage == WK_OK) return false;
  std::fprintf(err, "whorlconv: %s: record %d cannot be read: %s; the records before it are usable\n", path,
               record + 1, whorlview::engine::transaction_damage_reason(damage).c_str());
  return true;
}

}  // namespace

bool is_transaction_file(const char *path) {
  if (whorlview::engine::has_transaction_extension(path)) return true;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return false;
  std::uint8_t start[16];
  const std::size_t got = std::fread(start, 1, sizeof start, file.get());
  return wk_ansi_nist_is_transaction(start, got) != 0;
}

int print_records(const char *path, std::FILE *out, std::FILE *err) {
  const Transaction transaction = open_transaction(path, err);
  if (!transaction) return 1;
  const int count = wk_ansi_nist_record_count(transaction.get());
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_record record{};
    wk_ansi_nist_record_at(transaction.get(), i, &record);
    const std::string idc = record.idc < 0 ? "-" : std::to_string(record.idc);
    if (record.has_image == 0) {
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
  wk_ansi_nist_field_count(transaction.get(), 0, &count);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_field field{};
    wk_ansi_nist_field_at(transaction.get(), 0, i, &field);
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

int extract_record(const char *transaction_path, const char *output_path, int record_number,
                   const wk_format *format, const wk_read_options *read_options,
                   const wk_write_options *write_options, std::FILE *err) {
  const Transaction transaction = open_transaction(transaction_path, err);
  if (!transaction) return 1;
  const int count = wk_ansi_nist_record_count(transaction.get());
  if (record_number < 1 || record_number > count) {
    std::fprintf(err, "whorlconv: %s: there is no record %d (records 1 to %d)\n", transaction_path, record_number,
                 count);
    return 1;
  }
  wk_ansi_nist_record record{};
  wk_ansi_nist_record_at(transaction.get(), record_number - 1, &record);
  if (record.has_image == 0) {
    std::fprintf(err, "whorlconv: %s: record %d (Type-%d) holds no image\n", transaction_path, record_number,
                 record.type);
    return 1;
  }
  wk_image image{};
  int status = wk_ansi_nist_read_image(transaction.get(), record_number - 1, read_options, &image, nullptr);
  if (status != WK_OK) {
    std::fprintf(err, "whorlconv: %s: record %d: its image cannot be decoded: %s\n", transaction_path,
                 record_number, wk_status_message(status));
    return 1;
  }
  status = wk_write_file(output_path, &image, format, write_options);
  const int width = image.width, height = image.height;
  wk_image_free(&image);
  if (status != WK_OK) {
    std::fprintf(err, "whorlconv: %s: cannot write the file: %s\n", output_path, wk_status_message(status));
    return 1;
  }
  // Type-8 data carry no size: it travels in the sidecar beside them.
  const wk_format *written = format != nullptr ? format : wk_format_by_extension(output_path);
  if (written != nullptr && (written->flags & WK_FORMAT_OPTION_TYPE8) != 0) {
    std::vector<char> sidecar(std::strlen(output_path) + 5);
    const int compression = write_options != nullptr ? write_options->type8_compression : 0;
    if (type8_sidecar_path(output_path, sidecar.data(), static_cast<int>(sidecar.size())) < 0 ||
        type8_write_sidecar(sidecar.data(), compression, width, height) != FAX_OK) {
      std::fprintf(err, "whorlconv: %s: cannot write the sidecar\n", output_path);
      return 1;
    }
  }
  return 0;
}

}  // namespace whorlconv
