/*
 * Turns the argument list into a CommandLine and holds the small helpers that read input, write
 * standard output and report failures. Parsing goes in two passes: parse_arguments takes the
 * arguments left to right, checks each value by itself and stores it, then parse_command_line
 * looks at the combination and picks the command. Both return an exit status when the run is
 * already settled, and nullopt when it should go on. Messages about wrong input go to stderr,
 * which leaves stdout free for a picture written to '-'.
 */
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "commands.h"
#include "engine/usable_cores.h"

#ifndef WHORLVIEW_VERSION
// Lets the code compile when the build defines no version; --version then prints "whorlconv
// unknown".
#define WHORLVIEW_VERSION "unknown"
#endif

namespace whorlconv {

namespace engine = whorlview::engine;

namespace {

// Accepts the text only if strtod consumed all of it: an empty text leaves end at text, and "1.5x"
// leaves end at the x. errno is cleared first because strtod sets it on a range error but does not
// reset it on success. strtod also reads "inf" and "nan", which the isfinite test turns away.
bool parse_double(const char *text, double &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

// Same whole-text rule as parse_double, in base 10 only: "010" is 10, and "0x10" fails at the x. A
// number too large for long long sets errno to ERANGE and fails. The value is written even on
// failure, so callers look at it only after a true result.
bool parse_int(const char *text, long long &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// Bytes, or kibibytes with a k suffix: "30000", "30k".
bool parse_size(const char *text, std::size_t &bytes) {
  // With "30k" the suffix is cut off, leaving "30" and a unit of 1024, which gives 30720 bytes. A
  // lone "k" leaves no digits and is refused below.
  std::string digits(text);
  std::size_t unit = 1;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) {
    digits.pop_back();
    unit = 1024;
  }
  long long value = 0;
  // Signs are refused here because parse_int would take "+30" as 30. Zero is refused too, so a
  // successful parse is at least one byte.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || !parse_int(digits.c_str(), value) || value <= 0)
    return false;
  // Dividing the limit instead of multiplying the value keeps the test itself from wrapping round;
  // only after it is the product below known to fit in size_t.
  if (static_cast<unsigned long long>(value) > SIZE_MAX / unit) return false;
  bytes = static_cast<std::size_t>(value) * unit;
  return true;
}

// For combinations that fit no form of the command: prints the whole usage text instead of a
// message about one option.
int usage_error() {
  std::fputs(usage().c_str(), stderr);
  return kExitUsage;
}

// The commands named by an option of their own.
struct Wanted {
  // These are only noted while parsing, because whether they are allowed depends on the other
  // options and the number of names, known once every argument has been read.
  bool info = false;
  bool records = false;
  bool compare = false;
};

// Reads the options into `line` and collects the other arguments; returns
// the exit status of --help, --version or an option given wrongly.
std::optional<int> parse_arguments(int argc, char **argv, CommandLine &line, Wanted &wanted) {
  // Options may stand before, between or after the names. When one that takes a value is repeated,
  // the later value replaces the earlier one. The first wrong option ends the parse, leaving line
  // partly filled.
  Options &options = line.options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Says only that another argument follows, not that it looks like a value: "--comment --info"
    // takes "--info" as the comment text.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage().c_str(), stdout);
      return kExitOk;
    } else if (arg == "--version") {
      std::printf("whorlconv %s\n", WHORLVIEW_VERSION);
      return kExitOk;
    } else if (arg == "--info") {
      wanted.info = true;
    } else if (arg == "--records") {
      wanted.records = true;
    } else if (arg == "--record") {
      long long value = 0;
      // The has_value test must come first, since the short circuit keeps ++i from stepping past
      // the last argument. The upper bound is the largest 32-bit int, so the cast below loses
      // nothing.
      if (!has_value || !parse_int(argv[++i], value) || value < 1 || value > 2147483647LL) {
        std::fprintf(stderr, "whorlconv: --record needs a record number from 1\n");
        return kExitUsage;
      }
      line.record_number = static_cast<int>(value);
    } else if (arg == "--compare") {
      wanted.compare = true;
    } else if (arg == "--target-size") {
      std::size_t bytes = 0;
      if (!has_value || !parse_size(argv[++i], bytes)) {
        std::fprintf(stderr, "whorlconv: --target-size needs a positive number of bytes (a k suffix counts 1024)\n");
        return kExitUsage;
      }
      options.target_size = bytes;
    } else if (arg == "--bitrate") {
      double value = 0;
      if (!has_value || !parse_double(argv[++i], value) || value <= 0) {
        std::fprintf(stderr, "whorlconv: --bitrate needs a positive number\n");
        return kExitUsage;
      }
      options.bitrate = value;
    } else if (arg == "--ppi") {
      long long value = 0;
      if (!has_value || !parse_int(argv[++i], value) || value <= 0 || value > 2147483647LL) {
        std::fprintf(stderr, "whorlconv: --ppi needs a positive whole number\n");
        return kExitUsage;
      }
      options.ppi = static_cast<int>(value);
    } else if (arg == "--max-pixels") {
      long long value = 0;
      if (!has_value || !parse_int(argv[++i], value) || value <= 0) {
        std::fprintf(stderr, "whorlconv: --max-pixels needs a positive whole number\n");
        return kExitUsage;
      }
      options.max_pixels = static_cast<std::uint64_t>(value);
    } else if (arg == "--comment") {
      if (!has_value) {
        std::fprintf(stderr, "whorlconv: --comment needs a text\n");
        return kExitUsage;
      }
      // Keeps a pointer to the argument itself, not a copy, so argv must outlive the options. An
      // empty text still counts as a comment given, as the later test is against nullptr.
      options.comment = argv[++i];
    } else if (arg == "--type8") {
      const std::string_view form = has_value ? argv[++i] : "";
      if (form != "raw" && form != "g4") {
        std::fprintf(stderr, "whorlconv: --type8 needs raw or g4\n");
        return kExitUsage;
      }
      options.group4 = form == "g4";
    } else if (arg == "--from" || arg == "--to") {
      // Only the text is stored here. It is looked up as a format after the loop, and not at all
      // with --batch, where --from may be a list such as "wsq,png" or "all".
      if (!has_value) {
        std::fprintf(stderr, "whorlconv: %s needs a format name or extension\n", argv[i]);
        return kExitUsage;
      }
      (arg == "--from" ? options.from_text : options.to_text) = argv[++i];
    } else if (arg == "--batch") {
      options.batch = true;
    } else if (arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "--jobs") {
      long long value = 0;
      // Zero is refused, which leaves it free to mean "not given" in the check for options that
      // need --batch.
      if (!has_value || !parse_int(argv[++i], value) || value <= 0 || value > 1024) {
        std::fprintf(stderr, "whorlconv: --jobs needs a whole number from 1 to 1024\n");
        return kExitUsage;
      }
      options.jobs = static_cast<unsigned>(value);
    } else if (arg == "--files-from") {
      if (!has_value) {
        std::fprintf(stderr, "whorlconv: --files-from needs a file, or - for standard input\n");
        return kExitUsage;
      }
      options.files_from = argv[++i];
    } else if (arg == "--files-from0") {
      if (!has_value) {
        std::fprintf(stderr, "whorlconv: --files-from0 needs a file, or - for standard input\n");
        return kExitUsage;
      }
      // Shares its field with --files-from and differs only in setting the separator flag as well.
      options.files_from = argv[++i];
      options.nul_separated = true;
    } else if (arg == "-0") {
      options.nul_separated = true;
    } else if (arg == "--skip-existing") {
      options.skip_existing = true;
    } else if (arg == "--follow-symlinks") {
      options.follow_symlinks = true;
    } else if (arg == "--no-fsync") {
      options.no_fsync = true;
    } else if (arg == "--report") {
      if (!has_value) {
        std::fprintf(stderr, "whorlconv: --report needs a file\n");
        return kExitUsage;
      }
      options.report = argv[++i];
    } else if (arg == "--shard") {
      const std::string text = has_value ? argv[++i] : "";
      // Splits at the first slash. "2/4" gives k = 2 and n = 4, stored as index 1 of 4, since the
      // index counts from 0. A missing value becomes an empty text, which has no slash and is
      // refused; "1/2/3" fails because "2/3" is not a whole number.
      const std::size_t slash = text.find('/');
      long long k = 0;
      long long n = 0;
      if (slash == std::string::npos || !parse_int(text.substr(0, slash).c_str(), k) ||
          !parse_int(text.substr(slash + 1).c_str(), n) || n < 1 || k < 1 || k > n) {
        std::fprintf(stderr, "whorlconv: --shard needs K/N with 1 <= K <= N\n");
        return kExitUsage;
      }
      options.shard_index = static_cast<std::size_t>(k - 1);
      options.shard_count = static_cast<std::size_t>(n);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "whorlconv: unknown option %s\n%s", argv[i], usage().c_str());
      return kExitUsage;
    } else {
      // A lone "-" lands here too, because the branch above asks for more than one character; it
      // stands for standard input or output. A file whose name begins with a dash has to be
      // written with a path, such as ./-a.wsq.
      line.names.emplace_back(arg);
    }
  }
  return std::nullopt;
}

}  // namespace

// Walks the library's format table and keeps formats having any bit of flag set. Extensions come
// without their dot, so "wsq" and "png" become ".wsq .png", with no space at either end.
std::string extension_list(unsigned flag) {
  std::string list;
  for (int i = 0; i < wk_format_count(); ++i) {
    const wk_format *format = wk_format_at(i);
    if ((format->flags & flag) == 0) continue;
    for (const std::string &extension : engine::format_extensions(format))
      list += (list.empty() ? "." : " .") + extension;
  }
  return list;
}

// Put together anew on each call, so the Reads and Writes lines follow the library's format table.
// The rest is fixed text and has to be changed by hand along with the options and limits it
// describes.
std::string usage() {
  return "usage: whorlconv IN OUT [--bitrate B | --target-size SIZE] [--ppi N] [--comment TEXT]\n"
         "                [--type8 raw|g4] [--from FORMAT] [--to FORMAT] [--max-pixels N]\n"
         "       whorlconv --batch IN_DIR OUT_DIR --to EXT [--from EXT,EXT,...|all] [--recursive] [--jobs N]\n"
         "                [--bitrate B] [--ppi N] [--comment TEXT] [--type8 raw|g4] [--max-pixels N]\n"
         "                [--files-from FILE|- [-0] | --files-from0 FILE|-] [--shard K/N] [--skip-existing]\n"
         "                [--report FILE] [--follow-symlinks] [--no-fsync]\n"
         "       whorlconv --info FILE [--max-pixels N]\n"
         "       whorlconv --compare A B [--max-pixels N]\n"
         "       whorlconv --thumbnail SIZE IN OUT.png   (WSQ IN, longest side SIZE)\n"
         "       whorlconv --records TRANSACTION\n"
         "       whorlconv TRANSACTION OUT --record INDEX [OUT's options]\n"
         "       whorlconv --validate TRANSACTION\n"
         "       whorlconv --build DESCRIPTION.json OUT\n"
         "       whorlconv --edit TRANSACTION OUT [--set R:F=VALUE]... [--replace R IMAGE]... [--remove R]...\n"
         "                [--bitrate B]\n"
         "       whorlconv --version | --help\n"
         "Reads  " + extension_list(WK_FORMAT_READ) + "\n"
         "Writes " + extension_list(WK_FORMAT_WRITE) + "\n"
         "The format is OUT's extension (any letter case); IN's is found from its content, else its\n"
         "extension. IN or OUT may be '-' for standard input or output, with --from or --to naming the\n"
         "format (a name such as WSQ or an extension such as png).\n"
         "WSQ output: bitrate 0.75 and 500 ppi unless given; --comment adds a comment segment.\n"
         "--target-size: WSQ at the bitrate whose file is the largest within SIZE bytes (a k suffix\n"
         "counts 1024); prints the bitrate chosen and the size reached.\n"
         "--compare: prints psnr=P max_diff=D mse=M for two pictures of one size.\n"
         ".bin output: Type-8 data, uncompressed (raw, the default) or Group 4 (g4), with its .txt sidecar;\n"
         ".bin input needs that sidecar.\n"
         "ANSI/NIST-ITL transactions (.an2 .eft .nist): --records lists their records, --record INDEX\n"
         "(from 1) writes that record's image to OUT; --info shows the Type-1 fields.\n"
         "--validate prints \"RECORD FIELD SEVERITY MESSAGE\" (tabs) for each fault of a transaction and\n"
         "exits 0 without an error, 1 with one, 2 when the file cannot be read. --build makes one from a\n"
         "JSON description (written only when it passes that check); --edit sets field F (\"2.018\") of\n"
         "record R (from 1), an empty VALUE removing it, puts IMAGE into record R in its own compression,\n"
         "or drops record R, and keeps every other record byte for byte.\n"
         "--max-pixels: refuse pictures of more pixels (default 268435456, a 16384 x 16384 picture).\n"
         "--batch converts every file of the --from formats (default all: every readable format but\n"
         "Type-8 .bin) in IN_DIR, and with --recursive in its subdirectories, into the --to format under\n"
         "OUT_DIR, mirroring the tree, on --jobs threads (default: one per core). --files-from takes the\n"
         "input files from FILE ('-': standard input), one path relative to IN_DIR a line; --shard K/N\n"
         "converts only the K-th of every N files (K from 1), so that N runs share one conversion.\n"
         "-0 (or --files-from0 FILE) reads the list's paths ended by NUL bytes, as find -print0 writes them.\n"
         "--skip-existing leaves files whose output already exists (outputs are renamed into place\n"
         "only when complete) and counts them as skipped. --report FILE writes one JSON object a line\n"
         "per input: path, output, status (converted, skipped or failed), reason, errno, bytes, ms; its\n"
         "last line holds the run's counts. A run without --files-from or --shard holds\n"
         "OUT_DIR/.whorlconv.lock and refuses to start while another holds it. Paths never lead out of\n"
         "IN_DIR or OUT_DIR: symbolic links are skipped (--follow-symlinks follows those of IN_DIR that\n"
         "stay inside it), FIFOs and devices are skipped unread. A full, read-only or failing OUT_DIR stops\n"
         "the run at its first such failure. Each output and its folder are flushed to the disk before it\n"
         "counts as converted (--no-fsync: not, for scratch runs); temporaries a killed run left are removed.\n"
         "Exit status: 0 done, 1 a file could not be read or written, 2 a wrong command line,\n"
         "130 a batch stopped by an interrupt.\n";
}

// On nullopt, line.command is set and the caller can run it; any other result is the exit status
// to end with. The order of the checks matters: batch is settled first, then batch-only options
// are refused, then formats are looked up, and only then is a single-file command chosen.
std::optional<int> parse_command_line(int argc, char **argv, CommandLine &line) {
  Wanted wanted;
  if (const std::optional<int> settled = parse_arguments(argc, argv, line, wanted)) return settled;
  Options &options = line.options;
  const std::vector<std::string> &names = line.names;

  // Returns before the format lookup below, so a batch keeps from_text and to_text as written and
  // leaves format unset here. The number of names is not checked here either.
  if (options.batch) {
    if (wanted.info || wanted.compare) return usage_error();
    if (options.target_size) {
      std::fprintf(stderr, "whorlconv: --target-size applies to one file, not to --batch\n");
      return kExitUsage;
    }
    // --files-from0 sets both fields, so only a bare -0 can end up here.
    if (options.nul_separated && !options.files_from) {
      std::fprintf(stderr, "whorlconv: -0 needs --files-from\n");
      return kExitUsage;
    }
    line.command = Command::Batch;
    return std::nullopt;
  }
  // Past this point the run is not a batch. A jobs value of 0 and a shard count of 1 are the
  // values that mean the option was not used.
  if (options.recursive || options.jobs != 0 || options.files_from || options.nul_separated ||
      options.shard_count != 1 || options.skip_existing || options.report || options.follow_symlinks ||
      options.no_fsync) {
    std::fprintf(stderr,
                 "whorlconv: --recursive, --jobs, --files-from, -0, --shard, --skip-existing, --report, "
                 "--follow-symlinks and --no-fsync need --batch\n");
    return kExitUsage;
  }
  // One loop serves both options through pointers to their text and format fields; comparing text
  // with the address of from_text tells which option to name in the message. An option that was
  // not given leaves its format untouched.
  for (auto [text, format] : {std::pair{&options.from_text, &options.from}, std::pair{&options.to_text, &options.to}}) {
    if (!*text) continue;
    *format = named_format(**text);
    if (*format == nullptr) {
      std::fprintf(stderr, "whorlconv: %s needs a format name or extension\n",
                   text == &options.from_text ? "--from" : "--to");
      return kExitUsage;
    }
  }
  if (wanted.records) {
    if (names.size() != 1) return usage_error();
    line.command = Command::Records;
    return std::nullopt;
  }
  // The count is tested before names[0] is touched. A single file that is not a transaction falls
  // through to the picture form of --info further down.
  if (wanted.info && names.size() == 1 && is_transaction_file(names[0].c_str())) {
    line.command = Command::TransactionInfo;
    return std::nullopt;
  }
  // Options that shape an output file, which --compare and --info refuse because they write none.
  // --from, --to and --max-pixels are left out, as they can matter to reading.
  const bool writing_options =
      options.bitrate || options.target_size || options.ppi || options.comment != nullptr || options.group4;
  if (wanted.compare) {
    if (wanted.info || names.size() != 2 || writing_options) return usage_error();
    line.command = Command::Compare;
    return std::nullopt;
  }
  if (wanted.info) {
    if (names.size() != 1 || writing_options) return usage_error();
    line.command = Command::Info;
    return std::nullopt;
  }
  if (names.size() != 2) return usage_error();
  // --record accepts numbers from 1 only, so a positive number shows that it was given. Both
  // commands take the same two names, input and output.
  line.command = line.record_number > 0 ? Command::Record : Command::Convert;
  return std::nullopt;
}

// A format name is tried before an extension, so a text that matches both is taken as the name.
// The result is null when neither lookup finds one, which callers have to test.
const wk_format *named_format(const std::string &name) {
  const wk_format *format = wk_format_by_name(name.c_str());
  return format != nullptr ? format : wk_format_by_extension(name.c_str());
}

// Returns the status as well as printing, so that a caller can report and leave in one statement:
// return fail(name, reason).
int fail(const std::string &name, const std::string &reason) {
  std::fprintf(stderr, "whorlconv: %s: %s\n", name.c_str(), reason.c_str());
  return kExitFailed;
}

// Appends to bytes without clearing them. fread returns 0 both at the end and on an error, so
// ferror decides afterwards which it was; an empty stream succeeds and adds nothing. On failure,
// what was read before the error stays in bytes.
bool read_stream(std::FILE *stream, std::vector<std::uint8_t> &bytes) {
  unsigned char chunk[1 << 16];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
  return std::ferror(stream) == 0;
}

// Both sources share one request, so the --from format, the pixel limit and the thread count apply
// equally to a file and to standard input. Standard input is read whole into memory before it is
// decoded.
int read_input(const std::string &in, const Options &options, engine::Picture &picture) {
  engine::ReadRequest request;
  request.format = options.from;
  request.max_pixels = options.max_pixels;
  request.threads = engine::usable_cores();
  engine::ReadOutcome outcome;
  if (in == "-") {
    std::vector<std::uint8_t> bytes;
    // The reason is taken from errno straight after the failed read; another library call in
    // between could overwrite it.
    if (!read_stream(stdin, bytes)) return fail("standard input", std::strerror(errno));
    outcome = engine::read_picture_bytes(bytes, in, request, picture);
  } else {
    outcome = engine::read_picture_file(in, request, picture);
  }
  if (!outcome.ok()) return fail(in == "-" ? "standard input" : in, outcome.reason);
  return kExitOk;
}

// The flush is part of the test because fwrite may only have filled the buffer: a full disk or
// closed pipe can first show up when the buffer is written out. Without it, lost output could be
// reported as success.
int write_standard_output(const std::uint8_t *data, std::size_t size) {
  const bool written = std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  return written ? kExitOk : fail("standard output", "cannot write the output");
}

}  // namespace whorlconv
