// The in-memory image record: allocation by the layout rules, copies, the
// conversions between palette, 5-5-5 and 24/32-bit pixels, and the
// library-wide last-error code with its message table.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "image/image_internal.h"
#include "malloc_buffer.h"
#include "whorlkit/compat/image.h"

namespace {

using whorlkit::image::fail;
using whorlkit::image::kMaxImageBytes;

// One per thread: a record call on one thread never sees another thread's
// code, and a single-threaded caller sees exactly what it did before.
thread_local int g_last_error = NoError;

// Indexed directly by error code, so the order is the mapping: a message inserted in the middle
// would shift the text of each later code.
constexpr const char *kErrorMessages[] = {
    "No Error",
    "Corrupted file or invalid file format",
    "Invalid bits per pixel for this file format",
    "Memory allocation error",
    "Invalid requested image size",
    "Invalid bitmap handle",
    "Windows API Error",
    "Unable to open file",
    "Unsupported file format option",
    "Invalid pointer to a KPX image",
    "Unsupported file extension",
    "Error reading file",
    "Error writing to the output file",
    "Invalid pointer to a GeoTIFF structure",
    "The background image is undefined",
    "The background image is too small",
    "Corrupt File",
};
constexpr int kErrorCount = static_cast<int>(sizeof kErrorMessages / sizeof kErrorMessages[0]);

bool valid_depth(unsigned bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes of one stored row: whole bytes for the pixels, raised to a multiple
// of 4 when the record asks for padded rows.
std::uint64_t row_bytes(std::uint64_t bits_per_pixel, std::uint64_t width, bool padded) {
  // Adding 7 before the division rounds a partly used byte up: 10 pixels of 1 bit take 2 bytes, or
  // 4 when padded; 5 pixels of 24 bits take 15, or 16 when padded.
  std::uint64_t bytes = (bits_per_pixel * width + 7) / 8;
  if (padded) bytes = (bytes + 3) / 4 * 4;
  return bytes;
}

// Both buffers belong to the record and must come from the malloc family. Clearing the pointers
// lets a later release or allocation on the same record pass over them without a double free; the
// other fields keep their values.
void release_buffers(ImageRecord &image) {
  std::free(image.pixels);
  std::free(image.palette);
  image.pixels = nullptr;
  image.palette = nullptr;
}

using MallocBuffer = whorlkit::MallocPtr<unsigned char>;

// The zero fill matters to the callers: row padding, palette entries never filled in and the bits
// that pack_indices only ever sets all rely on it.
MallocBuffer allocate_zeroed(std::uint64_t count) {
  return MallocBuffer(static_cast<unsigned char *>(std::calloc(static_cast<std::size_t>(count), 1)));
}

// The minimum number of bytes a row of this record must hold for its pixels.
bool rows_hold_pixels(const ImageRecord &image) {
  return image.pixels != nullptr &&
         image.scan_width >= row_bytes(image.bits_per_pixel, image.width, false);
}

}  // namespace

extern "C" {

// Overwrites the buffer pointers without freeing them, so it suits a fresh record; one that
// already owns buffers goes through free_image. The transparency index becomes -1 because 0 is a
// usable palette index.
void init_image(ImageRecord *image) {
  if (image == nullptr) return;
  *image = ImageRecord{};
  image->transparency_index = -1;
}

void free_image(ImageRecord *image) {
  if (image == nullptr) return;
  release_buffers(*image);
  init_image(image);
}

// The caller sets size, depth and layout first, on a record that has been through init_image,
// since the old pointers get freed here. Row width, palette entry size and, if it was zero, the
// palette count are worked out and written back.
int allocate_image(ImageRecord *image) {
  set_last_error(NoError);
  if (image == nullptr) return fail(InvalidImagePointer);
  if (std::uint64_t{image->width} * image->height == 0) return fail(InvalidSize);
  if (!valid_depth(image->bits_per_pixel)) return fail(InvalidBitsPerPixel);

  const std::uint64_t scan = row_bytes(image->bits_per_pixel, image->width, image->bitmap_layout != 0);
  const std::uint64_t pixel_bytes = scan * image->height;
  if (pixel_bytes == 0 || pixel_bytes > kMaxImageBytes) return fail(InvalidSize);

  // Released only after the checks above, so a refused size or depth leaves the old buffers in
  // place. From here on a failure leaves the record without any.
  release_buffers(*image);

  if (image->bits_per_pixel <= 8) {
    if (image->bitmap_layout > 0) {
      image->palette_entry_size = 4;
    } else {
      // Without padded rows the caller may choose 4-byte entries; a size of 3 or less, including
      // an unset 0, becomes 3.
      image->palette_entry_size = image->palette_entry_size <= 3 ? 3 : 4;
    }
    // A count of zero means a full palette for the depth, such as 16 entries for 4 bits or 256 for
    // 8. A count set by the caller is kept.
    if (image->palette_count == 0) {
      image->palette_count = static_cast<std::uint16_t>(1u << image->bits_per_pixel);
    }
    MallocBuffer palette = allocate_zeroed(std::uint64_t{image->palette_count} * image->palette_entry_size);
    if (!palette) return fail(OutOfMemory);
    image->palette = palette.release();
  } else {
    image->palette_entry_size = 0;
    image->palette_count = 0;
  }

  image->scan_width = static_cast<std::uint32_t>(scan);
  MallocBuffer pixels = allocate_zeroed(pixel_bytes);
  if (!pixels) {
    // The palette is already owned by the record at this point, so it is freed here along with the
    // pixel pointer.
    release_buffers(*image);
    return fail(OutOfMemory);
  }
  image->pixels = pixels.release();
  return NoError;
}

// The destination must be an initialised record, as its old buffers are freed first. Copying a
// record onto itself is refused, because that release would destroy the source.
int copy_image(ImageRecord *destination, const ImageRecord *source) {
  set_last_error(NoError);
  if (destination == nullptr || source == nullptr || destination == source) {
    return fail(InvalidImagePointer);
  }
  free_image(destination);
  destination->width = source->width;
  destination->height = source->height;
  destination->bits_per_pixel = source->bits_per_pixel;
  destination->palette_count = source->palette_count;
  destination->palette_entry_size = source->palette_entry_size;
  destination->bitmap_layout = source->bitmap_layout;
  destination->transparency_index = source->transparency_index;
  // An empty source is copied as header fields alone and counts as success, with no buffers
  // allocated.
  if (source->width == 0 || source->height == 0) return NoError;
  if (!rows_hold_pixels(*source)) {
    free_image(destination);
    return fail(InvalidImagePointer);
  }

  const int status = allocate_image(destination);
  if (status != NoError) {
    free_image(destination);
    return status;
  }
  // The two row widths can differ when the source has its own padding. Both hold at least the
  // pixel bytes, so the smaller one covers every pixel, and what is left of a wider destination
  // row stays zero.
  const std::size_t row = std::min(source->scan_width, destination->scan_width);
  for (std::uint32_t y = 0; y < source->height; ++y) {
    std::memcpy(destination->pixels + std::size_t{y} * destination->scan_width,
                source->pixels + std::size_t{y} * source->scan_width, row);
  }
  if (source->palette != nullptr && destination->palette != nullptr) {
    // allocate_image may have replaced a zero count or widened the entries, so only what both
    // palettes have is copied. Going from 3-byte to 4-byte entries leaves the fourth byte zero.
    const unsigned entries = std::min(source->palette_count, destination->palette_count);
    const unsigned entry_bytes = std::min(source->palette_entry_size, destination->palette_entry_size);
    for (unsigned i = 0; i < entries; ++i) {
      std::memcpy(destination->palette + i * destination->palette_entry_size,
                  source->palette + i * source->palette_entry_size, entry_bytes);
    }
  }
  return NoError;
}

// Gives a 24-bit or 32-bit record from any supported depth. Sources above 8 bits are copied, and
// 16-bit ones then expanded; palette sources are looked up pixel by pixel. The old contents of the
// destination are lost even when the call fails.
int convert_to_rgb(ImageRecord *destination, const ImageRecord *source) {
  set_last_error(NoError);
  if (destination == nullptr || source == nullptr || destination == source) {
    return fail(InvalidImagePointer);
  }
  free_image(destination);
  if (source->width == 0 || source->height == 0) return fail(InvalidSize);

  if (source->bits_per_pixel > 8) {
    int status = copy_image(destination, source);
    if (status == NoError && destination->bits_per_pixel == 16) status = expand_rgb555(destination);
    if (status != NoError) {
      free_image(destination);
      return fail(status);
    }
    return NoError;
  }

  const unsigned bits = source->bits_per_pixel;
  if (bits != 1 && bits != 4 && bits != 8) return fail(InvalidBitsPerPixel);
  if (!rows_hold_pixels(*source)) return fail(InvalidImagePointer);

  destination->width = source->width;
  destination->height = source->height;
  destination->bitmap_layout = source->bitmap_layout;
  // A palette picture with a transparent index needs a fourth byte per pixel to carry it as alpha;
  // without one, three bytes are enough.
  destination->bits_per_pixel = source->transparency_index >= 0 ? 32 : 24;
  int status = allocate_image(destination);
  if (status != NoError) {
    free_image(destination);
    return fail(status);
  }

  // Indices one byte each: 8-bit rows are read in place, narrower ones are
  // unpacked first into rows of width bytes.
  MallocBuffer unpacked;
  const unsigned char *indices = source->pixels;
  std::size_t index_stride = source->scan_width;
  if (bits < 8) {
    unpacked = allocate_zeroed(std::uint64_t{source->width} * source->height);
    if (!unpacked) {
      free_image(destination);
      return fail(OutOfMemory);
    }
    if (bits == 1) {
      unpack_1bit_indices(unpacked.get(), source);
    } else {
      unpack_4bit_indices(unpacked.get(), source);
    }
    indices = unpacked.get();
    // Unpacked rows have no padding, so the stride changes from the source's row width to the
    // pixel count.
    index_stride = source->width;
  }

  const unsigned out_bytes = destination->bits_per_pixel / 8u;
  for (std::uint32_t y = 0; y < source->height; ++y) {
    const unsigned char *in = indices + y * index_stride;
    unsigned char *out = destination->pixels + std::size_t{y} * destination->scan_width;
    for (std::uint32_t x = 0; x < source->width; ++x, out += out_bytes) {
      const unsigned index = in[x];
      // An index the palette does not hold shows black.
      if (source->palette != nullptr && index < source->palette_count) {
        std::memcpy(out, source->palette + std::size_t{index} * source->palette_entry_size, 3);
      } else {
        out[0] = out[1] = out[2] = 0;
      }
      if (out_bytes == 4) {
        // Alpha is 0 for the transparent index and 255 for all others, so the colour bytes of a
        // transparent pixel are still filled in.
        out[3] = static_cast<int>(index) == source->transparency_index ? 0 : 255;
      }
    }
  }
  return NoError;
}

// Works in place, swapping in the new buffer only once it is complete, so a failed call leaves the
// pixels as they were. Success does not reset the last error; convert_to_rgb has it cleared
// beforehand by copy_image.
int expand_rgb555(ImageRecord *image) {
  if (image == nullptr) return fail(InvalidImagePointer);
  if (image->bits_per_pixel != 16) return fail(InvalidBitsPerPixel);
  if (!rows_hold_pixels(*image)) return fail(InvalidImagePointer);

  const std::uint64_t scan = row_bytes(24, image->width, image->bitmap_layout != 0);
  if (scan * image->height > kMaxImageBytes) return fail(InvalidSize);
  MallocBuffer expanded = allocate_zeroed(scan * image->height);
  if (!expanded) return fail(OutOfMemory);

  for (std::uint32_t y = 0; y < image->height; ++y) {
    const unsigned char *in = image->pixels + std::size_t{y} * image->scan_width;
    unsigned char *out = expanded.get() + y * scan;
    for (std::uint32_t x = 0; x < image->width; ++x, in += 2, out += 3) {
      const unsigned value = in[0] | (in[1] << 8);
      // Each 5-bit sample moves to the top of its byte with the low three bits zero, so 0x7FFF
      // gives 248, 248, 248 and not 255. The lowest five bits go to the first byte, and bit 15 is
      // ignored.
      out[0] = static_cast<unsigned char>((value & 0x1F) << 3);
      out[1] = static_cast<unsigned char>((value & 0x3E0) >> 2);
      out[2] = static_cast<unsigned char>((value & 0x7C00) >> 7);
    }
  }
  std::free(image->pixels);
  image->pixels = expanded.release();
  image->scan_width = static_cast<std::uint32_t>(scan);
  image->bits_per_pixel = 24;
  return NoError;
}

// Narrows 8-bit indices to 1 bit for up to 2 palette entries and to 4 bits for 3 to 16. Larger
// palettes, missing ones and other depths return NoError with the record unchanged. Indices are
// masked, not checked, so the caller must make sure they lie within the palette, as decode_gif
// does by declaring 256 entries otherwise.
int pack_indices(ImageRecord *image) {
  set_last_error(NoError);
  if (image == nullptr) return fail(InvalidImagePointer);
  if (image->palette == nullptr || image->palette_count > 16 || image->bits_per_pixel != 8) {
    return NoError;
  }
  if (!rows_hold_pixels(*image)) return fail(InvalidImagePointer);

  const unsigned bits = image->palette_count > 2 ? 4 : 1;
  const std::uint64_t scan = row_bytes(bits, image->width, image->bitmap_layout > 0);
  MallocBuffer packed = allocate_zeroed(scan * image->height);
  if (!packed) return fail(OutOfMemory);

  for (std::uint32_t y = 0; y < image->height; ++y) {
    const unsigned char *in = image->pixels + std::size_t{y} * image->scan_width;
    unsigned char *out = packed.get() + y * scan;
    if (bits == 4) {
      for (std::uint32_t x = 0; x < image->width; x += 2) {
        // The left pixel takes the high half: indices 5 and 12 become 0x5C. With an odd width the
        // last low half stays zero.
        unsigned value = (in[x] & 0x0F) << 4;
        if (x + 1 < image->width) value |= in[x + 1] & 0x0F;
        out[x / 2] = static_cast<unsigned char>(value);
      }
    } else {
      for (std::uint32_t x = 0; x < image->width; ++x) {
        // The leftmost pixel is the top bit, so indices 1, 0, 1 give 0xA0.
        if (in[x] & 1) out[x / 8] = static_cast<unsigned char>(out[x / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  std::free(image->pixels);
  image->pixels = packed.release();
  image->scan_width = static_cast<std::uint32_t>(scan);
  image->bits_per_pixel = static_cast<std::uint8_t>(bits);
  return NoError;
}

// The output must have room for width x height bytes, since its rows carry no padding. Pixel 10 of
// a row is read from bit 5 of byte 1. A null argument returns without writing or setting an error.
void unpack_1bit_indices(unsigned char *output, const ImageRecord *image) {
  if (output == nullptr || image == nullptr || image->pixels == nullptr) return;
  for (std::uint32_t y = 0; y < image->height; ++y) {
    const unsigned char *in = image->pixels + std::size_t{y} * image->scan_width;
    unsigned char *out = output + std::size_t{y} * image->width;
    for (std::uint32_t x = 0; x < image->width; ++x) {
      out[x] = static_cast<unsigned char>((in[x / 8] >> (7 - x % 8)) & 1);
    }
  }
}

// Undoes the 4-bit packing under the same output rule: 0x5C yields 5 for the even pixel, then 12
// for the odd one.
void unpack_4bit_indices(unsigned char *output, const ImageRecord *image) {
  if (output == nullptr || image == nullptr || image->pixels == nullptr) return;
  for (std::uint32_t y = 0; y < image->height; ++y) {
    const unsigned char *in = image->pixels + std::size_t{y} * image->scan_width;
    unsigned char *out = output + std::size_t{y} * image->width;
    for (std::uint32_t x = 0; x < image->width; ++x) {
      out[x] = static_cast<unsigned char>(x % 2 == 0 ? in[x / 2] >> 4 : in[x / 2] & 0x0F);
    }
  }
}

void set_last_error(int code) { g_last_error = code; }

int get_last_error(void) { return g_last_error; }

const char *get_error_message(void) {
  // Codes outside the table get a fixed text instead of an out-of-range read. Either way the
  // string is static and must not be freed.
  if (g_last_error < 0 || g_last_error >= kErrorCount) return "Unknown error";
  return kErrorMessages[g_last_error];
}

int16_t swap_bytes16(int16_t value) {
  // Swapping as unsigned keeps the right shift from dragging the sign bit along: -2 (0xFFFE)
  // becomes 0xFEFF, which is -257.
  return static_cast<int16_t>(swap_bytes16u(static_cast<uint16_t>(value)));
}

uint16_t swap_bytes16u(uint16_t value) {
  // The operands widen to int, so the cast is what drops the bits above 16: 0x1234 gives 0x123412,
  // cut to 0x3412.
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

uint32_t swap_bytes32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

}  // extern "C"
