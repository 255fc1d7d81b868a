// WSQ encoding of a picture of either kind at a bitrate or to a byte budget,
// and the round trip back to pixels, as a WSQ save would write and a later
// open would show them. Plain C++, shared by whorlconv and the viewer; any
// thread may use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <whorlkit.h>

#include "engine/picture_files.h"

namespace whorlview::engine {

// A comment that may be absent: none writes only the encoder's NISTCOM
// comment, a text (even an empty one) is written besides. It holds its text,
// so that settings can be kept; a null pointer assigns none.
class WsqComment {
 public:
  WsqComment() = default;
  WsqComment(const char *text) {  // NOLINT: converts as a string does
    if (text != nullptr) text_ = text;
  }
  WsqComment(std::string text) : text_(std::move(text)) {}  // NOLINT
  bool has_value() const { return text_.has_value(); }
  const std::string &text() const {  // empty when none
    static const std::string none;
    return text_ ? *text_ : none;
  }
  const char *c_str() const { return text_ ? text_->c_str() : nullptr; }  // null when none
  bool operator==(const WsqComment &) const = default;

 private:
  std::optional<std::string> text_;
};

// What a WSQ save writes with: the viewer keeps one set, whorlconv makes one
// from its options.
struct WsqSettings {
  double bitrate = WK_WSQ_DEFAULT_BITRATE;
  std::size_t target_size = 0;  // bytes; non-zero: the bitrate is searched for, the one above is not used
  int ppi = WK_WSQ_DEFAULT_PPI;
  WsqComment comment;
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
