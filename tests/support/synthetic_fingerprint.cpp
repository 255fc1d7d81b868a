#include "synthetic_fingerprint.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace whorlview::testsupport {
namespace {

// xorshift32: small, fast and identical on every platform.
class NoiseSource {
 public:
  explicit NoiseSource(std::uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
  double uniform() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 4294967296.0;
  }
  // Sum of four uniforms: roughly normal, zero mean, unit variance.
  double gaussian() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0); }

 private:
  std::uint32_t state_;
};

}  // namespace

std::vector<unsigned char> synthetic_fingerprint(int width, int height, std::uint32_t seed) {
  using Complex = std::complex<double>;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  NoiseSource noise(seed);

  const double w = width;
  const double h = height;
  // Core above the centre, delta below and to one side: a loop pattern.
  const double shift = (noise.uniform() - 0.5) * 0.1;
  const Complex core(w * (0.50 + shift), h * 0.42);
  const Complex delta(w * (0.30 - shift), h * 0.72);
  const double period = 9.0;
  // The ridge phase is the real part of a potential whose level lines
  // follow the orientation field 0.5 * (arg(z - core) - arg(z - delta)).
  auto potential = [&](Complex z) {
    const Complex root = std::sqrt((z - core) * (z - delta));
    return root + (core - delta) * 0.5 * std::log(2.0 * root + 2.0 * z - core - delta);
  };

  const double pressure_phase = noise.uniform() * 2.0 * std::numbers::pi;
  const double cx = w * 0.5;
  const double cy = h * 0.5;
  const double rx = w * 0.40;
  const double ry = h * 0.44;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Complex z(x, y);
      const double phase = potential(z).real();
      const double ridge = std::cos(2.0 * std::numbers::pi * phase / period);

      // Elliptical finger area with a soft edge; outside it the background.
      const double ex = (x - cx) / rx;
      const double ey = (y - cy) / ry;
      const double radius = std::sqrt(ex * ex + ey * ey);
      const double inside = std::clamp((1.08 - radius) / 0.12, 0.0, 1.0);

      // Pressure varies slowly over the finger: dry (faint) to wet (dark).
      const double pressure = 0.65 + 0.35 * std::sin(x / w * 3.1 + pressure_phase) * std::cos(y / h * 2.3);
      const double paper = 222.0 + 6.0 * noise.gaussian();
      const double ink = 128.0 - 95.0 * pressure * ridge + 10.0 * noise.gaussian();
      const double value = inside * ink + (1.0 - inside) * paper;
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
          static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
    }
  }
  return pixels;
}

}  // namespace whorlview::testsupport
