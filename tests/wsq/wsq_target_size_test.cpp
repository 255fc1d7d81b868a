// Encoding to a byte budget: the stream fits, comes within 3 % of the
// budget, is the plain encode at the bitrate reported, and a budget below
// the smallest stream is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "synthetic_fingerprint.h"
#include "whorlkit.h"

namespace {

using whorlview::testsupport::synthetic_fingerprint;

// The defaults describe a refused call, apart from the status: no stream and a bitrate of 0.
struct Encoded {
  int status = WK_OK;
  std::vector<unsigned char> stream;
  double bitrate = 0.0;
};

// Encodes to a byte budget and copies the result, so the library's buffer is released here
// whatever the outcome. Rows are passed as tightly packed, with a stride equal to the width.
Encoded encode_to_size(const std::vector<unsigned char> &pixels, int w, int h, std::size_t budget,
                       const char *comment = nullptr) {
  // The bitrate option is left at 0.0 because the call searches for one itself and reports it
  // through its last argument.
  const wk_wsq_options options{0.0, 500, comment};
  uint8_t *data = nullptr;
  size_t size = 0;
  Encoded e;
  e.status = wk_wsq_encode_to_size(pixels.data(), w, h, static_cast<size_t>(w), &options, budget, &data, &size,
                                   &e.bitrate);
  if (data != nullptr) e.stream.assign(data, data + size);
  wk_free(data);
  return e;
}

// Encodes at a given bitrate with the same ppi and stride as encode_to_size, so that the two
// streams can be compared byte for byte.
std::vector<unsigned char> plain_encode(const std::vector<unsigned char> &pixels, int w, int h, double bitrate,
                                        const char *comment) {
  const wk_wsq_options options{bitrate, 500, comment};
  uint8_t *data = nullptr;
  size_t size = 0;
  EXPECT_EQ(wk_wsq_encode(pixels.data(), w, h, static_cast<size_t>(w), &options, &data, &size), WK_OK);
  std::vector<unsigned char> stream(data, data + size);
  wk_free(data);
  return stream;
}

TEST(WsqTargetSize, StreamFitsWithinThreePercentAndIsThePlainEncodeAtItsBitrate) {
  struct Case {
    int w, h;
    std::uint32_t seed;
    std::size_t budget;
    const char *comment;
  };
  // The cases vary image size, seed and budget. Some carry a comment, whose bytes have to fit in
  // the budget as well.
  for (const Case c : {Case{500, 500, 1, 10 * 1024, nullptr}, Case{500, 500, 2, 30 * 1024, "Scanner ACME 3"},
                       Case{800, 750, 3, 50 * 1024, nullptr}, Case{800, 750, 4, 100 * 1024, nullptr},
                       Case{1000, 1000, 5, 200 * 1024, "NIST_COM 2\nSOURCE desk"},
                       Case{640, 480, 6, 25000, nullptr}}) {
    const auto pixels = synthetic_fingerprint(c.w, c.h, c.seed);
    const Encoded e = encode_to_size(pixels, c.w, c.h, c.budget, c.comment);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " in " + std::to_string(c.budget);
    ASSERT_EQ(e.status, WK_OK) << what;
    EXPECT_LE(e.stream.size(), c.budget) << what;
    // Integer arithmetic rounds the lower bound down: for 25000 bytes it is 24250, and for 10240
    // it is 9932.
    EXPECT_GE(e.stream.size(), c.budget * 97 / 100) << what << " at bitrate " << e.bitrate;
    // The bitrate as the command line prints it encodes the same stream.
    char printed[32];
    // Four decimals are all that survive printing, so the bitrate reported must lose nothing that
    // matters to the stream when rounded to them. The same comment is passed again because it is
    // part of the bytes compared.
    std::snprintf(printed, sizeof printed, "%.4f", e.bitrate);
    EXPECT_EQ(plain_encode(pixels, c.w, c.h, std::strtod(printed, nullptr), c.comment), e.stream) << what;
  }
}

TEST(WsqTargetSize, BudgetsOutOfReachAreRefusedOrMetAtTheHighestBitrate) {
  const auto pixels = synthetic_fingerprint(400, 400, 9);
  // 600 bytes cannot hold a stream for this image; the refusal must leave both the stream and the
  // bitrate at their defaults.
  const Encoded too_small = encode_to_size(pixels, 400, 400, 600);
  EXPECT_EQ(too_small.status, WK_ERR_BUDGET);
  EXPECT_TRUE(too_small.stream.empty());
  EXPECT_EQ(too_small.bitrate, 0.0);

  // More room than any stream needs: the highest bitrate searched.
  const Encoded roomy = encode_to_size(pixels, 400, 400, 10 * 1024 * 1024);
  ASSERT_EQ(roomy.status, WK_OK);
  EXPECT_EQ(roomy.bitrate, 8.0);
  EXPECT_EQ(plain_encode(pixels, 400, 400, 8.0, nullptr), roomy.stream);

  uint8_t *data = nullptr;
  size_t size = 0;
  double bitrate = 0;
  // The first call gives no place for the bitrate, and the second has a stride of 399, one less
  // than the width. Neither may hand out a buffer, so data must still be null afterwards.
  EXPECT_EQ(wk_wsq_encode_to_size(pixels.data(), 400, 400, 400, nullptr, 30000, &data, &size, nullptr),
            WK_ERR_ARGUMENT);
  EXPECT_EQ(wk_wsq_encode_to_size(pixels.data(), 400, 400, 399, nullptr, 30000, &data, &size, &bitrate),
            WK_ERR_ARGUMENT);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
