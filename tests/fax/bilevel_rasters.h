// Deterministic packed bilevel rasters for the facsimile tests and benchmark:
// rows of (width + 7) / 8 bytes, first pixel in the most significant bit,
// 1 = black, pad bits 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace faxtest {

// Holds a packed black and white picture and draws test pictures into it: noise, a page of
// text-like strokes and a signature. The shapes are painted through one bounds-checked pixel
// setter, so generators may draw across the edges and the pad bits stay 0. Each generator starts
// its own random engine from a seed and draws numbers in a fixed order, so equal arguments give
// equal pictures. Adding, removing or reordering a draw changes everything drawn after it.
struct PackedRaster {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bits;

  PackedRaster() = default;
  // The size of bits comes from stride(), which reads width, so width must stay declared ahead of
  // bits: members are initialised in the order of their declaration.
  PackedRaster(int w, int h) : width(w), height(h), bits(stride() * static_cast<std::size_t>(h), 0) {}

  // Rounds up to whole bytes: width 8 takes 1 byte, width 13 takes 2.
  [[nodiscard]] std::size_t stride() const { return (static_cast<std::size_t>(width) + 7) / 8; }
  // Has no bounds check, unlike set, so the caller keeps x and y inside the picture. For x = 10 it
  // reads byte 1 of the row and shifts it right by 5.
  [[nodiscard]] bool black(int x, int y) const {
    return (bits[static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
  }
  void set(int x, int y, bool is_black = true) {
    // Pixels outside are dropped, which clips the shapes below and keeps x from reaching the pad
    // bits.
    if (x < 0 || y < 0 || x >= width || y >= height) {
      return;
    }
    auto &byte = bits[static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(x >> 3)];
    const auto mask = static_cast<unsigned char>(0x80u >> (x & 7));
    byte = static_cast<unsigned char>(is_black ? byte | mask : byte & ~mask);
  }
  void fill_rect(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) {
        set(x, y);
      }
    }
  }
  // The centre is cut to whole pixels and the offsets are tested against the radius, edge
  // included: radius 1 paints a plus of 5 pixels.
  void disk(double cx, double cy, double radius) {
    const int r = static_cast<int>(std::ceil(radius));
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        if (dx * dx + dy * dy <= radius * radius) {
          set(static_cast<int>(cx) + dx, static_cast<int>(cy) + dy);
        }
      }
    }
  }
};

// Generator outputs are fixed by the standard; the distributions are not, so
// numbers are drawn with plain modulo.
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  // Gives 0 to limit - 1. The limit must be above 0, as it is the divisor.
  int below(int limit) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(limit)); }

 private:
  std::mt19937 engine_;
};

// Draws one number per pixel, row by row; 0 percent gives a white raster and 100 a black one.
inline PackedRaster noise_raster(int width, int height, int black_percent, std::uint32_t seed) {
  PackedRaster raster(width, height);
  Random random(seed);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      raster.set(x, y, random.below(100) < black_percent);
    }
  }
  return raster;
}

// A printed page: lines of words whose letters are made of a few strokes.
inline PackedRaster text_page(int width, int height, std::uint32_t seed = 7) {
  PackedRaster page(width, height);
  Random random(seed);
  // A 400 x 120 page has margin 33, line pitch 12, letters 6 high and 4 wide, and a pen of 1. Its
  // baselines are 39, 51 and 63. A page too low for one line, such as 7 x 9, stays white.
  const int margin = width / 12;
  const int line_pitch = std::max(12, height / 66);
  const int letter_height = line_pitch * 11 / 20;
  const int letter_width = std::max(3, letter_height * 3 / 4);
  const int pen = std::max(1, letter_height / 9);
  for (int baseline = margin + letter_height; baseline + line_pitch < height - margin; baseline += line_pitch) {
    int x = margin + (random.below(8) == 0 ? letter_width * 4 : 0);
    // The right edge is ragged by up to a quarter of the width; the minimum of 1 keeps the limit
    // valid on very narrow pages.
    const int line_end = width - margin - random.below(std::max(1, width / 4));
    while (x + letter_width < line_end) {
      const int letters = 1 + random.below(9);
      for (int i = 0; i < letters && x + letter_width < line_end; ++i) {
        // About one letter in three is a third taller.
        const int top = baseline - letter_height - (random.below(3) == 0 ? letter_height / 3 : 0);
        const int strokes = 2 + random.below(3);
        for (int s = 0; s < strokes; ++s) {
          switch (random.below(4)) {
            case 0:  // stem
              page.fill_rect(x + random.below(letter_width - pen + 1), top, pen, baseline - top);
              break;
            case 1:  // bar
              page.fill_rect(x, top + random.below(baseline - top - pen + 1), letter_width, pen);
              break;
            // Takes both 2 and 3, so diagonals come up twice as often as stems or bars.
            default:  // diagonal
              for (int t = 0; t < baseline - top; ++t) {
                page.fill_rect(x + t * (letter_width - pen) / (baseline - top), top + t, pen, 1);
              }
              break;
          }
        }
        x += letter_width + pen + 1;
      }
      x += letter_width;
    }
  }
  return page;
}

// A handwritten signature: a few smooth pen strokes across the box.
inline PackedRaster signature(int width, int height, std::uint32_t seed = 11) {
  PackedRaster box(width, height);
  Random random(seed);
  // Used as the radius of the disks, so a line is about twice this wide.
  const double pen = std::max(1.0, height / 160.0);
  for (int stroke = 0; stroke < 4; ++stroke) {
    const double x0 = width * (0.08 + 0.2 * stroke);
    const double span = width * 0.3;
    const double a1 = 0.1 + random.below(100) / 400.0;
    const double a2 = 0.05 + random.below(100) / 600.0;
    const double f1 = 2 + random.below(4);
    const double f2 = 5 + random.below(6);
    const double phase = random.below(628) / 100.0;
    // The 4001 samples lie close enough for the disks to join into a line on ordinary sizes. The
    // swings can add up to more than half the height, and what leaves the box is clipped.
    for (int i = 0; i <= 4000; ++i) {
      const double t = i / 4000.0;
      const double x = x0 + span * t + width * 0.03 * std::sin(f2 * 6.283 * t + phase);
      const double y = height * (0.5 + a1 * std::sin(f1 * 6.283 * t + phase) + a2 * std::cos(f2 * 6.283 * t));
      box.disk(x, y, pen);
    }
  }
  return box;
}

}  // namespace faxtest
