// A recursive-descent JSON reader (RFC 8259) with a bound on nesting, so
// that hostile text can neither exhaust the stack nor make a value larger
// than itself.
#include "engine/transaction_json.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace whorlview::engine {

namespace {

// Each parse_ method starts with position_ on the first byte of its construct and, on success,
// leaves it just past the last. On failure it returns false with error_ set and position_ left
// where reading stopped, which document() turns into the message. A Parser reads one document, as
// position_ is not reset.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool document(JsonValue &value, std::string &error) {
    skip_blanks();
    if (!parse_value(value, 0)) {
      error = "at byte " + std::to_string(position_) + ": " + error_;
      return false;
    }
    skip_blanks();
    // One value is the whole document, so "1 2" fails here at byte 2. So does "01" at byte 1,
    // because parse_number stops after a leading 0.
    if (position_ != text_.size()) {
      error = "at byte " + std::to_string(position_) + ": text follows the document";
      return false;
    }
    return true;
  }

 private:
  bool fail(const char *why) {
    error_ = why;
    return false;
  }
  bool at_end() const { return position_ >= text_.size(); }
  // Does no bounds check: callers test at_end() first.
  char peek() const { return text_[position_]; }

  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++position_;
  }

  bool literal(std::string_view word) {
    // position_ never passes the end, so substr cannot throw. Near the end it gives a shorter
    // view, which then differs from the word.
    if (text_.substr(position_, word.size()) != word) return fail("an unknown word");
    position_ += word.size();
    return true;
  }

  // Expects a freshly made value: null sets no field and false leaves boolean alone, so both rely
  // on JsonValue's defaults.
  bool parse_value(JsonValue &value, std::size_t depth) {
    if (at_end()) return fail("the text ends where a value should be");
    switch (peek()) {
      // A container counts as one level and hands its own depth to its children, so siblings do
      // not add up. With a limit of 32, the 32nd nested level is read and the 33rd fails.
      case '{': return parse_object(value, depth + 1);
      case '[': return parse_array(value, depth + 1);
      case '"':
        value.kind = JsonValue::Kind::String;
        return parse_string(value.text);
      case 't':
        value.kind = JsonValue::Kind::Boolean;
        value.boolean = true;
        return literal("true");
      case 'f':
        value.kind = JsonValue::Kind::Boolean;
        return literal("false");
      case 'n': return literal("null");
      // Whatever starts no other value ends up here, so the ] after the comma in [1,] is reported
      // as "a value is expected".
      default: return parse_number(value);
    }
  }

  bool parse_object(JsonValue &value, std::size_t depth) {
    if (depth > kJsonMaxDepth) return fail("objects and arrays are nested too deeply");
    value.kind = JsonValue::Kind::Object;
    ++position_;
    skip_blanks();
    // The empty object is settled before the loop, because the loop demands a member on every
    // pass. That is also what refuses a comma right before the closing brace.
    if (!at_end() && peek() == '}') {
      ++position_;
      return true;
    }
    for (;;) {
      skip_blanks();
      if (at_end() || peek() != '"') return fail("a member name (a string) is expected");
      JsonMember member;
      if (!parse_string(member.name)) return false;
      skip_blanks();
      if (at_end() || peek() != ':') return fail("':' is expected after a member name");
      ++position_;
      skip_blanks();
      if (!parse_value(member.value, depth)) return false;
      // Members with the same name are all kept; JsonValue::member() settles which one counts.
      value.members.push_back(std::move(member));
      skip_blanks();
      if (at_end()) return fail("an object is not closed");
      if (peek() == '}') {
        ++position_;
        return true;
      }
      if (peek() != ',') return fail("',' or '}' is expected in an object");
      ++position_;
    }
  }

  bool parse_array(JsonValue &value, std::size_t depth) {
    if (depth > kJsonMaxDepth) return fail("objects and arrays are nested too deeply");
    value.kind = JsonValue::Kind::Array;
    ++position_;
    skip_blanks();
    if (!at_end() && peek() == ']') {
      ++position_;
      return true;
    }
    for (;;) {
      skip_blanks();
      JsonValue item;
      if (!parse_value(item, depth)) return false;
      value.items.push_back(std::move(item));
      skip_blanks();
      if (at_end()) return fail("an array is not closed");
      if (peek() == ']') {
        ++position_;
        return true;
      }
      if (peek() != ',') return fail("',' or ']' is expected in an array");
      ++position_;
    }
  }

  bool hex4(std::uint32_t &code) {
    // position_ is at most the size, so the unsigned subtraction cannot wrap. This one check lets
    // the loop index four bytes without asking at_end().
    if (text_.size() - position_ < 4) return fail("a \\u escape needs four hexadecimal digits");
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[position_++];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return fail("a \\u escape needs four hexadecimal digits");
      code = code << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which parse_string ensures. For
  // example 0xE9 takes two bytes: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
  static void append_utf8(std::string &out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Appends to out without clearing it, so out must arrive empty. After a failure it holds the
  // part read so far.
  bool parse_string(std::string &out) {
    ++position_;  // the opening quote
    for (;;) {
      if (at_end()) return fail("a string is not closed");
      const char c = text_[position_++];
      if (c == '"') return true;
      // Where char is signed, bytes from 0x80 up are negative; without the cast, UTF-8 text would
      // be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character inside a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_end()) return fail("a string is not closed");
      const char escaped = text_[position_++];
      switch (escaped) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = 0;
          if (!hex4(code)) return false;
          // A code point above 0xFFFF is written as two escapes, a high surrogate and then a low
          // one. Either half alone is refused, since it has no valid UTF-8 form.
          if (code >= 0xD800 && code <= 0xDBFF) {
            std::uint32_t low = 0;
            if (text_.substr(position_, 2) != "\\u") return fail("a lone surrogate in a \\u escape");
            position_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail("a lone surrogate in a \\u escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return fail("a lone surrogate in a \\u escape");
          }
          append_utf8(out, code);
          break;
        }
        default: return fail("an unknown escape in a string");
      }
    }
  }

  // Needs at least one digit. It returns false without setting error_, so that each caller can say
  // which digits were missing.
  bool digits() {
    const std::size_t start = position_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++position_;
    return position_ > start;
  }

  bool parse_number(JsonValue &value) {
    const std::size_t start = position_;
    if (!at_end() && peek() == '-') ++position_;
    // A leading 0 stands alone: digits after it are not consumed, and the caller then finds them
    // where a separator or the end should be.
    if (!at_end() && peek() == '0') {
      ++position_;
    } else if (!digits()) {
      return fail("a value is expected");
    }
    if (!at_end() && peek() == '.') {
      ++position_;
      if (!digits()) return fail("a number needs digits after its point");
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++position_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++position_;
      if (!digits()) return fail("a number needs digits in its exponent");
    }
    // strtod reads the C locale's point only, which JSON's is.
    const std::string number(text_.substr(start, position_ - start));
    value.kind = JsonValue::Kind::Number;
    // The copy supplies the terminating null that a string_view lacks. The grammar was checked
    // above, so forms strtod would also take, such as "inf" or hexadecimal, never reach it.
    value.number = std::strtod(number.c_str(), nullptr);
    // An overflow such as 1e999 comes back as infinity and is refused. An underflow such as 1e-999
    // is finite and passes as a value at or near zero.
    if (!std::isfinite(value.number)) return fail("a number out of range");
    return true;
  }

  std::string_view text_;
  std::size_t position_ = 0;
  std::string error_;
};

}  // namespace

// Runs through all members instead of stopping at a match, which is how the last duplicate wins.
// The pointer leads into members, so changing that vector can leave it dangling.
const JsonValue *JsonValue::member(std::string_view key) const {
  const JsonValue *found = nullptr;
  for (const auto &[name, value] : members) {
    if (name == key) found = &value;
  }
  return found;
}

// The text needs to live only for the call, as the result owns its strings. On success error is
// left untouched.
std::optional<JsonValue> parse_json(std::string_view text, std::string &error) {
  JsonValue value;
  Parser parser(text);
  if (!parser.document(value, error)) return std::nullopt;
  return value;
}

const char *json_kind_name(JsonValue::Kind kind) {
  switch (kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Boolean: return "true or false";
    case JsonValue::Kind::Number: return "a number";
    case JsonValue::Kind::String: return "a string";
    case JsonValue::Kind::Array: return "an array";
    case JsonValue::Kind::Object: return "an object";
  }
  // Reached only when kind holds a number that is none of the enumerators.
  return "a value";
}

}  // namespace whorlview::engine
