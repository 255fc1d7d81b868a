// The JSON reader of transaction descriptions on hostile and unusual text:
// every fault is refused with where and why, nothing nests without bound,
// and escapes come out as the UTF-8 they name.
#include <gtest/gtest.h>

#include <string>

#include "engine/transaction_json.h"

namespace {

using whorlview::engine::JsonValue;
using whorlview::engine::parse_json;

TEST(TransactionJson, RefusesMalformedText) {
  struct Case {
    std::string text;
    const char *error;
  };
  const Case cases[] = {
      {"", "at byte 0: the text ends where a value should be"},
      {"{\"a\": \"b", "a string is not closed"},
      {"\"a\\qb\"", "an unknown escape"},
      {"\"\\ud800\"", "a lone surrogate"},
      {"\"\\udc00\"", "a lone surrogate"},
      {"\"\\u12\"", "four hexadecimal digits"},
      {"\"a\nb\"", "a control character inside a string"},
      {"01", "at byte 1: text follows the document"},
      {"1.", "digits after its point"},
      {"-", "a value is expected"},
      {"1e999", "a number out of range"},
      {"[1, 2", "an array is not closed"},
      {"{\"a\" 1}", "':' is expected"},
      {"{1: 2}", "a member name (a string) is expected"},
      {"tru", "an unknown word"},
      {"{} {}", "text follows the document"},
      {std::string(100000, '['), "nested too deeply"},
      {std::string(40, '{'), "a member name"},  // objects need names before they nest
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::string error;
    EXPECT_FALSE(parse_json(c.text, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(TransactionJson, ReadsValuesAndEscapes) {
  std::string error;
  const auto value = parse_json(
      R"( {"name": "DO\u00C9 \ud83d\ude00\t/", "n": -1.5e2, "list": [true, false, null, []], "n": 3} )", error);
  ASSERT_TRUE(value) << error;
  ASSERT_EQ(value->kind, JsonValue::Kind::Object);
  EXPECT_EQ(value->member("name")->text, "DO\xC3\x89 \xF0\x9F\x98\x80\t/");
  EXPECT_EQ(value->member("n")->number, 3);  // the last of a name given twice
  const JsonValue *list = value->member("list");
  ASSERT_EQ(list->items.size(), 4u);
  EXPECT_TRUE(list->items[0].boolean);
  EXPECT_EQ(list->items[2].kind, JsonValue::Kind::Null);
  EXPECT_EQ(list->items[3].kind, JsonValue::Kind::Array);
  EXPECT_EQ(value->member("absent"), nullptr);
  // Nesting up to the bound is read.
  const std::string deep = std::string(whorlview::engine::kJsonMaxDepth, '[') +
                           std::string(whorlview::engine::kJsonMaxDepth, ']');
  EXPECT_TRUE(parse_json(deep, error)) << error;
}

}  // namespace
