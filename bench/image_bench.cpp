// Reading and writing a 1600 x 1500 RGB picture through the file interface
// in each format the library codes itself (TGA, SGI RGB, PPM, JP2), next to
// a plain copy of the same bytes (the floor no reader can beat) and, for
// JPEG 2000, next to OpenJPEG alone with the same settings. Rates are in
// megapixels per second ("items" below are pixels).
#include <benchmark/benchmark.h>
#include <openjpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "openjpeg_memory.h"
#include "image/jpeg2000.h"
#include "synthetic_fingerprint.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace {

// Times file writes and reads of one generated picture, then the same picture through OpenJPEG in
// memory, with a plain copy as the lower limit. picture() builds the planes once and the
// benchmarks share them. Read benchmarks first write their own input, outside the timed loop, and
// remove it afterwards. All results go through report(), so the rates refer to the same pixel and
// byte counts.
constexpr int kWidth = 1600;
constexpr int kHeight = 1500;
// The cast comes before the product, so the 2,400,000 is computed as std::size_t.
constexpr std::size_t kPlane = static_cast<std::size_t>(kWidth) * kHeight;

// Three differently seeded fingerprints as the red, green and blue planes:
// texture a codec cannot shortcut.
const std::vector<unsigned char> &picture() {
  // The planes lie one after another, not interleaved: red from 0, green from 2,400,000 and blue
  // from 4,800,000, 7,200,000 bytes in all.
  static const std::vector<unsigned char> planes = [] {
    std::vector<unsigned char> out;
    out.reserve(3 * kPlane);
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const auto plane = whorlview::testsupport::synthetic_fingerprint(kWidth, kHeight, seed);
      out.insert(out.end(), plane.begin(), plane.end());
    }
    return out;
  }();
  return planes;
}

// The process number keeps two runs at the same time from writing to each other's file.
std::string bench_path(const char *extension) {
  return "/tmp/whorlkit_image_bench_" + std::to_string(::getpid()) + "." + extension;
}

void report(benchmark::State &state) {
  // Each iteration counts as one picture: 2,400,000 items, 7,200,000 bytes and 2.4 megapixels.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kPlane));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(3 * kPlane));
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPlane / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void BM_ImageCopyFloor(benchmark::State &state) {
  const auto &planes = picture();
  std::vector<unsigned char> copy(planes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), planes.data(), planes.size());
    benchmark::DoNotOptimize(copy.data());
    // Together with DoNotOptimize this makes the compiler carry out the copy, though nobody reads
    // the result.
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_ImageCopyFloor)->Unit(benchmark::kMillisecond);

void BM_ImageWrite(benchmark::State &state, int code, const char *extension) {
  const auto &planes = picture();
  const std::string path = bench_path(extension);
  for (auto _ : state) {
    if (write_image_file(path.c_str(), code, kWidth, kHeight, planes.data()) != 1) {
      // SkipWithError does not end the loop by itself, hence the break; the file is still removed
      // below.
      state.SkipWithError("write_image_file failed");
      break;
    }
  }
  std::remove(path.c_str());
  report(state);
}

void BM_ImageRead(benchmark::State &state, int code, const char *extension) {
  const std::string path = bench_path(extension);
  // Makes the input before timing starts. A failure here returns before the loop, so no read is
  // tried on a missing file.
  if (write_image_file(path.c_str(), code, kWidth, kHeight, picture().data()) != 1) {
    state.SkipWithError("write_image_file failed");
    return;
  }
  for (auto _ : state) {
    int width = 0, height = 0;
    unsigned char *planes = nullptr;
    if (read_image_file(path.c_str(), &width, &height, &planes) != 1 || width != kWidth) {
      state.SkipWithError("read_image_file failed");
      break;
    }
    benchmark::DoNotOptimize(planes);
  }
  std::remove(path.c_str());
  report(state);
}

// Write and read of a format share the same code and extension, so the two must be changed
// together.
BENCHMARK_CAPTURE(BM_ImageWrite, Tga, 7, "tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageRead, Tga, 7, "tga")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageWrite, SgiRgb, 6, "rgb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageRead, SgiRgb, 6, "rgb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageWrite, Ppm, 12, "ppm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageRead, Ppm, 12, "ppm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageWrite, Jp2, 8, "jp2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageRead, Jp2, 8, "jp2")->Unit(benchmark::kMillisecond);

// ---- OpenJPEG alone: the same picture and settings, memory streams, no
// planar conversion, no file. ----

void quiet(const char *, void *) {}

using whorlview::bench::Memory;
using whorlview::bench::memory_stream;

opj_image_t *openjpeg_image() {
  // Zeroed first, so the fields not set below, such as the offsets and the sign flag, stay 0:
  // unsigned samples starting at the origin.
  opj_image_cmptparm_t parameters[3] = {};
  for (auto &p : parameters) {
    p.dx = p.dy = 1;
    p.w = kWidth;
    p.h = kHeight;
    p.prec = 8;
  }
  opj_image_t *image = opj_image_create(3, parameters, OPJ_CLRSPC_SRGB);
  // opj_image_create sets up the components but not the image area, so the far corner is given
  // here.
  image->x1 = kWidth;
  image->y1 = kHeight;
  for (int c = 0; c < 3; ++c) {
    // OpenJPEG holds each sample in a 32-bit integer, so the bytes are widened one by one. This
    // happens before the timed loops.
    for (std::size_t i = 0; i < kPlane; ++i) image->comps[c].data[i] = picture()[c * kPlane + i];
  }
  return image;
}

Memory openjpeg_encode(opj_image_t *image) {
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  parameters.cp_disto_alloc = 1;
  // OpenJPEG expects a compression ratio here, so the library's rate is inverted: a rate of 0.1
  // would give 10.
  parameters.tcp_rates[0] = static_cast<float>(1.0 / whorlkit::image::jpeg2000_rate(kWidth, kHeight));
  // Selects the lossy wavelet, and the next line the colour transform across the three components.
  parameters.irreversible = 1;
  parameters.tcp_mct = 1;
  opj_codec_t *codec = opj_create_compress(OPJ_CODEC_JP2);
  // Set before opj_setup_encoder, so that its messages are silenced too.
  opj_set_info_handler(codec, quiet, nullptr);
  opj_set_warning_handler(codec, quiet, nullptr);
  opj_setup_encoder(codec, &parameters, image);
  Memory memory;
  opj_stream_t *stream = memory_stream(memory, false);
  opj_start_compress(codec, image, stream);
  opj_encode(codec, stream);
  // Finishes the file through the stream, so it must run before the stream is destroyed. The
  // stream in turn goes before memory is returned.
  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  return memory;
}

void BM_OpenJpegAloneEncode(benchmark::State &state) {
  // Built once for all rounds; the loop times codec setup, encoding and teardown.
  opj_image_t *image = openjpeg_image();
  for (auto _ : state) {
    Memory encoded = openjpeg_encode(image);
    benchmark::DoNotOptimize(encoded.bytes.data());
  }
  opj_image_destroy(image);
  report(state);
}
BENCHMARK(BM_OpenJpegAloneEncode)->Unit(benchmark::kMillisecond);

void BM_OpenJpegAloneDecode(benchmark::State &state) {
  opj_image_t *source = openjpeg_image();
  // The input is encoded once before timing, with the same settings as the encode benchmark.
  const Memory encoded = openjpeg_encode(source);
  opj_image_destroy(source);
  for (auto _ : state) {
    // Each round starts from a new Memory, codec and stream, so setup and teardown are part of the
    // measured time.
    Memory input{encoded.bytes, 0};
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_JP2);
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_setup_decoder(codec, &parameters);
    opj_stream_t *stream = memory_stream(input, true);
    opj_image_t *image = nullptr;
    // The header call creates the image that opj_decode then fills, so the order is fixed. The
    // image belongs to this round and is destroyed below.
    opj_read_header(stream, codec, &image);
    opj_decode(codec, stream, image);
    opj_end_decompress(codec, stream);
    benchmark::DoNotOptimize(image->comps[0].data);
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
  }
  report(state);
}
BENCHMARK(BM_OpenJpegAloneDecode)->Unit(benchmark::kMillisecond);

}  // namespace
