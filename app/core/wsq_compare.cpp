/*
 * Runs a picture through WSQ encoding and decoding and gathers what a side-by-side view needs:
 * both pictures, an amplified difference, and the figures. The input is first converted to 24-bit
 * RGB, and the library then reads those pixels through a borrowed view, without another copy. The
 * text functions format a finished comparison and compute nothing from the pixels.
 */
#include "core/wsq_compare.h"

#include "core/number_format.h"

#include <cstring>

namespace whorlview {

namespace {

// A view of a 24-bit picture's rows as a colour image of the library.
wk_image image_view(const QImage &rgb) {
  // The view owns nothing: rgb must stay alive and unmodified for as long as the view is used.
  wk_image view{};
  view.width = rgb.width();
  view.height = rgb.height();
  view.channels = 3;
  // QImage pads its rows to a multiple of 4 bytes: at width 101 a row has 303 bytes of samples but
  // a stride of 304.
  view.stride = static_cast<std::size_t>(rgb.bytesPerLine());
  view.pixels = const_cast<std::uint8_t *>(rgb.constBits());  // read only
  view.ppi = -1;
  return view;
}

QImage gray_image(const std::uint8_t *pixels, int width, int height, std::size_t stride) {
  QImage image(width, height, QImage::Format_Grayscale8);
  // Copied row by row because the source stride and the padded QImage stride can differ. The
  // result owns its pixels, so the source buffer may go afterwards.
  for (int y = 0; y < height; ++y)
    std::memcpy(image.scanLine(y), pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(width));
  return image;
}

}  // namespace

engine::WsqEncoding encode_picture_wsq(const QImage &picture, const WsqCompareSettings &settings) {
  // Held in a named variable so that the pixels outlive the encoding call.
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  return engine::encode_wsq(image_view(rgb), settings);
}

double WsqComparison::ratio() const {
  // No stream, as after a failed encoding, gives 0 instead of a division by zero.
  if (stream_size == 0) return 0.0;
  return static_cast<double>(original.width()) * original.height() / static_cast<double>(stream_size);
}

WsqComparison compare_with_wsq(const QImage &picture, const WsqCompareSettings &settings) {
  WsqComparison comparison;
  comparison.original = picture.convertToFormat(QImage::Format_RGB888);
  const wk_image original = image_view(comparison.original);
  const engine::WsqRoundTrip trip = engine::wsq_round_trip(original, settings);
  comparison.status = trip.status;
  // On failure the status and the original are set; the other pictures stay null and the figures
  // keep their defaults.
  if (!trip.ok()) return comparison;
  comparison.stream_size = trip.encoding.stream.size();
  comparison.bitrate = trip.encoding.bitrate;
  const wk_image &decoded = trip.decoded.image();
  comparison.round_trip = gray_image(decoded.pixels, decoded.width, decoded.height, decoded.stride);
  comparison.figures = *engine::compare_pictures(original, decoded);
  comparison.scale = engine::difference_scale(comparison.figures.max_diff);
  const std::vector<std::uint8_t> difference = engine::difference_picture(original, decoded, comparison.scale);
  // The difference buffer is packed without padding, so its stride is the width itself.
  comparison.difference = gray_image(difference.data(), decoded.width, decoded.height,
                                     static_cast<std::size_t>(decoded.width));
  return comparison;
}

QString comparison_figures_text(const WsqComparison &comparison) {
  const engine::PictureDifference &figures = comparison.figures;
  const QString psnr = figures.squared_sum == 0 ? QString("infinite") : fixed_decimal(figures.psnr(), 4) + " dB";
  return "PSNR " + psnr + ", largest difference " + QString::number(figures.max_diff) +
         ", mean squared difference " + fixed_decimal(figures.mse(), 6);
}

QString comparison_size_text(const WsqComparison &comparison) {
  return "WSQ " + QString::number(static_cast<qulonglong>(comparison.stream_size)) + " bytes at bitrate " +
         fixed_decimal(comparison.bitrate, 4) + ", ratio " + fixed_decimal(comparison.ratio(), 2) + " : 1";
}

QString difference_scale_text(int scale) {
  // Rounds 255 / scale up to the smallest difference that reaches white: for scale 3, (255 + 2) /
  // 3 = 85, and 85 * 3 = 255. The scale must be at least 1.
  return "Difference amplified x " + QString::number(scale) +
         ": black is no change, white a difference of " + QString::number((255 + scale - 1) / scale) +
         " or more grey levels";
}

}  // namespace whorlview
