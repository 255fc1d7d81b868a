#include "records_command.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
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
  std::fprintf(err, "whorlconv: %s: record %d cannot be read (%s); the records before it are listed\n", path,
               record + 1, wk_status_message(damage));
  return true;
}

// A field value for a terminal: subfields (RS) separated by "; ", items
// (US) by ", ", other control bytes escaped so that no data steer the terminal.
std::string printable(std::string_view value) {
  std::string text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x1E) {
      text += "; ";
    } else if (byte == 0x1F) {
      text += ", ";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace

bool is_transaction_file(const char *path) {
  const std::string_view name(path);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string extension = lower_case(name.substr(dot));
    if (extension == ".an2" || extension == ".eft" || extension == ".nist") return true;
  }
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
    const std::string value = printable(std::string_view(field.value, field.length));
    if (field.name != nullptr) {
      std::fprintf(out, "1.%03d %s: %s\n", field.number, field.name, value.c_str());
    } else {
      std::fprintf(out, "1.%03d: %s\n", field.number, value.c_str());
    }
  }
  return report_damage(path, transaction.get(), err) ? 1 : 0;
}

int extract_record(const char *transaction_path, const char *output_path, int record_number,
                   const wk_write_options *options, std::FILE *err) {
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
  int status = wk_ansi_nist_read_image(transaction.get(), record_number - 1, nullptr, &image, nullptr);
  if (status != WK_OK) {
    std::fprintf(err, "whorlconv: %s: record %d: its image cannot be decoded: %s\n", transaction_path,
                 record_number, wk_status_message(status));
    return 1;
  }
  status = wk_write_file(output_path, &image, nullptr, options);
  wk_image_free(&image);
  if (status != WK_OK) {
    std::fprintf(err, "whorlconv: %s: cannot write the file: %s\n", output_path, wk_status_message(status));
    return 1;
  }
  return 0;
}

}  // namespace whorlconv
