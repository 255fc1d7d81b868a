#include "batch_conversion.h"

#include "picture_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace whorlview::engine {

namespace fs = std::filesystem;

namespace {

// The text after the last '.' of a file name ("PNG" of "A.PNG"); empty when
// the name has no '.'.
std::string extension_of_name(const std::string &name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The path with its file name's extension replaced (appended when it has none).
fs::path with_extension(const fs::path &path, const std::string &extension) {
  std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return path.parent_path() / (name + extension);
}

// Whether `path` is `directory` or lies beneath it; both lexically normal.
bool within(const fs::path &path, const fs::path &directory) {
  const fs::path relative = path.lexically_relative(directory);
  return !relative.empty() && *relative.begin() != "..";
}

FileResult refused(std::string input, std::string reason) {
  FileResult result;
  result.input = std::move(input);
  result.reason = std::move(reason);
  return result;
}

// The files of a tree, relative to its root: each directory's files in name
// order, then its subdirectories in name order.
struct TreeSearch {
  fs::path root;           // canonical
  fs::path shown_root;     // as the user gave it, for messages
  std::optional<fs::path> skipped;  // the output directory, when it lies in the tree
  bool recursive = false;
  std::vector<fs::path> files;
  std::vector<FileResult> problems;

  void search(const fs::path &relative) {
    std::error_code error;
    fs::directory_iterator entries(root / relative, error);
    if (error) {
      problems.push_back(refused((shown_root / relative).string(), "the directory cannot be read: " + error.message()));
      return;
    }
    std::vector<std::string> file_names;
    std::vector<std::string> directory_names;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
      std::error_code status_error;
      const std::string name = entries->path().filename().string();
      if (fs::is_directory(entries->symlink_status(status_error)))
        directory_names.push_back(name);
      else if (fs::is_regular_file(entries->status(status_error)))
        file_names.push_back(name);
    }
    if (error)
      problems.push_back(refused((shown_root / relative).string(), "the directory cannot be read: " + error.message()));
    std::sort(file_names.begin(), file_names.end());
    std::sort(directory_names.begin(), directory_names.end());
    for (const std::string &name : file_names) files.push_back(relative / name);
    if (!recursive) return;
    for (const std::string &name : directory_names) {
      if (skipped && (root / relative / name).lexically_normal() == *skipped) continue;
      search(relative / name);
    }
  }
};

// Resolves a listed path to one relative to the input directory; empty when
// it leads outside.
fs::path listed_relative(const std::string &listed, const fs::path &canonical_input, const fs::path &given_input) {
  const fs::path path = fs::path(listed).lexically_normal();
  fs::path relative = path;
  if (path.is_absolute()) {
    relative = within(path, canonical_input) ? path.lexically_relative(canonical_input)
                                             : path.lexically_relative(given_input);
  }
  if (relative.empty() || relative == "." || relative.is_absolute() || *relative.begin() == "..") return {};
  return relative;
}

std::size_t pass_of(const std::vector<BatchPass> &passes, const std::string &name) {
  const std::string extension = ascii_lower(extension_of_name(name));
  for (std::size_t i = 0; i < passes.size(); ++i)
    if (passes[i].extension == extension) return i;
  return passes.size();
}

wk_write_options write_options_of(const BatchOutput &output) {
  wk_write_options options{};
  options.bitrate = output.bitrate;
  options.ppi = output.ppi;
  options.comment = output.comment ? output.comment->c_str() : nullptr;
  options.type8_compression = output.type8_compression;
  return options;
}

// Type-8 output drawn the other way round: gray 0 becomes white, every other
// value black.
std::vector<std::uint8_t> inverted_gray(const wk_image &image) {
  const auto width = static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> gray(width * static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t *in = image.pixels + static_cast<std::size_t>(y) * image.stride;
    std::uint8_t *out = gray.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x, in += image.channels) {
      const unsigned value = image.channels == 1 ? in[0] : (unsigned{in[0]} + in[1] + in[2]) / 3;
      out[x] = value == 0 ? 255 : 0;
    }
  }
  return gray;
}

FileResult convert_file(const BatchItem &item, const BatchOutput &output, const wk_write_options &options,
                        std::uint64_t max_pixels) {
  FileResult result;
  result.input = item.input;
  result.output = item.output;
  try {
    const fs::path folder = fs::path(item.output).parent_path();
    std::error_code error;
    if (!folder.empty()) fs::create_directories(folder, error);
    Picture picture;
    ReadRequest request;
    request.max_pixels = max_pixels;
    const ReadOutcome read = read_picture_file(item.input, request, picture);
    if (!read.ok()) {
      result.reason = "cannot be read: " + read.reason;
      return result;
    }
    picture.drop_comment();
    wk_image image = picture.image();
    std::vector<std::uint8_t> gray;
    if (output.format == type8_format() && output.invert_type8) {
      gray = inverted_gray(image);
      image = wk_image{image.width, image.height, 1, static_cast<std::size_t>(image.width), gray.data(), -1, nullptr};
    }
    const WriteOutcome written = write_picture_file(item.output, image, output.format, options);
    if (!written.ok()) {
      result.reason = error ? "cannot create the folder " + folder.string() + ": " + error.message()
                            : "cannot be written: " + written.reason;
      return result;
    }
    result.converted = true;
  } catch (const std::bad_alloc &) {
    result.reason = "not enough memory";
  } catch (const std::exception &failure) {
    result.reason = failure.what();
  }
  return result;
}

bool stop_set(const std::atomic<bool> *stop) { return stop != nullptr && stop->load(); }

bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether an existing file at `path` lies in the input tree: the folders
// above where it really is (links resolved) meet the input directory before
// the output directory. Identities, not names, so that no spelling of a path
// and no symbolic link in the output tree can hide an input.
bool existing_file_in_input(const fs::path &path, const struct stat &input, const std::optional<struct stat> &output) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  std::error_code error;
  fs::path folder = fs::canonical(path, error).parent_path();
  if (error) return false;
  for (;;) {
    if (::stat(folder.c_str(), &info) != 0) return false;
    if (output && same_file(info, *output)) return false;
    if (same_file(info, input)) return true;
    if (folder == folder.parent_path()) return false;
    folder = folder.parent_path();
  }
}

// Milliseconds since `start`.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// An item's conversion, or its skip when its output already exists.
FileResult process_item(const BatchItem &item, const BatchRequest &request, const wk_write_options &options) {
  const auto start = std::chrono::steady_clock::now();
  struct stat info {};
  if (request.skip_existing && ::stat(item.output.c_str(), &info) == 0) {
    FileResult result;
    result.input = item.input;
    result.output = item.output;
    result.skipped = true;
    result.reason = "the output exists";
    result.milliseconds = elapsed_ms(start);
    return result;
  }
  FileResult result = convert_file(item, request.output, options, request.max_pixels);
  if (result.converted && ::stat(item.output.c_str(), &info) == 0) result.bytes = static_cast<std::uint64_t>(info.st_size);
  result.milliseconds = elapsed_ms(start);
  return result;
}

}  // namespace

std::vector<std::string> all_input_extensions() {
  std::vector<std::string> list;
  for (int i = 0; i < wk_format_count(); ++i) {
    const wk_format *format = wk_format_at(i);
    if ((format->flags & WK_FORMAT_READ) == 0 || format == type8_format()) continue;
    for (std::string &extension : format_extensions(format)) list.push_back(std::move(extension));
  }
  return list;
}

std::size_t BatchPlan::file_count() const {
  std::size_t count = 0;
  for (const BatchPass &pass : passes) count += pass.items.size();
  return count;
}

BatchPlan plan_batch(const BatchRequest &request) {
  BatchPlan plan;
  if (request.input_directory.empty() || request.output_directory.empty()) {
    plan.refusal = "both the input and the output directory must be given";
    return plan;
  }
  std::error_code error;
  const fs::path given_input = fs::absolute(request.input_directory, error).lexically_normal();
  const fs::path input = fs::canonical(request.input_directory, error);
  if (error || !fs::is_directory(input)) {
    plan.refusal = "the input directory " + request.input_directory + " does not exist";
    return plan;
  }
  const fs::path output = fs::weakly_canonical(request.output_directory, error).lexically_normal();
  if (error) {
    plan.refusal = "the output directory " + request.output_directory + " cannot be used: " + error.message();
    return plan;
  }
  if (output == input) {
    plan.refusal = "the output directory is the input directory, so the conversions would replace the originals";
    return plan;
  }
  std::optional<fs::path> output_in_input;
  if (within(output, input)) output_in_input = output;
  // Only then can an output file be an input file: an output tree inside the
  // input tree is not searched, and disjoint trees share no file.
  const bool input_in_output = within(input, output);

  for (const std::string &extension : request.extensions) {
    const std::string key = ascii_lower(extension);
    const bool seen = std::any_of(plan.passes.begin(), plan.passes.end(),
                                  [&](const BatchPass &pass) { return pass.extension == key; });
    if (!key.empty() && !seen) plan.passes.push_back({key, {}});
  }

  const fs::path shown_input(request.input_directory);
  const fs::path shown_output(request.output_directory);
  const auto add = [&](std::size_t pass, const fs::path &relative) {
    plan.passes[pass].items.push_back(
        {(shown_input / relative).string(), (shown_output / with_extension(relative, request.output.extension)).string()});
  };
  const std::size_t shards = std::max<std::size_t>(request.shard_count, 1);
  // Every input of the run, and every file of the searched tree: no output may replace one.
  std::set<std::string> inputs;

  if (request.listed_files) {
    std::set<fs::path> listed;
    std::size_t position = 0;
    for (const std::string &line : *request.listed_files) {
      if (line.empty()) continue;
      if (position++ % shards != request.shard_index) continue;
      const fs::path relative = listed_relative(line, input, given_input);
      if (relative.empty()) {
        plan.refused.push_back(refused(line, "it lies outside the input directory"));
        continue;
      }
      if (output_in_input && within((input / relative).lexically_normal(), *output_in_input)) {
        plan.refused.push_back(refused(line, "it lies in the output directory"));
        continue;
      }
      const std::size_t pass = pass_of(plan.passes, relative.filename().string());
      if (pass == plan.passes.size()) {
        plan.refused.push_back(refused(line, "its extension is not among the input formats"));
        continue;
      }
      if (!listed.insert(relative).second) continue;
      if (input_in_output) inputs.insert((input / relative).lexically_normal().string());
      add(pass, relative);
    }
  } else {
    TreeSearch search;
    search.root = input;
    search.shown_root = shown_input;
    search.skipped = output_in_input;
    search.recursive = request.include_subdirectories;
    search.search({});
    plan.refused = std::move(search.problems);
    std::size_t position = 0;
    for (std::size_t pass = 0; pass < plan.passes.size(); ++pass) {
      for (const fs::path &relative : search.files) {
        if (ascii_lower(extension_of_name(relative.filename().string())) != plan.passes[pass].extension) continue;
        if (position++ % shards != request.shard_index) continue;
        add(pass, relative);
      }
    }
    if (input_in_output)
      for (const fs::path &relative : search.files) inputs.insert((input / relative).lexically_normal().string());
  }

  struct stat input_identity {};
  if (::stat(input.c_str(), &input_identity) != 0) {
    plan.refusal = "the input directory " + request.input_directory + " cannot be used";
    plan.passes.clear();
    return plan;
  }
  std::optional<struct stat> output_identity;
  if (struct stat info {}; ::stat(output.c_str(), &info) == 0) output_identity = info;
  const bool type8 = request.output.format == type8_format();

  std::unordered_map<std::string, std::size_t> collision_of_output;
  for (const BatchPass &pass : plan.passes) {
    for (const BatchItem &item : pass.items) {
      const fs::path relative = fs::path(item.output).lexically_relative(shown_output);
      // Without an output directory yet, no output file exists to be an input.
      std::string replaced;
      if (output_identity && existing_file_in_input(item.output, input_identity, output_identity))
        replaced = item.output;
      else if (output_identity && type8 &&
               existing_file_in_input(sidecar_path_for(item.output), input_identity, output_identity))
        replaced = sidecar_path_for(item.output);
      else if (input_in_output && inputs.count((output / relative).lexically_normal().string()) != 0)
        replaced = item.output;
      if (!replaced.empty()) {
        plan.refusal = "the output file " + replaced + " would replace an input file";
        plan.passes.clear();
        return plan;
      }
      const auto [at, first] = collision_of_output.try_emplace(item.output, plan.collisions.size());
      if (first) plan.collisions.push_back({item.output, {}});
      plan.collisions[at->second].inputs.push_back(item.input);
    }
  }
  std::erase_if(plan.collisions, [](const Collision &collision) { return collision.inputs.size() < 2; });
  return plan;
}

BatchSummary run_batch(const BatchPlan &plan, const BatchRequest &request, const BatchCallbacks &callbacks,
                       const std::atomic<bool> *stop) {
  BatchSummary summary;
  summary.failures = plan.refused;
  const wk_write_options options = write_options_of(request.output);
  std::mutex report;

  for (std::size_t pass_index = 0; pass_index < plan.passes.size(); ++pass_index) {
    if (stop_set(stop)) {
      summary.stopped = true;
      break;
    }
    const BatchPass &pass = plan.passes[pass_index];
    const std::size_t count = pass.items.size();
    if (callbacks.pass_started) callbacks.pass_started(pass_index, pass.extension, count);

    // A file whose output an earlier file of the pass also writes waits for
    // that one, so the last file in the run's order wins on any number of workers.
    std::vector<std::ptrdiff_t> earlier(count, -1);
    std::unordered_map<std::string, std::size_t> last_writer;
    for (std::size_t i = 0; i < count; ++i) {
      const auto [at, first] = last_writer.try_emplace(pass.items[i].output, i);
      if (!first) earlier[i] = static_cast<std::ptrdiff_t>(std::exchange(at->second, i));
    }
    std::vector<FileResult> results(count);
    std::vector<char> finished(count, 0);
    std::mutex finishing;
    std::condition_variable finished_one;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;

    const auto work = [&] {
      while (!stop_set(stop)) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return;
        if (earlier[i] >= 0) {
          std::unique_lock lock(finishing);
          finished_one.wait(lock, [&] { return finished[static_cast<std::size_t>(earlier[i])] != 0; });
        }
        results[i] = process_item(pass.items[i], request, options);
        {
          const std::lock_guard lock(finishing);
          finished[i] = 1;
        }
        finished_one.notify_all();
        const std::lock_guard lock(report);
        ++done;
        if (callbacks.file_done) callbacks.file_done(results[i], done, count);
      }
    };
    const std::size_t threads = std::clamp<std::size_t>(request.workers, 1, std::max<std::size_t>(count, 1));
    {
      std::vector<std::jthread> helpers;
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
      work();
    }

    const std::size_t started = std::min(next.load(), count);
    for (std::size_t i = 0; i < started; ++i) {
      if (results[i].converted)
        ++summary.converted;
      else if (results[i].skipped)
        ++summary.skipped;
      else
        summary.failures.push_back(std::move(results[i]));
    }
    if (started < count) {
      summary.stopped = true;
      break;
    }
  }
  return summary;
}

}  // namespace whorlview::engine
