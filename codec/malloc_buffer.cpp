/*
 * Small requests go to malloc and large ones to posix_memalign, so free() releases either.
 */
#include "malloc_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace whorlkit {

void *allocate_large(std::size_t bytes) {
  constexpr std::size_t kSmallest = std::size_t{256} << 10;
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  // malloc(0) may return null, which would read as memory being short.
  if (bytes < kSmallest) return std::malloc(bytes == 0 ? 1 : bytes);
  if (bytes > SIZE_MAX - kHugePage) return nullptr;
  // Rounds up to whole 2 MiB units: 3 MiB becomes 4 MiB.
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void *p = nullptr;
  if (posix_memalign(&p, kHugePage, rounded) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the buffer still works
#endif
  return p;
}

}  // namespace whorlkit
