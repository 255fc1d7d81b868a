// Whole-image buffers of the WSQ codec.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "malloc_buffer.h"

namespace whorlkit::wsq {

// Uninitialised storage for `count` values, released with free() (so a
// buffer can be handed to the caller as it is). Large buffers are aligned to
// 2 MiB and offered huge pages: a decode touches every page once, and
// faulting in 4 KiB pages one at a time costs as much as the arithmetic.
void *allocate_image_buffer(std::size_t bytes);

template <typename T>
using ImageBuffer = MallocPtr<T[]>;

template <typename T>
ImageBuffer<T> allocate_image(std::size_t count) {
  return ImageBuffer<T>(static_cast<T *>(allocate_image_buffer(count * sizeof(T))));
}

}  // namespace whorlkit::wsq
