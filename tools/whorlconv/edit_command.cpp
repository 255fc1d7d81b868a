// `whorlconv --edit FILE OUT [--set R:F=VALUE]... [--replace R IMAGE]...
// [--remove R]... [--bitrate B]`: a transaction with some fields, pictures
// or records changed and every other record as it was, byte for byte.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "engine/picture_files.h"
#include "engine/usable_cores.h"
#include "whorlkit.h"

namespace whorlconv {
namespace {

// One change asked for on the command line. The whole list is parsed before the file is opened and
// then applied in the order given, so a mistake in the last option is found before the first edit
// is made.
struct Edit {
  enum class Kind { Set, Replace, Remove } kind;
  int record = 0;  // from 1
  std::string field;
  std::string value;  // --set's value, --replace's picture
  std::string text;   // as given, for messages
};

// Takes digits only, six at most, so atoi cannot overflow: "12" gives 12, while "0", "+3" and
// "1234567" give nothing. The upper limit, the file's record count, is checked once the file is
// open.
std::optional<int> record_number(std::string_view text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const int number = std::atoi(std::string(text).c_str());
  return number >= 1 ? std::optional<int>(number) : std::nullopt;
}

// F of --set: "2.018" (the record's type, then the field) or "18".
std::optional<int> field_number(const std::string &text, int type) {
  std::string digits = text;
  if (const std::size_t point = text.find('.'); point != std::string::npos) {
    // The prefix has to be the record's own type, written plainly: on a Type-2 record "2.018"
    // gives 18, while "1.018" and "02.018" give nothing.
    if (text.substr(0, point) != std::to_string(type)) return std::nullopt;
    digits = text.substr(point + 1);
  }
  // Also turns down "2.", with nothing after the point, and a second point as in "2.1.8". Leading
  // zeros are harmless, as atoi reads decimal.
  if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::atoi(digits.c_str());
}

int usage_failure(const char *why) {
  std::fprintf(stderr, "whorlconv: --edit: %s\n%s", why, usage().c_str());
  return kExitUsage;
}

}  // namespace

// Works in memory until the end: the options are parsed, the edits are made through the editor,
// and OUT is written only after the last edit has succeeded, so a failed edit leaves OUT as it
// was. A wrong command line returns kExitUsage, later failures kExitFailed.
int edit_command(int argc, char **argv) {
  std::vector<std::string> names;
  std::vector<Edit> edits;
  double bitrate = 0;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--set" && has_value) {
      const std::string assignment = argv[++i];
      const std::size_t colon = assignment.find(':');
      // The first colon and the first equals sign split the text, so the value may hold more of
      // both: "3:2.018=A=B" is record 3, field "2.018", value "A=B".
      const std::size_t equals = assignment.find('=');
      const std::optional<int> record =
          colon == std::string::npos ? std::nullopt : record_number(std::string_view(assignment).substr(0, colon));
      // An equals sign ahead of the colon is refused, as the unsigned field length equals - colon
      // - 1 would wrap round to a huge number.
      if (!record || equals == std::string::npos || equals < colon) return usage_failure("--set takes R:F=VALUE");
      edits.push_back({Edit::Kind::Set, *record, assignment.substr(colon + 1, equals - colon - 1), assignment.substr(equals + 1),
                       "--set " + assignment});
    } else if (arg == "--replace" && i + 2 < argc) {
      const std::optional<int> record = record_number(argv[i + 1]);
      if (!record) return usage_failure("--replace takes R IMAGE");
      edits.push_back({Edit::Kind::Replace, *record, "", argv[i + 2], "--replace " + std::string(argv[i + 1])});
      i += 2;
    } else if (arg == "--remove" && has_value) {
      const std::optional<int> record = record_number(argv[++i]);
      if (!record) return usage_failure("--remove takes R");
      edits.push_back({Edit::Kind::Remove, *record, "", "", "--remove " + std::string(argv[i])});
    } else if (arg == "--bitrate" && has_value) {
      char *end = nullptr;
      bitrate = std::strtod(argv[++i], &end);
      // Written as !(bitrate > 0) so that NaN is refused as well; an empty value parses as 0 and
      // fails here too. A bitrate of 0 further down therefore means that none was given.
      if (*end != '\0' || !(bitrate > 0) || bitrate > 8) return usage_failure("--bitrate takes a number up to 8");
    } else if (arg.size() > 1 && arg[0] == '-') {
      // An option whose values are missing at the end of the line lands here too, because the
      // tests above require them. A lone "-" does not and counts as a name.
      return usage_failure("an unknown option or one without its value");
    } else {
      names.emplace_back(arg);
    }
  }
  if (names.size() != 2) return usage_failure("FILE and OUT are needed");
  const std::string &input = names[0];
  const std::string &output = names[1];

  whorlview::engine::FileBytes bytes;
  if (const int status = bytes.read(input); status != WK_OK) {
    return fail(input, std::string("cannot read the file: ") + wk_status_message(status));
  }
  wk_ansi_nist_editor *opened = nullptr;
  if (const int status = wk_ansi_nist_editor_open(bytes.data(), bytes.size(), &opened); status != WK_OK) {
    return fail(input, std::string("not a whole ANSI/NIST-ITL transaction: ") + wk_status_message(status));
  }
  const std::unique_ptr<wk_ansi_nist_editor, void (*)(wk_ansi_nist_editor *)> editor(opened,
                                                                                     wk_ansi_nist_editor_free);
  // The editor makes the changes, and this second handle over the same bytes answers questions
  // about them, so the count and types below are those of the input whatever edits came before.
  // The bytes are declared ahead of both handles and so outlive them.
  wk_ansi_nist_transaction *walked = nullptr;
  wk_ansi_nist_open(bytes.data(), bytes.size(), &walked);
  const std::unique_ptr<wk_ansi_nist_transaction, void (*)(wk_ansi_nist_transaction *)> transaction(
      walked, wk_ansi_nist_close);
  const int count = wk_ansi_nist_record_count(transaction.get());

  for (const Edit &edit : edits) {
    // record_number has ruled out values below 1, so only the upper end is left to check.
    if (edit.record > count) {
      return fail(input, edit.text + ": there is no record " + std::to_string(edit.record) + " (records 1 to " +
                             std::to_string(count) + ")");
    }
    // R counts from 1, the library from 0. Earlier removals do not shift it: after --remove 2, an
    // edit of record 3 still passes index 2, so R keeps to the input's numbering.
    const int index = edit.record - 1;
    wk_ansi_nist_record record{};
    wk_ansi_nist_record_at(transaction.get(), index, &record);
    int status = WK_OK;
    switch (edit.kind) {
      case Edit::Kind::Set: {
        const std::optional<int> number = field_number(edit.field, record.type);
        if (!number) {
          return fail(input, edit.text + ": record " + std::to_string(edit.record) + " is of Type-" +
                                 std::to_string(record.type) + "; name the field as " +
                                 std::to_string(record.type) + ".NNN");
        }
        // An empty value removes the field.
        status = wk_ansi_nist_editor_set_field(editor.get(), index, *number,
                                               edit.value.empty() ? nullptr : edit.value.data(), edit.value.size());
        break;
      }
      case Edit::Kind::Replace: {
        whorlview::engine::ReadRequest request;
        request.threads = whorlview::engine::usable_cores();
        whorlview::engine::Picture picture;
        const whorlview::engine::ReadOutcome read = whorlview::engine::read_picture_file(edit.value, request, picture);
        if (!read.ok()) return fail(edit.value, read.reason);
        // One bitrate serves every replacement, wherever --bitrate stood among the arguments; the
        // last one given counts.
        status = wk_ansi_nist_editor_replace_image(editor.get(), index, &picture.image(), bitrate);
        break;
      }
      case Edit::Kind::Remove: status = wk_ansi_nist_editor_remove_record(editor.get(), index); break;
    }
    if (status == WK_ERR_ARGUMENT) {
      return fail(input, edit.text + ": not possible on record " + std::to_string(edit.record) + " (Type-" +
                             std::to_string(record.type) +
                             "): LEN, CNT, IDC and image data follow the record, binary records have no text "
                             "fields, the Type-1 record stays and a removed record takes no edit");
    }
    if (status != WK_OK) return fail(input, edit.text + ": " + wk_status_message(status));
  }

  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  if (const int status = wk_ansi_nist_editor_write(editor.get(), &data, &size); status != WK_OK) {
    return fail(output, std::string("cannot make the transaction: ") + wk_status_message(status));
  }
  // Copied so that the library's buffer is already released when the write begins, whichever way
  // the write ends.
  const std::vector<std::uint8_t> out(data, data + size);
  wk_free(data);
  const whorlview::engine::WriteOutcome written = whorlview::engine::write_bytes_file(output, out);
  if (!written.ok()) return fail(output, "cannot write the file: " + written.reason);
  return kExitOk;
}

}  // namespace whorlconv
