// WSQ encode and decode next to OpenJPEG on the same pixels at the same
// compressed size: the WSQ stream's length sets the JPEG 2000 rate, so the
// ratio of the two is read from one run.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "openjpeg_memory.h"
#include "synthetic_fingerprint.h"
#include "whorlkit.h"
#include "whorlkit/compat.h"

namespace {

// Measures WSQ and JPEG 2000 coding of synthetic fingerprints, and WSQ decodes that are threaded,
// reduced or fed a false size. sample() makes and keeps one Sample per size with its WSQ stream,
// and sample_with_j2k() adds the JPEG 2000 stream when first asked for it. The benchmarks fetch
// their sample before the timed loop, which keeps its making out of the figures. References to
// samples stay valid because std::map does not move its entries when it grows.
struct Sample {
  std::vector<unsigned char> pixels;
  std::vector<unsigned char> wsq;
  std::vector<unsigned char> j2k;
};

using whorlview::bench::Memory;
using whorlview::bench::memory_stream;

// Codes one 8-bit gray picture into a raw codestream. The time of a call includes creating and
// destroying the image, codec and stream, not just the coding itself.
std::vector<unsigned char> openjpeg_encode(const std::vector<unsigned char> &pixels, int w, int h, float ratio) {
  opj_image_cmptparm_t component{};
  component.dx = component.dy = 1;
  component.w = static_cast<OPJ_UINT32>(w);
  component.h = static_cast<OPJ_UINT32>(h);
  component.prec = 8;
  component.sgnd = 0;
  opj_image_t *image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
  // opj_image_create sizes the component but leaves the image area to the caller; x0 and y0 stay
  // 0, so x1 and y1 equal the width and height.
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  // OpenJPEG holds samples as 32-bit integers, so the bytes are widened one by one and cannot be
  // copied as a block.
  for (std::size_t i = 0; i < pixels.size(); ++i) image->comps[0].data[i] = pixels[i];

  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  // A single quality layer, whose rate is a compression ratio: 600,000 pixels against a WSQ stream
  // of 50,000 bytes would give 12.
  parameters.tcp_numlayers = 1;
  parameters.tcp_rates[0] = ratio;
  // Makes the encoder allocate its bytes by the rate above.
  parameters.cp_disto_alloc = 1;
  parameters.irreversible = 1;  // the 9/7 wavelet, like WSQ
  opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &parameters, image);
  Memory out;
  opj_stream_t *stream = memory_stream(out, false);
  // The chain stops at the first stage that fails. The result is kept in ok so that stream, codec
  // and image are released before the throw.
  const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                  opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  if (!ok) throw std::runtime_error("OpenJPEG encode failed");
  // Drops whatever the vector holds beyond the final cursor.
  out.bytes.resize(out.position);
  return out.bytes;
}

void openjpeg_decode(const std::vector<unsigned char> &j2k) {
  // Copies the stream, since Memory owns its bytes; the copy is part of each timed decode.
  Memory in{j2k, 0};
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_J2K);
  opj_setup_decoder(codec, &parameters);
  opj_stream_t *stream = memory_stream(in, true);
  opj_image_t *image = nullptr;
  const bool ok = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                  opj_end_decompress(codec, stream);
  benchmark::DoNotOptimize(image->comps[0].data);
  opj_image_destroy(image);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  if (!ok) throw std::runtime_error("OpenJPEG decode failed");
}

Sample &sample(int w, int h) {
  static std::map<std::pair<int, int>, Sample> samples;
  // try_emplace leaves an existing entry alone, and fresh tells whether this size is new, so each
  // size is synthesised and encoded once.
  auto [it, fresh] = samples.try_emplace({w, h});
  Sample &s = it->second;
  if (fresh) {
    s.pixels = whorlview::testsupport::synthetic_fingerprint(w, h);
    unsigned char *out = nullptr;
    int length = 0;
    if (wsq_encode_1(&out, &length, s.pixels.data(), w, h, 8, 0.75f, 500, nullptr) != 0)
      throw std::runtime_error("WSQ encode failed");
    s.wsq.assign(out, out + length);
    std::free(out);
  }
  return s;
}

// The sample with its JPEG 2000 stream at the WSQ stream's size.
const Sample &sample_with_j2k(int w, int h) {
  Sample &s = sample(w, h);
  // An empty j2k means not made yet. Making it only here spares the runs that use WSQ alone an
  // OpenJPEG encode.
  if (s.j2k.empty())
    s.j2k = openjpeg_encode(s.pixels, w, h, static_cast<float>(s.pixels.size()) / static_cast<float>(s.wsq.size()));
  return s;
}

void report(benchmark::State &state, const Sample &s, std::size_t compressed) {
  // Throughput counts uncompressed pixels for encoding and decoding alike, so the codecs' rates
  // compare directly: 10 iterations at 1600 x 1500 are 24,000,000 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.pixels.size()));
  state.counters["compressed_bytes"] = static_cast<double>(compressed);
}

void BM_WsqEncode(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Sample &s = sample(w, h);
  for (auto _ : state) {
    unsigned char *out = nullptr;
    int length = 0;
    wsq_encode_1(&out, &length, s.pixels.data(), w, h, 8, 0.75f, 500, nullptr);
    std::free(out);
  }
  report(state, s, s.wsq.size());
}

// One thread, into the caller's buffer (the library's interface).
void BM_WsqDecode(benchmark::State &state) {
  const Sample &s = sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Allocated and zeroed before the loop, so the decode is not charged for the allocation or for
  // first touching the pages.
  std::vector<unsigned char> pixels(s.pixels.size());
  for (auto _ : state) {
    if (wk_wsq_decode(s.wsq.data(), s.wsq.size(), nullptr, pixels.data(), pixels.size(),
                      static_cast<size_t>(state.range(0)), nullptr) != WK_OK)
      state.SkipWithError("decode failed");
  }
  report(state, s, s.wsq.size());
}

void BM_OpenJpegEncode(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Sample &s = sample_with_j2k(w, h);
  const float ratio = static_cast<float>(s.pixels.size()) / static_cast<float>(s.wsq.size());
  // Uses the ratio that made s.j2k, so the size reported below belongs to the same settings.
  for (auto _ : state) benchmark::DoNotOptimize(openjpeg_encode(s.pixels, w, h, ratio));
  report(state, s, s.j2k.size());
}

void BM_OpenJpegDecode(benchmark::State &state) {
  const Sample &s = sample_with_j2k(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) openjpeg_decode(s.j2k);
  report(state, s, s.j2k.size());
}

// A small stream whose frame header claims 32767 x 32767, decoded with a
// limit and a buffer large enough: the time to find it short.
void BM_WsqHostileDeclaredSize(benchmark::State &state) {
  // A copy, because the patch below would spoil the shared sample for the other benchmarks.
  std::vector<unsigned char> stream = sample(800, 750).wsq;
  // FF A2 starts the WSQ frame header. A two-byte length and the black and white values follow,
  // then the height at offset 6 and the width at offset 8, high byte first, so 7F FF reads as
  // 32767. The bound i + 9 keeps the last patched byte inside the stream.
  for (std::size_t i = 0; i + 9 < stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == 0xA2) {
      stream[i + 6] = stream[i + 8] = 0x7F;
      stream[i + 7] = stream[i + 9] = 0xFF;
      break;
    }
  }
  const std::size_t pixels = std::size_t{WSQ_MAX_SIDE} * WSQ_MAX_SIDE;
  // std::malloc and not a vector, which would write zeros to the whole buffer.
  auto *buffer = static_cast<unsigned char *>(std::malloc(pixels));  // never touched, never resident
  const wk_limits limits{pixels};
  for (auto _ : state) {
    // Any other result, success included, is an error here: a refusal for the limit or the buffer
    // would time a different path.
    if (wk_wsq_decode(stream.data(), stream.size(), &limits, buffer, pixels, WSQ_MAX_SIDE, nullptr) !=
        WK_ERR_TRUNCATED)
      state.SkipWithError("the stream was not refused as short");
  }
  std::free(buffer);
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_WsqHostileDeclaredSize)->Unit(benchmark::kMillisecond);

// One decode and one encode of a big print on 1 and 2 threads (real time;
// the CPU time is the whole process's, helpers included).
void BM_WsqDecodeThreads(benchmark::State &state) {
  const Sample &s = sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int threads = static_cast<int>(state.range(2));
  const wk_wsq_decode_options options{{0}, 0, threads};
  std::vector<unsigned char> pixels(s.pixels.size());
  for (auto _ : state) {
    if (wk_wsq_decode_ex(s.wsq.data(), s.wsq.size(), &options, pixels.data(), pixels.size(),
                         static_cast<size_t>(state.range(0)), nullptr, nullptr) != WK_OK)
      state.SkipWithError("decode failed");
  }
  report(state, s, s.wsq.size());
}

void BM_WsqEncodeThreads(benchmark::State &state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const Sample &s = sample(w, h);
  const int threads = static_cast<int>(state.range(2));
  // The same rate and resolution as for the cached stream, whose size is the one report() shows.
  const wk_wsq_options options{0.75, 500, nullptr};
  for (auto _ : state) {
    uint8_t *stream = nullptr;
    size_t size = 0;
    if (wk_wsq_encode_ex(s.pixels.data(), w, h, static_cast<size_t>(w), &options, threads, &stream, &size) != WK_OK)
      state.SkipWithError("encode failed");
    // This stream goes back through wk_free, unlike the one from wsq_encode_1, which takes
    // std::free.
    wk_free(stream);
  }
  report(state, s, s.wsq.size());
}

// Starts with an arrow so that it continues a BENCHMARK(...) expression. Real time shows the gain
// from a second thread, while the process's CPU time shows what it costs; the run with 1 thread is
// the baseline.
#define WSQ_THREADS                                                                                   \
  ->ArgNames({"w", "h", "threads"})->Args({3200, 3000, 1})->Args({3200, 3000, 2})->UseRealTime() \
      ->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WsqDecodeThreads) WSQ_THREADS;
BENCHMARK(BM_WsqEncodeThreads) WSQ_THREADS;

// One list for both codecs, so that each WSQ result has an OpenJPEG result at the same size.
#define WSQ_SIZES ->Args({800, 750})->Args({1600, 1500})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WsqEncode) WSQ_SIZES;
BENCHMARK(BM_OpenJpegEncode) WSQ_SIZES;
BENCHMARK(BM_WsqDecode) WSQ_SIZES;
BENCHMARK(BM_OpenJpegDecode) WSQ_SIZES;

}  // namespace

namespace {

// The decode at a reduced resolution (level 0 is the full decode through the
// same entry), as a thumbnail or a scaled read uses it.
void BM_WsqDecodeReduced(benchmark::State &state) {
  const Sample &s = sample(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int level = static_cast<int>(state.range(2));
  int width = 0, height = 0;
  // The library gives the reduced size, so its rounding need not be repeated here; the buffer and
  // the row stride both follow from it.
  wk_wsq_reduced_size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), level, &width, &height);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (auto _ : state) {
    if (wk_wsq_decode_reduced(s.wsq.data(), s.wsq.size(), nullptr, level, pixels.data(), pixels.size(),
                              static_cast<std::size_t>(width), nullptr, nullptr) != WK_OK)
      state.SkipWithError("the reduced decode failed");
  }
  // Still counts the full-size pixels, so the rates of the levels compare like their times and do
  // not tell output pixels per second.
  report(state, s, s.wsq.size());
}
BENCHMARK(BM_WsqDecodeReduced)
    ->Args({1600, 1500, 0})
    ->Args({1600, 1500, 1})
    ->Args({1600, 1500, 2})
    ->Args({1600, 1500, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace
