// `whorlconv --batch IN_DIR OUT_DIR`: every file of the chosen formats in a
// directory tree converted on every core into a mirrored tree, with a
// progress bar on a terminal and an interrupt that stops between files.
#include <sys/stat.h>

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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "engine/batch_conversion.h"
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

// The lines of a list file, of a pipe, or of standard input for "-"; false,
// with the reason printed, when it cannot be read.
bool read_lines(const std::string &source, std::vector<std::string> &lines) {
  std::vector<std::uint8_t> bytes;
  if (source == "-" || is_pipe(source)) {
    std::FILE *stream = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
    const bool read = stream != nullptr && read_stream(stream, bytes);
    const int error = errno;
    if (stream != nullptr && stream != stdin) std::fclose(stream);
    if (!read) {
      fail(source == "-" ? "standard input" : source, std::strerror(error));
      return false;
    }
  } else if (const int status = read_whole_file(source, bytes); status != WK_OK) {
    fail(source, wk_status_message(status));
    return false;
  }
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
  return true;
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
  if (options.files_from) {
    std::vector<std::string> lines;
    if (!read_lines(*options.files_from, lines)) return kExitFailed;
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

int batch_command(const std::vector<std::string> &names, const Options &options) {
  try {
    return run_batch(names, options);
  } catch (const std::exception &failure) {
    std::fprintf(stderr, "whorlconv: the conversion failed: %s\n", failure.what());
    return kExitFailed;
  }
}

}  // namespace whorlconv
