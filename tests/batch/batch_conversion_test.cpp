// The batch conversion engine: the order of its work, the mirrored tree,
// failures, stopping, refusals and collisions, each run with one worker and
// with several, whose output trees must be the same to the byte.
#include <gtest/gtest.h>

#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/batch_conversion.h"
#include "engine/picture_files.h"
#include "engine/usable_cores.h"
#include "synthetic_fingerprint.h"

namespace whorlview::engine {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Tree = std::map<std::string, Bytes>;

// Reads through stream buffer iterators, which keep whitespace and zero bytes as they are. A file
// that cannot be opened gives an empty vector, not an error.
Bytes read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent folders first, since an ofstream does not create them. The temporary stream is
// closed at the end of its statement, so the file is complete on return.
void write_bytes(const fs::path &path, const std::string &bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A small synthetic fingerprint written in the format the name's extension gives.
void write_print(const fs::path &path, std::uint32_t seed, int width = 96, int height = 80) {
  fs::create_directories(path.parent_path());
  std::vector<unsigned char> pixels = testsupport::synthetic_fingerprint(width, height, seed);
  // The image only points at the pixels, so the vector must live until the write returns. The
  // stride equals the width: rows follow each other without padding.
  const wk_image image{width, height, 1, static_cast<std::size_t>(width), pixels.data(), 500, nullptr};
  // A failed ASSERT returns from this helper only; the calling test is marked failed but runs on.
  ASSERT_EQ(wk_write_file(path.c_str(), &image, nullptr, nullptr), WK_OK) << path;
}

// Every file under a directory by its path relative to it.
Tree tree_of(const fs::path &root) {
  Tree tree;
  // The directory iterator throws on a missing root, so a run that wrote nothing has to give an
  // empty tree here.
  if (!fs::exists(root)) return tree;
  for (const auto &entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) tree[entry.path().lexically_relative(root).string()] = read_bytes(entry.path());
  return tree;
}

// The names come in the map's byte order, capitals before small letters, so expected lists must be
// written that way: "A.wsq" before "a/b/x.wsq".
std::vector<std::string> keys(const Tree &tree) {
  std::vector<std::string> names;
  for (const auto &[name, bytes] : tree) names.push_back(name);
  return names;
}

class BatchConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X's in place, which is why it gets a writable string; afterwards
    // the same string holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "batch_conversion_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    in = root / "in";
    fs::create_directories(in);
  }
  // remove_all deletes a symbolic link itself and not what it points to, so trees with links in
  // them can be removed this way too.
  void TearDown() override { fs::remove_all(root); }

  BatchRequest wsq_request(std::vector<std::string> extensions, const fs::path &output) const {
    BatchRequest request;
    request.input_directory = in.string() + "/";
    request.output_directory = output.string();
    request.extensions = std::move(extensions);
    request.output.format = wk_format_by_name("WSQ");
    request.output.extension = ".wsq";
    return request;
  }

  // Runs the request once per worker count, each into its own output
  // directory; expects the same trees and summaries, and returns the first
  // run's summary and tree.
  std::pair<BatchSummary, Tree> run_compared(BatchRequest request, const std::vector<unsigned> &workers = {1, 3}) {
    std::vector<Tree> trees;
    std::vector<BatchSummary> summaries;
    // The base name is kept because the loop overwrites the request's directory: "out" becomes
    // "out_1", then "out_3", and not "out_1_3".
    const std::string output = request.output_directory;
    for (unsigned count : workers) {
      request.workers = count;
      request.output_directory = output + "_" + std::to_string(count);
      // Planned anew for each count, because the items of a plan carry their full output paths and
      // those change with the directory.
      const BatchPlan plan = plan_batch(request);
      // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
      // that returns one.
      EXPECT_EQ(plan.refusal, "");
      summaries.push_back(run_batch(plan, request));
      trees.push_back(tree_of(request.output_directory));
    }
    // The first run is the reference for the others, so the worker list must not be empty.
    for (std::size_t i = 1; i < workers.size(); ++i) {
      SCOPED_TRACE("workers " + std::to_string(workers[i]));
      EXPECT_EQ(summaries[i].converted, summaries[0].converted);
      EXPECT_EQ(summaries[i].failures.size(), summaries[0].failures.size());
      // Names are compared before contents, so that a missing or extra file shows up by name. The
      // contents go through EXPECT_TRUE, which keeps whole files out of the failure message.
      EXPECT_EQ(keys(trees[i]), keys(trees[0]));
      EXPECT_TRUE(trees[i] == trees[0]) << "the output files differ";
    }
    return {summaries[0], trees[0]};
  }

  fs::path root;
  fs::path in;
};

// The paths are cut down to the base by text alone, without touching the disk, so expectations
// need not know the temporary directory's random name.
std::vector<std::string> relative_items(const BatchPass &pass, const fs::path &base, bool outputs = false) {
  std::vector<std::string> names;
  for (const BatchItem &item : pass.items)
    names.push_back(fs::path(outputs ? item.output : item.input).lexically_relative(base).string());
  return names;
}

TEST_F(BatchConversion, PassesInListOrderMirroredUnderTheOutputDirectory) {
  write_print(in / "top.png", 1);
  write_print(in / "A.PNG", 2);
  write_print(in / "a" / "b" / "x.png", 3);
  write_print(in / "photo.jpg", 4);
  write_print(in / "photo2.jpeg", 5);
  write_print(in / "sub" / "y.jpeg", 6);
  write_bytes(in / "notes.txt", "not a picture");

  // The output directory is given without its trailing separator and does not exist yet.
  BatchRequest request = wsq_request({"jpg", "jpeg", "png"}, root / "new" / "out");
  request.include_subdirectories = true;
  const BatchPlan plan = plan_batch(request);
  ASSERT_EQ(plan.passes.size(), 3u);
  // There is one pass per listed extension, in the order of the list. "jpg" and "jpeg" are
  // separate passes although both name JPEG files.
  EXPECT_EQ(relative_items(plan.passes[0], in), (std::vector<std::string>{"photo.jpg"}));
  EXPECT_EQ(relative_items(plan.passes[1], in), (std::vector<std::string>{"photo2.jpeg", "sub/y.jpeg"}));
  // "A.PNG" belongs to the "png" pass, so the extension's case does not matter. Files directly in
  // a folder come before those in its subfolders: top.png precedes a/b/x.png.
  EXPECT_EQ(relative_items(plan.passes[2], in), (std::vector<std::string>{"A.PNG", "top.png", "a/b/x.png"}));
  EXPECT_EQ(plan.passes[2].items[2].output, (root / "new" / "out" / "a" / "b" / "x.wsq").string());

  const auto [summary, tree] = run_compared(request);
  EXPECT_EQ(summary.converted, 6u);
  EXPECT_TRUE(summary.failures.empty());
  EXPECT_EQ(keys(tree), (std::vector<std::string>{"A.wsq", "a/b/x.wsq", "photo.wsq", "photo2.wsq", "sub/y.wsq",
                                                  "top.wsq"}));
  Picture picture;
  ASSERT_TRUE(read_picture_file((root / "new" / "out_1" / "a" / "b" / "x.wsq").string(), {}, picture).ok());
  EXPECT_EQ(picture.image().width, 96);

  // Without subdirectories a/b/x.png and sub/y.jpeg drop out, which leaves photo.jpg, photo2.jpeg,
  // A.PNG and top.png.
  request.include_subdirectories = false;
  const BatchPlan flat = plan_batch(request);
  EXPECT_EQ(flat.file_count(), 4u);
}

TEST_F(BatchConversion, AllIsEveryReadableFormatButType8InRegistryOrder) {
  // The order is compared as well as the content, so a new readable format has to be added here at
  // its place in the registry. "bin" is absent.
  EXPECT_EQ(all_input_extensions(),
            (std::vector<std::string>{"wsq", "jp2", "jpc", "jpg", "jpeg", "png", "pnm", "bmp", "ico", "tif", "tiff",
                                      "gif", "tga", "pcx", "rgb", "psd", "cel", "iff", "pbm", "pgm", "ppm"}));
}

TEST_F(BatchConversion, FilesThatCannotBeReadAreRecordedAndTheRunGoesOn) {
  write_print(in / "good1.png", 1);
  write_print(in / "good2.png", 2);
  // The text starts with the PNG signature, so the file passes for a PNG by its first bytes and
  // can only fail later, in decoding.
  write_bytes(in / "damaged.png", "\x89PNG\r\n\x1a\n and then nothing useful");
  // No lonely.txt is written beside it, which is the reason expected below. The explicit length is
  // needed because a literal of zero bytes would end at the first one.
  write_bytes(in / "lonely.bin", std::string(64, '\0'));
  const auto [summary, tree] = run_compared(wsq_request({"bin", "png"}, root / "out"));
  EXPECT_EQ(summary.converted, 2u);
  ASSERT_EQ(summary.failures.size(), 2u);
  // The "bin" pass comes before "png", so lonely.bin fails first. The order is certain here
  // because run_compared returns the summary of its one-worker run.
  EXPECT_EQ(summary.failures[0].input, (in / "lonely.bin").string());
  EXPECT_NE(summary.failures[0].reason.find("sidecar"), std::string::npos) << summary.failures[0].reason;
  EXPECT_EQ(summary.failures[1].input, (in / "damaged.png").string());
  EXPECT_EQ(keys(tree), (std::vector<std::string>{"good1.wsq", "good2.wsq"}));
}

TEST_F(BatchConversion, StopLetsRunningFilesFinishAndCountsExactlyTheFilesSaved) {
  // Adding 10 gives every number two digits, print10 to print21, so the order by name is also the
  // order by number.
  for (int i = 0; i < 12; ++i) write_print(in / ("print" + std::to_string(10 + i) + ".png"), i, 160, 120);
  for (unsigned workers : {1u, 2u}) {
    SCOPED_TRACE("workers " + std::to_string(workers));
    BatchRequest request = wsq_request({"png"}, root / ("out" + std::to_string(workers)));
    request.workers = workers;
    // Atomic because the callback sets it during the run while run_batch watches it through the
    // pointer.
    std::atomic<bool> stop{false};
    std::vector<std::size_t> progress;
    BatchCallbacks callbacks;
    // The vector is filled without a lock, so the test counts on these calls coming one at a time.
    // The check at the end wants the counts 1, 2, 3 and so on without a gap.
    callbacks.file_done = [&](const FileResult &, std::size_t done, std::size_t files) {
      EXPECT_EQ(files, 12u);
      progress.push_back(done);
      if (done == 3) stop = true;
    };
    const BatchSummary summary = run_batch(plan_batch(request), request, callbacks, &stop);
    EXPECT_TRUE(summary.stopped);
    EXPECT_GE(summary.converted, 3u);
    // When the third file is done, each other worker may still have one in hand, and that one is
    // finished too. One worker gives exactly 3, two give 3 or 4.
    EXPECT_LE(summary.converted, 3u + workers - 1);
    // Every started file was finished and written whole: no temporary files.
    const Tree tree = tree_of(request.output_directory);
    EXPECT_EQ(tree.size(), summary.converted);
    for (const auto &[name, bytes] : tree) EXPECT_EQ(fs::path(name).extension(), ".wsq") << name;
    for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_EQ(progress[i], i + 1);
  }
}

TEST_F(BatchConversion, Type8OutputsCarrySidecarsAndMayBeInverted) {
  write_print(in / "sig.png", 7, 40, 24);
  BatchRequest request = wsq_request({"png"}, root / "out");
  request.output.format = type8_format();
  request.output.extension = ".bin";
  request.output.type8_compression = 1;
  request.output.invert_type8 = true;
  const auto [summary, tree] = run_compared(request);
  EXPECT_EQ(summary.converted, 1u);
  ASSERT_EQ(keys(tree), (std::vector<std::string>{"sig.bin", "sig.txt"}));
  const Bytes sidecar = tree.at("sig.txt");
  // The sidecar's three lines are the compression, the width and the height, here 1, 40 and 24.
  EXPECT_EQ(std::string(sidecar.begin(), sidecar.end()), "1\n40\n24\n");

  Picture source;
  Picture converted;
  ASSERT_TRUE(read_picture_file((in / "sig.png").string(), {}, source).ok());
  ASSERT_TRUE(read_picture_file((root / "out_1" / "sig.bin").string(), {}, converted).ok());
  const wk_image &a = source.image();
  const wk_image &b = converted.image();
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      // Type-8 pixels are two-valued and inverted here: a source value of 0 must come back as 255,
      // and any other value, be it 1 or 200, as 0. The two images may have different strides, so
      // each is indexed with its own.
      const int expected = a.pixels[y * a.stride + x] == 0 ? 255 : 0;
      ASSERT_EQ(b.pixels[y * b.stride + x], expected) << x << "," << y;
    }
}

TEST_F(BatchConversion, RefusesRunsThatWouldReplaceTheirOwnInputs) {
  write_print(in / "x.png", 1);
  write_print(in / "in" / "x.png", 2);
  // Three spellings of one directory, so comparing the strings as given would not be enough. The
  // last, in/in/.., can be resolved because the nested folder was made just above.
  for (const std::string &output : {in.string(), in.string() + "/", in.string() + "/in/.."}) {
    const BatchPlan plan = plan_batch(wsq_request({"png"}, output));
    EXPECT_NE(plan.refusal.find("is the input directory"), std::string::npos) << output;
    EXPECT_EQ(plan.file_count(), 0u);
  }
  // Input root/in, output root: in/in/x.png would become in/x.png, another input.
  BatchRequest png = wsq_request({"png"}, root);
  // The refusal hangs on this: the top x.png would go to root/x.png, where nothing stands, and
  // only the nested file maps onto an input.
  png.include_subdirectories = true;
  png.output.format = wk_format_by_name("PNG");
  png.output.extension = ".png";
  const BatchPlan plan = plan_batch(png);
  EXPECT_NE(plan.refusal.find("would replace an input file"), std::string::npos) << plan.refusal;
  EXPECT_EQ(plan.file_count(), 0u);

  // The same inputs with an output directory beside them may start, so the refusals above come
  // from the place of the output and not from the inputs.
  EXPECT_EQ(plan_batch(wsq_request({"png"}, root / "out")).refusal, "");
  EXPECT_NE(plan_batch(wsq_request({"png"}, "")).refusal, "");
  BatchRequest missing = wsq_request({"png"}, root / "out");
  missing.input_directory = (root / "nowhere").string();
  EXPECT_NE(plan_batch(missing).refusal.find("does not exist"), std::string::npos);
}

// An output that would land on an existing file of the input tree, listed
// or not, through any path: found by identity, in list and tree mode.
TEST_F(BatchConversion, RefusesOutputsOntoAnyExistingFileOfTheInputTree) {
  // The input is X/sub and the output X, so an input sub/NAME, which lies at X/sub/sub/NAME, is
  // written to X/sub/NAME, back inside the input tree.
  const fs::path x = root / "X";
  write_print(x / "sub" / "sub" / "p.png", 1);
  write_print(x / "sub" / "p.png", 2);  // not listed, but IN's own
  write_print(x / "sub" / "sub" / "q.png", 3);
  write_bytes(x / "sub" / "q.txt", "notes");  // where q.bin's sidecar would go
  write_print(x / "sub" / "sub" / "r.png", 4);
  write_print(in / "x.png", 5);
  write_print(in / "sub" / "x.png", 6);
  fs::create_directories(root / "linked");
  fs::create_directory_symlink(in, root / "linked" / "sub");  // linked/sub/x.png is in/x.png

  struct Case {
    fs::path input, output;
    // No value means that the tree is searched; a list restricts the run to the files named.
    std::optional<std::vector<std::string>> listed;
    const char *to;
    std::string replaced;  // empty: the run may start
  };
  // In the second case q.bin itself is free, but its sidecar would land on the notes in q.txt. In
  // the third X/sub/r.png does not exist, so writing into the input tree is allowed. The last two
  // differ only in format: linked/sub/x.png is in/x.png through the link, while no x.wsq exists
  // there.
  const Case cases[] = {
      {x / "sub", x, std::vector<std::string>{"sub/p.png"}, "PNG", (x / "sub" / "p.png").string()},
      {x / "sub", x, std::vector<std::string>{"sub/q.png"}, "Type-8", (x / "sub" / "q.txt").string()},
      {x / "sub", x, std::vector<std::string>{"sub/r.png"}, "PNG", ""},
      {in, root / "linked", std::nullopt, "PNG", (root / "linked" / "sub" / "x.png").string()},
      {in, root / "linked", std::nullopt, "WSQ", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input.string() + " -> " + c.output.string() + " as " + c.to);
    BatchRequest request = wsq_request({"png"}, c.output);
    request.input_directory = c.input.string();
    request.include_subdirectories = true;
    request.listed_files = c.listed;
    request.output.format = std::string(c.to) == "Type-8" ? type8_format() : wk_format_by_name(c.to);
    request.output.extension = std::string(c.to) == "Type-8" ? ".bin" : std::string(".") + ascii_lower(c.to);
    const BatchPlan plan = plan_batch(request);
    if (c.replaced.empty()) {
      EXPECT_EQ(plan.refusal, "");
      EXPECT_GT(plan.file_count(), 0u);
    } else {
      // The message names the file by its path under the output directory, so in the link case it
      // says linked/sub/x.png and not in/x.png.
      EXPECT_EQ(plan.refusal, "the output file " + c.replaced + " would replace an input file");
      EXPECT_EQ(plan.file_count(), 0u);
    }
  }
}

TEST_F(BatchConversion, SkipExistingLeavesEveryOutputThatExists) {
  write_print(in / "a.png", 1);
  write_print(in / "sub" / "b.png", 2);
  BatchRequest request = wsq_request({"png"}, root / "out");
  request.include_subdirectories = true;
  ASSERT_EQ(run_batch(plan_batch(request), request).converted, 2u);
  // Text that no conversion would produce, so the check at the end shows whether a.wsq was written
  // again.
  write_bytes(root / "out" / "a.wsq", "kept as it is");
  write_print(in / "c.png", 3);

  request.skip_existing = true;
  std::vector<std::string> skipped;
  BatchCallbacks callbacks;
  callbacks.file_done = [&](const FileResult &result, std::size_t, std::size_t) {
    if (result.skipped) skipped.push_back(fs::path(result.input).lexically_relative(in).string());
    // A skipped file must report zero bytes, and a converted one more than zero.
    EXPECT_EQ(result.converted, result.bytes > 0);
  };
  const BatchSummary summary = run_batch(plan_batch(request), request, callbacks);
  EXPECT_EQ(summary.converted, 1u);
  EXPECT_EQ(summary.skipped, 2u);
  EXPECT_TRUE(summary.failures.empty());
  EXPECT_EQ(skipped, (std::vector<std::string>{"a.png", "sub/b.png"}));
  const Bytes kept = read_bytes(root / "out" / "a.wsq");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept as it is");
  EXPECT_EQ(keys(tree_of(root / "out")), (std::vector<std::string>{"a.wsq", "c.wsq", "sub/b.wsq"}));
}

TEST_F(BatchConversion, AnOutputTreeInsideTheInputIsNeverSearched) {
  write_print(in / "a.png", 1);
  write_print(in / "sub" / "b.png", 2);
  // The output format is set to PNG below so that the outputs would qualify as inputs. If
  // in/converted were searched, the second run would plan four files and not two.
  BatchRequest request = wsq_request({"png"}, in / "converted");
  request.include_subdirectories = true;
  request.output.format = wk_format_by_name("PNG");
  request.output.extension = ".png";
  for (int run = 0; run < 2; ++run) {
    const BatchPlan plan = plan_batch(request);
    ASSERT_EQ(plan.refusal, "");
    ASSERT_EQ(plan.file_count(), 2u) << "run " << run;
    EXPECT_EQ(run_batch(plan, request).converted, 2u);
  }
  EXPECT_EQ(keys(tree_of(in / "converted")), (std::vector<std::string>{"a.png", "sub/b.png"}));
}

TEST_F(BatchConversion, InputsSharingAnOutputAreAllConvertedAndTheLastWins) {
  // a.png and solo/a.png share seed 2 and are therefore the same picture, while a.jpg has another
  // seed. The last check relies on this to tell which input won.
  write_print(in / "a.jpg", 1);
  write_print(in / "a.png", 2);
  write_print(in / "x.PNG", 3);
  // Differs from x.PNG in case alone, so the test needs a file system that keeps such names apart.
  write_print(in / "x.png", 4);
  write_print(in / "solo" / "a.png", 2);
  BatchRequest request = wsq_request({"jpg", "png"}, root / "out");
  request.include_subdirectories = true;
  const BatchPlan plan = plan_batch(request);
  ASSERT_EQ(plan.collisions.size(), 2u);
  EXPECT_EQ(plan.collisions[0].output, (root / "out" / "a.wsq").string());
  EXPECT_EQ(plan.collisions[0].inputs, (std::vector<std::string>{(in / "a.jpg").string(), (in / "a.png").string()}));
  EXPECT_EQ(plan.collisions[1].inputs, (std::vector<std::string>{(in / "x.PNG").string(), (in / "x.png").string()}));

  // With four workers the earlier input may finish last, yet the later one in plan order must
  // still win, or the two trees would differ.
  const auto [summary, tree] = run_compared(request, {1, 4});
  // Counts conversions and not files: five inputs leave three outputs, a.wsq, x.wsq and
  // solo/a.wsq.
  EXPECT_EQ(summary.converted, 5u);
  // The later input's conversion is kept: a.png's picture, like solo/a.png's.
  EXPECT_EQ(tree.at("a.wsq"), tree.at("solo/a.wsq"));
}

TEST_F(BatchConversion, ListedFilesStayInsideTheInputDirectory) {
  write_print(in / "a.png", 1);
  write_print(in / "sub" / "b.png", 2);
  write_print(root / "outside.png", 3);
  BatchRequest request = wsq_request({"png"}, root / "out");
  // The empty entry is dropped without a refusal, and an absolute path is accepted when it lies in
  // the input directory. "sub/../a.png" is a.png again and is planned once.
  request.listed_files = std::vector<std::string>{"sub/b.png",   "",           "../outside.png", (in / "a.png").string(),
                                                  "/etc/passwd", "notes.txt", "sub/../a.png"};
  const BatchPlan plan = plan_batch(request);
  ASSERT_EQ(plan.passes.size(), 1u);
  // A list keeps its own order, so sub/b.png stays ahead of a.png here, unlike in a searched tree.
  EXPECT_EQ(relative_items(plan.passes[0], in), (std::vector<std::string>{"sub/b.png", "a.png"}));
  ASSERT_EQ(plan.refused.size(), 3u);
  EXPECT_EQ(plan.refused[0].input, "../outside.png");
  EXPECT_EQ(plan.refused[1].input, "/etc/passwd");
  EXPECT_EQ(plan.refused[2].reason, "its extension is not among the input formats");
  const BatchSummary summary = run_batch(plan, request);
  EXPECT_EQ(summary.converted, 2u);
  // The three entries refused in planning are reported as failures of the run, although no
  // conversion was tried for them.
  EXPECT_EQ(summary.failures.size(), 3u);
  EXPECT_EQ(keys(tree_of(root / "out")), (std::vector<std::string>{"a.wsq", "sub/b.wsq"}));
}

TEST_F(BatchConversion, ShardsTogetherPlanEachFileOnce) {
  // Even numbers go to d0 and odd ones to d1. With top.jpeg that makes eight files in two passes,
  // which three shards cannot share evenly.
  for (int i = 0; i < 7; ++i) write_print(in / ("d" + std::to_string(i % 2)) / ("p" + std::to_string(i) + ".png"), i);
  write_print(in / "top.jpeg", 9);
  BatchRequest request = wsq_request({"jpeg", "png"}, root / "out");
  request.include_subdirectories = true;
  std::vector<std::string> whole;
  for (const BatchPass &pass : plan_batch(request).passes)
    for (const BatchItem &item : pass.items) whole.push_back(item.input);
  // An empty string marks a place not yet filled, so a file planned by two shards is caught when
  // its place is already taken.
  std::vector<std::string> joined(whole.size());
  request.shard_count = 3;
  for (request.shard_index = 0; request.shard_index < 3; ++request.shard_index) {
    // Shard k holds every third file of the whole plan from k on: shard 0 has places 0, 3 and 6,
    // shard 1 has 1, 4 and 7, shard 2 has 2 and 5. The position runs on from one pass to the next.
    std::size_t position = request.shard_index;
    for (const BatchPass &pass : plan_batch(request).passes)
      for (const BatchItem &item : pass.items) {
        ASSERT_LT(position, joined.size());
        EXPECT_EQ(joined[position], "");
        joined[position] = item.input;
        position += 3;
      }
  }
  EXPECT_EQ(joined, whole);
}

// A run narrowed to one processor (taskset, a container, a scheduler's
// slot) starts one worker and decodes on one thread, however many the
// machine has.
TEST(UsableCores, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(usable_cores(), CPU_COUNT(&before));
  // The first allowed processor is looked up, since processor 0 may lie outside the mask the test
  // was started with.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_cores(), 1);
  // The mask outlasts the test, so without this, later tests in the process would be held to one
  // processor.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
}  // namespace whorlview::engine
