#include "wsq/wsq_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace whorlkit::wsq {

void *allocate_image_buffer(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < kHugePage) return std::malloc(bytes == 0 ? 1 : bytes);
  void *p = nullptr;
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (posix_memalign(&p, kHugePage, rounded) != 0) return nullptr;
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the buffer still works
#endif
  return p;
}

}  // namespace whorlkit::wsq
