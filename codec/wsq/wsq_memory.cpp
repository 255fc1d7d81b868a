#include "wsq/wsq_memory.h"

#include <array>
#include <cstddef>
#include <utility>

namespace whorlkit::wsq {

namespace {

// Work buffers a thread released, kept for its next picture. Ten, because
// a decode holds the filters' line buffers, the strips' rings and two arrays
// of coefficient runs for each of three blocks at once, and a reduced one a
// float picture besides.
struct KeptBuffers {
  struct Slot {
    void *p = nullptr;
    std::size_t capacity = 0;
  };
  std::array<Slot, 10> slots;
  ~KeptBuffers() {
    for (Slot &slot : slots) std::free(slot.p);
  }
};

KeptBuffers &kept_buffers() {
  static thread_local KeptBuffers kept;
  return kept;
}

// Larger buffers are returned to the system: a viewer that opened one huge
// print should not hold its memory for good.
constexpr std::size_t kLargestKept = std::size_t{64} << 20;

}  // namespace

std::pair<void *, std::size_t> take_work_buffer(std::size_t bytes, Pages pages) {
  // The smallest that fits, so that a small request leaves the picture's.
  KeptBuffers::Slot *best = nullptr;
  for (KeptBuffers::Slot &slot : kept_buffers().slots) {
    if (slot.p != nullptr && slot.capacity >= bytes && (best == nullptr || slot.capacity < best->capacity))
      best = &slot;
  }
  if (best != nullptr) {
    const KeptBuffers::Slot taken = std::exchange(*best, {});
    return {taken.p, taken.capacity};
  }
  return {pages == Pages::Huge ? allocate_large(bytes) : std::malloc(bytes == 0 ? 1 : bytes), bytes};
}

WorkArena::WorkArena(std::size_t bytes) {
  auto [p, capacity] = take_work_buffer(bytes, Pages::Huge);
  if (p == nullptr) return;  // every array then comes from the kept buffers
  buffer_ = WorkBuffer<unsigned char>(static_cast<unsigned char *>(p), WorkDeleter{capacity});
  capacity_ = capacity;
}

void *WorkArena::take(std::size_t bytes) {
  constexpr std::size_t kAlignment = alignof(std::max_align_t);
  if (!buffer_ || bytes > capacity_) return nullptr;
  const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
  if (rounded > capacity_) return nullptr;
  const std::size_t at = used_.fetch_add(rounded, std::memory_order_relaxed);
  if (at > capacity_ - rounded) return nullptr;
  return buffer_.get() + at;
}

void WorkDeleter::operator()(void *p) const {
  if (p == nullptr) return;
  if (capacity <= kLargestKept) {
    // Keep it in place of the smallest kept buffer.
    KeptBuffers::Slot *smallest = nullptr;
    for (KeptBuffers::Slot &slot : kept_buffers().slots)
      if (smallest == nullptr || slot.capacity < smallest->capacity) smallest = &slot;
    if (smallest->capacity < capacity) {
      std::free(smallest->p);
      *smallest = {p, capacity};
      return;
    }
  }
  std::free(p);
}

}  // namespace whorlkit::wsq
