// Whole-image buffers of the WSQ codec.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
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

// A kept buffer of at least `bytes`, or a fresh one; with its capacity.
std::pair<void *, std::size_t> take_work_buffer(std::size_t bytes);

template <typename T>
WorkBuffer<T> allocate_work(std::size_t count) {
  const auto [p, capacity] = take_work_buffer(count * sizeof(T));
  return WorkBuffer<T>(static_cast<T *>(p), WorkDeleter{capacity});
}

}  // namespace whorlkit::wsq
