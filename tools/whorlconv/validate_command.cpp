// `whorlconv --validate FILE`: what in a transaction breaks the standard's
// rules, one finding a line, "RECORD FIELD SEVERITY MESSAGE" separated by
// tabs; nothing for a valid file.
#include <cstdio>
#include <memory>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "whorlkit.h"

namespace whorlconv {
namespace {

// Lets unique_ptr release the findings through the library's own free function instead of delete.
struct FindingsFree {
  void operator()(wk_ansi_nist_findings *findings) const { wk_ansi_nist_findings_free(findings); }
};

}  // namespace

void print_findings(const wk_ansi_nist_findings *findings, std::FILE *out) {
  const int count = wk_ansi_nist_finding_count(findings);
  for (int i = 0; i < count; ++i) {
    wk_ansi_nist_finding finding{};
    wk_ansi_nist_finding_at(findings, i, &finding);
    // Any severity other than WK_ANSI_NIST_ERROR is printed as "warning".
    std::fprintf(out, "%d\t%s\t%s\t%s\n", finding.record, finding.field,
                 finding.severity == WK_ANSI_NIST_ERROR ? "error" : "warning", finding.message);
  }
}

// run() has already dropped the program name and the option, so "whorlconv --validate a.an2"
// arrives here with argc 1 and the path in argv[0].
int validate_command(int argc, char **argv) {
  if (argc != 1) {
    std::fputs(usage().c_str(), stderr);
    return kExitUsage;
  }
  const char *path = argv[0];
  whorlview::engine::FileBytes bytes;
  if (const int status = bytes.read(path); status != WK_OK) {
    std::fprintf(stderr, "whorlconv: %s: cannot read the file: %s\n", path, wk_status_message(status));
    return kExitUnreadable;
  }
  wk_ansi_nist_findings *checked = nullptr;
  // This status tells only whether the check could run; broken rules come back as findings with
  // WK_OK.
  if (const int status = wk_ansi_nist_validate(bytes.data(), bytes.size(), nullptr, &checked); status != WK_OK) {
    std::fprintf(stderr, "whorlconv: %s: cannot check the file: %s\n", path, wk_status_message(status));
    return kExitUnreadable;
  }
  const std::unique_ptr<wk_ansi_nist_findings, FindingsFree> findings(checked);
  print_findings(findings.get(), stdout);
  // Warnings alone do not fail the command: three warnings and no error print three lines and
  // return kExitOk.
  return wk_ansi_nist_error_count(findings.get()) > 0 ? kExitFailed : kExitOk;
}

}  // namespace whorlconv
