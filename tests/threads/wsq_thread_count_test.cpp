// Threads inside one WSQ decode or encode: every thread count gives the
// bytes one thread gives, for whole, odd-sized and cut-short streams. Run
// under ThreadSanitizer (the tsan preset) and AddressSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "synthetic_fingerprint.h"
#include "whorlkit.h"
#include "wsq/wsq_threads.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kThreadCounts[] = {2, 3, 8};

Bytes read_file(const char *name) {
  std::ifstream in(std::filesystem::path(SAMPLE_DIR) / name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes encode(const Bytes &pixels, int width, int height, int threads) {
  const wk_wsq_options options{0.75, 500, nullptr};
  uint8_t *stream = nullptr;
  size_t size = 0;
  if (wk_wsq_encode_ex(pixels.data(), width, height, static_cast<size_t>(width), &options, threads, &stream,
                       &size) != WK_OK)
    return {};
  Bytes bytes(stream, stream + size);
  wk_free(stream);
  return bytes;
}

// The pixels, with a stride wider than the picture so that the mapping of
// rows into a caller's buffer is covered too; empty on failure.
Bytes decode(const Bytes &stream, int threads, bool allow_truncated) {
  wk_wsq_header header{};
  if (wk_wsq_read_header(stream.data(), stream.size(), &header) != WK_OK) return {};
  const size_t stride = static_cast<size_t>(header.width) + 3;
  Bytes pixels(stride * static_cast<size_t>(header.height), 0x5A);
  const wk_wsq_decode_options options{{0}, allow_truncated ? 1 : 0, threads};
  if (wk_wsq_decode_ex(stream.data(), stream.size(), &options, pixels.data(), pixels.size(), stride, nullptr,
                       nullptr) != WK_OK)
    return {};
  return pixels;
}

struct Picture {
  std::string name;
  int width, height;
  Bytes pixels;
};

std::vector<Picture> pictures() {
  std::vector<Picture> list;
  // The sample print, a picture large enough for threads (545 x 622).
  const Bytes pgm = read_file("fingerprint.pgm");
  const std::string header = "P5\n545 622\n255\n";
  if (pgm.size() > header.size())
    list.push_back({"sample print", 545, 622, Bytes(pgm.begin() + static_cast<long>(header.size()), pgm.end())});
  // Odd sides, with blocks of lines that do not divide them.
  list.push_back({"odd-sized", 641, 517, whorlview::testsupport::synthetic_fingerprint(641, 517, 7)});
  // Under the size at which threads start: the calling thread alone.
  list.push_back({"small", 201, 150, whorlview::testsupport::synthetic_fingerprint(201, 150, 3)});
  return list;
}

TEST(ConcurrentWsq, EveryThreadCountEncodesTheSameStream) {
  for (const Picture &picture : pictures()) {
    ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height))
        << picture.name;
    const Bytes one = encode(picture.pixels, picture.width, picture.height, 1);
    ASSERT_FALSE(one.empty()) << picture.name;
    for (int threads : kThreadCounts)
      EXPECT_EQ(encode(picture.pixels, picture.width, picture.height, threads), one)
          << picture.name << ", " << threads << " threads";
  }
}

TEST(ConcurrentWsq, EveryThreadCountDecodesTheSamePixels) {
  std::vector<std::pair<std::string, Bytes>> streams{{"sample stream", read_file("fingerprint.wsq")}};
  for (const Picture &picture : pictures())
    streams.emplace_back(picture.name, encode(picture.pixels, picture.width, picture.height, 1));
  for (const auto &[name, stream] : streams) {
    ASSERT_FALSE(stream.empty()) << name;
    // Whole, and cut short at two places within the blocks (decoded with
    // the rest as zeros).
    for (const size_t kept : {stream.size(), stream.size() * 2 / 3, stream.size() / 2}) {
      const Bytes part(stream.begin(), stream.begin() + static_cast<long>(kept));
      const Bytes one = decode(part, 1, true);
      ASSERT_FALSE(one.empty()) << name << ", " << kept << " bytes";
      for (int threads : kThreadCounts)
        EXPECT_EQ(decode(part, threads, true), one) << name << ", " << kept << " bytes, " << threads << " threads";
    }
  }
}

// Threads decode the three blocks of a whole stream side by side; a stream
// laid out otherwise, or with a fault in a block, must still give one
// thread's status and pixels.
TEST(ConcurrentWsq, OddLayoutsAndDamagedBlocksGiveTheOneThreadResult) {
  const Picture picture{"odd-sized", 641, 517, whorlview::testsupport::synthetic_fingerprint(641, 517, 7)};
  const Bytes stream = encode(picture.pixels, picture.width, picture.height, 1);
  ASSERT_FALSE(stream.empty());
  std::vector<size_t> blocks;  // where each SOB marker starts
  for (size_t i = 0; i + 1 < stream.size(); ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xA3) blocks.push_back(i);
  ASSERT_EQ(blocks.size(), 3u);
  const Bytes comment{0xFF, 0xA8, 0x00, 0x06, 'n', 'o', 't', 'e'};
  auto with = [&](auto change) {
    Bytes changed = stream;
    change(changed);
    return changed;
  };
  const std::vector<std::pair<std::string, Bytes>> variants{
      {"comment before the second block",
       with([&](Bytes &b) { b.insert(b.begin() + static_cast<long>(blocks[1]), comment.begin(), comment.end()); })},
      {"damaged second block", with([&](Bytes &b) { b[(blocks[1] + blocks[2]) / 2] ^= 0x5A; })},
      {"damaged third block", with([&](Bytes &b) { b[(blocks[2] + b.size()) / 2] ^= 0x24; })},
      {"end marker missing", Bytes(stream.begin(), stream.end() - 2)},
  };
  for (const auto &[name, bytes] : variants) {
    for (const bool allow_truncated : {false, true}) {
      const Bytes one = decode(bytes, 1, allow_truncated);
      if (name.starts_with("comment")) {
        EXPECT_FALSE(one.empty()) << "a comment between blocks is allowed";
      }
      for (int threads : kThreadCounts)
        EXPECT_EQ(decode(bytes, threads, allow_truncated), one) << name << ", " << threads << " threads";
    }
  }
}

// The team itself: every part runs once whatever the team's size, each with
// a member number inside the team, and a part's exception reaches the caller.
TEST(ConcurrentWsq, TeamRunsEveryPartOnceAndPassesFailuresOn) {
  for (int threads : {1, 2, 3, 8}) {
    whorlkit::wsq::ThreadTeam team(threads);
    for (int count : {0, 1, 5, 300}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
      std::atomic<bool> member_outside{false};
      team.run(count, [&](int index, int member) {
        runs[static_cast<size_t>(index)].fetch_add(1);
        if (member < 0 || member >= team.size()) member_outside = true;
      });
      for (int i = 0; i < count; ++i) ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << threads << " " << i;
      EXPECT_FALSE(member_outside);
    }
    EXPECT_THROW(team.run(50,
                          [](int index, int) {
                            if (index == 37) throw std::bad_alloc();
                          }),
                 std::bad_alloc);
    // The team still works after a failure.
    std::atomic<int> total{0};
    team.run(10, [&](int index, int) { total += index; });
    EXPECT_EQ(total.load(), 45);
  }
}

}  // namespace
