// Reads arbitrary bytes as a transaction description and builds from it, in a
// folder holding one small picture. Whatever the text, the parser returns a
// value or a reason, never both, and in a transaction the builder writes the
// check finds nothing wrong with what the builder computes.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

#include "engine/transaction_build.h"
#include "engine/transaction_json.h"
#include "whorlkit.h"

namespace {

// A folder with "print.pgm" (70 x 70) that descriptions may name, removed
// when the run ends.
class PictureFolder {
 public:
  PictureFolder() {
    std::error_code error;
    path_ = std::filesystem::temp_directory_path(error) /
            ("transaction_description_fuzzer." + std::to_string(::getpid()));
    std::filesystem::create_directories(path_, error);
    std::ofstream pgm(path_ / "print.pgm", std::ios::binary);
    pgm << "P5\n70 70\n255\n";
    for (int i = 0; i < 70 * 70; ++i) pgm.put(static_cast<char>((i * 37) % 251));
  }
  ~PictureFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

const PictureFolder folder;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > whorlview::engine::kMaxDescriptionBytes) return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::string error;
  const auto value = whorlview::engine::parse_json(text, error);
  if (value.has_value() == !error.empty()) std::abort();

  const whorlview::engine::TransactionBuild build =
      whorlview::engine::build_transaction_from_text(text, folder.path(), 1 << 20);
  if (build.ok != build.error.empty() || (!build.ok && !build.bytes.empty())) std::abort();
  if (build.ok) {
    // The check may find fault with what the description says (a missing
    // mandatory field, a bad date), never with what the builder computes:
    // the record structure (field 0), LEN, VER or IDC, and CNT (1.003).
    wk_ansi_nist_findings *findings = nullptr;
    if (wk_ansi_nist_validate(build.bytes.data(), build.bytes.size(), nullptr, &findings) != WK_OK) std::abort();
    for (int i = 0; i < wk_ansi_nist_finding_count(findings); ++i) {
      wk_ansi_nist_finding finding{};
      if (wk_ansi_nist_finding_at(findings, i, &finding) != WK_OK) std::abort();
      const bool computed = finding.field_number <= 2 || (finding.record == 1 && finding.field_number == 3);
      if (finding.severity == WK_ANSI_NIST_ERROR && computed) std::abort();
    }
    wk_ansi_nist_findings_free(findings);
  }
  return 0;
}
