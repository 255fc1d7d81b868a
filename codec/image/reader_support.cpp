#include "image/reader_support.h"

#include <cstdio>
#include <memory>
#include <new>

namespace whorlkit::image {

void require_image_size(uint64_t width, uint64_t height) {
  // Both factors are at most 32 bits wide, so the product cannot wrap.
  if (width == 0 || height == 0 || width * height > kMaxImageBytes / 4) fail(InvalidSize);
}

void allocate_record(ImageRecord &image) {
  const int code = allocate_image(&image);
  if (code != NoError) fail(code);
}

std::vector<uint8_t> load_file_bytes(const char *path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "rb"), std::fclose);
  if (!file) fail(OpenFailed);
  std::vector<uint8_t> bytes;
  uint8_t block[1 << 16];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file.get());
    bytes.insert(bytes.end(), block, block + got);
    if (got < sizeof block) break;
  }
  if (std::ferror(file.get())) fail(ReadFailed);
  return bytes;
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
    if (path == nullptr) fail(OpenFailed);
    const std::vector<uint8_t> bytes = load_file_bytes(path);
    reader(bytes, *image);
  });
}

}  // namespace whorlkit::image
