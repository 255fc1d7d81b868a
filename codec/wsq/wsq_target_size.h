// Encoding to a byte budget: the bitrate whose stream is the largest that
// does not exceed it, found with a handful of encodes of one analysis.
#pragma once

#include <cstddef>

#include "wsq/wsq_encoder.h"
#include "wsq/wsq_memory.h"

namespace whorlkit::wsq {

// The bitrates searched. Below the lowest, streams hardly shrink (the
// tables and the lowpass subband remain); above the highest, WSQ is no
// longer lossy in any useful sense.
constexpr double kLowestSearchedBitrate = 0.05;
constexpr double kHighestSearchedBitrate = 8.0;
// Bitrates are tried on a grid of 0.0001, so that the bitrate reported,
// written with four decimals, encodes the same stream again.
constexpr double kBitrateGrid = 1e-4;
// At most this many encodes; the search stops earlier once a stream within
// 1 % under the budget is found.
constexpr int kMaxSizeTrials = 12;

// encode_to_size's status when even the lowest bitrate exceeds the budget.
constexpr int kBudgetTooSmall = -200;

struct SizedStream {
  ImageBuffer<unsigned char> stream;
  int length = 0;
  double bitrate = 0.0;
  int encodes = 0;  // trials made
};

// 0, kBudgetTooSmall, or the encoder's status.
int encode_to_size(const EncoderAnalysis &analysis, std::size_t max_bytes, int ppi, const char *comment,
                   SizedStream &result);

}  // namespace whorlkit::wsq
