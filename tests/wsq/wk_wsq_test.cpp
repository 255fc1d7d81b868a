// The reentrant WSQ entries: caller buffers and strides, limits, the
// handling of short streams, the encoder with a stride, the comments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>

#include "synthetic_fingerprint.h"
#include "wsq/wsq_inspect.h"
#include "wsq_test_support.h"

namespace whorlkit::wsq {
namespace {

using test::decode;
using test::encode;
using whorlview::testsupport::synthetic_fingerprint;

// Unequal sides, so a swap of width and height shows in the header and subband checks below. Both
// are above 64, a side the encoder refuses.
constexpr int kW = 300, kH = 260;

// Built on the first call and shared by reference by the tests in this file, so it must stay
// const: a test that wants altered pixels copies them first.
const std::vector<unsigned char> &print_pixels() {
  static const auto pixels = synthetic_fingerprint(kW, kH, 7);
  return pixels;
}

// Encoded once and shared. Several tests depend on these arguments: 1000 is the resolution they
// expect back, and the text is the second comment in the stream, after the NISTCOM one.
const std::vector<unsigned char> &print_stream() {
  static const auto stream = encode(print_pixels(), kW, kH, 0.75f, "Scanner ACME 3", 1000);
  return stream;
}

// The frame header's height and width rewritten (they follow the SOF
// marker, its length, black and white).
std::vector<unsigned char> with_declared_size(std::vector<unsigned char> stream, int w, int h) {
  // The bound i + 1 keeps the two-byte comparison inside the stream, also when it is empty. The
  // first SOF marker found is the one rewritten.
  for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
    if (stream[i] == 0xFF && stream[i + 1] == 0xA2) {
      // Skips two bytes each for the marker, the segment length, and black with white. Height
      // comes before width, high byte first: a height of 260 is written as 0x01, 0x04.
      const std::size_t at = i + 2 + 2 + 2;
      stream[at] = static_cast<unsigned char>(h >> 8);
      stream[at + 1] = static_cast<unsigned char>(h);
      stream[at + 2] = static_cast<unsigned char>(w >> 8);
      stream[at + 3] = static_cast<unsigned char>(w);
      return stream;
    }
  }
  // Records the failure without returning, since the fatal gtest macros cannot be used in a
  // function that returns a value. The caller then gets the stream unchanged.
  ADD_FAILURE() << "no frame header";
  return stream;
}

// Compares rows with a packed reference from the test helper, once with no gap between rows and
// once with 13 spare bytes after each row but the last.
TEST(WkWsq, DecodesIntoTheCallersRowsAndLeavesTheGapsAlone) {
  const auto reference = decode(print_stream());
  ASSERT_EQ(reference.status, 0);
  for (const std::size_t stride : {std::size_t{kW}, std::size_t{kW + 13}}) {
    // The last row needs no gap after it, so this is the smallest size that must be accepted: for
    // a stride of 313 it is 313 * 259 + 300 = 81367 bytes, not 313 * 260 = 81380.
    std::vector<unsigned char> buffer(stride * (kH - 1) + kW, 0xA5);
    wk_wsq_header header{};
    ASSERT_EQ(wk_wsq_decode(print_stream().data(), print_stream().size(), nullptr, buffer.data(), buffer.size(),
                            stride, &header),
              WK_OK);
    EXPECT_EQ(header.width, kW);
    EXPECT_EQ(header.height, kH);
    EXPECT_EQ(header.ppi, 1000);
    EXPECT_EQ(header.encoder, 2);
    EXPECT_EQ(header.software, wk_wsq_implementation_number());
    for (int row = 0; row < kH; ++row) {
      // The two sides step differently: the caller's rows lie stride bytes apart, the reference
      // rows kW apart.
      ASSERT_EQ(std::memcmp(buffer.data() + row * stride, reference.pixels.data() + row * kW, kW), 0) << row;
      // The last row is left out because the buffer ends with its pixels; looking for a gap there
      // would read past the end.
      for (std::size_t gap = kW; gap < stride && row + 1 < kH; ++gap)
        ASSERT_EQ(buffer[row * stride + gap], 0xA5) << "row " << row;
    }
  }
}

// Reading the header needs the stream up to the frame header but none of the coded blocks, so a
// caller can learn the size from the front of a file.
TEST(WkWsq, HeaderIsReadWithoutDecoding) {
  wk_wsq_header header{};
  // The quantization table comes before the frame header and is longer than this, so 200 bytes end
  // too early. That counts as truncated, not corrupt.
  ASSERT_EQ(wk_wsq_read_header(print_stream().data(), 200, &header), WK_ERR_TRUNCATED);
  const auto cut = std::vector<unsigned char>(print_stream().begin(), print_stream().begin() + 1200);
  ASSERT_EQ(wk_wsq_read_header(cut.data(), cut.size(), &header), WK_OK);
  EXPECT_EQ(header.width, kW);
  EXPECT_EQ(header.height, kH);
  EXPECT_EQ(header.ppi, 1000);
}

// The refusals have to come before the first pixel is written. Each buffer is filled with 0x5A so
// that a stray write shows.
TEST(WkWsq, RefusesBuffersLimitsAndArgumentsBeforeTouchingTheBuffer) {
  const auto &s = print_stream();
  struct Case {
    const char *what;
    std::size_t size, stride;
    std::uint64_t max_pixels;
    int status;
  };
  // 300 * 260 = 78000 bytes, the least a packed picture needs. The cases below sit right at this
  // edge.
  const std::size_t exact = std::size_t{kW} * kH;
  // Each refused case breaks one rule alone. The stride case has twice the bytes needed, so only
  // the stride of 299 can cause its status, and the third case allows 77999 pixels with a buffer
  // that fits. The last case shows that the limit is inclusive.
  for (const Case c : {Case{"one byte short", exact - 1, kW, 0, WK_ERR_BUFFER_TOO_SMALL},
                       Case{"stride below the width", exact * 2, kW - 1, 0, WK_ERR_BUFFER_TOO_SMALL},
                       Case{"limit one pixel short", exact, kW, exact - 1, WK_ERR_LIMIT},
                       Case{"limit met exactly", exact, kW, exact, WK_OK}}) {
    std::vector<unsigned char> buffer(c.size, 0x5A);
    const wk_limits limits{c.max_pixels};
    wk_wsq_header header{};
    EXPECT_EQ(wk_wsq_decode(s.data(), s.size(), &limits, buffer.data(), buffer.size(), c.stride, &header), c.status)
        << c.what;
    // The header is filled in on refusal as well, which lets a caller allocate from it and call
    // again.
    EXPECT_EQ(header.width, kW) << c.what << ": the header tells the size needed";
    if (c.status != WK_OK) {
      EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0x5A; })) << c.what;
    }
  }
  std::vector<unsigned char> buffer(exact);
  // Null pointers with a non-zero length are argument errors, reported apart from faults in the
  // stream.
  EXPECT_EQ(wk_wsq_decode(nullptr, 10, nullptr, buffer.data(), buffer.size(), kW, nullptr), WK_ERR_ARGUMENT);
  EXPECT_EQ(wk_wsq_decode(s.data(), s.size(), nullptr, nullptr, buffer.size(), kW, nullptr), WK_ERR_ARGUMENT);
  // The opening bytes of a JPEG file. They are a valid marker of another format, so the answer is
  // corrupt and not truncated, although there are just six bytes.
  const unsigned char not_wsq[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16};
  EXPECT_EQ(wk_wsq_decode(not_wsq, sizeof not_wsq, nullptr, buffer.data(), buffer.size(), kW, nullptr),
            WK_ERR_CORRUPT);
}

// Both short streams go through the same two calls: the first refuses and leaves the buffer alone,
// the second fills in what is missing and reports it through the truncated flag.
TEST(WkWsq, ShortStreamsAreRefusedOrCompletedAsAsked) {
  const auto &s = print_stream();
  const auto reference = decode(s);
  // A stream cut in its blocks, and one whose end-of-image marker comes early.
  std::vector<unsigned char> cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() * 2 / 3));
  std::vector<unsigned char> early_end = cut;
  early_end.push_back(0xFF);
  early_end.push_back(0xA1);
  for (const auto *stream : {&cut, &early_end}) {
    std::vector<unsigned char> buffer(std::size_t{kW} * kH, 0x5A);
    // Starts at a value that is neither 0 nor 1, so that the check after the second call proves
    // the flag was written.
    int truncated = -1;
    wk_wsq_decode_options options{};
    EXPECT_EQ(wk_wsq_decode_ex(stream->data(), stream->size(), &options, buffer.data(), buffer.size(), kW, nullptr,
                               &truncated),
              WK_ERR_TRUNCATED);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0x5A; }));

    // The same buffer serves again, which works because the refused call has just been shown to
    // leave it untouched.
    options.allow_truncated = 1;
    ASSERT_EQ(wk_wsq_decode_ex(stream->data(), stream->size(), &options, buffer.data(), buffer.size(), kW, nullptr,
                               &truncated),
              WK_OK);
    EXPECT_EQ(truncated, 1);
    // The low subbands come first in the stream: the partial picture
    // resembles the whole one.
    EXPECT_GT(test::psnr(buffer, reference.pixels), 15.0);
  }
  // The old entry point completes an early end, and refuses a cut stream.
  EXPECT_EQ(decode(early_end).status, 0);
  EXPECT_EQ(decode(cut).status, -39);

  // Allowing truncation must not change how a whole stream decodes: the flag is set to 0 and the
  // pixels equal those of the plain decode.
  int truncated = -1;
  std::vector<unsigned char> buffer(std::size_t{kW} * kH);
  wk_wsq_decode_options options{};
  options.allow_truncated = 1;
  ASSERT_EQ(wk_wsq_decode_ex(s.data(), s.size(), &options, buffer.data(), buffer.size(), kW, nullptr, &truncated),
            WK_OK);
  EXPECT_EQ(truncated, 0);
  EXPECT_EQ(buffer, reference.pixels);
}

// Peak resident memory of this process since the last reset, in bytes.
long long peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The line gives the figure in kB after the six characters of "VmHWM:". atoll skips the blanks
  // in front of the number and stops at the unit, and the factor 1024 turns it into bytes.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atoll(line.c_str() + 6) * 1024;
  // Reached when /proc is absent or has no such line.
  return -1;
}

// On Linux, writing 5 to this file sets the peak back to the current resident size. The flush
// forces the write out, so that a refusal by the kernel shows in the result and not after the
// return.
bool reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

TEST(WkWsq, AHugeDeclaredSizeInASmallStreamCostsLittleMemory) {
  // A real stream of a small picture whose header claims the largest sides. The coded blocks still
  // hold data for 300 x 260 alone.
  const auto hostile = with_declared_size(print_stream(), WSQ_MAX_SIDE, WSQ_MAX_SIDE);
  ASSERT_LT(hostile.size(), 64u * 1024);
  const std::size_t pixels = std::size_t{WSQ_MAX_SIDE} * WSQ_MAX_SIDE;

  // With no limits given, the status is the limit error even though 16 bytes are also far too few:
  // a default limit applies, and it is tested before the buffer size.
  std::vector<unsigned char> small(16);
  EXPECT_EQ(wk_wsq_decode(hostile.data(), hostile.size(), nullptr, small.data(), small.size(), WSQ_MAX_SIDE, nullptr),
            WK_ERR_LIMIT);

  // Given a limit and a buffer large enough, the stream is found short
  // before any full-size work buffer exists; the caller's buffer (never
  // touched, so never made resident) stays out of the figure.
  auto *buffer = static_cast<unsigned char *>(std::malloc(pixels));
  ASSERT_NE(buffer, nullptr);
  // The peak never falls by itself, so without a reset the memory used by earlier tests would hide
  // the growth measured here.
  if (!reset_peak_resident()) GTEST_SKIP() << "no peak reset on this system";
  const long long before = peak_resident_bytes();
  const wk_limits limits{pixels};
  wk_wsq_header header{};
  EXPECT_EQ(wk_wsq_decode(hostile.data(), hostile.size(), &limits, buffer, pixels, WSQ_MAX_SIDE, &header),
            WK_ERR_TRUNCATED);
  // Taken as a difference of peaks, so work memory that the decoder has already released still
  // counts.
  const long long growth = peak_resident_bytes() - before;
  std::free(buffer);
  EXPECT_EQ(header.width, WSQ_MAX_SIDE);
  EXPECT_LT(growth, 64LL << 20);
}

// The helper's stream is the yardstick for both layouts; the stride may affect where rows are
// read, never the bytes that come out.
TEST(WkWsq, EncodesTheSameStreamAsTheOldEntryFromAnyStride) {
  const auto &pixels = print_pixels();
  const auto expected = encode(pixels, kW, kH, 1.5f, "Station 4", 600);
  const std::size_t stride = kW + 5;
  // The gaps hold 0xEE, unlike a continued picture row. An encoder that read them as pixels, or
  // ignored the stride of 305, would give another stream.
  std::vector<unsigned char> padded(stride * kH, 0xEE);
  for (int row = 0; row < kH; ++row) std::memcpy(padded.data() + row * stride, pixels.data() + row * kW, kW);
  const wk_wsq_options options{1.5, 600, "Station 4"};
  // The cast makes both pairs the same type, which the braced list needs: padded.data() alone
  // would be a pointer to non-const.
  for (const auto &[data, step] : {std::pair{pixels.data(), std::size_t{kW}}, std::pair{static_cast<const unsigned char *>(padded.data()), stride}}) {
    uint8_t *stream = nullptr;
    size_t size = 0;
    ASSERT_EQ(wk_wsq_encode(data, kW, kH, step, &options, &stream, &size), WK_OK);
    EXPECT_EQ(std::vector<unsigned char>(stream, stream + size), expected) << "stride " << step;
    wk_free(stream);
  }
  // Defaults: 0.75 and 500 ppi.
  uint8_t *stream = nullptr;
  size_t size = 0;
  ASSERT_EQ(wk_wsq_encode(pixels.data(), kW, kH, kW, nullptr, &stream, &size), WK_OK);
  EXPECT_EQ(std::vector<unsigned char>(stream, stream + size), encode(pixels, kW, kH, 0.75f, nullptr, 500));
  wk_free(stream);
  // A side of 64 is too small to encode. The variable still holds the pointer freed just above, so
  // the null check after this call proves that a failing call clears it.
  EXPECT_EQ(wk_wsq_encode(pixels.data(), 64, kH, 64, nullptr, &stream, &size), WK_ERR_ARGUMENT);
  EXPECT_EQ(stream, nullptr);
}

// Follows the two-step use of the call: ask for the length with no buffer, then allocate and fetch
// the text.
TEST(WkWsq, CommentsAreListedInStreamOrderAndCopiedIntoTheCallersBuffer) {
  const auto &s = print_stream();
  int count = 0;
  ASSERT_EQ(wk_wsq_comment_count(s.data(), s.size(), &count), WK_OK);
  ASSERT_EQ(count, 2);  // the NISTCOM comment and the caller's text
  size_t length = 0;
  // A null buffer of size 0 is a valid question. It returns the too-small status and still stores
  // the length, here 14, which leaves out the closing zero.
  EXPECT_EQ(wk_wsq_comment(s.data(), s.size(), 1, nullptr, 0, &length), WK_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, std::strlen("Scanner ACME 3"));
  // One more than the length, for the zero the call writes: 15 bytes for the 14 characters.
  std::string text(length + 1, '\0');
  ASSERT_EQ(wk_wsq_comment(s.data(), s.size(), 1, text.data(), text.size(), &length), WK_OK);
  EXPECT_STREQ(text.c_str(), "Scanner ACME 3");
  ASSERT_EQ(wk_wsq_comment(s.data(), s.size(), 0, nullptr, 0, &length), WK_ERR_BUFFER_TOO_SMALL);
  text.assign(length + 1, '\0');
  ASSERT_EQ(wk_wsq_comment(s.data(), s.size(), 0, text.data(), text.size(), nullptr), WK_OK);
  EXPECT_EQ(text.rfind("NIST_COM", 0), 0u);
  EXPECT_NE(text.find("PPI 1000"), std::string::npos);
  // Indices run from 0 to count - 1, so 2 is the first one refused.
  EXPECT_EQ(wk_wsq_comment(s.data(), s.size(), 2, text.data(), text.size(), nullptr), WK_ERR_ARGUMENT);
}

// What wk_wsq_describe gives against the internal description it is made
// from: every segment, bin width and filter tap, and the subbands' places.
TEST(WkWsq, DescriptionHoldsWhatTheStreamReaderFinds) {
  // The internal description is read from the same bytes and serves as the expected value, so the
  // checks below test the C view and not the reader itself.
  const auto &s = print_stream();
  StreamDescription expected;
  ASSERT_EQ(describe_stream(s, expected), 0);
  wk_wsq_description *d = nullptr;
  ASSERT_EQ(wk_wsq_describe(s.data(), s.size(), &d), WK_OK);

  // This reference and those taken below point into the description, so they must not be used
  // after it is freed at the end of the test.
  const wk_wsq_frame &frame = *wk_wsq_description_frame(d);
  EXPECT_EQ(frame.width, kW);
  EXPECT_EQ(frame.height, kH);
  EXPECT_EQ(frame.black, expected.frame.black);
  EXPECT_EQ(frame.white, expected.frame.white);
  EXPECT_EQ(frame.mean_shift, expected.frame.m_shift);
  EXPECT_EQ(frame.scale, expected.frame.r_scale);
  EXPECT_EQ(frame.software, wk_wsq_implementation_number());
  EXPECT_EQ(wk_wsq_description_ppi(d), 1000);
  EXPECT_EQ(wk_wsq_description_bin_center(d), expected.bin_center);

  ASSERT_EQ(wk_wsq_description_segment_count(d), static_cast<int>(expected.segments.size()));
  for (std::size_t i = 0; i < expected.segments.size(); ++i) {
    const SegmentInfo &e = expected.segments[i];
    const wk_wsq_segment &g = *wk_wsq_description_segment(d, static_cast<int>(i));
    // Comparing tuples checks six fields at once. The name is turned into a std::string so that
    // the text is compared and not the pointer.
    EXPECT_EQ(std::tuple(g.marker, std::string(g.name), g.offset, g.length, g.data_length, g.huffman_table),
              std::tuple(unsigned{e.marker}, e.name, static_cast<size_t>(e.offset), e.length,
                         static_cast<size_t>(e.data_length), e.huffman_table))
        << "segment " << i;
  }
  // An index equal to the count yields null, which lets a caller loop until null.
  EXPECT_EQ(wk_wsq_description_segment(d, wk_wsq_description_segment_count(d)), nullptr);

  WaveletTree tree;
  SubbandTable places;
  // The places are worked out afresh from the picture's size, because the expected description is
  // used here for bin widths alone.
  build_trees(kW, kH, tree, places);
  for (int k = 0; k < WK_WSQ_SUBBANDS; ++k) {
    const wk_wsq_subband &band = *wk_wsq_description_subband(d, k);
    EXPECT_EQ(band.bin_width, expected.q[static_cast<std::size_t>(k)]) << k;
    EXPECT_EQ(band.zero_bin_width, expected.z[static_cast<std::size_t>(k)]) << k;
    const Subband &place = places[static_cast<std::size_t>(k)];
    // Places are compared for the coded subbands only; the bin widths above are compared for the
    // rest too.
    if (k < WK_WSQ_CODED_SUBBANDS) {
      EXPECT_EQ(std::tuple(band.x, band.y, band.width, band.height),
                std::tuple(int{place.x}, int{place.y}, int{place.lx}, int{place.ly}))
          << k;
    }
  }
  EXPECT_EQ(wk_wsq_description_subband(d, WK_WSQ_SUBBANDS), nullptr);

  for (const auto &[high_pass, filter] : {std::pair{0, &expected.transform.lofilt}, std::pair{1, &expected.transform.hifilt}}) {
    int taps = 0;
    const double *coefficients = wk_wsq_description_filter(d, high_pass, &taps);
    // Must stop the test on a mismatch: std::equal below takes its length from the expected filter
    // and would run past a shorter array.
    ASSERT_EQ(taps, static_cast<int>(filter->size()));
    EXPECT_TRUE(std::equal(filter->begin(), filter->end(), coefficients)) << "high_pass " << high_pass;
  }
  ASSERT_EQ(wk_wsq_description_huffman_table_count(d), static_cast<int>(expected.huffman_tables.size()));
  for (std::size_t i = 0; i < expected.huffman_tables.size(); ++i) {
    const wk_wsq_huffman_table &table = *wk_wsq_description_huffman_table(d, static_cast<int>(i));
    EXPECT_EQ(std::tuple(table.id, table.codes, table.longest),
              std::tuple(expected.huffman_tables[i].id, expected.huffman_tables[i].codes,
                         expected.huffman_tables[i].longest));
  }

  // The NISTCOM comment comes as fields, the caller's text as it is.
  ASSERT_EQ(wk_wsq_description_comment_count(d), 2);
  EXPECT_STREQ(wk_wsq_description_comment(d, 1), "Scanner ACME 3");
  EXPECT_EQ(wk_wsq_description_comment_field_count(d, 1), 0);
  // The count includes the leading NIST_COM field, whose own value is this same number; the check
  // on value below relies on that.
  const int fields = wk_wsq_description_comment_field_count(d, 0);
  ASSERT_GT(fields, 1);
  const char *name = nullptr;
  const char *value = nullptr;
  ASSERT_EQ(wk_wsq_description_comment_field(d, 0, 0, &name, &value), WK_OK);
  EXPECT_STREQ(name, "NIST_COM");
  EXPECT_EQ(value, std::to_string(fields));
  bool ppi_found = false;
  for (int i = 1; i < fields; ++i) {
    ASSERT_EQ(wk_wsq_description_comment_field(d, 0, i, &name, &value), WK_OK);
    // A field may have no value, so the pointer is tested before a string is built from it.
    if (std::string(name) == "PPI") ppi_found = value != nullptr && std::string(value) == "1000";
  }
  EXPECT_TRUE(ppi_found);
  // The index just past the last field is refused, and name, which still points at a field from
  // the loop, is cleared.
  EXPECT_EQ(wk_wsq_description_comment_field(d, 0, fields, &name, &value), WK_ERR_ARGUMENT);
  EXPECT_EQ(name, nullptr);
  wk_wsq_description_free(d);
}

// Unlike reading the header, describing needs the whole stream: losing the last ten bytes is
// enough for a refusal.
TEST(WkWsq, DescriptionOfADamagedStreamIsRefused) {
  const auto &s = print_stream();
  // A non-null start value, so that the null check proves the call wrote to it. It points at no
  // description and must not be read through.
  wk_wsq_description *d = reinterpret_cast<wk_wsq_description *>(&d);
  struct Case {
    const char *what;
    std::vector<unsigned char> stream;
    int status;
  };
  std::vector<unsigned char> no_soi = s;
  // Turns the start-of-image marker into an end-of-image one. The bytes are all there but out of
  // order, hence corrupt and not truncated.
  no_soi[1] = 0xA1;
  const Case cases[] = {
      {"cut within the tables", {s.begin(), s.begin() + 40}, WK_ERR_TRUNCATED},
      {"cut within the last block", {s.begin(), s.end() - 10}, WK_ERR_TRUNCATED},
      {"no start-of-image marker", no_soi, WK_ERR_CORRUPT},
      {"empty", {}, WK_ERR_TRUNCATED},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wk_wsq_describe(c.stream.data(), c.stream.size(), &d), c.status) << c.what;
    EXPECT_EQ(d, nullptr) << c.what;
  }
  // A missing place for the result is an argument error, while the count and free functions accept
  // a null description.
  EXPECT_EQ(wk_wsq_describe(s.data(), s.size(), nullptr), WK_ERR_ARGUMENT);
  EXPECT_EQ(wk_wsq_description_segment_count(nullptr), 0);
  wk_wsq_description_free(nullptr);
}

TEST(WkWsq, EveryStatusHasItsOwnMessage) {
  std::vector<std::string> seen;
  // Walks the codes as plain integers, which relies on them being consecutive, with WK_ERR_BUDGET
  // the lowest and WK_OK the highest. A new code below that start has to move it.
  for (int status = WK_ERR_BUDGET; status <= WK_OK; ++status) {
    const char *message = wk_status_message(status);
    ASSERT_NE(message, nullptr);
    // The search compares text, since seen holds strings, so two codes with equal wording fail
    // even if their pointers differ.
    EXPECT_EQ(std::find(seen.begin(), seen.end(), message), seen.end()) << message;
    seen.emplace_back(message);
  }
  // A number that is no status still gets a text, so callers can print the result unchecked.
  EXPECT_NE(wk_status_message(12345), nullptr);
}

}  // namespace
}  // namespace whorlkit::wsq
