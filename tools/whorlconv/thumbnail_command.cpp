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

// The picture is decoded at the coarsest level of the wavelet tree still at
// least as large as the thumbnail, then averaged down to it: a thumbnail of a
// large print needs a small fraction of the stream decoded.
int decode_for_thumbnail(const std::uint8_t *data, std::size_t size, int longest_side, GrayPicture &thumbnail) {
  wk_wsq_header header{};
  int status = wk_wsq_read_header(data, size, &header);
  if (status != WK_OK) return status;
  const PictureSize wanted = thumbnail_size(header.width, header.height, longest_side);
  PictureSize decoded{header.width, header.height};
  int level = 0;
  for (int next = 1; next <= WK_WSQ_MAX_REDUCTION; ++next) {
    PictureSize smaller;
    status = wk_wsq_reduced_size(header.width, header.height, next, &smaller.width, &smaller.height);
    if (status != WK_OK) return status;
    if (smaller.width < wanted.width || smaller.height < wanted.height) break;
    level = next;
    decoded = smaller;
  }
  if (static_cast<std::uint64_t>(decoded.width) * static_cast<std::uint64_t>(decoded.height) > WK_DEFAULT_MAX_PIXELS)
    return WK_ERR_LIMIT;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(decoded.width) * decoded.height);
  wk_wsq_decode_options options{};
  options.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  status = wk_wsq_decode_reduced(data, size, &options, level, picture.data(), picture.size(),
                                 static_cast<std::size_t>(decoded.width), nullptr, nullptr);
  if (status != WK_OK) return status;
  thumbnail = downscale_by_area(picture.data(), decoded.width, decoded.height,
                                static_cast<std::size_t>(decoded.width), wanted);
  return WK_OK;
}

int write_gray_png(const std::string &path, const GrayPicture &picture) {
  const wk_image image{picture.width, picture.height, 1, static_cast<std::size_t>(picture.width),
                       const_cast<std::uint8_t *>(picture.pixels.data()), -1, nullptr};
  return wk_write_file(path.c_str(), &image, wk_format_by_name("PNG"), nullptr);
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
