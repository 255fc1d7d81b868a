// A small ANSI/NIST-ITL transaction for the viewer's tests, from the
// transaction writer: Type-1, Type-2 (a name), Type-4 (WSQ, right index
// finger), Type-14 (uncompressed gray, right thumb) and Type-10 (a PNG face
// in colour), with the pixels written into it.
#pragma once

#include "synthetic_fingerprint.h"
#include "transaction_writer.h"

#include <whorlkit.h>

#include <QByteArray>

namespace whorlview::testing {

struct TransactionFixture {
  static constexpr int kWsqWidth = 96, kWsqHeight = 80;
  static constexpr int kGrayWidth = 40, kGrayHeight = 30;
  static constexpr int kColourWidth = 24, kColourHeight = 16;
  ansinist_test::Bytes gray;    // the Type-14 record's pixels
  ansinist_test::Bytes colour;  // the Type-10 record's RGB pixels
  ansinist_test::Bytes bytes;   // the whole transaction

  TransactionFixture() {
    using namespace ansinist_test;
    gray = pattern(kGrayWidth * kGrayHeight, 7);
    colour = pattern(kColourWidth * kColourHeight * 3, 13);
    const std::vector<unsigned char> print_raster = testsupport::synthetic_fingerprint(kWsqWidth, kWsqHeight);
    const Bytes print(print_raster.begin(), print_raster.end());
    bytes = transaction_bytes(
        {{2, 0, type2_record(0, "DOE, JANE")},
         {4, 1, type4_record(1, 2, kWsqWidth, kWsqHeight, 1, wsq(print))},
         {14, 2, image_record(14, 2, kGrayWidth, kGrayHeight, "NONE", 8, gray, 1)},
         {10, 3, image_record(10, 3, kColourWidth, kColourHeight, "PNG", 24, png(colour))}});
  }

  QByteArray data() const { return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())); }

 private:
  static ansinist_test::Bytes pattern(int size, int step) {
    ansinist_test::Bytes pixels(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) pixels[std::size_t(i)] = static_cast<std::uint8_t>((i * step) % 251);
    return pixels;
  }
  static ansinist_test::Bytes wsq(const ansinist_test::Bytes &pixels) {
    std::uint8_t *stream = nullptr;
    std::size_t size = 0;
    wk_wsq_encode(pixels.data(), kWsqWidth, kWsqHeight, kWsqWidth, nullptr, &stream, &size);
    ansinist_test::Bytes bytes(stream, stream + size);
    wk_free(stream);
    return bytes;
  }
  static ansinist_test::Bytes png(const ansinist_test::Bytes &rgb) {
    const wk_image image{kColourWidth, kColourHeight, 3, std::size_t(kColourWidth * 3),
                         const_cast<std::uint8_t *>(rgb.data()), -1, nullptr};
    std::uint8_t *data = nullptr;
    std::size_t size = 0;
    wk_write_memory(&image, wk_format_by_name("PNG"), nullptr, &data, &size);
    ansinist_test::Bytes bytes(data, data + size);
    wk_free(data);
    return bytes;
  }
};

}  // namespace whorlview::testing
