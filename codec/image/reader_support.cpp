#include "image/reader_support.h"

#include <new>
#include <vector>

#include "image/file_io.h"

namespace whorlkit::image {

void allocate_record(ImageRecord &image) {
  const int code = allocate_image(&image);
  if (code != NoError) reject(code);
}

namespace {

int finish(int code, ImageRecord &image) {
  if (code != NoError) free_image(&image);
  set_last_error(code);
  return code;
}

template <typename Body>
int guarded(ImageRecord *image, Body body) {
  if (image == nullptr) {
    set_last_error(InvalidImagePointer);
    return InvalidImagePointer;
  }
  free_image(image);
  try {
    body();
    return finish(NoError, *image);
  } catch (const ReadFailure &failure) {
    return finish(failure.code, *image);
  } catch (const std::bad_alloc &) {
    return finish(OutOfMemory, *image);
  }
}

}  // namespace

int run_memory_reader(MemoryReader reader, std::span<const uint8_t> bytes, ImageRecord *image) {
  return guarded(image, [&] { reader(bytes, *image); });
}

int run_file_reader(MemoryReader reader, const char *path, ImageRecord *image) {
  return guarded(image, [&] {
    if (path == nullptr) reject(OpenFailed);
    std::vector<unsigned char> bytes;
    const int code = read_whole_file(path, bytes);
    if (code != NoError) reject(code);
    reader(bytes, *image);
  });
}

}  // namespace whorlkit::image
