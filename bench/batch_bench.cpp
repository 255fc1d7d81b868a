// Batch conversion of 1600 x 1500 fingerprints from PNG to WSQ with one and
// with two workers. The prints are made once, in a temporary folder: eight
// by default, WHORLVIEW_BATCH_FILES=200 for the full measure.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/batch_conversion.h"
#include "synthetic_fingerprint.h"
#include "whorlkit.h"

namespace {

namespace fs = std::filesystem;
using whorlview::engine::BatchRequest;

constexpr int kWidth = 1600;
constexpr int kHeight = 1500;

std::size_t print_count() {
  const char *text = std::getenv("WHORLVIEW_BATCH_FILES");
  const long count = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return count > 0 ? static_cast<std::size_t>(count) : 8;
}

// The prints, made on first use and removed at exit.
class PrintFolder {
 public:
  static const PrintFolder &get() {
    static const PrintFolder folder;
    return folder;
  }
  ~PrintFolder() {
    if (!root.empty()) fs::remove_all(root);
  }
  PrintFolder(const PrintFolder &) = delete;
  PrintFolder &operator=(const PrintFolder &) = delete;

  fs::path root;
  bool ready = false;

 private:
  PrintFolder() {
    std::string pattern = (fs::temp_directory_path() / "batch_bench_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    fs::create_directories(root / "in");
    for (std::size_t i = 0; i < print_count(); ++i) {
      auto pixels = whorlview::testsupport::synthetic_fingerprint(kWidth, kHeight, static_cast<std::uint32_t>(i + 1));
      const wk_image image{kWidth, kHeight, 1, kWidth, pixels.data(), 500, nullptr};
      const fs::path path = root / "in" / ("print" + std::to_string(1000 + i) + ".png");
      if (wk_write_file(path.c_str(), &image, nullptr, nullptr) != WK_OK) return;
    }
    ready = true;
  }
};

// User and system seconds of the whole process, every thread included.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval &time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// On a machine shared with other work the wall time shows little of the
// workers' gain; the process's CPU seconds show whether the work itself grew.
void BM_BatchPngToWsq(benchmark::State &state) {
  const PrintFolder &folder = PrintFolder::get();
  if (!folder.ready) {
    state.SkipWithError("the prints could not be made");
    return;
  }
  BatchRequest request;
  request.input_directory = (folder.root / "in").string();
  request.output_directory = (folder.root / "out").string();
  request.extensions = {"png"};
  request.output.format = wk_format_by_name("WSQ");
  request.output.extension = ".wsq";
  request.workers = static_cast<unsigned>(state.range(0));
  const whorlview::engine::BatchPlan plan = whorlview::engine::plan_batch(request);
  double cpu_seconds = 0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    const whorlview::engine::BatchSummary summary = whorlview::engine::run_batch(plan, request);
    cpu_seconds += process_cpu_seconds() - before;
    if (summary.converted != plan.file_count()) state.SkipWithError("a print was not converted");
  }
  state.counters["files"] = static_cast<double>(plan.file_count());
  state.counters["process_cpu_s"] = benchmark::Counter(cpu_seconds, benchmark::Counter::kAvgIterations);
  state.counters["engine/s"] =
      benchmark::Counter(static_cast<double>(plan.file_count()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BatchPngToWsq)->ArgName("workers")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
