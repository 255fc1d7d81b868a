// A picture of the viewer beside its WSQ round trip: the decoded picture,
// the amplified difference and the figures, made on any thread from a copy
// of the picture (the compare view and the WSQ dialog's preview run it off
// the GUI thread).
#pragma once

#include "engine/picture_compare.h"
#include "engine/wsq_encoding.h"

#include <QImage>
#include <QString>

#include <cstddef>

namespace whorlview {

// The settings a WSQ save would use.
using WsqCompareSettings = engine::WsqSettings;

struct WsqComparison {
  int status = WK_OK;  // the library's status when the encoding failed
  QImage original;     // the picture compared (24-bit)
  QImage round_trip;   // the decoded WSQ stream (gray, 8-bit)
  QImage difference;   // the largest sample difference of each pixel times `scale` (gray, 8-bit)
  int scale = 1;
  engine::PictureDifference figures;
  std::size_t stream_size = 0;
  double bitrate = 0.0;  // the bitrate used
  bool ok() const { return status == WK_OK; }
  // The picture's gray bytes (one a pixel) to the stream's size.
  double ratio() const;
};

// The stream a WSQ save of the picture would write with these settings.
engine::WsqEncoding encode_picture_wsq(const QImage &picture, const WsqCompareSettings &settings);

WsqComparison compare_with_wsq(const QImage &picture, const WsqCompareSettings &settings);

// "PSNR 38.1234 dB, largest difference 17, mean squared difference 2.104321"
QString comparison_figures_text(const WsqComparison &comparison);
// "WSQ 23456 bytes at bitrate 0.7500, ratio 11.73 : 1"
QString comparison_size_text(const WsqComparison &comparison);
// "Difference amplified x 8: black is no change, white a difference of 32 or more grey levels"
QString difference_scale_text(int scale);

}  // namespace whorlview
