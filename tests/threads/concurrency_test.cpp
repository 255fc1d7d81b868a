// The reentrant interface on four threads at once: every WSQ encode and
// decode and every raster read gives exactly what it gives on one thread.
// Run under ThreadSanitizer (the tsan preset) and AddressSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "synthetic_fingerprint.h"
#include "whorlkit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Results are first computed on one thread and stored in the jobs, then four threads repeat the
// same work and compare. The jobs are shared between the threads and not modified once these have
// started, so the library calls are the part under test. Helper functions return an empty vector
// on failure, which the setup rejects and the threads see as a mismatch. Since WSQ is lossy,
// results are compared with the stored one-thread output and not with the source picture.
struct WsqJob {
  int width, height;
  double bitrate;
  Bytes pixels;
  Bytes stream;   // the one-thread encoding
  Bytes decoded;  // the one-thread decoding
};

Bytes encode(const WsqJob &job) {
  const wk_wsq_options options{job.bitrate, 500, nullptr};
  uint8_t *stream = nullptr;
  size_t size = 0;
  if (wk_wsq_encode(job.pixels.data(), job.width, job.height, static_cast<size_t>(job.width), &options, &stream,
                    &size) != WK_OK)
    return {};
  // Copied into a vector so the library's buffer can be released at once and results compare with
  // ==.
  Bytes bytes(stream, stream + size);
  wk_free(stream);
  return bytes;
}

// The caller supplies the size because the output buffer is allocated before decoding; rows are
// packed, with the width as stride.
Bytes decode(const Bytes &stream, int width, int height) {
  Bytes pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
  if (wk_wsq_decode(stream.data(), stream.size(), nullptr, pixels.data(), pixels.size(),
                    static_cast<size_t>(width), nullptr) != WK_OK)
    return {};
  return pixels;
}

struct RasterJob {
  std::string name;
  Bytes file;
  Bytes pixels;  // the one-thread reading
};

Bytes read_pixels(const Bytes &file) {
  wk_image image{};
  if (wk_read_memory(file.data(), file.size(), nullptr, nullptr, &image, nullptr) != WK_OK) return {};
  Bytes pixels;
  // Copies the samples of each row without its padding, whose bytes are not part of the picture
  // and could differ between reads.
  const size_t row = static_cast<size_t>(image.width) * static_cast<size_t>(image.channels);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t *at = image.pixels + static_cast<size_t>(y) * image.stride;
    pixels.insert(pixels.end(), at, at + row);
  }
  wk_image_free(&image);
  return pixels;
}

// A small colour picture written in every format the library writes and
// recognises by content, and the fixtures of the read-only formats.
std::vector<RasterJob> raster_jobs() {
  std::vector<RasterJob> jobs;
  const int w = 97, h = 61;
  Bytes rgb(static_cast<size_t>(w) * h * 3);
  // Wraps to a byte: i = 32 gives 1184 ^ 1 = 1185, stored as 161.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
  const wk_image picture{w, h, 3, static_cast<size_t>(w) * 3, rgb.data(), -1, nullptr};
  for (int i = 0; i < wk_format_count(); ++i) {
    const wk_format *format = wk_format_at(i);
    if ((format->flags & (WK_FORMAT_READ | WK_FORMAT_WRITE)) != (WK_FORMAT_READ | WK_FORMAT_WRITE)) continue;
    wk_write_options options{};
    uint8_t *data = nullptr;
    size_t size = 0;
    if (wk_write_memory(&picture, format, &options, &data, &size) != WK_OK) continue;
    Bytes file(data, data + size);
    wk_free(data);
    // read_pixels passes no format, so a job is useful only if its content leads back to the same
    // entry.
    if (wk_format_by_content(file.data(), file.size()) != format) continue;  // Type-8 data, say
    jobs.push_back({format->name, std::move(file), {}});
  }
  for (const char *name : {"pcx_imagemagick_rgb.pcx", "psd_imagemagick_rgb_rle.psd", "iff_netpbm_8planes.iff",
                           "cel_animator.cel", "gif_netpbm_16.gif"}) {
    std::ifstream in(std::filesystem::path(READER_FIXTURE_DIR) / name, std::ios::binary);
    // A fixture that cannot be opened is skipped here; the minimum of eight jobs in the test
    // catches too many losses.
    if (!in) continue;
    jobs.push_back({name, Bytes(std::istreambuf_iterator<char>(in), {}), {}});
  }
  return jobs;
}

TEST(Concurrency, FourThreadsGiveTheOneThreadResults) {
  std::vector<WsqJob> wsq;
  for (const auto &[w, h, bitrate, seed] :
       {std::tuple{400, 350, 0.75, 1u}, std::tuple{333, 517, 2.25, 2u}, std::tuple{640, 480, 1.5, 3u},
        std::tuple{260, 260, 0.75, 4u}}) {
    WsqJob job{w, h, bitrate, whorlview::testsupport::synthetic_fingerprint(w, h, seed), {}, {}};
    job.stream = encode(job);
    ASSERT_FALSE(job.stream.empty());
    job.decoded = decode(job.stream, w, h);
    ASSERT_FALSE(job.decoded.empty());
    wsq.push_back(std::move(job));
  }
  std::vector<RasterJob> rasters = raster_jobs();
  ASSERT_GE(rasters.size(), 8u);
  for (RasterJob &job : rasters) {
    job.pixels = read_pixels(job.file);
    ASSERT_FALSE(job.pixels.empty()) << job.name;
  }

  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  // One list per thread, allocated before the threads start, so each appends to its own without a
  // lock and the expectations stay on the main thread.
  std::vector<std::vector<std::string>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index t is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Each thread starts at a different job, so different work overlaps.
        const WsqJob &job = wsq[static_cast<size_t>(t + round) % wsq.size()];
        if (encode(job) != job.stream) mismatches[t].push_back("encode " + std::to_string(job.width));
        if (decode(job.stream, job.width, job.height) != job.decoded)
          mismatches[t].push_back("decode " + std::to_string(job.width));
        for (size_t r = 0; r < rasters.size(); ++r) {
          // The offset t rotates the order, so thread 2 begins with the third raster job and still
          // covers all of them.
          const RasterJob &raster = rasters[(r + static_cast<size_t>(t)) % rasters.size()];
          if (read_pixels(raster.file) != raster.pixels) mismatches[t].push_back("read " + raster.name);
        }
      }
    });
  }
  // Joining comes first, as the lists may be read only after their writers have finished.
  for (std::thread &thread : threads) thread.join();
  // The message is evaluated only when the check fails, so element 0 exists whenever it is read.
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(mismatches[t].empty()) << "thread " << t << ": " << mismatches[t][0];
}

}  // namespace
