// Deterministic synthetic fingerprint images for tests, benchmarks and the
// shipped sample: ridge flow around a core and a delta, a ridge period of
// about nine pixels, varying pressure, sensor noise and a light background
// margin around an elliptical finger print area.
#pragma once

#include <cstdint>
#include <vector>

namespace whorlview::testsupport {

// Returns width x height gray bytes, rows from the top. The same arguments
// always give the same pixels.
std::vector<unsigned char> synthetic_fingerprint(int width, int height, std::uint32_t seed = 1);

}  // namespace whorlview::testsupport
