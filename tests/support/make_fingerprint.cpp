// Writes a synthetic fingerprint as a binary PGM, or as WSQ when the output
// name ends in .wsq; used to make the shipped sample and the fuzz seeds:
//   make_fingerprint WIDTH HEIGHT OUT [BITRATE [COMMENT]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "synthetic_fingerprint.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

int main(int argc, char **argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_fingerprint WIDTH HEIGHT OUT.pgm|OUT.wsq [BITRATE [COMMENT]]\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  const std::string out = argv[3];
  const float bitrate = argc > 4 ? std::strtof(argv[4], nullptr) : 0.75f;
  const char *comment = argc > 5 ? argv[5] : nullptr;
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "make_fingerprint: bad size %s x %s\n", argv[1], argv[2]);
    return 2;
  }
  const auto pixels = whorlview::testsupport::synthetic_fingerprint(width, height);
  FILE *file = std::fopen(out.c_str(), "wb");
  if (!file) {
    std::perror(out.c_str());
    return 1;
  }
  bool ok = true;
  if (out.size() > 4 && out.compare(out.size() - 4, 4, ".wsq") == 0) {
    unsigned char *stream = nullptr;
    int length = 0;
    ok = wsq_encode_1(&stream, &length, pixels.data(), width, height, 8, bitrate, 500, comment) == 0 &&
         std::fwrite(stream, 1, static_cast<std::size_t>(length), file) == static_cast<std::size_t>(length);
    std::free(stream);
  } else {
    ok = std::fprintf(file, "P5\n%d %d\n255\n", width, height) > 0 &&
         std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
  }
  ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : 1;
}
