// Internal steps of the WSQ encoder, exposed for the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wsq/wsq_memory.h"
#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

class ThreadTeam;

struct Normalisation {
  float m_shift;
  float r_scale;
};

Normalisation conv_img_2_flt(float *image, const unsigned char *raster, std::size_t num_pixels);
void variance(std::array<float, kNumSubbands> &variances, const float *image, int width,
              const SubbandTable &subbands);
void design_bin_widths(QuantizationTable &dqt, const std::array<float, kNumSubbands> &variances, float bitrate);
// With a team, the subbands of these two steps are shared among its threads.
void widen_bins_for_16_bits(QuantizationTable &dqt, const std::array<float, kNumSubbands> &variances,
                            const float *image, int width, const SubbandTable &subbands, ThreadTeam *team = nullptr);
// What encoding does before the bitrate matters: the normalised pixels
// through the forward transform, and the subband variances. Made once, it
// serves encodes at any number of bitrates.
struct EncoderAnalysis {
  int width = 0;
  int height = 0;
  Normalisation norm{};
  SubbandTable subbands{};
  std::array<float, kNumSubbands> variances{};
  WorkBuffer<float> image;  // the decomposed image
};

// 0 or the codec's status; the raster is width x height bytes, rows adjacent.
// A large picture's transform may use up to `threads` threads; the analysis
// is the same to the bit whatever the number.
int analyse_for_encoding(EncoderAnalysis &analysis, const unsigned char *raster, int width, int height,
                         int threads = 1);
// The stream for an analysed picture at a bitrate: the same to the bit as
// encode() makes from the picture itself.
int encode_analysed(unsigned char **output, int *output_length, const EncoderAnalysis &analysis, float bitrate,
                    int ppi, const char *comment);
// The whole encoder: a gray raster of width x height bytes (rows adjacent)
// to a stream allocated for the caller. Returns 0 or the codec's status.
int encode(unsigned char **output, int *output_length, const unsigned char *raster, int width, int height,
           float bitrate, int ppi, const char *comment, int threads = 1);
std::size_t quantize_subbands(std::int16_t *out, const QuantizationTable &dqt, const float *image, int width,
                              const SubbandTable &subbands, ThreadTeam *team = nullptr);

}  // namespace whorlkit::wsq
