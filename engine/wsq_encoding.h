// WSQ encoding of a picture of either kind at a bitrate or to a byte budget,
// and the round trip back to pixels, as a WSQ save would write and a later
// open would show them. Plain C++, shared by whorlconv and the viewer; any
// thread may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <whorlkit.h>

#include "engine/picture_files.h"

namespace whorlview::engine {

struct WsqSettings {
  double bitrate = 0.75;
  std::size_t target_size = 0;  // bytes; non-zero: the bitrate is searched for, the one above is not used
  int ppi = 500;
  const char *comment = nullptr;  // null: only the encoder's NISTCOM comment
};

struct WsqEncoding {
  int status = WK_OK;
  std::vector<std::uint8_t> stream;
  double bitrate = 0.0;  // the bitrate used
  bool ok() const { return status == WK_OK; }
};

// Colour pictures are encoded as the mean of their samples, as the WSQ
// writer does.
WsqEncoding encode_wsq(const wk_image &image, const WsqSettings &settings);

struct WsqRoundTrip {
  WsqEncoding encoding;
  Picture decoded;  // gray; empty when the encoding or the decoding failed
  int status = WK_OK;
  bool ok() const { return status == WK_OK; }
};

WsqRoundTrip wsq_round_trip(const wk_image &image, const WsqSettings &settings);

}  // namespace whorlview::engine
