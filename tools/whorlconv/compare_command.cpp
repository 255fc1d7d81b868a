// `whorlconv --compare A B`: the PSNR, largest difference and mean squared
// error between two pictures of one size, in any readable formats.
#include <cstdio>
#include <optional>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "engine/picture_compare.h"
#include "engine/picture_files.h"

namespace whorlconv {

namespace engine = whorlview::engine;

int compare_command(const std::string &first, const std::string &second, const Options &options) {
  engine::Picture a, b;
  if (int status = read_input(first, options, a)) return status;
  if (int status = read_input(second, options, b)) return status;
  const std::optional<engine::PictureDifference> difference = engine::compare_pictures(a.image(), b.image());
  if (!difference) {
    std::fprintf(stderr, "whorlconv: %s is %d x %d and %s is %d x %d: pictures of different sizes cannot be compared\n",
                 first.c_str(), a.image().width, a.image().height, second.c_str(), b.image().width,
                 b.image().height);
    return kExitFailed;
  }
  std::printf("%s\n", engine::difference_line(*difference).c_str());
  return kExitOk;
}

}  // namespace whorlconv
