// Whole-image buffers of the WSQ codec.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "malloc_buffer.h"

namespace whorlkit::wsq {

// Uninitialised storage for `count` values, released with free() (so a
// buffer can be handed to the caller as it is).
template <typename T>
using ImageBuffer = MallocPtr<T[]>;

template <typename T>
ImageBuffer<T> allocate_image(std::size_t count) {
  return ImageBuffer<T>(static_cast<T *>(allocate_large(count * sizeof(T))));
}

// Work buffers that never leave the library. A thread keeps the last ones it
// released (up to 64 MiB each) for its next picture, so that a run of
// pictures does not fault in and zero fresh pages for every one.
struct WorkDeleter {
  std::size_t capacity = 0;
  void operator()(void *p) const;
};

template <typename T>
using WorkBuffer = std::unique_ptr<T[], WorkDeleter>;

// How a fresh work buffer is backed: huge pages for data a pass touches
// whole (a float picture), small pages for data that fills only as far as
// a stream goes (coefficient runs reserved for the most a stream could
// hold), where a 2 MiB page would be zeroed for a few kilobytes.
enum class Pages { Huge, Small };

// A kept buffer of at least `bytes`, or a fresh one; with its capacity.
std::pair<void *, std::size_t> take_work_buffer(std::size_t bytes, Pages pages = Pages::Huge);

template <typename T>
WorkBuffer<T> allocate_work(std::size_t count) {
  const auto [p, capacity] = take_work_buffer(count * sizeof(T));
  return WorkBuffer<T>(static_cast<T *>(p), WorkDeleter{capacity});
}

// One work buffer on huge pages that several arrays are carved from, so
// that they share its pages: a first touch of a huge page costs about what
// ten small ones do. What does not fit comes from the kept buffers instead.
class WorkArena {
 public:
  explicit WorkArena(std::size_t bytes);
  // Room for `bytes`, aligned for any value; null when the arena is full.
  // Safe on any thread.
  void *take(std::size_t bytes);
  bool holds(const void *p) const {
    const auto *byte = static_cast<const unsigned char *>(p);
    return buffer_ && byte >= buffer_.get() && byte < buffer_.get() + capacity_;
  }

 private:
  WorkBuffer<unsigned char> buffer_;
  std::size_t capacity_ = 0;
  std::atomic<std::size_t> used_{0};
};

// A standard allocator over an arena, when given one, and the kept work
// buffers, for vectors of work data that fill as a stream goes.
template <typename T>
struct WorkAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  WorkAllocator() = default;
  explicit WorkAllocator(std::shared_ptr<WorkArena> from) : arena(std::move(from)) {}
  template <typename U>
  WorkAllocator(const WorkAllocator<U> &other) : arena(other.arena) {}  // NOLINT(google-explicit-constructor)
  T *allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    if (arena != nullptr)
      if (void *p = arena->take(count * sizeof(T))) return static_cast<T *>(p);
    void *p = take_work_buffer(count * sizeof(T), Pages::Small).first;
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  // The buffer is kept as one of count values at least (it may be larger);
  // the arena's room goes back with the arena.
  void deallocate(T *p, std::size_t count) {
    if (arena != nullptr && arena->holds(p)) return;
    WorkDeleter{count * sizeof(T)}(p);
  }
  friend bool operator==(const WorkAllocator &a, const WorkAllocator &b) { return a.arena == b.arena; }

  std::shared_ptr<WorkArena> arena;  // kept alive by every array carved from it
};

}  // namespace whorlkit::wsq
