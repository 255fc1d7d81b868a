// whorlconv: converts pictures between every format Whorlkit reads and
// writes, chosen by extension or named with --from/--to, converts whole
// directory trees (--batch) on every core, and describes picture files. It
// uses the library alone: no display stack is loaded.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "command_line.h"
#include "commands.h"

namespace {

int run(int argc, char **argv) {
  using namespace whorlconv;
  if (argc > 1 && std::string_view(argv[1]) == "--thumbnail") return thumbnail_command(argc - 2, argv + 2);
  if (argc > 1 && std::string_view(argv[1]) == "--validate") return validate_command(argc - 2, argv + 2);
  if (argc > 1 && std::string_view(argv[1]) == "--build") return build_command(argc - 2, argv + 2);
  if (argc > 1 && std::string_view(argv[1]) == "--edit") return edit_command(argc - 2, argv + 2);
  CommandLine line;
  if (const std::optional<int> settled = parse_command_line(argc, argv, line)) return *settled;
  const std::vector<std::string> &names = line.names;
  const Options &options = line.options;
  switch (line.command) {
    case Command::Batch:
      return batch_command(names, options);
    case Command::Records:
      return print_records(names[0].c_str(), stdout, stderr);
    case Command::TransactionInfo:
      return print_transaction_info(names[0].c_str(), stdout, stderr);
    case Command::Compare:
      return compare_command(names[0], names[1], options);
    case Command::Info:
      return info_command(names[0], options);
    case Command::Record:
      return record_command(names[0], names[1], line.record_number, options);
    case Command::Convert:
      break;
  }
  return convert_command(names[0], names[1], options);
}

}  // namespace

int main(int argc, char **argv) {
  const int status = run(argc, argv);
#if !defined(__SANITIZE_ADDRESS__)
  // Every file is closed by now. Leaving without freeing lets the system
  // take the memory back at once, a millisecond sooner than freeing it piece
  // by piece; sanitizer builds return, so that their leak check runs.
  std::fflush(nullptr);
  std::_Exit(status);
#endif
  return status;
}
