// whorlconv: converts pictures between every format Whorlkit reads and
// writes, chosen by extension or named with --from/--to, converts whole
// directory trees (--batch) on every core, and describes picture files. It
// uses the library alone: no display stack is loaded.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/batch_conversion.h"
#include "engine/picture_compare.h"
#include "engine/picture_files.h"
#include "engine/usable_cores.h"
#include "engine/wsq_encoding.h"
#include "records_command.h"
#include "thumbnail_command.h"
#include "whorlkit.h"
#include "wsq/wsq_inspect.h"

#ifndef WHORLVIEW_VERSION
#define WHORLVIEW_VERSION "unknown"
#endif

namespace {

namespace engine = whorlview::engine;

constexpr double kDefaultBitrate = 0.75;
constexpr int kDefaultPpi = 500;

// Exit statuses, as the usage text documents them.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;


// ".wsq .jp2 ..." of the registry's entries with the flag.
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

std::string usage() {
  return "usage: whorlconv IN OUT [--bitrate B | --target-size SIZE] [--ppi N] [--comment TEXT]\n"
         "                [--type8 raw|g4] [--from FORMAT] [--to FORMAT] [--max-pixels N]\n"
         "       whorlconv --batch IN_DIR OUT_DIR --to EXT [--from EXT,EXT,...|all] [--recursive] [--jobs N]\n"
         "                [--bitrate B] [--ppi N] [--comment TEXT] [--type8 raw|g4] [--max-pixels N]\n"
         "                [--files-from FILE|-] [--shard K/N]\n"
         "       whorlconv --info FILE [--max-pixels N]\n"
         "       whorlconv --compare A B [--max-pixels N]\n"
         "       whorlconv --thumbnail SIZE IN OUT.png   (WSQ IN, longest side SIZE)\n"
         "       whorlconv --records TRANSACTION\n"
         "       whorlconv TRANSACTION OUT --record INDEX [OUT's options]\n"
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
         "--max-pixels: refuse pictures of more pixels (default 268435456, a 16384 x 16384 picture).\n"
         "--batch converts every file of the --from formats (default all: every readable format but\n"
         "Type-8 .bin) in IN_DIR, and with --recursive in its subdirectories, into the --to format under\n"
         "OUT_DIR, mirroring the tree, on --jobs threads (default: one per core). --files-from takes the\n"
         "input files from FILE ('-': standard input), one path relative to IN_DIR a line; --shard K/N\n"
         "converts only the K-th of every N files (K from 1), so that N runs share one conversion.\n"
         "Exit status: 0 done, 1 a file could not be read or written, 2 a wrong command line,\n"
         "130 a batch stopped by an interrupt.\n";
}

bool parse_double(const char *text, double &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool parse_int(const char *text, long long &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

// Bytes, or kibibytes with a k suffix: "30000", "30k".
bool parse_size(const char *text, std::size_t &bytes) {
  std::string digits(text);
  std::size_t unit = 1;
  if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) {
    digits.pop_back();
    unit = 1024;
  }
  long long value = 0;
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || !parse_int(digits.c_str(), value) || value <= 0)
    return false;
  if (static_cast<unsigned long long>(value) > SIZE_MAX / unit) return false;
  bytes = static_cast<std::size_t>(value) * unit;
  return true;
}

const wk_format *named_format(std::string_view name) {
  const std::string text(name);
  const wk_format *format = wk_format_by_name(text.c_str());
  return format != nullptr ? format : wk_format_by_extension(text.c_str());
}

bool read_stream(std::FILE *stream, std::vector<std::uint8_t> &bytes) {
  unsigned char chunk[1 << 16];
  std::size_t count = 0;
  while ((count = std::fread(chunk, 1, sizeof chunk, stream)) > 0) bytes.insert(bytes.end(), chunk, chunk + count);
  return std::ferror(stream) == 0;
}

int fail(const std::string &name, const std::string &reason) {
  std::fprintf(stderr, "whorlconv: %s: %s\n", name.c_str(), reason.c_str());
  return kExitFailed;
}

struct Options {
  std::optional<double> bitrate;
  std::optional<std::size_t> target_size;
  std::optional<int> ppi;
  const char *comment = nullptr;
  std::optional<bool> group4;  // --type8
  const wk_format *from = nullptr;
  const wk_format *to = nullptr;
  std::optional<std::string> from_text;  // as given; a list in batch mode
  std::optional<std::string> to_text;
  std::uint64_t max_pixels = 0;
  // --batch
  bool batch = false;
  bool recursive = false;
  unsigned jobs = 0;  // 0: one per core
  std::optional<std::string> files_from;
  std::size_t shard_index = 0;
  std::size_t shard_count = 1;
};

int read_input(const std::string &in, const Options &options, engine::Picture &picture) {
  engine::ReadRequest request;
  request.format = options.from;
  request.max_pixels = options.max_pixels;
  request.threads = engine::usable_cores();
  engine::ReadOutcome outcome;
  if (in == "-") {
    std::vector<std::uint8_t> bytes;
    if (!read_stream(stdin, bytes)) return fail("standard input", std::strerror(errno));
    outcome = engine::read_picture_bytes(bytes, in, request, picture);
  } else {
    outcome = engine::read_picture_file(in, request, picture);
  }
  if (!outcome.ok()) return fail(in == "-" ? "standard input" : in, outcome.reason);
  return kExitOk;
}

int write_standard_output(const std::uint8_t *data, std::size_t size) {
  const bool written = std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  return written ? kExitOk : fail("standard output", "cannot write the output");
}

// WSQ at the bitrate whose stream is the largest within the budget.
int convert_to_size(const std::string &in, const std::string &out, const Options &options) {
  engine::Picture picture;
  if (int status = read_input(in, options, picture)) return status;
  engine::WsqSettings settings;
  settings.target_size = *options.target_size;
  settings.ppi = options.ppi.value_or(kDefaultPpi);
  settings.comment = options.comment;
  const engine::WsqEncoding encoding = engine::encode_wsq(picture.image(), settings);
  const std::string name = out == "-" ? "standard output" : out;
  if (encoding.status == WK_ERR_BUDGET)
    return fail(name, "cannot make a WSQ file of at most " + std::to_string(settings.target_size) +
                          " bytes: " + wk_status_message(encoding.status));
  if (!encoding.ok()) return fail(name, wk_status_message(encoding.status));
  if (out == "-") {
    if (int status = write_standard_output(encoding.stream.data(), encoding.stream.size())) return status;
  } else if (const engine::WriteOutcome written = engine::write_bytes_file(out, encoding.stream); !written.ok()) {
    return fail(out, "cannot write the file: " + written.reason);
  }
  // The report goes where the picture does not.
  std::fprintf(out == "-" ? stderr : stdout, "bitrate=%.4f size=%zu\n", encoding.bitrate, encoding.stream.size());
  return kExitOk;
}

int convert(const std::string &in, const std::string &out, const Options &options) {
  const wk_format *format = options.to != nullptr ? options.to : wk_format_by_extension(out.c_str());
  if (format == nullptr || (format->flags & WK_FORMAT_WRITE) == 0) {
    const std::size_t dot = out.rfind('.');
    const std::size_t slash = out.rfind('/');
    const std::string extension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? out.substr(dot) : "";
    std::fprintf(stderr, "whorlconv: %s: cannot write files with the extension '%s' (use %s, or --to)\n",
                 out.c_str(), extension.c_str(), extension_list(WK_FORMAT_WRITE).c_str());
    return kExitUsage;
  }
  const bool type8 = format == engine::type8_format();
  if (options.target_size) {
    if (format != wk_format_by_name("WSQ") || options.bitrate) {
      std::fprintf(stderr, "whorlconv: --target-size needs WSQ output and no --bitrate\n");
      return kExitUsage;
    }
    if (options.group4) std::fprintf(stderr, "whorlconv: --type8 applies to .bin output only; ignored\n");
    return convert_to_size(in, out, options);
  }
  if ((format->flags & WK_FORMAT_OPTION_BITRATE) == 0 && (options.bitrate || options.ppi || options.comment))
    std::fprintf(stderr, "whorlconv: --bitrate, --ppi and --comment apply to WSQ output only; ignored\n");
  if (!type8 && options.group4) std::fprintf(stderr, "whorlconv: --type8 applies to .bin output only; ignored\n");
  if (type8 && out == "-") {
    std::fprintf(stderr, "whorlconv: Type-8 output needs a file for its sidecar\n");
    return kExitUsage;
  }

  engine::Picture picture;
  if (int status = read_input(in, options, picture)) return status;
  // Only the encoder's own NISTCOM comment unless --comment asks for more.
  picture.drop_comment();
  wk_write_options write{};
  write.bitrate = options.bitrate.value_or(kDefaultBitrate);
  write.ppi = options.ppi.value_or(kDefaultPpi);
  write.comment = options.comment;
  write.type8_compression = options.group4.value_or(false) ? 1 : 0;
  write.threads = engine::usable_cores();

  if (out == "-") {
    uint8_t *data = nullptr;
    size_t size = 0;
    const int status = wk_write_memory(&picture.image(), format, &write, &data, &size);
    if (status != WK_OK) return fail("standard output", wk_status_message(status));
    const int written = write_standard_output(data, size);
    wk_free(data);
    return written;
  }
  const engine::WriteOutcome outcome = engine::write_picture_file(out, picture.image(), format, write);
  if (!outcome.ok()) return fail(out, "cannot write the file: " + outcome.reason);
  return kExitOk;
}

// The structure of a WSQ stream: frame header, segments, bin widths, comments.
int describe_wsq(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  whorlkit::wsq::StreamDescription description;
  if (whorlkit::wsq::describe_stream({bytes.data(), bytes.size()}, description) != 0)
    return fail(path, "the WSQ stream is damaged: its segments cannot be listed");
  std::printf("ppi: %d\n", description.ppi);
  std::printf("encoder number: %d\n", description.frame.wsq_encoder);
  std::printf("implementation number: %d\n", description.frame.software);
  std::printf("segments:\n");
  for (const auto &segment : description.segments) {
    std::printf("  %-3s at %ld, length %d", segment.name.c_str(), segment.offset, segment.length);
    if (segment.data_length > 0) std::printf(", %ld bytes of block data", segment.data_length);
    std::printf("\n");
  }
  std::printf("bin widths:");
  for (std::size_t k = 0; k < description.q.size(); ++k)
    std::printf("%s%g", k % 8 == 0 ? "\n  " : " ", static_cast<double>(description.q[k]));
  std::printf("\n");
  std::printf("comments: %zu\n", description.comments.size());
  for (std::size_t i = 0; i < description.comments.size(); ++i)
    std::printf("comment %zu:\n%s\n", i + 1, description.comments[i].c_str());
  return kExitOk;
}

bool read_whole_file(const std::string &path, std::vector<std::uint8_t> &bytes) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  const bool read = read_stream(file, bytes);
  std::fclose(file);
  return read;
}

int compare(const std::string &first, const std::string &second, const Options &options) {
  engine::Picture a, b;
  if (int status = read_input(first, options, a)) return status;
  if (int status = read_input(second, options, b)) return status;
  const std::optional<engine::PictureDifference> difference = engine::compare_pictures(a.image(), b.image());
  if (!difference) {
    std::fprintf(stderr, "whorlconv: %s is %d x %d and %s is %d x %d: pictures of different sizes cannot be compared\n",
                 first.c_str(), a.image().width, a.image().height, second.c_str(), b.image().width,
                 b.image().height);
    return kExitFailed;
  }
  std::printf("%s\n", engine::difference_line(*difference).c_str());
  return kExitOk;
}

int info(const std::string &path, const Options &options) {
  // A WSQ file is described from its headers alone.
  std::vector<std::uint8_t> bytes;
  const wk_format *wsq = wk_format_by_name("WSQ");
  const bool named_wsq = wk_format_by_extension(path.c_str()) == wsq;
  if (named_wsq || options.from == wsq) {
    if (!read_whole_file(path, bytes)) return fail(path, std::strerror(errno));
    wk_wsq_header header{};
    if (const int status = wk_wsq_read_header(bytes.data(), bytes.size(), &header); status != WK_OK)
      return fail(path, wk_status_message(status));
    std::printf("file: %s\nwidth: %d\nheight: %d\n", path.c_str(), header.width, header.height);
    return describe_wsq(path, bytes);
  }
  engine::Picture picture;
  if (int status = read_input(path, options, picture)) return status;
  std::printf("file: %s\nwidth: %d\nheight: %d\n", path.c_str(), picture.image().width, picture.image().height);
  return kExitOk;
}


// ---- --batch ----

std::atomic<bool> interrupted{false};

void on_interrupt(int) { interrupted = true; }

// "all", or formats named by name or extension, each standing for all its
// extensions ("jpg" for jpg and jpeg), in the order given.
std::optional<std::vector<std::string>> input_extensions(const std::string &list) {
  if (engine::ascii_lower(list) == "all") return engine::all_input_extensions();
  std::vector<std::string> extensions;
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find(','), rest.size());
    std::string item(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!item.empty() && item[0] == '.') item.erase(0, 1);
    const wk_format *format = named_format(item);
    if (format == nullptr || (format->flags & WK_FORMAT_READ) == 0) {
      std::fprintf(stderr, "whorlconv: --from: no readable format '%s' (use %s, or all)\n", item.c_str(),
                   extension_list(WK_FORMAT_READ).c_str());
      return std::nullopt;
    }
    for (const std::string &extension : engine::format_extensions(format))
      if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
        extensions.push_back(extension);
  }
  return extensions;
}

// The output files' extension: the one given when it is the format's, else
// the format's first.
std::string output_extension(const wk_format *format, std::string given) {
  given = engine::ascii_lower(given);
  if (!given.empty() && given[0] == '.') given.erase(0, 1);
  const std::vector<std::string> extensions = engine::format_extensions(format);
  const bool own = std::find(extensions.begin(), extensions.end(), given) != extensions.end();
  return "." + (own ? given : extensions.front());
}

bool read_lines(const std::string &source, std::vector<std::string> &lines) {
  std::FILE *stream = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
  if (stream == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  const bool read = read_stream(stream, bytes);
  if (stream != stdin) std::fclose(stream);
  std::string line;
  for (const std::uint8_t byte : bytes) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return read;
}

// The progress bar on a terminal: files done of total, files a second, time left.
class ProgressBar {
 public:
  explicit ProgressBar(std::size_t total) : total_(total), start_(Clock::now()) {}

  void update(std::size_t done) {
    done_ = done;
    const Clock::time_point now = Clock::now();
    if (done_ < total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    draw();
  }
  // A line printed above the bar.
  void print(const std::string &line) {
    std::fprintf(stderr, "\r\033[K%s\n", line.c_str());
    draw();
  }
  void clear() { std::fputs("\r\033[K", stderr); }

 private:
  using Clock = std::chrono::steady_clock;

  void draw() const {
    constexpr int kWidth = 30;
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
    const int filled = total_ == 0 ? kWidth : static_cast<int>(kWidth * done_ / total_);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kWidth, '-');
    std::string left = "--:--";
    if (rate > 0) {
      const auto remaining = static_cast<long>(std::lround(static_cast<double>(total_ - done_) / rate));
      char text[32];
      std::snprintf(text, sizeof text, "%ld:%02ld", remaining / 60, remaining % 60);
      left = text;
    }
    std::fprintf(stderr, "\r[%s] %zu/%zu files, %.1f files/s, %s left\033[K", bar.c_str(), done_, total_, rate,
                 left.c_str());
    std::fflush(stderr);
  }

  std::size_t total_;
  std::size_t done_ = 0;
  Clock::time_point start_;
  Clock::time_point drawn_{};
};

int batch(const std::vector<std::string> &names, const Options &options) {
  if (names.size() != 2 || !options.to_text) {
    std::fputs(usage().c_str(), stderr);
    return kExitUsage;
  }
  const wk_format *format = named_format(*options.to_text);
  if (format == nullptr || (format->flags & WK_FORMAT_WRITE) == 0) {
    std::fprintf(stderr, "whorlconv: --to: no writable format '%s' (use %s)\n", options.to_text->c_str(),
                 extension_list(WK_FORMAT_WRITE).c_str());
    return kExitUsage;
  }
  const std::optional<std::vector<std::string>> extensions = input_extensions(options.from_text.value_or("all"));
  if (!extensions) return kExitUsage;

  engine::BatchRequest request;
  request.input_directory = names[0];
  request.output_directory = names[1];
  request.extensions = *extensions;
  request.include_subdirectories = options.recursive;
  request.output.format = format;
  request.output.extension = output_extension(format, *options.to_text);
  request.output.bitrate = options.bitrate.value_or(kDefaultBitrate);
  request.output.ppi = options.ppi.value_or(kDefaultPpi);
  if (options.comment != nullptr) request.output.comment = options.comment;
  request.output.type8_compression = options.group4.value_or(false) ? 1 : 0;
  request.max_pixels = options.max_pixels;
  request.shard_index = options.shard_index;
  request.shard_count = options.shard_count;
  request.workers = options.jobs != 0 ? options.jobs : engine::usable_cores();
  if (options.files_from) {
    std::vector<std::string> lines;
    if (!read_lines(*options.files_from, lines))
      return fail(*options.files_from == "-" ? "standard input" : *options.files_from, std::strerror(errno));
    request.listed_files = std::move(lines);
  }

  const engine::BatchPlan plan = engine::plan_batch(request);
  if (!plan.refusal.empty()) {
    std::fprintf(stderr, "whorlconv: %s\n", plan.refusal.c_str());
    return kExitUsage;
  }
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const auto failure_line = [](const engine::FileResult &result) {
    return "whorlconv: " + result.input + ": " + result.reason;
  };
  std::optional<ProgressBar> bar;
  if (terminal) {
    bar.emplace(plan.file_count());
    for (const engine::Collision &collision : plan.collisions) {
      std::string line = "whorlconv: " + collision.output + " is written from";
      for (const std::string &input : collision.inputs) line += " " + input;
      bar->print(line + "; the last one is kept");
    }
  }
  for (const engine::FileResult &result : plan.refused) {
    if (bar)
      bar->print(failure_line(result));
    else
      std::fprintf(stderr, "%s\n", failure_line(result).c_str());
  }

  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);

  std::size_t done = 0;
  engine::BatchCallbacks callbacks;
  callbacks.file_done = [&](const engine::FileResult &result, std::size_t, std::size_t) {
    ++done;
    if (bar) bar->update(done);
    if (!result.converted) {
      if (bar)
        bar->print(failure_line(result));
      else
        std::fprintf(stderr, "%s\n", failure_line(result).c_str());
    }
  };
  const engine::BatchSummary summary = engine::run_batch(plan, request, callbacks, &interrupted);
  if (bar) bar->clear();
  std::fprintf(stderr, "%zu converted, %zu failed\n", summary.converted, summary.failures.size());
  if (summary.stopped) {
    std::fprintf(stderr, "whorlconv: interrupted; %zu files not converted\n",
                 plan.file_count() + plan.refused.size() - summary.converted - summary.failures.size());
    return kExitInterrupted;
  }
  return summary.failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string_view(argv[1]) == "--thumbnail") return whorlconv::thumbnail_command(argc - 2, argv + 2);
  std::vector<std::string> names;
  Options options;
  bool want_info = false;
  bool want_records = false;
  long long record_number = 0;
  bool want_compare = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage().c_str(), stdout);
      return kExitOk;
    } else if (arg == "--version") {
      std::printf("whorlconv %s\n", WHORLVIEW_VERSION);
      return kExitOk;
    } else if (arg == "--info") {
      want_info = true;
    } else if (arg == "--records") {
      want_records = true;
    } else if (arg == "--record") {
      if (!has_value || !parse_int(argv[++i], record_number) || record_number < 1 || record_number > 2147483647LL) {
        std::fprintf(stderr, "whorlconv: --record needs a record number from 1\n");
        return kExitUsage;
      }
    } else if (arg == "--compare") {
      want_compare = true;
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
      options.comment = argv[++i];
    } else if (arg == "--type8") {
      const std::string_view form = has_value ? argv[++i] : "";
      if (form != "raw" && form != "g4") {
        std::fprintf(stderr, "whorlconv: --type8 needs raw or g4\n");
        return kExitUsage;
      }
      options.group4 = form == "g4";
    } else if (arg == "--from" || arg == "--to") {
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
    } else if (arg == "--shard") {
      const std::string text = has_value ? argv[++i] : "";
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
      names.emplace_back(arg);
    }
  }

  if (options.batch) {
    if (want_info || want_compare) {
      std::fputs(usage().c_str(), stderr);
      return kExitUsage;
    }
    if (options.target_size) {
      std::fprintf(stderr, "whorlconv: --target-size applies to one file, not to --batch\n");
      return kExitUsage;
    }
    try {
      return batch(names, options);
    } catch (const std::exception &failure) {
      std::fprintf(stderr, "whorlconv: the conversion failed: %s\n", failure.what());
      return kExitFailed;
    }
  }
  if (options.recursive || options.jobs != 0 || options.files_from || options.shard_count != 1) {
    std::fprintf(stderr, "whorlconv: --recursive, --jobs, --files-from and --shard need --batch\n");
    return kExitUsage;
  }
  for (auto [text, format] : {std::pair{&options.from_text, &options.from}, std::pair{&options.to_text, &options.to}}) {
    if (!*text) continue;
    *format = named_format(**text);
    if (*format == nullptr) {
      std::fprintf(stderr, "whorlconv: %s needs a format name or extension\n",
                   text == &options.from_text ? "--from" : "--to");
      return kExitUsage;
    }
  }
  if (want_records) {
    if (names.size() != 1) {
      std::fputs(usage().c_str(), stderr);
      return kExitUsage;
    }
    return whorlconv::print_records(names[0].c_str(), stdout, stderr);
  }
  if (want_info && names.size() == 1 && whorlconv::is_transaction_file(names[0].c_str())) {
    return whorlconv::print_transaction_info(names[0].c_str(), stdout, stderr);
  }
  const bool writing_options =
      options.bitrate || options.target_size || options.ppi || options.comment != nullptr || options.group4;
  if (want_compare) {
    if (want_info || names.size() != 2 || writing_options) {
      std::fputs(usage().c_str(), stderr);
      return kExitUsage;
    }
    return compare(names[0], names[1], options);
  }
  if (want_info) {
    if (names.size() != 1 || writing_options) {
      std::fputs(usage().c_str(), stderr);
      return kExitUsage;
    }
    return info(names[0], options);
  }
  if (names.size() != 2) {
    std::fputs(usage().c_str(), stderr);
    return kExitUsage;
  }
  if (record_number > 0) {
    wk_read_options read{};
    read.limits.max_pixels = options.max_pixels;
    read.threads = engine::usable_cores();
    // Without --ppi a WSQ output keeps the record's resolution.
    const wk_write_options write{options.bitrate.value_or(0), options.ppi.value_or(0), options.comment,
                                 options.group4.value_or(false) ? 1 : 0, engine::usable_cores()};
    return whorlconv::extract_record(names[0].c_str(), names[1].c_str(), static_cast<int>(record_number), options.to,
                                     &read, &write, stderr);
  }
  return convert(names[0], names[1], options);
}
