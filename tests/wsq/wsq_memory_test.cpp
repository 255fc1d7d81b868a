#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "wsq/wsq_memory.h"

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

}  // namespace
}  // namespace whorlkit::wsq
