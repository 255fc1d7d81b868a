// WSQ encoding: pixel normalisation, forward wavelet transform, subband
// variances, bin-width design and quantization, Huffman tables, block coding
// and the stream's segments.
#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "whorlkit.h"
#include "wsq/wsq_encoder.h"
#include "wsq/wsq_error.h"
#include "wsq/wsq_status.h"
#include "wsq/wsq_feature_list.h"
#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_huffman.h"
#include "wsq/wsq_memory.h"
#include "wsq/wsq_segments.h"
#include "wsq/wsq_threads.h"

namespace whorlkit::wsq {

// Needs at least one pixel, as the mean divides by num_pixels. The larger distance from the mean
// to either extreme is scaled to 128: a raster with equal numbers of 0 and 255 has mean 127.5 and
// scale 127.5 / 128, so its samples become -128 and 128.
Normalisation conv_img_2_flt(float *image, const unsigned char *raster, std::size_t num_pixels) {
  unsigned char lo = 255, hi = 0;
  // A sum of bytes is exact in 64-bit integers, and so equal to the sum
  // accumulated in double precision (below 2^53 every partial sum is exact).
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < num_pixels; ++i) {
    lo = std::min(lo, raster[i]);
    hi = std::max(hi, raster[i]);
    sum += raster[i];
  }
  Normalisation n{};
  n.m_shift = static_cast<float>(static_cast<double>(sum) / static_cast<double>(num_pixels));
  const double below = static_cast<double>(n.m_shift - static_cast<float>(lo));
  const double above = static_cast<double>(static_cast<float>(hi) - n.m_shift);
  n.r_scale = static_cast<float>((below >= above ? below : above) / 128.0);
  // A flat raster has both extremes at the mean, and dividing by its zero scale would give NaN;
  // with 1 every sample becomes 0.
  if (n.r_scale == 0.0f) n.r_scale = 1.0f;
  for (std::size_t i = 0; i < num_pixels; ++i) image[i] = (static_cast<float>(raster[i]) - n.m_shift) / n.r_scale;
  return n;
}

namespace {

struct Window {
  int x, y, w, h;
};

// Sample variance, dividing by n - 1, so the window needs at least two samples. For the values 1
// and 3 the sums are 4 and 10, and (10 - 16 / 2) / 1 gives 2. The sums run in single precision, so
// the order of the additions can affect the result.
float window_variance(const float *image, int width, const Window &win) {
  float sum = 0.0f;
  float sum_sq = 0.0f;
  for (int row = 0; row < win.h; ++row) {
    const float *p = image + static_cast<std::ptrdiff_t>(win.y + row) * width + win.x;
    for (int col = 0; col < win.w; ++col) {
      sum += p[col];
      sum_sq += p[col] * p[col];
    }
  }
  const int n = win.w * win.h;
  const float n_f = static_cast<float>(n);
  return static_cast<float>(static_cast<double>(sum_sq - sum * sum / n_f) / (static_cast<double>(n) - 1.0));
}

Window whole(const Subband &band) { return {band.x, band.y, band.lx, band.ly}; }

// The central part of a subband; a window of fewer than two samples has no
// variance, so the whole subband serves instead.
Window cropped(const Subband &band) {
  // The integer divisions round down. A 64 x 64 band gives a 48 x 28 window set in by 8 and 18,
  // whereas a 2 x 3 band gives 1 x 1 and so falls back to the whole.
  const Window win{band.x + band.lx / 8, band.y + (band.ly * 9) / 32, (band.lx * 3) / 4, (band.ly * 7) / 16};
  return win.w * win.h < 2 ? whole(band) : win;
}

}  // namespace

void variance(std::array<float, kNumSubbands> &variances, const float *image, int width,
              const SubbandTable &subbands) {
  variances.fill(0.0f);
  float total = 0.0f;
  for (int k = 0; k < 4; ++k) {
    variances[static_cast<std::size_t>(k)] =
        window_variance(image, width, cropped(subbands[static_cast<std::size_t>(k)]));
    total += variances[static_cast<std::size_t>(k)];
  }
  // The cropped variances of the first four subbands choose the window for the whole picture.
  // Below 20000 in total, those four are measured again over their full area along with the rest;
  // otherwise they stand and only the subbands from 4 on remain to be measured.
  if (total < 20000.0f) {
    for (int k = 0; k < kCodedSubbands; ++k)
      variances[static_cast<std::size_t>(k)] = window_variance(image, width, whole(subbands[static_cast<std::size_t>(k)]));
  } else {
    for (int k = 4; k < kCodedSubbands; ++k)
      variances[static_cast<std::size_t>(k)] =
          window_variance(image, width, cropped(subbands[static_cast<std::size_t>(k)]));
  }
}

// Gives each subband of sufficient variance a starting width, then divides these widths by one
// common factor q, found by iteration from the bitrate r. For a given set of active subbands a
// higher r raises q and so narrows the bins. A width of 0 marks a subband that is not coded.
void design_bin_widths(QuantizationTable &dqt, const std::array<float, kNumSubbands> &variances, float r) {
  static constexpr float kWeights[8] = {1.32f, 1.08f, 1.42f, 1.08f, 1.32f, 1.42f, 1.08f, 1.08f};
  std::array<float, kCodedSubbands> initial{};
  std::array<float, kCodedSubbands> exponent{};
  std::array<float, kCodedSubbands> sigma{};
  std::array<int, kCodedSubbands> active{};
  int num_active = 0;
  for (int k = 0; k < kCodedSubbands; ++k) {
    const float var = variances[static_cast<std::size_t>(k)];
    const float weight = k >= 52 ? kWeights[k - 52] : 1.0f;
    // The cutoff also keeps the logarithm below above zero. A variance of 100 gives 10 / 4.605,
    // about 2.17, for subband 10, and about 1.65 for subband 52 with its weight of 1.32.
    if (var < 1.01f)
      initial[static_cast<std::size_t>(k)] = 0.0f;
    else if (k < 4)
      initial[static_cast<std::size_t>(k)] = 1.0f;
    else
      initial[static_cast<std::size_t>(k)] = static_cast<float>(
          10.0 / static_cast<double>(weight * static_cast<float>(std::log(static_cast<double>(var)))));
    // The subband's share in s and p below. Over subbands 0 to 59 the shares add up to 4/1024 +
    // 47/256 + 9/16 = 0.75.
    exponent[static_cast<std::size_t>(k)] = k < 4 ? 1.0f / 1024.0f : k <= 50 ? 1.0f / 256.0f : 1.0f / 16.0f;
    sigma[static_cast<std::size_t>(k)] = std::sqrt(var);
    if (var >= 1.01f) active[static_cast<std::size_t>(num_active++)] = k;
  }
  // The loop below drops entries from the active list, yet a dropped subband still gets a width
  // from the final q, so the full list is kept apart.
  const std::array<int, kCodedSubbands> original = active;
  const int num_original = num_active;

  float q = 1.0f;
  // Each pass computes q from the active subbands and drops those whose bins come out too wide.
  // That changes s and p, so q is computed again until a pass drops none; the list only shrinks,
  // so the loop ends.
  while (true) {
    float s = 0.0f;
    for (int i = 0; i < num_active; ++i) s += exponent[static_cast<std::size_t>(active[static_cast<std::size_t>(i)])];
    float p = 1.0f;
    for (int i = 0; i < num_active; ++i) {
      const auto k = static_cast<std::size_t>(active[static_cast<std::size_t>(i)]);
      p = static_cast<float>(static_cast<double>(p) * std::pow(static_cast<double>(sigma[k] / initial[k]),
                                                               static_cast<double>(exponent[k])));
    }
    // Sums this small arise with no active subband, with only some of the first four (at most
    // 4/1024), or with a single one from 4 to 50 (1/256). The fixed q also avoids dividing by s =
    // 0. Otherwise, with s = 0.75, r = 0.75 and p = 1, q is 2^0 / 2.5 = 0.4, making bins 2.5 times
    // their starting width.
    if (s < 0.004f)
      q = 1.0f;
    else
      q = static_cast<float>((std::pow(2.0, static_cast<double>(r / s) - 1.0) / 2.5) /
                             std::pow(static_cast<double>(p), 1.0 / static_cast<double>(s)));
    int kept = 0;
    // Compacts the list in place: kept never passes i, so no unread entry is overwritten. A
    // subband stays while its bin is narrower than five standard deviations; with sigma 2 and a
    // starting width of 2, q = 0.1 gives 20 against 10 and drops it.
    for (int i = 0; i < num_active; ++i) {
      const auto k = static_cast<std::size_t>(active[static_cast<std::size_t>(i)]);
      if (static_cast<double>(initial[k] / q) < 5.0 * static_cast<double>(sigma[k]))
        active[static_cast<std::size_t>(kept++)] = static_cast<int>(k);
    }
    if (kept == num_active) break;
    num_active = kept;
  }

  dqt.q.fill(0.0f);
  dqt.z.fill(0.0f);
  for (int i = 0; i < num_original; ++i) {
    const auto k = static_cast<std::size_t>(original[static_cast<std::size_t>(i)]);
    dqt.q[k] = initial[k] / q;
  }
  for (int k = 0; k < kCodedSubbands; ++k)
    dqt.z[static_cast<std::size_t>(k)] = static_cast<float>(1.2 * static_cast<double>(dqt.q[static_cast<std::size_t>(k)]));
}

// Very smooth images get bin widths so small that quantized values would not
// fit 16 bits: widen such a subband's bins until its largest value does. At
// high bitrates the width of a subband to be coded can even vanish (the
// overall step overflows single precision); such a subband is widened the
// same way rather than silently dropped.
void widen_bins_for_16_bits(QuantizationTable &dqt, const std::array<float, kNumSubbands> &variances,
                            const float *image, int width, const SubbandTable &subbands, ThreadTeam *team) {
  // Each subband's bins depend on its own samples alone.
  run_parts(team, kCodedSubbands, [&](int k, int /*member*/) {
    const auto kk = static_cast<std::size_t>(k);
    // The negated comparison also catches a NaN width. For a subband of low variance a width of 0
    // means not coded, and it is left alone.
    const bool vanished = variances[kk] >= 1.01f && !(dqt.q[kk] > 0.0f);
    if (dqt.q[kk] == 0.0f && !vanished) return;
    const Subband &band = subbands[kk];
    float largest = 0.0f;
    for (int row = 0; row < band.ly; ++row) {
      const float *p = image + static_cast<std::ptrdiff_t>(band.y + row) * width + band.x;
      for (int col = 0; col < band.lx; ++col) largest = std::max(largest, std::fabs(p[col]));
    }
    // Testing vanished first avoids dividing by a width of 0. A largest value of 100 with bins of
    // 0.001 would reach about 100000; the new width 0.003125 brings it to about 32000, inside the
    // 16-bit limit of 32767.
    if (vanished || static_cast<double>(largest) / static_cast<double>(dqt.q[kk]) > 32000.0) {
      dqt.q[kk] = static_cast<float>(static_cast<double>(largest) / 32000.0);
      dqt.z[kk] = static_cast<float>(1.2 * static_cast<double>(dqt.q[kk]));
    }
  });
}

namespace {

// The quantization table holds bin widths and zero bins below 65535. A nearly
// flat subband of a small picture can be given wider bins at low bitrates; it
// is quantized with the widest bin the table holds instead, so that the stream
// states the width its values were made with.
void narrow_bins_to_table(QuantizationTable &dqt) {
  constexpr float kWidestBin = 54612.0f;  // 1.2 times it stays below 65535
  for (int k = 0; k < kCodedSubbands; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    if (dqt.q[kk] > kWidestBin) {
      dqt.q[kk] = kWidestBin;
      dqt.z[kk] = static_cast<float>(1.2 * static_cast<double>(kWidestBin));
    }
  }
}

}  // namespace

// Quantizes every subband with a non-zero bin width into `out`, subband by
// subband, row by row; returns the number of values written.
std::size_t quantize_subbands(std::int16_t *out, const QuantizationTable &dqt, const float *image, int width,
                              const SubbandTable &subbands, ThreadTeam *team) {
  // Where each subband's values go; the subbands are then independent.
  std::array<std::size_t, kCodedSubbands> first{};
  std::size_t count = 0;
  for (int k = 0; k < kCodedSubbands; ++k) {
    const auto kk = static_cast<std::size_t>(k);
    // A running total gives each subband its own range of the output, so the result does not
    // depend on which thread takes it. A width of 0 reserves no room, matching the early return
    // below.
    first[kk] = count;
    if (dqt.q[kk] != 0.0f)
      count += static_cast<std::size_t>(subbands[kk].lx) * static_cast<std::size_t>(subbands[kk].ly);
  }
  run_parts(team, kCodedSubbands, [&](int k, int /*member*/) {
    const auto kk = static_cast<std::size_t>(k);
    const float q = dqt.q[kk];
    if (q == 0.0f) return;
    const float half_zero = static_cast<float>(static_cast<double>(dqt.z[kk]) / 2.0);
    const Subband &band = subbands[kk];
    std::int16_t *next = out + first[kk];
    for (int row = 0; row < band.ly; ++row) {
      const float *p = image + static_cast<std::ptrdiff_t>(band.y + row) * width + band.x;
      for (int col = 0; col < band.lx; ++col) {
        const float v = p[col];
        int c = 0;
        // The cast truncates toward zero, and the added 1 numbers the first bin past the zero bin
        // as 1. With q = 2 and z = 2.4 the zero bin runs from -1.2 to 1.2: 3.3 gives 2.1 / 2 + 1 =
        // 2.05 and so 2, -1.3 gives -1.05 and so -1, and 1.0 stays 0.
        if (v > half_zero)
          c = static_cast<int>(static_cast<double>((v - half_zero) / q) + 1.0);
        else if (v < -half_zero)
          c = static_cast<int>(static_cast<double>((v + half_zero) / q) - 1.0);
        *next++ = static_cast<std::int16_t>(c);
      }
    }
  });
  return count;
}

namespace {

// Must skip the same zero widths as quantize_subbands, or the sizes no longer match the values
// written. Both ends of the range are included.
long long block_size(const QuantizationTable &dqt, const SubbandTable &subbands, int first, int last) {
  long long size = 0;
  for (int k = first; k <= last; ++k)
    if (dqt.q[static_cast<std::size_t>(k)] != 0.0f)
      size += static_cast<long long>(subbands[static_cast<std::size_t>(k)].lx) * subbands[static_cast<std::size_t>(k)].ly;
  return size;
}

// One table is designed from the joint counts of the given blocks and written once, ahead of them.
int write_table_and_blocks(int table_id, std::span<const std::span<const std::int16_t>> blocks, ByteSink &out,
                           ByteSink &block_buffer) {
  DesignedTable table;
  if (int ret = design_huffman_table(count_block(blocks), table)) return ret;
  if (int ret = putc_dht_segment(table_id, table.bits, table.values, out)) return ret;
  for (const auto &block : blocks) {
    // The buffer is reused for each block. Compressing comes before the block's header is written,
    // so a failed compression adds neither header nor data.
    block_buffer.length = 0;
    if (int ret = compress_block(block, table.codes, block_buffer)) return ret;
    if (int ret = putc_sob_segment(table_id, out)) return ret;
    if (int ret = putc_bytes(out, block_buffer.data, block_buffer.length)) return ret;
  }
  return 0;
}

}  // namespace

// The order of steps matters: the transform works in place on the normalised samples, and the
// variances are taken from its result. A failure can leave the analysis partly filled, so use it
// only after a return of 0.
int analyse_for_encoding(EncoderAnalysis &analysis, const unsigned char *raster, int width, int height,
                         int threads) {
  if (raster == nullptr || width < kMinSide || height < kMinSide || width > kMaxSide ||
      height > kMaxSide)
    return fail(kEncodeSizeOutOfRange, "ERROR : wsq_encode_1 : image size %d x %d is outside %d to %d\n", width, height,
                kMinSide, kMaxSide);
  const std::size_t num_pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  analysis.image = allocate_work<float>(num_pixels);
  if (!analysis.image) return fail_out_of_memory(kNoMemoryForEncoderSamples, "ERROR : wsq_encode_1 : malloc : fdata\n");
  analysis.width = width;
  analysis.height = height;
  analysis.norm = conv_img_2_flt(analysis.image.get(), raster, num_pixels);

  WaveletTree tree;
  build_trees(width, height, tree, analysis.subbands);
  ThreadTeam team(threads_for(threads, static_cast<std::int64_t>(num_pixels)));
  if (int ret = wsq_decompose(analysis.image.get(), width, height, tree, kAnalysisHighpass, kAnalysisLowpass, &team))
    return ret;
  variance(analysis.variances, analysis.image.get(), width, analysis.subbands);
  return 0;
}

namespace {

// The bitrate's bin widths and the quantized coefficients of every subband.
struct Quantized {
  QuantizationTable dqt;
  WorkBuffer<std::int16_t> coefficients;
  long long block_sizes[3] = {};
};

int quantize_at_bitrate(Quantized &quantized, const EncoderAnalysis &analysis, float bitrate,
                        ThreadTeam *team = nullptr) {
  const std::size_t num_pixels = static_cast<std::size_t>(analysis.width) * static_cast<std::size_t>(analysis.height);
  // Widening judges the designed widths, and the cap comes last, so that quantization and the
  // stream's table share the same final widths.
  design_bin_widths(quantized.dqt, analysis.variances, bitrate);
  widen_bins_for_16_bits(quantized.dqt, analysis.variances, analysis.image.get(), analysis.width, analysis.subbands,
                         team);
  narrow_bins_to_table(quantized.dqt);
  quantized.coefficients = allocate_work<std::int16_t>(num_pixels);
  if (!quantized.coefficients) return fail_out_of_memory(kNoMemoryForQuantized, "ERROR : quantize_wsq : calloc : sip\n");
  const std::size_t count = quantize_subbands(quantized.coefficients.get(), quantized.dqt, analysis.image.get(),
                                              analysis.width, analysis.subbands, team);
  const QuantizationTable &dqt = quantized.dqt;
  const SubbandTable &subbands = analysis.subbands;
  // Subbands are quantized in index order, so each of these ranges is one contiguous run of the
  // coefficients, which write_stream cuts apart by these sizes.
  const long long sizes[3] = {block_size(dqt, subbands, 0, 18), block_size(dqt, subbands, 19, 51),
                              block_size(dqt, subbands, 52, 59)};
  if (sizes[0] + sizes[1] + sizes[2] != static_cast<long long>(count))
    return fail(kEncoderBlockSizes, "ERROR : wsq_encode_1 : problem w/quantization block sizes\n");
  std::copy(std::begin(sizes), std::end(sizes), quantized.block_sizes);
  return 0;
}

// Tables go ahead of the blocks that use them. The output arguments are set only on success, when
// ownership of the buffer passes to the caller; an early return leaves them untouched.
int write_stream(unsigned char **output, int *output_length, const Quantized &quantized, int width, int height,
                 Normalisation norm, float bitrate, int ppi, const char *comment) {
  const std::size_t num_pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto stream = allocate_image<unsigned char>(num_pixels);
  if (!stream) return fail_out_of_memory(kNoMemoryForStream, "ERROR : wsq_encode_1 : malloc : wsq_data\n");
  ByteSink out{stream.get(), static_cast<int>(num_pixels), 0};

  FrameHeader frame;
  frame.black = 0;
  frame.white = 255;
  frame.width = width;
  frame.height = height;
  frame.m_shift = norm.m_shift;
  frame.r_scale = norm.r_scale;
  frame.wsq_encoder = 2;
  frame.software = WHORLKIT_WSQ_IMPLEMENTATION_NUMBER;
  if (int ret = putc_u16(out, kSOI)) return ret;
  if (int ret = putc_nistcom_segments(comment, width, height, 8, ppi, 1, bitrate, out)) return ret;
  if (int ret = putc_transform_table(kAnalysisLowpass, kAnalysisHighpass, out)) return ret;
  if (int ret = putc_quantization_table(quantized.dqt, out)) return ret;
  if (int ret = putc_sof_segment(frame, out)) return ret;

  auto block_bytes = allocate_work<unsigned char>(num_pixels);
  if (!block_bytes) return fail_out_of_memory(kNoMemoryForBlock, "ERROR : wsq_encode_1 : malloc : huff_buf\n");
  ByteSink block_buffer{block_bytes.get(), static_cast<int>(num_pixels), 0};
  const long long *sizes = quantized.block_sizes;
  const std::int16_t *c = quantized.coefficients.get();
  const std::span<const std::int16_t> block1(c, static_cast<std::size_t>(sizes[0]));
  const std::span<const std::int16_t> block2(c + sizes[0], static_cast<std::size_t>(sizes[1]));
  const std::span<const std::int16_t> block3(c + sizes[0] + sizes[1], static_cast<std::size_t>(sizes[2]));
  // The first block has table 0 to itself; the second and third share table 1, designed from both.
  const std::span<const std::int16_t> first[] = {block1};
  const std::span<const std::int16_t> rest[] = {block2, block3};
  if (int ret = write_table_and_blocks(0, first, out, block_buffer)) return ret;
  if (int ret = write_table_and_blocks(1, rest, out, block_buffer)) return ret;
  if (int ret = putc_u16(out, kEOI)) return ret;

  *output = stream.release();
  *output_length = out.length;
  return 0;
}

}  // namespace

int encode_analysed(unsigned char **output, int *output_length, const EncoderAnalysis &analysis, float bitrate,
                    int ppi, const char *comment) {
  Quantized quantized;
  if (int ret = quantize_at_bitrate(quantized, analysis, bitrate)) return ret;
  return write_stream(output, output_length, quantized, analysis.width, analysis.height, analysis.norm, bitrate, ppi,
                      comment);
}

int encode(unsigned char **output, int *output_length, const unsigned char *raster, int width, int height,
           float bitrate, int ppi, const char *comment, int threads) {
  EncoderAnalysis analysis;
  if (int ret = analyse_for_encoding(analysis, raster, width, height, threads)) return ret;
  Quantized quantized;
  {
    // The inner block ends the team before the stream is written, a step that takes no team.
    ThreadTeam team(threads_for(threads, static_cast<std::int64_t>(width) * height));
    if (int ret = quantize_at_bitrate(quantized, analysis, bitrate, &team)) return ret;
  }
  // One encode needs the transformed image no longer: free it before the
  // stream's buffers are made.
  analysis.image.reset();
  return write_stream(output, output_length, quantized, width, height, analysis.norm, bitrate, ppi, comment);
}

}  // namespace whorlkit::wsq
