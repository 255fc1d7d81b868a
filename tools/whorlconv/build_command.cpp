// `whorlconv --build DESC.json OUT`: a transaction made from a JSON
// description and the pictures it names, checked before it is written.
#include <cstdio>
#include <memory>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "engine/picture_files.h"
#include "engine/transaction_build.h"
#include "whorlkit.h"

namespace whorlconv {

int build_command(int argc, char **argv) {
  if (argc != 2) {
    std::fputs(usage().c_str(), stderr);
    return kExitUsage;
  }
  const std::string description = argv[0];
  const std::string output = argv[1];
  const whorlview::engine::TransactionBuild built = whorlview::engine::build_transaction(description, 0);
  if (!built.ok) return fail(description, built.error);

  // What is written must pass the check; its warnings are shown.
  wk_ansi_nist_findings *checked = nullptr;
  if (const int status = wk_ansi_nist_validate(built.bytes.data(), built.bytes.size(), nullptr, &checked);
      status != WK_OK) {
    return fail(output, std::string("cannot check the transaction: ") + wk_status_message(status));
  }
  const std::unique_ptr<wk_ansi_nist_findings, void (*)(wk_ansi_nist_findings *)> findings(
      checked, wk_ansi_nist_findings_free);
  print_findings(findings.get(), stderr);
  if (wk_ansi_nist_error_count(findings.get()) > 0) {
    return fail(description, "the transaction it describes is not valid (see above); nothing was written");
  }
  const whorlview::engine::WriteOutcome written = whorlview::engine::write_bytes_file(output, built.bytes);
  if (!written.ok()) return fail(output, "cannot write the file: " + written.reason);
  return kExitOk;
}

}  // namespace whorlconv
