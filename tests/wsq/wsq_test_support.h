// Helpers of the WSQ tests: encoding synthetic fingerprints, and assembling
// streams segment by segment.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "whorlkit.h"
#include "whorlkit/compat.h"
#include "wsq/wsq_filter_bank.h"
#include "wsq/wsq_segments.h"

namespace whorlkit::wsq::test {

// Encodes 8-bit grey pixels through the compat interface. An empty vector stands for failure, so a
// caller that needs the status code must call wsq_encode_1 itself. The encoder's buffer is copied
// and then released with std::free.
inline std::vector<unsigned char> encode(const std::vector<unsigned char> &pixels, int w, int h, float bitrate,
                                         const char *comment = nullptr, int ppi = 500) {
  unsigned char *out = nullptr;
  int length = 0;
  const int ret = wsq_encode_1(&out, &length, pixels.data(), w, h, 8, bitrate, ppi, comment);
  if (ret != 0) return {};
  std::vector<unsigned char> stream(out, out + length);
  std::free(out);
  return stream;
}

// The pixels are filled in only when status is 0.
struct Decoded {
  int status = 0;
  std::vector<unsigned char> pixels;
  int width = 0, height = 0, depth = 0, ppi = 0, lossy = 0, encoder = 0, software = 0;
};

// Decodes a whole stream and keeps the status, so tests can also pass in broken streams and check
// the code returned.
inline Decoded decode(const std::vector<unsigned char> &stream) {
  Decoded d;
  unsigned char *pixels = nullptr;
  d.status = wsq_decode_mem(&pixels, &d.width, &d.height, &d.depth, &d.ppi, &d.lossy, &d.encoder, &d.software,
                            stream.data(), static_cast<int>(stream.size()));
  if (d.status == 0) {
    // Both sides are widened before multiplying, so the product is not limited to the range of
    // int.
    d.pixels.assign(pixels, pixels + static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height));
    std::free(pixels);
  }
  return d;
}

// Peak signal-to-noise ratio in decibels for 8-bit pixels. Here a must not be empty and b must be
// at least as long. A difference of 1 in every pixel gives a mean square of 1 and about 48.13 dB;
// identical images divide by zero and give infinity.
inline double psnr(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

// Appends segments to a stream under construction.
class StreamBuilder {
 public:
  // Appends the marker high byte first and nothing else; a length or payload has to come from a
  // later call.
  StreamBuilder &marker(std::uint16_t m) {
    bytes_.push_back(static_cast<unsigned char>(m >> 8));
    bytes_.push_back(static_cast<unsigned char>(m));
    return *this;
  }
  // Takes bytes as they are, without stuffing or checks, so it can also add deliberately malformed
  // data.
  StreamBuilder &raw(const std::vector<unsigned char> &more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  // Runs a segment writer on a 4096-byte sink and appends what reached it. The writer's status is
  // not looked at.
  StreamBuilder &write(auto writer) {
    std::vector<unsigned char> buffer(4096);
    ByteSink sink{buffer.data(), static_cast<int>(buffer.size()), 0};
    writer(sink);
    buffer.resize(static_cast<std::size_t>(sink.length));
    return raw(buffer);
  }
  // Entropy-coded data from a text of '0' and '1': packed MSB first, padded
  // with 1 bits, 0xFF bytes stuffed.
  StreamBuilder &bits(const std::string &text) {
    std::vector<unsigned char> data;
    unsigned byte = 0;
    int filled = 0;
    // Padding goes through the same path as the text, so a byte completed by padding is stuffed
    // too: "1" becomes 0xFF 0x00, while "101" becomes 0xBF. An empty text adds nothing.
    auto put = [&](unsigned bit) {
      byte = (byte << 1) | bit;
      if (++filled == 8) {
        data.push_back(static_cast<unsigned char>(byte));
        if (byte == 0xFF) data.push_back(0x00);
        byte = 0;
        filled = 0;
      }
    };
    for (char c : text) put(c == '1' ? 1u : 0u);
    while (filled != 0) put(1u);
    return raw(data);
  }
  StreamBuilder &transform_table() {
    return write([](ByteSink &s) { return putc_transform_table(kAnalysisLowpass, kAnalysisHighpass, s); });
  }
  StreamBuilder &quantization_table(const QuantizationTable &dqt) {
    return write([&](ByteSink &s) { return putc_quantization_table(dqt, s); });
  }
  // Sets just the fields the tests need; the rest keep the defaults of FrameHeader. The size is
  // not compared with the data added later.
  StreamBuilder &frame(int w, int h, float shift = 100.0f) {
    FrameHeader f;
    f.white = 255;
    f.width = w;
    f.height = h;
    f.m_shift = shift;
    f.r_scale = 1.0f;
    f.wsq_encoder = 2;
    return write([&](ByteSink &s) { return putc_sof_segment(f, s); });
  }
  // The 16 entries of bits count the codes of each length, shortest first, and values lists the
  // symbols in that order.
  StreamBuilder &huffman_table(int id, std::array<unsigned char, 16> bits, std::vector<unsigned char> values) {
    return write([&](ByteSink &s) { return putc_dht_segment(id, bits, values, s); });
  }
  // Writes the block header alone, naming the Huffman table; the coded data follows through
  // bits().
  StreamBuilder &block(int table) {
    return write([&](ByteSink &s) { return putc_sob_segment(table, s); });
  }
  StreamBuilder &comment(const std::string &text) {
    return write([&](ByteSink &s) { return putc_com_segment(text, s); });
  }
  // Returns a copy, so a test can take the stream so far and go on building.
  std::vector<unsigned char> bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace whorlkit::wsq::test
