/*
 * Runs a record reader, on bytes in memory or on a file read whole, so that success, a thrown
 * rejection and a returned failure code all end as one stored and returned code. The public
 * functions differ in where the bytes come from. All of them pass through guarded, which empties
 * the record before the reader runs and again when it fails.
 */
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

// Both reader kinds meet here as exceptions: the status overload of call throws its code, so one
// catch block handles either. The record must be initialised beforehand, because free_image runs
// on it before the body does.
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

void call(MemoryReader reader, std::span<const uint8_t> bytes, ImageRecord &image, uint64_t max_pixels) {
  reader(bytes, image, max_pixels);
}

void call(StatusMemoryReader reader, std::span<const uint8_t> bytes, ImageRecord &image, uint64_t max_pixels) {
  const int code = reader(bytes, image, max_pixels);
  if (code != NoError) reject(code);
}

template <typename Reader>
int run_on_file(Reader reader, const char *path, ImageRecord *image) {
  return guarded(image, [&] {
    std::vector<unsigned char> bytes;
    const int code = read_whole_file(path, bytes);
    // Thrown inside the guarded body, so a file that cannot be read also leaves an empty record.
    if (code != NoError) reject(code);
    call(reader, bytes, *image, kNoPixelLimit);
  });
}

}  // namespace

int run_memory_reader(MemoryReader reader, std::span<const uint8_t> bytes, ImageRecord *image, uint64_t max_pixels) {
  return guarded(image, [&] { call(reader, bytes, *image, max_pixels); });
}

int run_memory_reader(StatusMemoryReader reader, std::span<const uint8_t> bytes, ImageRecord *image,
                      uint64_t max_pixels) {
  return guarded(image, [&] { call(reader, bytes, *image, max_pixels); });
}

int run_file_reader(MemoryReader reader, const char *path, ImageRecord *image) {
  return run_on_file(reader, path, image);
}

int run_file_reader(StatusMemoryReader reader, const char *path, ImageRecord *image) {
  return run_on_file(reader, path, image);
}

}  // namespace whorlkit::image
