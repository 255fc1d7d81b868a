// `whorlconv --batch IN_DIR OUT_DIR`: every file of the chosen formats in a
// directory tree converted on every core into a mirrored tree, with a
// progress bar on a terminal and an interrupt that stops between files.
#include <sys/stat.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "engine/batch_conversion.h"
#include "engine/folder_access.h"
#include "engine/picture_files.h"
#include "engine/usable_cores.h"
#include "whorlkit.h"

namespace whorlconv {

namespace engine = whorlview::engine;

namespace {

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

// True when the list comes through a pipe (a shell's <(find ...)): it is
// read as a stream, as standard input is.
bool is_pipe(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// The lines of a list file, of a pipe, or of standard input for "-" (names
// ended by NUL bytes when `nul`, so that any name but an empty one passes);
// false, with the reason printed, when it cannot be read.
bool read_lines(const std::string &source, bool nul, std::vector<std::string> &lines) {
  std::vector<std::uint8_t> streamed;
  engine::FileBytes file;
  std::span<const std::uint8_t> bytes;
  if (source == "-" || is_pipe(source)) {
    std::FILE *stream = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
    const bool read = stream != nullptr && read_stream(stream, streamed);
    const int error = errno;
    if (stream != nullptr && stream != stdin) std::fclose(stream);
    if (!read) {
      fail(source == "-" ? "standard input" : source, std::strerror(error));
      return false;
    }
    bytes = streamed;
  } else if (const int status = file.read(source); status != WK_OK) {
    fail(source, wk_status_message(status));
    return false;
  } else {
    bytes = {file.data(), file.size()};
  }
  const char end = nul ? '\0' : '\n';
  std::string line;
  for (const std::uint8_t byte : bytes) {
    if (static_cast<char>(byte) != end) {
      line += static_cast<char>(byte);
      continue;
    }
    if (!nul && !line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    line.clear();
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return true;
}

// A name as it is, or in double quotes with C escapes when a control
// character, ": " or a leading quote could make a failure line ambiguous.
std::string shown_name(const std::string &name) {
  const bool plain = name.find(": ") == std::string::npos && (name.empty() || name[0] != '"') &&
                     std::none_of(name.begin(), name.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
                     });
  if (plain) return name;
  std::string quoted = "\"";
  for (const char c : name) {
    switch (c) {
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      case '\r': quoted += "\\r"; break;
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char octal[8];
          std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
          quoted += octal;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

// The length of the UTF-8 sequence at text[at], 0 when it is not a valid one.
std::size_t utf8_length(const std::string &text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no UTF-16 surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  return length;
}

// A JSON string of any bytes: control characters as \u00XX, and each byte
// of no valid UTF-8 sequence as the character of its value (\u0080 to
// \u00ff), so that every line of the report parses.
std::string json_string(const std::string &text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(text, i);
    if (length == 0 || c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out.append(text, i, length);
    i += length;
  }
  return out + "\"";
}

// --report: one JSON object a line per input, in the run's order (the
// plan's refused files, then each pass's files in order, whatever the order
// they finish in). Each line is written and flushed as soon as it and all
// before it are known, so a run that dies leaves whole lines behind.
class Report {
 public:
  bool open(const std::string &path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    return file_ != nullptr;
  }
  void pass_started(const engine::BatchPass &pass) {
    position_.clear();
    for (std::size_t i = 0; i < pass.items.size(); ++i) position_.emplace(pass.items[i].input, i);
    waiting_.assign(pass.items.size(), std::nullopt);
    next_ = 0;
  }
  void file_done(const engine::FileResult &result) {
    const auto at = position_.find(result.input);
    if (at == position_.end()) return write(result);
    waiting_[at->second] = result;
    for (; next_ < waiting_.size() && waiting_[next_]; ++next_) {
      write(*waiting_[next_]);
      waiting_[next_].reset();
    }
  }
  void write(const engine::FileResult &result) {
    const char *status = result.converted ? "converted" : result.skipped ? "skipped" : "failed";
    // The errno's name only where the system gave the reason.
    const std::string error =
        result.error != 0 ? ", \"errno\": " + json_string(engine::errno_name(result.error)) : std::string();
    const std::string line = "{\"path\": " + json_string(result.input) + ", \"output\": " +
                             json_string(result.output) + ", \"status\": \"" + status +
                             "\", \"reason\": " + json_string(result.converted ? "" : result.reason) + error +
                             ", \"bytes\": " + std::to_string(result.bytes) +
                             ", \"ms\": " + std::to_string(result.milliseconds) + "}\n";
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) failed_ = true;
  }
  // False, with the reason printed, when a line could not be written.
  bool close() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed_ || !closed) {
      fail(path_, "the report could not be written whole");
      return false;
    }
    return true;
  }

 private:
  std::string path_;
  std::FILE *file_ = nullptr;
  bool failed_ = false;
  std::unordered_map<std::string, std::size_t> position_;
  std::vector<std::optional<engine::FileResult>> waiting_;
  std::size_t next_ = 0;
};

std::string host_name() {
  char name[256] = {};
  return ::gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string("unknown");
}

// OUT/.whorlconv.lock, holding "PID HOST": while it exists no second run
// writes into the same output directory. A lock of this host whose process
// has gone (a run killed outright) is taken over; one of another host, on a
// shared file system, cannot be checked and is left to its owner.
class OutputLock {
 public:
  OutputLock() = default;
  OutputLock(const OutputLock &) = delete;
  OutputLock &operator=(const OutputLock &) = delete;
  ~OutputLock() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Empty when taken, else why not.
  std::string take(const std::string &directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const std::string path = (std::filesystem::path(directory) / ".whorlconv.lock").string();
    const std::string host = host_name();
    const std::string mine = std::to_string(::getpid()) + " " + host + "\n";
    for (int attempt = 0; attempt < 2; ++attempt) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        path_ = path;
        const bool written = ::write(fd, mine.data(), mine.size()) == static_cast<ssize_t>(mine.size());
        return ::close(fd) == 0 && written ? std::string() : "cannot write the lock file " + path;
      }
      if (errno != EEXIST) return "cannot create the lock file " + path + ": " + std::strerror(errno);
      long pid = 0;
      std::string owner;
      std::ifstream(path) >> pid >> owner;
      const bool gone = pid <= 0 || (owner == host && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
      if (!gone) return "another whorlconv run is writing into " + directory + " (pid " + std::to_string(pid) + ")";
      ::unlink(path.c_str());
    }
    return "another whorlconv run is writing into " + directory;
  }

 private:
  std::string path_;
};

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

// "N converted, M failed", then the files skipped and why.
std::string summary_line(const engine::BatchSummary &summary) {
  std::string line = std::to_string(summary.converted) + " converted, " + std::to_string(summary.failures.size()) +
                     " failed";
  if (summary.skipped == 0) return line;
  std::string why;
  for (const auto &[count, one, many] : {
           std::tuple{summary.skipped_existing, "output existed", "outputs existed"},
           std::tuple{summary.skipped_other_formats, "of another format", "of other formats"},
           std::tuple{summary.skipped_special, "special file", "special files"},
           std::tuple{summary.skipped_links, "symbolic link", "symbolic links"},
       }) {
    if (count > 0) why += (why.empty() ? "" : ", ") + std::to_string(count) + " " + (count == 1 ? one : many);
  }
  return line + ", " + std::to_string(summary.skipped) + " skipped (" + why + ")";
}

int run_batch(const std::vector<std::string> &names, const Options &options) {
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
  request.output.bitrate = options.bitrate.value_or(WK_WSQ_DEFAULT_BITRATE);
  request.output.ppi = options.ppi.value_or(WK_WSQ_DEFAULT_PPI);
  if (options.comment != nullptr) request.output.comment = options.comment;
  request.output.type8_compression = options.group4.value_or(false) ? 1 : 0;
  request.max_pixels = options.max_pixels;
  request.shard_index = options.shard_index;
  request.shard_count = options.shard_count;
  request.workers = options.jobs != 0 ? options.jobs : engine::usable_cores();
  request.skip_existing = options.skip_existing;
  request.follow_symlinks = options.follow_symlinks;
  request.sync = !options.no_fsync;
  if (options.files_from) {
    std::vector<std::string> lines;
    if (!read_lines(*options.files_from, options.nul_separated, lines)) return kExitFailed;
    request.listed_files = std::move(lines);
  }

  const engine::BatchPlan plan = engine::plan_batch(request);
  if (!plan.refusal.empty()) {
    std::fprintf(stderr, "whorlconv: %s\n", plan.refusal.c_str());
    return kExitUsage;
  }
  // Shards and listed runs are meant to share an output directory.
  OutputLock lock;
  const bool alone = !options.files_from && options.shard_count == 1;
  if (alone) {
    if (const std::string refusal = lock.take(request.output_directory); !refusal.empty()) {
      std::fprintf(stderr, "whorlconv: %s\n", refusal.c_str());
      return kExitFailed;
    }
  }
  // Only a run alone in OUT_DIR may take a temporary's process to be gone:
  // one that shares it may share it with runs on other machines.
  request.remove_stale_temporaries = alone;
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const auto failure_line = [](const engine::FileResult &result) {
    std::string line = "whorlconv: " + shown_name(result.input) + ": " + result.reason;
    if (result.error != 0) line += " (" + engine::errno_name(result.error) + ")";
    return line;
  };
  std::optional<Report> report;
  if (options.report) {
    report.emplace();
    if (!report->open(*options.report)) return fail(*options.report, std::strerror(errno));
    for (const engine::FileResult &result : plan.refused) report->write(result);
    for (const engine::FileResult &result : plan.skipped) report->write(result);
  }
  std::optional<ProgressBar> bar;
  if (terminal) {
    bar.emplace(plan.file_count());
    for (const engine::Collision &collision : plan.collisions) {
      std::string line = "whorlconv: " + shown_name(collision.output) + " is written from";
      for (const std::string &input : collision.inputs) line += " " + shown_name(input);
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
  callbacks.pass_started = [&](std::size_t pass, const std::string &, std::size_t) {
    if (report) report->pass_started(plan.passes[pass]);
  };
  callbacks.file_done = [&](const engine::FileResult &result, std::size_t, std::size_t) {
    ++done;
    if (bar) bar->update(done);
    if (report) report->file_done(result);
    if (!result.converted && !result.skipped) {
      if (bar)
        bar->print(failure_line(result));
      else
        std::fprintf(stderr, "%s\n", failure_line(result).c_str());
    }
  };
  const engine::BatchSummary summary = engine::run_batch(plan, request, callbacks, &interrupted);
  if (bar) bar->clear();
  const bool reported = !report || report->close();
  std::fprintf(stderr, "%s\n", summary_line(summary).c_str());
  const std::size_t left = plan.file_count() - done;
  if (summary.systemic) {
    std::fprintf(stderr, "whorlconv: stopped: the output directory failed (%s); %zu files not converted\n",
                 summary.systemic->reason.c_str(), left);
    return kExitFailed;
  }
  if (summary.stopped) {
    std::fprintf(stderr, "whorlconv: interrupted; %zu files not converted\n", left);
    return kExitInterrupted;
  }
  return summary.failures.empty() && reported ? kExitOk : kExitFailed;
}

}  // namespace

int batch_command(const std::vector<std::string> &names, const Options &options) {
  try {
    return run_batch(names, options);
  } catch (const std::exception &failure) {
    std::fprintf(stderr, "whorlconv: the conversion failed: %s\n", failure.what());
    return kExitFailed;
  }
}

}  // namespace whorlconv
