// NISTCOM feature lists: ordered name/value pairs, their text form, and the
// NISTCOM comment segments the encoder writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

struct FeatureList {
  int capacity = 0;
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> values;
  int count() const { return static_cast<int>(names.size()); }
};

inline constexpr int kMaxFeatureText = 511;

int allocfet_ret(FeatureList &list, int capacity);
int reallocfet_ret(FeatureList &list, int capacity);
int updatefet_ret(std::string_view name, const std::optional<std::string_view> &value, FeatureList &list);
int extractfet_ret(std::optional<std::string> &value, std::string_view name, const FeatureList &list);
// 1 and the value when the name exists, 0 when it does not.
int lookupfet(std::optional<std::string> &value, std::string_view name, const FeatureList &list);
int string2fet(FeatureList &list, std::string_view text);
std::string fet2string(const FeatureList &list);
int combine_nistcom(std::optional<FeatureList> &list, int width, int height, int depth, int ppi, int lossy);
int combine_wsq_fields(std::optional<FeatureList> &list, int width, int height, int depth, int ppi, int lossy,
                       float bitrate);
int putc_nistcom_segments(const char *comment, int width, int height, int depth, int ppi, int lossy,
                          float bitrate, ByteSink &sink);

// The resolution a NISTCOM text states: the integer at the start of its PPI
// value, -1 when PPI has no value; -2 when there is no PPI entry.
int resolution_from_nistcom(std::string_view text, int &ppi);

}  // namespace whorlkit::wsq
