#include "thumbnail_command.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "malloc_buffer.h"
#include "whorlkit.h"

namespace whorlconv {

namespace {

constexpr const char *kUsage = "usage: whorlconv --thumbnail SIZE IN OUT.png\n";

void append_u32(std::vector<std::uint8_t> &out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t crc32(const std::uint8_t *data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void append_chunk(std::vector<std::uint8_t> &png, const char (&type)[5], const std::vector<std::uint8_t> &body) {
  append_u32(png, static_cast<std::uint32_t>(body.size()));
  const std::size_t type_at = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  append_u32(png, crc32(png.data() + type_at, png.size() - type_at));
}

// A zlib stream of stored (uncompressed) blocks: thumbnails are small, and
// this keeps the writer free of a compression library.
std::vector<std::uint8_t> stored_zlib(const std::vector<std::uint8_t> &data) {
  std::vector<std::uint8_t> out{0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + length == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(~length));
    out.push_back(static_cast<std::uint8_t>(~length >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < data.size());
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  append_u32(out, (b << 16) | a);
  return out;
}

bool parse_side(const char *text, int &value) {
  char *end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < 1 || parsed > WSQ_MAX_SIDE) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

PictureSize thumbnail_size(int width, int height, int longest_side) {
  const int longest = std::max(width, height);
  if (longest <= longest_side) return {width, height};
  const auto scaled = [&](int side) {
    const long long rounded = (static_cast<long long>(side) * longest_side + longest / 2) / longest;
    return static_cast<int>(std::max(1LL, rounded));
  };
  return {scaled(width), scaled(height)};
}

GrayPicture downscale_by_area(const std::uint8_t *pixels, int width, int height, std::size_t stride,
                              PictureSize size) {
  GrayPicture out{size.width, size.height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(size.width) * size.height)};
  // The source columns [column_start[x], column_start[x + 1]) make output column x.
  std::vector<int> column_start(static_cast<std::size_t>(size.width) + 1);
  for (int x = 0; x <= size.width; ++x)
    column_start[x] = static_cast<int>(static_cast<long long>(x) * width / size.width);
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(size.width));
  for (int y = 0; y < size.height; ++y) {
    const int row_begin = static_cast<int>(static_cast<long long>(y) * height / size.height);
    const int row_end = static_cast<int>(static_cast<long long>(y + 1) * height / size.height);
    std::fill(sums.begin(), sums.end(), 0);
    for (int row = row_begin; row < row_end; ++row) {
      const std::uint8_t *line = pixels + static_cast<std::size_t>(row) * stride;
      for (int x = 0; x < size.width; ++x)
        for (int column = column_start[x]; column < column_start[x + 1]; ++column) sums[x] += line[column];
    }
    for (int x = 0; x < size.width; ++x) {
      const std::uint32_t count =
          static_cast<std::uint32_t>(row_end - row_begin) * static_cast<std::uint32_t>(column_start[x + 1] - column_start[x]);
      out.pixels[static_cast<std::size_t>(y) * size.width + x] = static_cast<std::uint8_t>((sums[x] + count / 2) / count);
    }
  }
  return out;
}

// For now the whole picture is decoded and then averaged down; a decode that
// stops at the low subbands would give the small picture directly.
int decode_for_thumbnail(const std::uint8_t *data, std::size_t size, int longest_side, GrayPicture &thumbnail) {
  wk_wsq_header header{};
  int status = wk_wsq_read_header(data, size, &header);
  if (status != WK_OK) return status;
  if (static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) > WK_DEFAULT_MAX_PIXELS)
    return WK_ERR_LIMIT;
  std::vector<std::uint8_t> full(static_cast<std::size_t>(header.width) * header.height);
  wk_wsq_decode_options options{};
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  status = wk_wsq_decode_ex(data, size, &options, full.data(), full.size(), static_cast<std::size_t>(header.width),
                            &header, nullptr);
  if (status != WK_OK) return status;
  thumbnail = downscale_by_area(full.data(), header.width, header.height, static_cast<std::size_t>(header.width),
                                thumbnail_size(header.width, header.height, longest_side));
  return WK_OK;
}

// Until the library's format registry writes PNG, a minimal writer of its own.
int write_gray_png(const std::string &path, const GrayPicture &picture) {
  std::vector<std::uint8_t> rows;
  rows.reserve(static_cast<std::size_t>(picture.width + 1) * picture.height);
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(0);  // filter: none
    const auto line = picture.pixels.begin() + static_cast<std::ptrdiff_t>(y) * picture.width;
    rows.insert(rows.end(), line, line + picture.width);
  }
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  append_u32(header, static_cast<std::uint32_t>(picture.width));
  append_u32(header, static_cast<std::uint32_t>(picture.height));
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit gray, deflate, no interlace
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", stored_zlib(rows));
  append_chunk(png, "IEND", {});
  if (png.size() > INT_MAX) return WK_ERR_LIMIT;
  return write_raw_from_memsize(path.c_str(), png.data(), static_cast<int>(png.size())) == 0 ? WK_OK : WK_ERR_IO;
}

int thumbnail_command(int argc, char **argv) {
  int longest_side = 0;
  if (argc != 3 || !parse_side(argv[0], longest_side)) {
    std::fputs(kUsage, stderr);
    std::fprintf(stderr, "SIZE is the longest side in pixels, 1 to %d.\n", WSQ_MAX_SIDE);
    return 2;
  }
  const char *in = argv[1];
  const char *out = argv[2];
  unsigned char *bytes = nullptr;
  int length = 0;
  if (read_raw_from_filesize(in, &bytes, &length) < 0) {
    std::fprintf(stderr, "whorlconv: %s: cannot read the file\n", in);
    return 1;
  }
  const whorlkit::MallocPtr<unsigned char> owned(bytes);
  GrayPicture thumbnail;
  int status = decode_for_thumbnail(bytes, static_cast<std::size_t>(length), longest_side, thumbnail);
  if (status != WK_OK) {
    std::fprintf(stderr, "whorlconv: %s: %s\n", in, wk_status_message(status));
    return 1;
  }
  status = write_gray_png(out, thumbnail);
  if (status != WK_OK) {
    std::fprintf(stderr, "whorlconv: %s: cannot write the file: %s\n", out, wk_status_message(status));
    return 1;
  }
  return 0;
}

}  // namespace whorlconv
