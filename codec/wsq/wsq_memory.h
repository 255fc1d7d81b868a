// Whole-image buffers of the WSQ codec.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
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

// A standard allocator over the kept work buffers, for vectors of work data
// that fill as a stream goes.
template <typename T>
struct WorkAllocator {
  using value_type = T;
  WorkAllocator() = default;
  template <typename U>
  WorkAllocator(const WorkAllocator<U> &) {}
  T *allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    void *p = take_work_buffer(count * sizeof(T), Pages::Small).first;
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  // The buffer is kept as one of count values at least (it may be larger).
  void deallocate(T *p, std::size_t count) { WorkDeleter{count * sizeof(T)}(p); }
  friend bool operator==(const WorkAllocator &, const WorkAllocator &) { return true; }
};

}  // namespace whorlkit::wsq
