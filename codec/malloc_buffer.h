// Buffers allocated with malloc: the form the library's C interface hands
// out and takes back, held by unique_ptr inside the library and its tools.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace whorlkit {

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

// T may be an array type (unique_ptr<unsigned char[]>) or a single object.
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// Uninitialised storage of `bytes`, released with free() (so it can be handed
// to the caller of the interface as it is); null when memory is short. A
// buffer of 256 KiB or more is aligned to 2 MiB and offered huge pages: a
// picture touches every page of its buffers once, and faulting in 4 KiB pages
// one at a time costs more than the arithmetic on them.
void *allocate_large(std::size_t bytes);

}  // namespace whorlkit
