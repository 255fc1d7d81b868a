#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_fingerprint.h"
#include "wsq/wsq_memory.h"
#include "wsq_test_support.h"

namespace whorlkit::wsq {
namespace {

// A decode takes its work buffers and releases them in another order; the
// next decode on the thread must get every one of them back, not fresh
// memory (which costs a page fault per page).
TEST(WorkBuffers, ADecodesBuffersAreAllKeptForTheNextOnTheSameThread) {
  std::thread([] {
    const std::vector<std::size_t> sizes{1514080, 757040, 9600000, 819200};
    std::vector<void *> first;
    {
      std::vector<WorkBuffer<unsigned char>> taken;
      for (std::size_t size : sizes) taken.push_back(allocate_work<unsigned char>(size));
      for (const auto &buffer : taken) first.push_back(buffer.get());
      // Released smallest-first, then the rest.
      taken[1].reset();
      taken[0].reset();
      taken[3].reset();
      taken[2].reset();
    }
    for (int round = 0; round < 2; ++round) {
      std::vector<WorkBuffer<unsigned char>> again;
      for (std::size_t size : sizes) again.push_back(allocate_work<unsigned char>(size));
      for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(again[i].get(), first[i]) << round << " " << i;
    }
    // Work vectors draw on the same buffers.
    std::vector<std::uint32_t, WorkAllocator<std::uint32_t>> runs;
    runs.reserve(sizes[0] / sizeof(std::uint32_t));
    EXPECT_EQ(static_cast<void *>(runs.data()), first[0]);
  }).join();
}

// The coefficient runs of a decode are carved from one arena: room comes
// aligned until the arena is full, and an array that outgrows its room goes
// on in kept buffers with its values, the arena living as long as an array
// carved from it.
TEST(WorkBuffers, ArraysOutgrowTheirArenaIntoKeptBuffersWithTheirValues) {
  auto arena = std::make_shared<WorkArena>(4096);
  void *first = arena->take(100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % alignof(std::max_align_t), 0u);
  EXPECT_TRUE(arena->holds(first));
  EXPECT_EQ(arena->take(SIZE_MAX), nullptr);

  std::vector<std::uint32_t, WorkAllocator<std::uint32_t>> runs{WorkAllocator<std::uint32_t>(arena)};
  runs.reserve(256);
  EXPECT_TRUE(arena->holds(runs.data()));
  const WorkArena *held = arena.get();
  arena.reset();  // the array keeps it
  for (std::uint32_t i = 0; i < 5000; ++i) runs.push_back(i * 7);
  EXPECT_FALSE(held->holds(runs.data()));
  for (std::uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(runs[i], i * 7);
  // A full arena hands out nothing more.
  WorkArena small(256);
  while (small.take(16) != nullptr) {
  }
  EXPECT_EQ(small.take(1), nullptr);
}

// A full decode to PGM, output included, adds at most 2.4 bytes a pixel to
// the process at its peak (a float picture of the whole print alone would
// take 4), and no more with a second thread. The allowance covers what does
// not grow with the picture: huge-page rounding, thread stacks, plans.
TEST(DecodeMemory, AFullDecodeAddsAtMost2Point4BytesAPixel) {
  const int w = 4096, h = 4096;
  const auto stream = test::encode(whorlview::testsupport::synthetic_fingerprint(w, h), w, h, 0.75f);
  ASSERT_FALSE(stream.empty());
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string input = (dir / ("wsq_decode_peak_" + std::to_string(::getpid()) + ".wsq")).string();
  const std::string output = input + ".pgm";
  std::ofstream(input, std::ios::binary).write(reinterpret_cast<const char *>(stream.data()),
                                               static_cast<std::streamsize>(stream.size()));
  constexpr double kAllowance = 8 << 20;
  for (const int threads : {1, 2}) {
    const std::string command = std::string(WSQ_DECODE_PEAK) + " " + input + " " + output + " " + std::to_string(threads);
    std::FILE *probe = ::popen(command.c_str(), "r");
    ASSERT_NE(probe, nullptr);
    long added = -1;
    const int read = std::fscanf(probe, "%ld", &added);
    EXPECT_EQ(::pclose(probe), 0) << command;
    ASSERT_EQ(read, 1) << command;
    EXPECT_EQ(std::filesystem::file_size(output), static_cast<std::uintmax_t>(w) * h + std::string("P5\n4096 4096\n255\n").size()) << threads;
    EXPECT_LE(static_cast<double>(added), 2.4 * w * h + kAllowance) << threads << " threads: " << added << " bytes";
    std::printf("%d threads: %.2f bytes a pixel\n", threads, static_cast<double>(added) / (static_cast<double>(w) * h));
  }
  std::filesystem::remove(input);
  std::filesystem::remove(output);
}

}  // namespace
}  // namespace whorlkit::wsq
