/*
 * Turns a folder tree or a list of files into planned conversions, then carries them out on
 * several threads. plan_batch resolves both directories, sorts the inputs into passes by extension
 * and refuses the whole run if an output would replace an input; it writes nothing to disk.
 * run_batch takes that plan with the same request, opens the two folders once and converts pass
 * after pass, the workers claiming items from a shared counter. An ordinary failure stays in its
 * own file's FileResult, while a systemic one halts the run.
 */
#include "batch_conversion.h"

#include "folder_access.h"
#include "picture_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <functional>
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
  // The old dot goes with the old extension, so `extension` has to bring its own: "a/b.png" with
  // ".wsq" gives "a/b.wsq".
  std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return path.parent_path() / (name + extension);
}

// Whether `path` is `directory` or lies beneath it; both lexically normal.
bool within(const fs::path &path, const fs::path &directory) {
  // Compared by path components, not by prefix: "/a/bc" relative to "/a/b" is "../bc", hence
  // outside. An empty result means that no relative path exists, and equal paths give ".", which
  // counts as within.
  const fs::path relative = path.lexically_relative(directory);
  return !relative.empty() && *relative.begin() != "..";
}

// Neither converted nor skipped is set here, and run_batch counts such a result as a failure.
FileResult refused(std::string input, std::string reason) {
  FileResult result;
  result.input = std::move(input);
  result.reason = std::move(reason);
  return result;
}

FileResult skipped_entry(std::string input, Skip skip, std::string reason) {
  FileResult result = refused(std::move(input), std::move(reason));
  result.skipped = true;
  result.skip = skip;
  return result;
}

using Identity = std::pair<dev_t, ino_t>;

// The files of a tree, relative to its root: each directory's files in name
// order, then its subdirectories in name order. Every folder is opened
// beneath the root (folder_access.h), so no link leads the search out.
struct TreeSearch {
  // Borrowed: the descriptor must stay open until the search returns.
  int root = -1;
  fs::path shown_root;  // as the user gave it, for messages
  std::optional<Identity> skipped_folder;  // the output directory, when it lies in the tree
  bool recursive = false;
  Links links = Links::Refuse;
  std::function<bool(const std::string &name)> wanted;  // an input extension
  std::set<Identity> entered;  // so that a link back up is entered once
  std::vector<fs::path> files;
  // Folders that could not be read, which the plan reports as refused; entries passed over on
  // purpose go to `skipped` instead.
  std::vector<FileResult> problems;
  std::vector<FileResult> skipped;

  // `linked`: the folder was reached through a symbolic link.
  void search(const fs::path &relative, bool linked = false) {
    const Descriptor folder(relative.empty() ? ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                             : open_beneath(root, relative.string(), O_RDONLY | O_DIRECTORY, links));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0) {
      problems.push_back(refused((shown_root / relative).string(), "the directory cannot be read: " + error_text(errno)));
      return;
    }
    // Device and inode identify the folder, because a link to a parent yields a new path at each
    // round but the same identity, which ends the loop here. The set is kept for the whole search,
    // not per branch.
    if (!entered.insert({info.st_dev, info.st_ino}).second) {
      if (linked)
        skipped.push_back(skipped_entry((shown_root / relative).string(), Skip::SymbolicLink,
                                        "a symbolic link to a folder searched already"));
      return;
    }
    // Also compared by identity, so the output directory is recognised when it is reached through
    // a link.
    if (skipped_folder && *skipped_folder == Identity{info.st_dev, info.st_ino}) return;
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate leaves
    // `folder` valid for the fstatat calls in sort_entry and for its own closing.
    DIR *listing = ::fdopendir(::dup(folder.get()));
    if (listing == nullptr) {
      problems.push_back(refused((shown_root / relative).string(), "the directory cannot be read: " + error_text(errno)));
      return;
    }
    std::vector<std::string> file_names;
    std::vector<std::string> directory_names;
    std::vector<std::string> linked_names;  // folders reached through a link, searched after the others
    // Marks where this folder's skipped entries begin, so that the sort below leaves those of
    // folders searched earlier in place.
    const std::size_t skipped_before = skipped.size();
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // is cleared again after each entry because sort_entry's system calls may set it.
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") sort_entry(folder.get(), relative, name, file_names, directory_names, linked_names);
      errno = 0;
    }
    if (errno != 0)
      problems.push_back(refused((shown_root / relative).string(), "the directory cannot be read: " + error_text(errno)));
    ::closedir(listing);
    std::sort(skipped.begin() + static_cast<std::ptrdiff_t>(skipped_before), skipped.end(),
              [](const FileResult &a, const FileResult &b) { return a.input < b.input; });
    // readdir promises no order. Sorting makes the list repeatable, which sharding depends on:
    // separate runs pick files by position and must see the same sequence.
    std::sort(file_names.begin(), file_names.end());
    std::sort(directory_names.begin(), directory_names.end());
    std::sort(linked_names.begin(), linked_names.end());
    for (const std::string &name : file_names) files.push_back(relative / name);
    if (!recursive) return;
    for (const std::string &name : directory_names) search(relative / name);
    // Linked folders come last, so that a folder also present under its own name in this subtree
    // is entered by that name and the link is reported as the repeat.
    for (const std::string &name : linked_names) search(relative / name, true);
  }

  // Puts one directory entry into the list it belongs to, or records why it is passed over. The
  // entry is first examined without following a link; for a link that may be followed, `info` is
  // then refilled from the target, so the type tests at the end judge the target.
  void sort_entry(int folder, const fs::path &relative, const std::string &name, std::vector<std::string> &file_names,
                  std::vector<std::string> &directory_names, std::vector<std::string> &linked_names) {
    struct stat info {};
    // An entry that can no longer be examined, for instance one deleted since it was listed, is
    // left out without a report.
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    const std::string shown = (shown_root / relative / name).string();
    const bool linked = S_ISLNK(info.st_mode);
    if (linked) {
      // Where it leads, only to tell a linked folder from a linked file.
      struct stat target {};
      const bool folder_link = ::fstatat(folder, name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
      if (folder_link && !recursive) return;
      // Tested before the link policy, so a link with an unwanted extension counts as another
      // format, and the symbolic link count is kept for links that could have been inputs. A
      // broken link is no folder link and is judged by its name as well.
      if (!folder_link && !wanted(name)) {
        skipped.push_back(skipped_entry(shown, Skip::OtherFormat, "not among the input formats"));
        return;
      }
      if (links == Links::Refuse) {
        skipped.push_back(skipped_entry(shown, Skip::SymbolicLink, "a symbolic link, not followed"));
        return;
      }
      // O_NONBLOCK keeps the open from hanging when the link leads to a FIFO that has no writer.
      const Descriptor opened(open_beneath(root, (relative / name).string(), O_RDONLY | O_NONBLOCK, links));
      if (!opened.valid() || ::fstat(opened.get(), &info) != 0) {
        // Saved first, since building the message may change errno.
        const int error = errno;
        skipped.push_back(skipped_entry(shown, Skip::SymbolicLink, "a symbolic link that cannot be followed: " +
                                                                       error_text(error)));
        skipped.back().error = error;
        return;
      }
    }
    // The extension is tested before the file type, so a FIFO is reported as a special file when
    // its name has an input extension and as another format otherwise.
    if (S_ISDIR(info.st_mode)) {
      (linked ? linked_names : directory_names).push_back(name);
    } else if (!wanted(name)) {
      skipped.push_back(skipped_entry(shown, Skip::OtherFormat, "not among the input formats"));
    } else if (S_ISREG(info.st_mode)) {
      file_names.push_back(name);
    } else {
      skipped.push_back(skipped_entry(shown, Skip::SpecialFile,
                                      S_ISFIFO(info.st_mode) ? "a FIFO, not a regular file" : "not a regular file"));
    }
  }
};

// Resolves a listed path to one relative to the input directory; empty when
// it leads outside.
fs::path listed_relative(const std::string &listed, const fs::path &canonical_input, const fs::path &given_input) {
  // Normalising first exposes paths that climb out: "a/../../b" becomes "../b" and is rejected
  // below. A relative path is taken from the input directory, not from the working directory.
  const fs::path path = fs::path(listed).lexically_normal();
  fs::path relative = path;
  if (path.is_absolute()) {
    // An absolute path may be spelled with links resolved or as the user gave the directory. With
    // "/home/in" being a link to "/data/in", both "/data/in/a/x.png" and "/home/in/a/x.png" give
    // "a/x.png".
    relative = within(path, canonical_input) ? path.lexically_relative(canonical_input)
                                             : path.lexically_relative(given_input);
  }
  if (relative.empty() || relative == "." || relative.is_absolute() || *relative.begin() == "..") return {};
  return relative;
}

// Index of the pass for the name's extension, or passes.size() when there is none. The passes hold
// lower-case extensions, so "A.PNG" finds "png"; a name without an extension finds nothing,
// because plan_batch makes no pass for an empty one.
std::size_t pass_of(const std::vector<BatchPass> &passes, const std::string &name) {
  const std::string extension = ascii_lower(extension_of_name(name));
  for (std::size_t i = 0; i < passes.size(); ++i)
    if (passes[i].extension == extension) return i;
  return passes.size();
}

// The comment pointer refers to the string held by `output`, which must therefore outlive the
// options.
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
    // Input rows are `stride` bytes apart, while the output is packed at `width` bytes a row.
    const std::uint8_t *in = image.pixels + static_cast<std::size_t>(y) * image.stride;
    std::uint8_t *out = gray.data() + static_cast<std::size_t>(y) * width;
    for (std::size_t x = 0; x < width; ++x, in += image.channels) {
      // Integer division rounds down, so the pixel (1, 1, 0) averages to 0 and becomes 255 just as
      // pure black does.
      const unsigned value = image.channels == 1 ? in[0] : (unsigned{in[0]} + in[1] + in[2]) / 3;
      out[x] = value == 0 ? 255 : 0;
    }
  }
  return gray;
}

// The failures of a write that say the output folder itself is unusable,
// so that every later file would fail the same way.
bool systemic_error(int error) {
  return error == ENOSPC || error == EROFS || error == EDQUOT || error == EIO || error == EFBIG;
}

// Reads, optionally inverts and writes one file. Standard exceptions end here as a reason in the
// result: this runs on worker threads, where an escaping exception would terminate the process.
FileResult convert_file(const BatchItem &item, const BatchRequest &request, const wk_write_options &options,
                        int input_folder, int output_folder) {
  FileResult result;
  result.input = item.input;
  result.output = item.output;
  try {
    Picture picture;
    ReadRequest read_request;
    read_request.max_pixels = request.max_pixels;
    const Links links = request.follow_symlinks ? Links::FollowBeneath : Links::Refuse;
    const ReadOutcome read = read_picture_beneath(input_folder, item.input_relative(), links, read_request, picture);
    // A skip, not a failure. A file listed by name reaches this point without the type test of the
    // tree search, and a file found by the search may have been replaced since.
    if (read.special_file) {
      result.skipped = true;
      result.skip = Skip::SpecialFile;
      result.reason = read.reason;
      return result;
    }
    if (!read.ok()) {
      result.reason = "cannot be read: " + read.reason;
      result.error = read.error;
      return result;
    }
    picture.drop_comment();
    wk_image image = picture.image();
    // Declared outside the branch because `image` may point into it until the write is done.
    std::vector<std::uint8_t> gray;
    if (request.output.format == type8_format() && request.output.invert_type8) {
      gray = inverted_gray(image);
      image = wk_image{image.width, image.height, 1, static_cast<std::size_t>(image.width), gray.data(), -1, nullptr};
    }
    const WriteOutcome written = write_picture_beneath(output_folder, item.output_relative(), image,
                                                       request.output.format, options, request.sync);
    if (!written.ok()) {
      result.reason = written.reason;
      result.error = written.error;
      // Read failures above are not marked this way, so an I/O error while reading costs one file,
      // while the same error while writing halts the run.
      result.systemic = systemic_error(written.error);
      return result;
    }
    result.converted = true;
    result.bytes = written.bytes;
  } catch (const std::bad_alloc &) {
    result.reason = "not enough memory";
  } catch (const std::exception &failure) {
    result.reason = failure.what();
  }
  return result;
}

bool stop_set(const std::atomic<bool> *stop) { return stop != nullptr && stop->load(); }

// Inode numbers repeat across file systems, so the device has to match too.
bool same_file(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether an existing file at `path` lies in the input tree: the folders
// above where it really is (links resolved) meet the input directory before
// the output directory. Identities, not names, so that no spelling of a path
// and no symbolic link in the output tree can hide an input.
bool existing_file_in_input(const fs::path &path, const struct stat &input, const std::optional<struct stat> &output) {
  struct stat info {};
  // stat follows links, so a link in the output tree is judged by its target. Where nothing exists
  // yet there is nothing to replace.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  std::error_code error;
  fs::path folder = fs::canonical(path, error).parent_path();
  if (error) return false;
  for (;;) {
    if (::stat(folder.c_str(), &info) != 0) return false;
    // The nearer folder decides. With input "/d" and output "/d/out", a plain "/d/out/a.wsq" meets
    // the output first and is fine to overwrite, but if it is a link to "/d/a.wsq" the walk starts
    // in "/d" and finds the input.
    if (output && same_file(info, *output)) return false;
    if (same_file(info, input)) return true;
    // The root is its own parent, which ends the walk.
    if (folder == folder.parent_path()) return false;
    folder = folder.parent_path();
  }
}

// Milliseconds since `start`.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Whether the output exists, looked for beneath the output directory.
bool output_exists(int output_folder, const std::string &relative) {
  const auto [name, parent] = split_folder(relative);
  // The duplicate lets Descriptor close its copy while the run's output folder stays open for the
  // other items.
  const Descriptor folder(parent.empty() ? ::dup(output_folder)
                                         : open_beneath(output_folder, parent, O_RDONLY | O_DIRECTORY, Links::Refuse));
  struct stat info {};
  // Links are not followed, so a dangling link under the output's name counts as existing. If the
  // parent folder cannot be opened the answer is no, and the conversion goes ahead.
  return folder.valid() && ::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// An item's conversion, or its skip when its output already exists.
FileResult process_item(const BatchItem &item, const BatchRequest &request, const wk_write_options &options,
                        int input_folder, int output_folder) {
  const auto start = std::chrono::steady_clock::now();
  // Looked for when the item's turn comes, not while planning, so an output written earlier in the
  // same run counts as existing too.
  if (request.skip_existing && output_exists(output_folder, item.output_relative())) {
    FileResult result;
    result.input = item.input;
    result.output = item.output;
    result.skipped = true;
    result.skip = Skip::OutputExists;
    result.reason = "the output exists";
    result.milliseconds = elapsed_ms(start);
    return result;
  }
  FileResult result = convert_file(item, request, options, input_folder, output_folder);
  result.milliseconds = elapsed_ms(start);
  return result;
}

// Takes no lock: run_batch calls it before the workers of a pass start or after they have been
// joined.
void count_skip(BatchSummary &summary, const FileResult &result) {
  ++summary.skipped;
  switch (result.skip) {
    case Skip::OutputExists: ++summary.skipped_existing; break;
    case Skip::SpecialFile: ++summary.skipped_special; break;
    case Skip::SymbolicLink: ++summary.skipped_links; break;
    case Skip::OtherFormat: ++summary.skipped_other_formats; break;
    case Skip::None: break;
  }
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

// Counts planned conversions, without refused or skipped entries. run_batch returns before
// creating the output directory when this is 0.
std::size_t BatchPlan::file_count() const {
  std::size_t count = 0;
  for (const BatchPass &pass : passes) count += pass.items.size();
  return count;
}

// Decides what a run will do. Whenever `refusal` is set, `passes` is empty, so run_batch finds
// nothing to convert in such a plan. Refused single files and collisions do not stop the plan.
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
  // The output directory need not exist yet: weakly_canonical resolves the links in the part that
  // does and keeps the rest as text.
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

  // The passes keep the order of the request, which is also the order they run in. Repeats in
  // another case, such as "PNG" after "png", are merged.
  for (const std::string &extension : request.extensions) {
    const std::string key = ascii_lower(extension);
    const bool seen = std::any_of(plan.passes.begin(), plan.passes.end(),
                                  [&](const BatchPass &pass) { return pass.extension == key; });
    if (!key.empty() && !seen) plan.passes.push_back({key, {}});
  }

  const fs::path shown_input(request.input_directory);
  const fs::path shown_output(request.output_directory);
  const auto add = [&](std::size_t pass, const fs::path &relative) {
    const fs::path output_relative = with_extension(relative, request.output.extension);
    BatchItem item{(shown_input / relative).string(), (shown_output / output_relative).string()};
    // The shown path ends with the relative one, so the difference in length is where that begins:
    // "in/a/b.png" has 10 characters and "a/b.png" has 7, which gives 3.
    item.input_relative_at = item.input.size() - relative.string().size();
    item.output_relative_at = item.output.size() - output_relative.string().size();
    plan.passes[pass].items.push_back(std::move(item));
  };
  const std::size_t shards = std::max<std::size_t>(request.shard_count, 1);
  // Every input of the run, and every file of the searched tree: no output may replace one.
  std::set<std::string> inputs;

  if (request.listed_files) {
    std::set<fs::path> listed;
    std::size_t position = 0;
    for (const std::string &line : *request.listed_files) {
      if (line.empty()) continue;
      // Positions are counted over non-empty lines before any test, so separate runs over one list
      // number it alike and a refused line is reported by one shard. With 3 shards, shard 1 takes
      // positions 1, 4 and 7.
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
      // Repeats are dropped quietly and the first is kept. The paths are normalised by now, so
      // "a/./x.png" and "a/x.png" are the same entry.
      if (!listed.insert(relative).second) continue;
      if (input_in_output) inputs.insert((input / relative).lexically_normal().string());
      add(pass, relative);
    }
  } else {
    const Descriptor root(::open(input.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    TreeSearch search;
    search.root = root.get();
    search.shown_root = shown_input;
    struct stat info {};
    if (output_in_input && ::stat(output_in_input->c_str(), &info) == 0) search.skipped_folder = {info.st_dev, info.st_ino};
    search.recursive = request.include_subdirectories;
    search.links = request.follow_symlinks ? Links::FollowBeneath : Links::Refuse;
    search.wanted = [&](const std::string &name) { return pass_of(plan.passes, name) < plan.passes.size(); };
    search.search({});
    plan.refused = std::move(search.problems);
    // Each shard searches the whole tree, so shard 0 alone reports the skipped entries; otherwise
    // their count would be multiplied by the number of shards.
    if (request.shard_index == 0) {
      plan.skipped = std::move(search.skipped);
    }
    // The position runs on across passes. With 3 files in the first pass, 2 in the second and 2
    // shards, shard 0 takes positions 0, 2 and 4: two files of the first pass and the last of the
    // second.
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
      // Existing files are checked by identity, which sees through links. With type-8 output the
      // sidecar path is checked as well as the output itself.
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
      // The candidate index is the place a new entry is about to take, so the map and the list
      // stay in step. Each output gets an entry at first: "a.png" and "a.bmp" with one output
      // extension share an entry holding two inputs.
      const auto [at, first] = collision_of_output.try_emplace(item.output, plan.collisions.size());
      if (first) plan.collisions.push_back({item.output, {}});
      plan.collisions[at->second].inputs.push_back(item.input);
    }
  }
  // Removes the outputs that have a single input. This shifts the indexes held in
  // collision_of_output, so the map must not be used afterwards.
  std::erase_if(plan.collisions, [](const Collision &collision) { return collision.inputs.size() < 2; });
  return plan;
}

// Carries out a plan. The passes run one after another, so an output shared between two passes
// ends up as the later pass wrote it without any waiting between workers.
BatchSummary run_batch(const BatchPlan &plan, const BatchRequest &request, const BatchCallbacks &callbacks,
                       const std::atomic<bool> *stop) {
  BatchSummary summary;
  summary.failures = plan.refused;
  for (const FileResult &result : plan.skipped) count_skip(summary, result);
  if (plan.file_count() == 0) return summary;
  const wk_write_options options = write_options_of(request.output);
  // Records the failure both in the list and as the systemic cause, then returns the summary
  // gathered so far.
  const auto give_up = [&](const std::string &reason, int error) {
    FileResult failure = refused(request.output_directory, reason + ": " + error_text(error));
    failure.error = error;
    failure.systemic = true;
    summary.failures.push_back(failure);
    summary.systemic = std::move(failure);
    return summary;
  };
  // The two folders as the user named them; everything beneath is opened
  // relative to these.
  const Descriptor input_folder(::open(request.input_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!input_folder.valid()) return give_up("the input directory cannot be opened", errno);
  std::error_code made;
  // The error code is not examined: if the directory could not be made, the open below fails and
  // reports it.
  fs::create_directories(request.output_directory, made);
  const Descriptor output_folder(::open(request.output_directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!output_folder.valid()) return give_up("the output directory cannot be opened", errno);
  if (request.remove_stale_temporaries)
    summary.stale_temporaries_removed = remove_stale_temporaries(request.output_directory);

  // Held while file_done runs, so the callbacks come one at a time and with a rising count. A slow
  // callback holds up the other workers.
  std::mutex report;
  std::atomic<bool> halted{false};  // a systemic failure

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
      // Each item is tied to the one just before it with the same output: if items 0, 2 and 5
      // share one, earlier[2] is 0 and earlier[5] is 2, a chain that runs them in order.
      const auto [at, first] = last_writer.try_emplace(pass.items[i].output, i);
      if (!first) earlier[i] = static_cast<std::ptrdiff_t>(std::exchange(at->second, i));
    }
    // Sized in advance and not resized, so each worker can fill the slot it claimed without a
    // lock.
    std::vector<FileResult> results(count);
    std::vector<char> finished(count, 0);
    std::mutex finishing;
    std::condition_variable finished_one;
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;

    const auto work = [&] {
      // Tested between files: an item once claimed is carried through, which the waiting below and
      // the final count rely on.
      while (!stop_set(stop) && !halted.load()) {
        const std::size_t i = next.fetch_add(1);
        if (i >= count) return;
        if (earlier[i] >= 0) {
          std::unique_lock lock(finishing);
          // This cannot deadlock: indexes are handed out in rising order, so the earlier item was
          // already claimed by a worker that will finish it, and a chain ends at an item that
          // waits for none.
          finished_one.wait(lock, [&] { return finished[static_cast<std::size_t>(earlier[i])] != 0; });
        }
        results[i] = process_item(pass.items[i], request, options, input_folder.get(), output_folder.get());
        if (results[i].systemic) halted = true;
        {
          // The flag is set under the mutex so that a worker between testing it and going to sleep
          // cannot miss the notification.
          const std::lock_guard lock(finishing);
          finished[i] = 1;
        }
        finished_one.notify_all();
        const std::lock_guard lock(report);
        ++done;
        if (callbacks.file_done) callbacks.file_done(results[i], done, count);
      }
    };
    // No more threads than files, and at least one: 8 workers for 3 files make two helpers and the
    // caller. The inner maximum keeps the upper bound from falling below the lower for an empty
    // pass.
    const std::size_t threads = std::clamp<std::size_t>(request.workers, 1, std::max<std::size_t>(count, 1));
    {
      // The jthreads join when this block ends, so the results are complete and can be read
      // without a lock below.
      std::vector<std::jthread> helpers;
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
      work();
    }

    // Workers that find nothing left still advance the counter: 10 files and 4 threads can leave
    // it at 14, hence the minimum. Below that bound each item was claimed and finished.
    const std::size_t started = std::min(next.load(), count);
    for (std::size_t i = 0; i < started; ++i) {
      if (results[i].converted) {
        ++summary.converted;
      } else if (results[i].skipped) {
        count_skip(summary, results[i]);
      } else {
        // Copied before the result is moved into the failures. With several systemic failures, the
        // first in item order is kept, not the first in time.
        if (results[i].systemic && !summary.systemic) summary.systemic = results[i];
        summary.failures.push_back(std::move(results[i]));
      }
    }
    if (halted.load()) break;
    // With no systemic failure, items left unclaimed mean that the stop flag was set during the
    // pass.
    if (started < count) {
      summary.stopped = true;
      break;
    }
  }
  return summary;
}

}  // namespace whorlview::engine
