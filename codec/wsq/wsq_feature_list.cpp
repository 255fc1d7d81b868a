/*
 * Keeps named text features of a picture, such as its size, resolution and bitrate, and converts
 * them to and from the text of a comment segment. A list holds names and values at matching
 * indexes, and changes go through updatefet_ret, which keeps each name unique. When encoding, a
 * caller's feature text is parsed, the picture's own fields are merged over it, and the result is
 * written to the sink. When reading, the text is parsed again to find the resolution.
 */
#include "wsq/wsq_feature_list.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "wsq/wsq_error.h"
#include "wsq/wsq_status.h"
#include "wsq/wsq_segments.h"

namespace whorlkit::wsq {
namespace {

int find_name(const FeatureList &list, std::string_view name) {
  const auto it = std::find(list.names.begin(), list.names.end(), name);
  return it == list.names.end() ? -1 : static_cast<int>(it - list.names.begin());
}

int set_number(FeatureList &list, const char *name, int value) {
  const std::string text = std::to_string(value);
  return updatefet_ret(name, std::string_view(text), list);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Integer at the start of a text: white space skipped, optional sign,
// digits up to the first non-digit (0 without digits), saturating.
int leading_integer(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  // Capping at each digit keeps the product far from overflow. The cap is one above INT_MAX so
  // that INT_MIN can be reached after negation: "-99999999999" gives -2147483648, while the same
  // digits without a sign are clamped to 2147483647.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<long long>(value * 10 + (text[i] - '0'), static_cast<long long>(INT_MAX) + 1);
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

int allocfet_ret(FeatureList &list, int capacity) {
  list = FeatureList{};
  list.capacity = capacity;
  list.names.reserve(static_cast<std::size_t>(capacity));
  list.values.reserve(static_cast<std::size_t>(capacity));
  return 0;
}

// Existing entries survive, except that a capacity of 0 counts as a list not yet set up and starts
// afresh.
int reallocfet_ret(FeatureList &list, int capacity) {
  if (list.capacity == 0) return allocfet_ret(list, capacity);
  list.capacity = capacity;
  list.names.reserve(static_cast<std::size_t>(capacity));
  list.values.reserve(static_cast<std::size_t>(capacity));
  return 0;
}

int updatefet_ret(std::string_view name, const std::optional<std::string_view> &value, FeatureList &list) {
  const int index = find_name(list, name);
  if (index >= 0) {
    // An existing name keeps its position and only its value changes. The old text is dropped
    // before the new is copied, so the value must not be a view of that same text.
    auto &slot = list.values[static_cast<std::size_t>(index)];
    slot.reset();
    if (value) slot = std::string(*value);
    return 0;
  }
  if (list.count() == list.capacity) {
    // Grows by a tenth but at least by 10: a capacity of 6 becomes 16, and 200 becomes 220.
    if (int ret = reallocfet_ret(list, list.capacity + std::max(list.capacity / 10, 10))) return ret;
  }
  list.names.emplace_back(name);
  list.values.emplace_back(value ? std::optional<std::string>(std::string(*value)) : std::nullopt);
  return 0;
}

int extractfet_ret(std::optional<std::string> &value, std::string_view name, const FeatureList &list) {
  const int index = find_name(list, name);
  if (index < 0) {
    // A string_view need not end in a null character, which %s requires, hence the copy.
    const std::string text(name);
    return fail(kFeatureNotFound, "ERROR : extractfet_ret : feature %s not found\n", text.c_str());
  }
  value = list.values[static_cast<std::size_t>(index)];
  return 0;
}

// Returns 1 when found and 0 when not, rather than a status; a missing name leaves the value as it
// was.
int lookupfet(std::optional<std::string> &value, std::string_view name, const FeatureList &list) {
  const int index = find_name(list, name);
  if (index < 0) return 0;
  value = list.values[static_cast<std::size_t>(index)];
  return 1;
}

int string2fet(FeatureList &list, std::string_view text) {
  // Parsing fills a local list, so the caller's list stays unchanged on failure.
  FeatureList parsed;
  allocfet_ret(parsed, 100);
  std::size_t pos = 0;
  // Names and values longer than the format's 511 characters are cut.
  auto take = [&](auto stops) {
    const std::size_t start = pos;
    while (pos < text.size() && !stops(text[pos])) ++pos;
    // Only the returned text is cut; pos has already moved past the full field, so the excess is
    // not read as the next one.
    return text.substr(start, std::min<std::size_t>(pos - start, kMaxFeatureText));
  };
  while (pos < text.size()) {
    const std::string_view name = take([](char c) { return is_blank(c); });
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    // A name ends only at a blank, not at a line break, so an entry without a value needs the
    // blank that fet2string writes: "A \nB 1" gives A without a value and B with 1.
    const std::string_view value = take([](char c) { return c == '\n'; });
    while (pos < text.size() && (is_blank(text[pos]) || text[pos] == '\n')) ++pos;
    // Blanks and line breaks after a value are already skipped, so this is reached only when the
    // text starts with a blank.
    if (name.empty()) return fail(kFeatureNameEmpty, "ERROR : string2fet : empty name string found\n");
    const auto stored = value.empty() ? std::nullopt : std::optional<std::string_view>(value);
    if (int ret = updatefet_ret(name, stored, parsed)) return ret;
  }
  list = std::move(parsed);
  return 0;
}

std::string fet2string(const FeatureList &list) {
  std::string text;
  for (int i = 0; i < list.count(); ++i) {
    if (i > 0) text += '\n';
    text += list.names[static_cast<std::size_t>(i)];
    text += ' ';
    // An entry without a value is written as its name and a blank.
    if (const auto &value = list.values[static_cast<std::size_t>(i)]) text += *value;
  }
  return text;
}

int combine_nistcom(std::optional<FeatureList> &list, int width, int height, int depth, int ppi, int lossy) {
  const bool allocated_here = !list.has_value();
  if (allocated_here) {
    list.emplace();
    allocfet_ret(*list, 6);
    updatefet_ret("NIST_COM", std::string_view("6"), *list);
  }
  FeatureList &features = *list;
  int ret = 0;
  // The chain stops at the first failure with its status in ret. Only a list created here is
  // discarded then; a caller's list stays.
  if ((ret = set_number(features, "PIX_WIDTH", width)) || (ret = set_number(features, "PIX_HEIGHT", height)) ||
      (ret = set_number(features, "PIX_DEPTH", depth)) || (ret = set_number(features, "PPI", ppi))) {
    if (allocated_here) list.reset();
    return ret;
  }
  std::optional<std::string> current;
  const bool has_lossy = lookupfet(current, "LOSSY", features) == 1;
  if (has_lossy && current && *current != "0" && lossy == 0) {
    failure_line("WARNING : combine_nistcom : request to unset lossy flag ignored\n");
  } else if ((ret = set_number(features, "LOSSY", lossy))) {
    if (allocated_here) list.reset();
    return ret;
  }
  // Comes after the other fields because they can add entries. A list created above counts 6 here.
  return set_number(features, "NIST_COM", features.count());
}

int combine_wsq_fields(std::optional<FeatureList> &list, int width, int height, int depth, int ppi, int lossy,
                       float bitrate) {
  // Must be read before combine_nistcom, which creates the list if there is none.
  const bool allocated_here = !list.has_value();
  if (int ret = combine_nistcom(list, width, height, depth, ppi, lossy)) return ret;
  char bitrate_text[64];
  std::snprintf(bitrate_text, sizeof bitrate_text, "%f", static_cast<double>(bitrate));
  FeatureList &features = *list;
  int ret = 0;
  // Three more fields may have been added, so the count is stored again: a new list goes from 6 to
  // 9.
  if ((ret = updatefet_ret("COLORSPACE", std::string_view("GRAY"), features)) ||
      (ret = updatefet_ret("COMPRESSION", std::string_view("WSQ"), features)) ||
      (ret = updatefet_ret("WSQ_BITRATE", std::string_view(bitrate_text), features)) ||
      (ret = set_number(features, "NIST_COM", features.count()))) {
    if (allocated_here) list.reset();
    return ret;
  }
  return 0;
}

int putc_nistcom_segments(const char *comment, int width, int height, int depth, int ppi, int lossy,
                          float bitrate, ByteSink &sink) {
  std::optional<FeatureList> list;
  bool plain_comment = false;
  if (comment != nullptr) {
    // A comment with this prefix is merged into the feature list and yields one segment; other
    // text follows the features in a segment of its own.
    if (std::strncmp(comment, "NIST_COM", 8) == 0) {
      list.emplace();
      if (int ret = string2fet(*list, comment)) return ret;
    } else {
      plain_comment = true;
    }
  }
  if (int ret = combine_wsq_fields(list, width, height, depth, ppi, lossy, bitrate)) return ret;
  const std::string text = fet2string(*list);
  if (int ret = putc_com_segment(text, sink)) return ret;
  if (plain_comment) return putc_com_segment(std::string_view(comment), sink);
  return 0;
}

int resolution_from_nistcom(std::string_view text, int &ppi) {
  FeatureList list;
  if (int ret = string2fet(list, text)) return ret;
  std::optional<std::string> value;
  if (int ret = extractfet_ret(value, "PPI", list)) return ret;
  // A PPI entry without a value gives -1, and one whose text has no leading number gives 0; a
  // missing entry has already failed above.
  ppi = value ? leading_integer(*value) : -1;
  return 0;
}

}  // namespace whorlkit::wsq
