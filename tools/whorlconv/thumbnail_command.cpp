// `whorlconv --thumbnail SIZE IN OUT.png`: a small gray PNG of a WSQ picture,
// its longest side SIZE (never enlarged), for file managers' thumbnailers.
// The thumbnail itself is the engine's.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "engine/thumbnail.h"
#include "whorlkit.h"

namespace whorlconv {

namespace engine = whorlview::engine;

namespace {

constexpr const char *kUsage = "usage: whorlconv --thumbnail SIZE IN OUT.png\n";

bool parse_side(const char *text, int &value) {
  char *end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < 1 || parsed > engine::kMaxThumbnailSide) return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

int thumbnail_command(int argc, char **argv) {
  int longest_side = 0;
  if (argc != 3 || !parse_side(argv[0], longest_side)) {
    std::fputs(kUsage, stderr);
    std::fprintf(stderr, "SIZE is the longest side in pixels, 1 to %d.\n", engine::kMaxThumbnailSide);
    return kExitUsage;
  }
  const std::string in = argv[1];
  const std::string out = argv[2];
  // File managers run the thumbnailer by themselves on every file they show:
  // a stream this large is no print worth the memory.
  constexpr std::uint64_t kLargestThumbnailInput = std::uint64_t{64} << 20;
  engine::FileBytes bytes;
  if (const int status = bytes.read(in, kLargestThumbnailInput); status != WK_OK)
    return fail(in, std::string("cannot read the file: ") + wk_status_message(status));
  engine::GrayPicture thumbnail;
  int status = engine::decode_wsq_thumbnail(bytes.data(), bytes.size(), longest_side, thumbnail);
  if (status != WK_OK) return fail(in, wk_status_message(status));
  const wk_image image{thumbnail.width, thumbnail.height, 1, static_cast<std::size_t>(thumbnail.width),
                       thumbnail.pixels.data(), -1, nullptr};
  // The format is named: thumbnailers pass temporary output names.
  status = wk_write_file(out.c_str(), &image, wk_format_by_name("PNG"), nullptr);
  if (status != WK_OK) return fail(out, std::string("cannot write the file: ") + wk_status_message(status));
  return kExitOk;
}

}  // namespace whorlconv
