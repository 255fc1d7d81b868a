// Buffers allocated with malloc: the form the library's C interface hands
// out and takes back, held by unique_ptr inside the library and its tools.
#pragma once

#include <cstdlib>
#include <memory>

namespace whorlkit {

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};

// T may be an array type (unique_ptr<unsigned char[]>) or a single object.
template <typename T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace whorlkit
