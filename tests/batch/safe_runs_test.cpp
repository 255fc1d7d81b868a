// What keeps a large batch run safe: paths that cannot leave the input or
// the output directory whatever links the trees hold, special files passed
// over unread, the temporaries of killed runs removed, and a stop at the
// first failure of the output folder itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/batch_conversion.h"
#include "engine/folder_access.h"
#include "engine/picture_files.h"
#include "synthetic_fingerprint.h"

namespace whorlview::engine {
namespace {

namespace fs = std::filesystem;

void write_print(const fs::path &path, std::uint32_t seed) {
  fs::create_directories(path.parent_path());
  std::vector<unsigned char> pixels = testsupport::synthetic_fingerprint(96, 80, seed);
  const wk_image image{96, 80, 1, 96, pixels.data(), 500, nullptr};
  ASSERT_EQ(wk_write_file(path.c_str(), &image, nullptr, nullptr), WK_OK) << path;
}

// Every file under a folder (links not followed), relative to it.
std::vector<std::string> files_under(const fs::path &root) {
  std::vector<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && !entry.is_symlink()) names.push_back(entry.path().lexically_relative(root).string());
  std::sort(names.begin(), names.end());
  return names;
}

class SafeRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "safe_runs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    in = root / "in";
    out = root / "out";
    // in/a.png, in/sub/b.png; in/link leads out to outside/secret.png,
    // in/inner back to in/sub; a FIFO among the pictures.
    write_print(in / "a.png", 1);
    write_print(in / "sub" / "b.png", 2);
    write_print(root / "outside" / "secret.png", 3);
    fs::create_directory_symlink("../outside", in / "link");
    fs::create_directory_symlink("sub", in / "inner");
    ASSERT_EQ(::mkfifo((in / "waiting.png").c_str(), 0600), 0);
  }
  void TearDown() override { fs::remove_all(root); }

  BatchRequest request() const {
    BatchRequest request;
    request.input_directory = in.string();
    request.output_directory = out.string();
    request.extensions = {"png"};
    request.output.format = wk_format_by_name("WSQ");
    request.output.extension = ".wsq";
    request.workers = 2;
    return request;
  }

  fs::path root, in, out;
};

TEST_F(SafeRuns, OpeningBeneathAFolderNeverLeavesIt) {
  const Descriptor folder(::open(in.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder.valid());
  struct Case {
    const char *path;
    Links links;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {"a.png", Links::Refuse, 0},
      {"sub/./b.png", Links::Refuse, 0},
      {"sub/../a.png", Links::Refuse, 0},
      {"../in/a.png", Links::Refuse, EXDEV},
      {"sub/../../in/a.png", Links::FollowBeneath, EXDEV},
      {"/etc/hostname", Links::FollowBeneath, EXDEV},
      {"link/secret.png", Links::Refuse, ELOOP},
      {"link/secret.png", Links::FollowBeneath, EXDEV},
      {"inner/b.png", Links::Refuse, ELOOP},
      {"inner/b.png", Links::FollowBeneath, 0},
      {"inner/../a.png", Links::FollowBeneath, 0},
      {"missing.png", Links::Refuse, ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.links == Links::Refuse ? " refusing links" : " following links"));
    errno = 0;
    const Descriptor file(open_beneath(folder.get(), c.path, O_RDONLY, c.links));
    EXPECT_EQ(file.valid() ? 0 : errno, c.error);
  }
  // A folder made through a link in the way is refused, not made elsewhere.
  fs::create_directories(out);
  fs::create_directory_symlink("../victim", out / "sub");
  const Descriptor output(::open(out.c_str(), O_RDONLY | O_DIRECTORY));
  errno = 0;
  EXPECT_EQ(make_folders_beneath(output.get(), "sub/deeper"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(fs::exists(root / "victim"));
}

// A listed path through a link, a link in the output tree, a FIFO listed or
// found: each refused or skipped, nothing read or written outside.
TEST_F(SafeRuns, ListedPathsAndOutputsCannotLeadOutOfTheirDirectories) {
  fs::create_directories(root / "victim");
  fs::create_directories(out);
  fs::create_directory_symlink("../victim", out / "sub");
  struct Case {
    std::vector<std::string> listed;
    bool follow;
    std::vector<std::string> written;  // under out
    std::map<std::string, int> failed;  // listed path: errno
    std::size_t special;
  };
  const Case cases[] = {
      {{"a.png", "link/secret.png", "waiting.png", "sub/b.png"},
       false,
       {"a.wsq"},
       {{"link/secret.png", ELOOP}, {"sub/b.png", ELOOP}},
       1},
      {{"link/secret.png", "inner/b.png"}, true, {"inner/b.wsq"}, {{"link/secret.png", EXDEV}}, 0},
      {{"inner/b.png"}, false, {}, {{"inner/b.png", ELOOP}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.listed.front() + (c.follow ? " following links" : ""));
    for (const auto &entry : fs::directory_iterator(out))
      if (!entry.is_symlink()) fs::remove_all(entry.path());
    BatchRequest run = request();
    run.listed_files = c.listed;
    run.follow_symlinks = c.follow;
    const BatchPlan plan = plan_batch(run);
    ASSERT_EQ(plan.refusal, "");
    const BatchSummary summary = run_batch(plan, run);
    std::map<std::string, int> failed;
    for (const FileResult &failure : summary.failures)
      failed[fs::path(failure.input).lexically_relative(in).string()] = failure.error;
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(summary.skipped_special, c.special);
    EXPECT_EQ(files_under(out), c.written);
    EXPECT_TRUE(fs::is_empty(root / "victim"));
  }
}

// In a searched tree links and special files are skipped and counted;
// followed, a link stays inside the input directory and a folder is
// searched once however many links lead to it.
TEST_F(SafeRuns, ASearchedTreeSkipsLinksAndSpecialFilesOrFollowsLinksInsideOnly) {
  std::ofstream(in / "notes.txt") << "not a picture";
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following links" : "refusing links");
    BatchRequest run = request();
    run.include_subdirectories = true;
    run.follow_symlinks = follow;
    run.output_directory = (out / (follow ? "followed" : "refused")).string();
    const BatchPlan plan = plan_batch(run);
    std::map<std::string, std::string> skipped;
    for (const FileResult &entry : plan.skipped)
      skipped[fs::path(entry.input).lexically_relative(in).string()] = entry.reason;
    EXPECT_EQ(skipped.size(), 4u);
    EXPECT_EQ(skipped["notes.txt"], "not among the input formats");
    EXPECT_EQ(skipped["waiting.png"], "a FIFO, not a regular file");
    EXPECT_EQ(skipped["link"], follow ? "a symbolic link that cannot be followed: the path leads outside its folder"
                                      : "a symbolic link, not followed");
    EXPECT_EQ(skipped["inner"],
              follow ? "a symbolic link to a folder searched already" : "a symbolic link, not followed");
    const BatchSummary summary = run_batch(plan, run);
    EXPECT_EQ(summary.converted, 2u);
    EXPECT_TRUE(summary.failures.empty());
    EXPECT_EQ(summary.skipped, 4u);
    EXPECT_EQ(summary.skipped_links, 2u);
    EXPECT_EQ(summary.skipped_special, 1u);
    EXPECT_EQ(summary.skipped_other_formats, 1u);
    EXPECT_EQ(files_under(run.output_directory), (std::vector<std::string>{"a.wsq", "sub/b.wsq"}));
  }
}

}  // namespace
}  // namespace whorlview::engine

namespace whorlview::engine {
namespace {

// A process id that no process holds: a child that has been waited for.
pid_t gone_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Temporaries of a process that has gone are removed from the whole output
// tree before the run; nothing else is: not a live process's, not a name
// merely like one, not a file reached through a link.
TEST_F(SafeRuns, ARunRemovesTheTemporariesOfKilledRunsOnly) {
  const std::string gone = std::to_string(gone_process());
  fs::create_directories(out / "sub");
  fs::create_directories(root / "elsewhere");
  fs::create_directory_symlink("../elsewhere", out / "linked");
  const std::vector<fs::path> stale = {out / ("a.wsq.tmp" + gone + "-0"), out / "sub" / ("b.wsq.tmp" + gone + "-17")};
  const std::vector<fs::path> kept = {
      out / "c.wsq.tmp1-0",  // process 1 runs
      out / ("d.wsq.tmp" + gone + "-x"),
      out / ("e.tmp" + gone),
      out / (".tmp" + gone + "-1"),
      root / "elsewhere" / ("f.wsq.tmp" + gone + "-2"),
  };
  for (const fs::path &file : stale) std::ofstream(file) << "half";
  for (const fs::path &file : kept) std::ofstream(file) << "half";
  BatchRequest run = request();
  run.listed_files = std::vector<std::string>{"a.png"};
  const BatchSummary summary = run_batch(plan_batch(run), run);
  EXPECT_EQ(summary.converted, 1u);
  EXPECT_EQ(summary.stale_temporaries_removed, 2u);
  for (const fs::path &file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path &file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

// A full output disk, as a file size limit gives it (SIGXFSZ ignored, so a
// write fails with EFBIG): the run stops at the first such failure with the
// system's reason, and leaves no temporary and no partial output behind.
TEST_F(SafeRuns, AFailingOutputFolderStopsTheRunAtItsFirstFailure) {
  for (int i = 0; i < 8; ++i) write_print(in / ("p" + std::to_string(i) + ".png"), static_cast<std::uint32_t>(i));
  BatchRequest run = request();
  run.output.format = wk_format_by_name("PGM");
  run.output.extension = ".pgm";  // 7.7 KB each
  run.workers = 1;
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = before;
  limited.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  const BatchSummary summary = run_batch(plan_batch(run), run);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(summary.converted, 0u);
  ASSERT_EQ(summary.failures.size(), 1u);
  ASSERT_TRUE(summary.systemic);
  EXPECT_EQ(summary.systemic->error, EFBIG);
  EXPECT_EQ(summary.systemic->reason, std::string("cannot be written: ") + std::strerror(EFBIG));
  EXPECT_EQ(errno_name(summary.systemic->error), "EFBIG");
  EXPECT_FALSE(summary.stopped);
  EXPECT_TRUE(files_under(out).empty());
}

}  // namespace
}  // namespace whorlview::engine
