// Group 4 compression and decompression of a printed page and a signature,
// next to libtiff's CCITT Group 4 codec on the same rasters.
#include <benchmark/benchmark.h>

#include <vector>

#include "bilevel_rasters.h"
#include "libtiff_group4.h"
#include "whorlkit/compat/fax.h"

namespace {

using faxtest::PackedRaster;

// Argument 0: a 2560 x 3300 page of text (300 ppi letter size); 1: a 640 x 480 signature.
const PackedRaster &raster(std::int64_t kind) {
  // Both rasters are built on the first call, whichever is asked for, and kept for the whole run.
  // The benchmarks call this before their timed loops, so the drawing is not measured.
  static const PackedRaster page = faxtest::text_page(2560, 3300);
  static const PackedRaster signature = faxtest::signature(640, 480);
  return kind == 0 ? page : signature;
}

// Compresses into a buffer of the bound's size, then cuts it to the length reported, so that
// stream.size() is the true stream length for the decoders and the counter.
std::vector<unsigned char> compressed(const PackedRaster &r) {
  std::vector<unsigned char> stream(static_cast<std::size_t>(grp4_compress_bound(r.width, r.height)));
  int length = 0;
  grp4_compress(r.bits.data(), static_cast<int>(r.bits.size()), r.width, r.height, stream.data(),
                static_cast<int>(stream.size()), &length);
  stream.resize(static_cast<std::size_t>(length));
  return stream;
}

void report(benchmark::State &state, const PackedRaster &r, std::size_t stream_size) {
  // Counts the raster's bytes in both directions, not the stream's, so that compression and
  // decompression rates can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * r.bits.size()));
  state.counters["stream_bytes"] = static_cast<double>(stream_size);
  state.SetLabel(state.range(0) == 0 ? "page 2560x3300" : "signature 640x480");
}

void BM_Grp4Compress(benchmark::State &state) {
  const PackedRaster &r = raster(state.range(0));
  // Allocated once before the loop, so that the time is the codec's and not the allocator's.
  std::vector<unsigned char> output(static_cast<std::size_t>(grp4_compress_bound(r.width, r.height)));
  int length = 0;
  for (auto _ : state) {
    grp4_compress(r.bits.data(), static_cast<int>(r.bits.size()), r.width, r.height, output.data(),
                  static_cast<int>(output.size()), &length);
    benchmark::DoNotOptimize(output.data());
  }
  report(state, r, static_cast<std::size_t>(length));
}

void BM_LibtiffCompress(benchmark::State &state) {
  const PackedRaster &r = raster(state.range(0));
  faxtest::MemoryTiff tiff(r.width, r.height);
  for (auto _ : state) {
    tiff.write_strip(r.bits);  // rewrites the strip in place
  }
  // The stream size shown here is that of grp4_compress for the same raster, worked out after
  // timing has ended.
  report(state, r, compressed(r).size());
}

void BM_Grp4Decompress(benchmark::State &state) {
  const PackedRaster &r = raster(state.range(0));
  const std::vector<unsigned char> stream = compressed(r);
  std::vector<unsigned char> output(r.bits.size());
  int length = 0;
  for (auto _ : state) {
    grp4_decompress(stream.data(), static_cast<int>(stream.size()), r.width, r.height, output.data(), &length);
    benchmark::DoNotOptimize(output.data());
  }
  // Compared after the loop, so the check costs no measured time; it sees the output of the last
  // round.
  if (output != r.bits) {
    state.SkipWithError("decoded pixels differ");
  }
  report(state, r, stream.size());
}

void BM_LibtiffDecompress(benchmark::State &state) {
  const PackedRaster &r = raster(state.range(0));
  const std::vector<unsigned char> stream = compressed(r);
  // Wraps the stream made by grp4_compress in a TIFF, so both decoders work on the same compressed
  // data.
  faxtest::MemoryTiff tiff(faxtest::tiff_with_stream(stream, r.width, r.height));
  std::vector<unsigned char> output(r.bits.size());
  for (auto _ : state) {
    tiff.read_strip(output);
    benchmark::DoNotOptimize(output.data());
  }
  if (output != r.bits) {
    state.SkipWithError("decoded pixels differ");
  }
  report(state, r, stream.size());
}

// The argument picks the raster: 0 for the page, 1 for the signature.
BENCHMARK(BM_Grp4Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffCompress)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Grp4Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffDecompress)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
