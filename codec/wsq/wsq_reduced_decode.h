// A WSQ picture at 1/2 to 1/32 of its size, decoded from part of the stream.
// The wavelet tree's low band after L levels of filtering is the picture
// at 1 / 2^L of its size; it is built from the first subbands alone, whose
// coefficients come first in the stream. The decode reads those, skips the
// entropy-coded data of the others unread, and synthesizes only the nodes
// within the low band's region.
#pragma once

#include <cstddef>

#include "wsq/wsq_decoder.h"
#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

inline constexpr int kMaxReduction = 5;

// The low band of one level: subbands 0 .. bands - 1 make it, tree node
// `node` holds it (-1 at the last level, where it is subband 0 itself), and
// it is width x height samples at the picture's top-left corner.
struct ReducedLayout {
  int width = 0;
  int height = 0;
  int bands = 0;
  int node = -1;
};

// The layout of `level` (1 to kMaxReduction) in a tree made by build_trees.
ReducedLayout reduced_layout(const WaveletTree &tree, const SubbandTable &subbands, int level);

// Decodes the stream's picture at `level` (1 to kMaxReduction) into
// `destination` (its pixels must be given). Statuses and limits as
// decode_stream's, the limit and the destination applying to the reduced
// picture. A stream that ends early is truncated as for the full decode,
// and so is one whose EOI comes before the last wanted coefficient; damage
// to the entropy-coded data of the subbands not wanted goes unnoticed, as
// they are not decoded.
int decode_reduced_stream(const unsigned char *data, std::size_t size, int level, const DecodeRequest &request,
                          const Destination &destination, DecodedInfo &info);

}  // namespace whorlkit::wsq
