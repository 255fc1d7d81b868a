/*
 * Checks the name and value lists carried in WSQ comment segments: writing them, merging a
 * caller's text into them, parsing, growing, looking up and reading the resolution back. The
 * segment tests go through the real byte format, writing into a sink and reading the markers and
 * texts back with a cursor. The list tests call the parsing and lookup functions directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wsq/wsq_feature_list.h"
#include "wsq/wsq_segments.h"

namespace whorlkit::wsq {
namespace {

// Texts of the COM segments that putc_nistcom_segments writes.
std::vector<std::string> nistcom_segments(const char *comment, int ppi = 500) {
  std::vector<unsigned char> buffer(4096);
  ByteSink sink{buffer.data(), static_cast<int>(buffer.size()), 0};
  EXPECT_EQ(putc_nistcom_segments(comment, 500, 500, 8, ppi, 1, 0.75f, sink), 0);
  std::vector<std::string> texts;
  // The cursor ends at the bytes actually written, not at the buffer's 4096, so the loop stops
  // after the last segment.
  ByteCursor cursor{buffer.data(), buffer.data() + sink.length};
  while (cursor.pos < cursor.end) {
    std::uint16_t marker = 0;
    EXPECT_EQ(getc_marker_wsq(cursor, MarkerExpectation::Any, marker), 0);
    EXPECT_EQ(marker, kCOM);
    CText text;
    EXPECT_EQ(getc_comment(cursor, text), 0);
    texts.emplace_back(text.get());
  }
  return texts;
}

TEST(NistcomSegments, FreshListPlainAndEmptyComments) {
  // The number after NIST_COM counts the entries including its own line: nine here.
  const std::string fresh =
      "NIST_COM 9\nPIX_WIDTH 500\nPIX_HEIGHT 500\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
      "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000";
  // A null comment adds no segment, while an empty one adds a segment with empty text.
  EXPECT_EQ(nistcom_segments(nullptr), std::vector<std::string>{fresh});
  EXPECT_EQ(nistcom_segments("scanned at desk 4"), (std::vector<std::string>{fresh, "scanned at desk 4"}));
  EXPECT_EQ(nistcom_segments(""), (std::vector<std::string>{fresh, ""}));
}

TEST(NistcomSegments, CallerNistcomTextIsMerged) {
  // The caller's entry keeps its place ahead of the added ones, and the count is rewritten from 2
  // to 10: nine standard entries plus SOURCE.
  const auto merged = nistcom_segments("NIST_COM 2\nSOURCE desk");
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0],
            "NIST_COM 10\nSOURCE desk\nPIX_WIDTH 500\nPIX_HEIGHT 500\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
            "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000");
  // The resolution passed to the call, 500 by default, replaces the caller's 1000.
  const auto replaced = nistcom_segments("NIST_COM 3\nPPI 1000");
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_NE(replaced[0].find("\nPPI 500\n"), std::string::npos);
  EXPECT_EQ(replaced[0].find("1000"), std::string::npos);
}

TEST(FeatureList, TextFormParsing) {
  FeatureList list;
  // Blank lines and spaces after a newline are skipped, and only the first gap splits name from
  // value, so "two words" stays whole.
  ASSERT_EQ(string2fet(list, "A 1\n\n  B two words"), 0);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.names[0], "A");
  EXPECT_EQ(list.values[0], "1");
  EXPECT_EQ(list.names[1], "B");
  EXPECT_EQ(list.values[1], "two words");

  // Parsing again replaces the earlier entries. Only the newline ends a line, so the carriage
  // return stays in the value, and a name alone has no value.
  ASSERT_EQ(string2fet(list, "PPI 500\r\nX"), 0);
  EXPECT_EQ(list.values[0], "500\r");
  EXPECT_FALSE(list.values[1].has_value());

  // A space at the very start of the text is refused, unlike the indent before B above.
  EXPECT_EQ(string2fet(list, " A 1"), -2);

  // Overlong names and values are cut to the format's 511 characters.
  ASSERT_EQ(string2fet(list, std::string(600, 'N') + " " + std::string(700, 'v')), 0);
  EXPECT_EQ(list.names[0].size(), 511u);
  EXPECT_EQ(list.values[0]->size(), 511u);
}

TEST(FeatureList, GrowthAndLookups) {
  // One entry more than the capacity forces a single growth: 10 goes to 20, 100 to 110, but 200 to
  // 220.
  for (const auto &[capacity, grown] : {std::pair{10, 20}, std::pair{100, 110}, std::pair{200, 220}}) {
    FeatureList list;
    allocfet_ret(list, capacity);
    for (int i = 0; i <= capacity; ++i) ASSERT_EQ(updatefet_ret("N" + std::to_string(i), "v", list), 0);
    EXPECT_EQ(list.capacity, grown);
  }
  FeatureList list;
  allocfet_ret(list, 4);
  updatefet_ret("A", std::string_view("1"), list);
  // Updating with no value keeps the name and clears its value. The lookup therefore still returns
  // 1, and overwrites the old "x" with nothing.
  updatefet_ret("A", std::nullopt, list);
  std::optional<std::string> value = "x";
  EXPECT_EQ(lookupfet(value, "A", list), 1);
  EXPECT_FALSE(value.has_value());
  EXPECT_EQ(lookupfet(value, "missing", list), 0);
  EXPECT_EQ(extractfet_ret(value, "missing", list), -2);
  EXPECT_EQ(fet2string(FeatureList{}), "");
}

TEST(FeatureList, ResolutionFromNistcom) {
  struct Case {
    const char *text;
    int status;
    int ppi;
  };
  // The number is read up to the first character that does not fit, so "  -7x" gives -7 and "abc"
  // gives 0. PPI without a value gives -1 with status 0; a list without PPI gives -2, and ppi is
  // then not compared.
  for (const Case c : {Case{"NIST_COM 2\nPPI 500", 0, 500}, Case{"NIST_COM 2\nPPI   -7x", 0, -7},
                       Case{"NIST_COM 2\nPPI abc", 0, 0}, Case{"NIST_COM 2\nPPI", 0, -1},
                       Case{"NIST_COM 1", -2, 0}}) {
    int ppi = 0;
    EXPECT_EQ(resolution_from_nistcom(c.text, ppi), c.status) << c.text;
    if (c.status == 0) {
      EXPECT_EQ(ppi, c.ppi) << c.text;
    }
  }
}

}  // namespace
}  // namespace whorlkit::wsq
