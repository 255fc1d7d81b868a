#include "wsq/wsq_memory.h"

#include <array>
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
