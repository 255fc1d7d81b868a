// The WSQ wavelet decomposition: the 20-node tree and 64-entry subband table
// for an image size, the two-channel line filters with their mirror walks,
// and the forward and inverse transforms over the whole tree.
#pragma once

#include <array>
#include <memory>
#include <span>

#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

class ThreadTeam;

// The encoder's 9/7 biorthogonal analysis pair.
extern const std::array<float, 9> kAnalysisLowpass;
extern const std::array<float, 7> kAnalysisHighpass;

void build_trees(int width, int height, WaveletTree &tree, SubbandTable &subbands);

// Filters `lines` lines of n samples from `input` into `output`; line i
// starts at i * pitch and its samples are `stride` apart. Returns 0, or -1
// when a filter walk would leave the line (filters too long for n).
int analyze_lines(float *output, const float *input, int lines, int n, int pitch, int stride,
                  std::span<const float> hifilt, std::span<const float> lofilt, bool reverse);
int synthesize_lines(float *output, const float *input, int lines, int n, int pitch, int stride,
                     std::span<const float> hifilt, std::span<const float> lofilt, bool reverse);

// The whole transforms, in place. With a team, the blocks of lines of each
// large pass are shared among its threads; the result is the same to the bit.
int wsq_decompose(float *image, int width, int height, const WaveletTree &tree, std::span<const float> hifilt,
                  std::span<const float> lofilt, ThreadTeam *team = nullptr);
// Synthesizes the nodes within node `top_node`'s region, that node last: 0
// gives the whole picture, another node the low band it holds (the image
// then needs only that region, rows `width` apart).
int wsq_reconstruct(float *image, int width, int height, const WaveletTree &tree, const TransformTable &dtt,
                    int top_node = 0, ThreadTeam *team = nullptr);

// Where finished rows of a picture go: called as emit(row, samples) with the
// row's `width` samples, from any thread of the team, once for each row in
// no set order.
class RowSink {
 public:
  template <typename Emit>
  RowSink(const Emit &emit)  // NOLINT(google-explicit-constructor): a view of the callable, as a lambda argument
      : context_(&emit), call_([](const void *context, int row, const float *samples) {
          (*static_cast<const Emit *>(context))(row, samples);
        }) {}
  void operator()(int row, const float *samples) const { call_(context_, row, samples); }

 private:
  const void *context_;
  void (*call_)(const void *, int, const float *);
};

// Rows of a region made one after another: seek() to the first wanted, then
// next() for each row in turn.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual void seek(int row) = 0;
  // The next row's samples: written to `scratch` (room for the region's
  // width) or held elsewhere; good until the next call.
  virtual const float *next(float *scratch) = 0;
};

// The rows of the subbands: a source of its own for each subband and
// thread.
class SubbandRows {
 public:
  virtual ~SubbandRows() = default;
  virtual std::unique_ptr<RowSource> open(int band) const = 0;
};

// The whole picture, as wsq_reconstruct(..., 0, team) gives it to the bit,
// its rows going to `emit`. The subbands come row by row from `bands`, and
// every node is made a strip of rows at a time, so that no float picture
// exists, not even a quarter. No row is emitted unless every step's filters
// fit.
int wsq_reconstruct_rows(int width, int height, const WaveletTree &tree, const TransformTable &dtt, ThreadTeam *team,
                         const SubbandRows &bands, RowSink emit);
// The same from a whole picture of coefficients, rows `width` apart.
int wsq_reconstruct_rows(const float *image, int width, int height, const WaveletTree &tree,
                         const TransformTable &dtt, ThreadTeam *team, RowSink emit);

}  // namespace whorlkit::wsq
