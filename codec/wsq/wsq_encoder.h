// Internal steps of the WSQ encoder, exposed for the tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

struct Normalisation {
  float m_shift;
  float r_scale;
};

Normalisation conv_img_2_flt(float *image, const unsigned char *raster, std::size_t num_pixels);
void variance(std::array<float, kNumSubbands> &variances, const float *image, int width,
              const SubbandTable &subbands);
void design_bin_widths(QuantizationTable &dqt, const std::array<float, kNumSubbands> &variances, float bitrate);
void widen_bins_for_16_bits(QuantizationTable &dqt, const std::array<float, kNumSubbands> &variances,
                            const float *image, int width, const SubbandTable &subbands);
// The whole encoder: a gray raster of width x height bytes (rows adjacent)
// to a stream allocated for the caller. Returns 0 or the codec's status.
int encode(unsigned char **output, int *output_length, const unsigned char *raster, int width, int height,
           float bitrate, int ppi, const char *comment);
std::size_t quantize_subbands(std::int16_t *out, const QuantizationTable &dqt, const float *image, int width,
                              const SubbandTable &subbands);

}  // namespace whorlkit::wsq
