/*
 * Recognises file names by extension, rewrites field values for display and words the status of a
 * damaged record. The functions are independent and keep no state.
 */
#include "engine/transaction_text.h"

#include <whorlkit.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace whorlview::engine {

bool has_transaction_extension(std::string_view path) {
  // The text after the last dot is compared whole, so "a.eft/b" yields "eft/b" and does not match.
  const std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string extension(path.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kTransactionExtensions.begin(), kTransactionExtensions.end(), extension) !=
         kTransactionExtensions.end();
}

std::string printable_field_value(std::string_view value) {
  std::string text;
  text.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Both separators lie below 0x20, so they must be tested before the general escape.
    if (byte == 0x1E) {
      text += "; ";
    } else if (byte == 0x1F) {
      text += ", ";
    } else if (byte < 0x20 || byte == 0x7F) {
      // Backslash, x, two digits and the terminating null: 0x1B becomes \x1B.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  return text;
}

std::string transaction_damage_reason(int status) {
  switch (status) {
    case WK_ERR_TRUNCATED:
      return "the file ends before it does";
    case WK_ERR_UNSUPPORTED:
      return "its record type is unknown";
    case WK_ERR_CORRUPT:
      return "it breaks the format (or bytes follow the last record)";
    default:
      return wk_status_message(status);
  }
}

}  // namespace whorlview::engine
