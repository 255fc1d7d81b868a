// Decodes one WSQ file to a PGM file and prints the bytes of resident memory
// the decode added at its peak: the highest resident size the process
// reached (getrusage) less the resident size just before the decode. A
// process of its own, so that no memory a test freed earlier is reused.
// Usage: wsq_decode_peak IN.wsq OUT.pgm THREADS
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "whorlkit.h"

namespace {

long resident_bytes() {
  long pages = 0, resident = 0;
  std::FILE *statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) std::abort();
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  wk_wsq_header header{};
  if (wk_wsq_read_header(stream.data(), stream.size(), &header) != WK_OK) return 3;
  const long before = resident_bytes();

  const auto size = static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
  auto *pixels = static_cast<unsigned char *>(std::malloc(size));
  wk_wsq_decode_options options{};
  options.threads = std::atoi(argv[3]);
  if (pixels == nullptr ||
      wk_wsq_decode_ex(stream.data(), stream.size(), &options, pixels, size, static_cast<std::size_t>(header.width),
                       nullptr, nullptr) != WK_OK)
    return 4;
  std::FILE *out = std::fopen(argv[2], "wb");
  if (out == nullptr || std::fprintf(out, "P5\n%d %d\n255\n", header.width, header.height) < 0 ||
      std::fwrite(pixels, 1, size, out) != size || std::fclose(out) != 0)
    return 5;
  std::free(pixels);

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%ld\n", usage.ru_maxrss * 1024 - before);
  return 0;
}
