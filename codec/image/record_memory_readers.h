// The TGA and SGI RGB readers over bytes already in memory. read_tga and
// read_sgi_rgb read the whole file and call these; fuzzers and tests call
// them directly. Same codes and record rules as the path readers.
#pragma once

#include <span>

#include "whorlkit/image.h"

namespace whorlkit::image {

int read_tga_memory(std::span<const unsigned char> bytes, ImageRecord *image);
int read_sgi_rgb_memory(std::span<const unsigned char> bytes, ImageRecord *image);

}  // namespace whorlkit::image
