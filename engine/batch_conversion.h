// Batch conversion: every file of chosen extensions in a directory tree,
// converted into one output format under an output directory that mirrors
// the tree. The work is listed first (one pass per extension, in the order
// given), then converted on a pool of worker threads; the files written and
// their bytes do not depend on the number of workers. Plain C++ with no
// toolkit: the Converter page and `whorlconv --batch` are front ends to it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <whorlkit.h>

namespace whorlview::engine {

// Every extension of the readable formats but Type-8 data, in the
// registry's order ("wsq", "jp2", "jpc", "jpg", "jpeg", "png", ...).
std::vector<std::string> all_input_extensions();

struct BatchOutput {
  const wk_format *format = nullptr;  // a writable entry of the registry
  std::string extension;              // the output files' extension, with its dot
  double bitrate = 0;                 // WSQ; 0 means WK_WSQ_DEFAULT_BITRATE
  int ppi = 0;                        // WSQ; 0 means WK_WSQ_DEFAULT_PPI
  std::optional<std::string> comment; // WSQ; none: only the encoder's own comment
  int type8_compression = 0;          // Type-8: 0 uncompressed, 1 Group 4
  bool invert_type8 = false;          // Type-8: gray 0 becomes white, every other value black
};

struct BatchRequest {
  std::string input_directory;
  std::string output_directory;
  // One pass each, in this order; without dots, matched in any letter case.
  std::vector<std::string> extensions;
  bool include_subdirectories = false;
  // When set, these files (relative to the input directory, or absolute
  // inside it) instead of a search of the directory.
  std::optional<std::vector<std::string>> listed_files;
  BatchOutput output;
  std::uint64_t max_pixels = 0;  // 0: the library's default limit
  // Only every shard_count-th file, starting at shard_index (0-based): of
  // the listed files in their order, or of the searched files in pass order.
  std::size_t shard_index = 0;
  std::size_t shard_count = 1;
  unsigned workers = 1;
  // An output that already exists is complete (outputs are renamed into
  // place when whole), so its input is skipped rather than converted again.
  bool skip_existing = false;
  // Symbolic links in the input tree are followed while they lead to a place
  // inside it; otherwise linked files and folders are skipped, and a listed
  // path through a link is refused. Links in the output tree are never followed.
  bool follow_symlinks = false;
  // Each output and its folder are flushed to the disk before the file
  // counts as converted; off for scratch runs.
  bool sync = true;
  // Temporaries that a killed run left in the output tree (NAME.tmpPID-N of
  // a process that has gone) are removed before the first file.
  bool remove_stale_temporaries = true;
};

struct BatchItem {
  std::string input;   // as shown: beneath the input directory as given
  std::string output;  // as shown: beneath the output directory as given
  // Where the path relative to its directory begins in `input` and in
  // `output` (offsets rather than copies: a plan may hold a million items).
  std::size_t input_relative_at = 0;
  std::size_t output_relative_at = 0;
  std::string input_relative() const { return input.substr(input_relative_at); }
  std::string output_relative() const { return output.substr(output_relative_at); }
};

struct BatchPass {
  std::string extension;
  std::vector<BatchItem> items;
};

enum class Skip {
  None,
  OutputExists,  // skip_existing
  SpecialFile,   // a FIFO, a device or a socket
  SymbolicLink,  // a link not followed, or one leading out of the input directory
  OtherFormat,   // a file of the searched tree whose extension is not among the input formats
};

struct FileResult {
  std::string input;
  std::string output;  // empty when the file was refused before its conversion
  bool converted = false;
  bool skipped = false;  // neither converted nor failed: `skip` says why
  Skip skip = Skip::None;
  std::string reason;    // why it was not converted
  int error = 0;         // the errno behind the reason, when the system gave one
  // The output folder itself failed (full, read-only, over quota, broken):
  // every later file would fail the same way.
  bool systemic = false;
  std::uint64_t bytes = 0;         // the output file's size once converted
  std::uint64_t milliseconds = 0;  // the time spent on the file
};

// Several inputs of one run that map to the same output file: all are
// converted in the run's order, so the last one's conversion is kept.
struct Collision {
  std::string output;
  std::vector<std::string> inputs;
};

struct BatchPlan {
  // Non-empty: the run must not start, for this reason.
  std::string refusal;
  std::vector<BatchPass> passes;
  // Files and directories that cannot take part (listed files outside the
  // input directory, unreadable subdirectories, ...), in the order found.
  std::vector<FileResult> refused;
  // Entries of the searched tree passed over, in the order found: files of
  // other formats, special files and symbolic links.
  std::vector<FileResult> skipped;
  std::vector<Collision> collisions;

  std::size_t file_count() const;
};

// Lists the work: in each pass, the files of the input directory in name
// order, then those of each subdirectory (in name order, at any depth when
// asked). Symbolic links are skipped (followed only with follow_symlinks,
// and only while they stay inside the input directory), special files are
// skipped, and an output directory inside the input tree is never searched.
// With shards, the first shard records the skipped entries. Refuses an
// output directory that is the input directory and a run in which an output
// file would replace one of its input files, or any existing file of the
// input tree (found by device and inode, so links and symbolic links in the
// output tree cannot hide one).
BatchPlan plan_batch(const BatchRequest &request);

struct BatchCallbacks {
  // A pass begins with this many files.
  std::function<void(std::size_t pass, const std::string &extension, std::size_t files)> pass_started;
  // A file of the pass is done, `done` files of the pass's `files` in all.
  std::function<void(const FileResult &result, std::size_t done, std::size_t files)> file_done;
};

struct BatchSummary {
  std::size_t converted = 0;
  std::size_t skipped = 0;  // the plan's skipped entries and the files skipped in the run
  std::size_t skipped_existing = 0;
  std::size_t skipped_special = 0;
  std::size_t skipped_links = 0;
  std::size_t skipped_other_formats = 0;
  // The plan's refused files, then every failed conversion in the run's order.
  std::vector<FileResult> failures;
  bool stopped = false;  // the stop flag ended the run early
  // The failure of the output folder that ended the run early (also in
  // `failures`); none when the run was not ended by one.
  std::optional<FileResult> systemic;
  std::size_t stale_temporaries_removed = 0;
};

// Converts the plan's files with request.workers threads. Callbacks are
// called from the workers, one at a time. Once `stop` is set, or a file
// fails through its output folder (systemic), no new file is started; the
// files being converted are finished. Inputs are opened beneath the input
// directory and outputs written beneath the output directory (folder_access.h).
BatchSummary run_batch(const BatchPlan &plan, const BatchRequest &request, const BatchCallbacks &callbacks = {},
                       const std::atomic<bool> *stop = nullptr);

}  // namespace whorlview::engine
