// JPEG 2000 coding details shared with tests and benchmarks.
#pragma once

namespace whorlkit::image {

// The rate the writer asks of the encoder, as a fraction of the raw size:
// 1 (lossless) for images of at most 2500 pixels, otherwise 4/9 plus a
// margin for the headers of three components, rounded to six significant
// digits.
double jpeg2000_rate(int width, int height);

}  // namespace whorlkit::image
