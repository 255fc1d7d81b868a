// A small JSON reader for transaction descriptions. It takes untrusted
// text: nesting is bounded, every string and number is checked as it is
// read, and the result is no larger than a fixed multiple of the input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace whorlview::engine {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Boolean, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // a string's value in UTF-8
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in document order

  // The member named `key` (the last one when named twice); null when none.
  const JsonValue *member(std::string_view key) const;
};

// An object's member: a struct rather than a pair, which would need JsonValue
// complete inside its own definition.
struct JsonMember {
  std::string name;
  JsonValue value;
};

// The deepest nesting of arrays and objects read.
inline constexpr std::size_t kJsonMaxDepth = 32;

// Parses a whole document. On failure returns nullopt and sets `error` to
// where and why ("at byte 17: a string is not closed").
std::optional<JsonValue> parse_json(std::string_view text, std::string &error);

// The kind's name for messages ("a string", "an object").
const char *json_kind_name(JsonValue::Kind kind);

}  // namespace whorlview::engine
