// whorlconv's command line: the options every command shares, the usage text
// built from the format registry, the choice of command, and the reading and
// failure printing the commands have in common.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/picture_files.h"
#include "whorlkit.h"

namespace whorlconv {

// Exit statuses, as the usage text documents them.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitUnreadable = 2;  // --validate: the file cannot be read at all
constexpr int kExitInterrupted = 130;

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
  bool nul_separated = false;  // --files-from0 or -0: the list's names end with NUL bytes
  bool skip_existing = false;
  std::optional<std::string> report;  // JSON lines, one a file
  bool follow_symlinks = false;       // links of IN_DIR that stay inside it
  bool no_fsync = false;              // scratch runs: outputs are not flushed to the disk
  std::size_t shard_index = 0;
  std::size_t shard_count = 1;
};

enum class Command { Convert, Record, Batch, Info, TransactionInfo, Records, Compare };

struct CommandLine {
  Command command = Command::Convert;
  std::vector<std::string> names;  // the arguments that are not options
  Options options;
  int record_number = 0;  // --record, from 1
};

// Parses the arguments (after --thumbnail has been taken apart) and chooses
// the command. Returns the exit status when the command line is settled
// without one: --help, --version, or a wrong command line, already printed.
std::optional<int> parse_command_line(int argc, char **argv, CommandLine &line);

std::string usage();

// ".wsq .jp2 ..." of the registry's entries with the flag.
std::string extension_list(unsigned flag);

// A format by its name ("WSQ") or one of its extensions ("png").
const wk_format *named_format(const std::string &name);

// Prints "whorlconv: NAME: REASON" and returns kExitFailed.
int fail(const std::string &name, const std::string &reason);

// All of a stream that is not a file (standard input); false on a read error.
bool read_stream(std::FILE *stream, std::vector<std::uint8_t> &bytes);

// A picture from a file, or from standard input for "-".
int read_input(const std::string &in, const Options &options, whorlview::engine::Picture &picture);

int write_standard_output(const std::uint8_t *data, std::size_t size);

}  // namespace whorlconv
