// The delimited-text reader: every quoting rule, on exact texts.
#include <gtest/gtest.h>

#include "core/readers/csv.h"

namespace tolvane {
namespace {

using Records = std::vector<std::vector<std::string>>;

// The name becomes the suffix of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct Case {
    const char* name;
    std::string text;
    char delimiter;
    Records expected;
};

class CsvRules : public ::testing::TestWithParam<Case> {};

TEST_P(CsvRules, ReadsRecords) {
    const Case& c = GetParam();
    EXPECT_EQ(read_csv(c.text, c.delimiter), c.expected);
}

// A quote opens a quoted field only as its first character, so in `x, "a,b"` the space makes the
// quotes plain and the comma splits. After the closing quote the rest is literal: `"a"b"c` gives
// `ab"c`. An unterminated quote takes everything to the end, delimiters and the last line end
// included. An empty line is a record with no fields, while `a,` has two.
INSTANTIATE_TEST_SUITE_P(
    Reader, CsvRules,
    ::testing::Values(
        Case{"plain", "a,b\nc,d\n", ',', {{"a", "b"}, {"c", "d"}}},
        Case{"no_final_newline", "a,b", ',', {{"a", "b"}}}, Case{"empty_text", "", ',', {}},
        Case{"empty_line_has_no_fields", "a\n\nb\n", ',', {{"a"}, {}, {"b"}}},
        Case{"trailing_delimiter", "a,\n", ',', {{"a", ""}}},
        Case{"trailing_delimiter_at_end", "a,", ',', {{"a", ""}}},
        Case{"only_delimiters", ",,\n", ',', {{"", "", ""}}},
        Case{"quoted_delimiter", "\"a,b\",c\n", ',', {{"a,b", "c"}}},
        Case{"quoted_over_lines", "\"one\ntwo\",x\ny\n", ',', {{"one\ntwo", "x"}, {"y"}}},
        Case{"doubled_quote", "\"say \"\"hi\"\"\"\n", ',', {{"say \"hi\""}}},
        Case{"text_after_closing_quote", "\"ab\"cd,e\n", ',', {{"abcd", "e"}}},
        Case{"quote_inside_unquoted", "ab\"c\"d,e\n", ',', {{"ab\"c\"d", "e"}}},
        Case{"quote_after_closing_quote_is_plain", "\"a\"b\"c,d\n", ',', {{"ab\"c", "d"}}},
        Case{"space_before_quote", "x, \"a,b\"\n", ',', {{"x", " \"a", "b\""}}},
        Case{"white_space_kept", " a , b \n", ',', {{" a ", " b "}}},
        Case{"unterminated_quote_keeps_rest", "a,\"open\nmore,stuff\n", ',', {{"a", "open\nmore,stuff\n"}}},
        Case{"lone_open_quote_at_end", "a,\"", ',', {{"a", ""}}},
        Case{"empty_quoted_field", "\"\",x\n", ',', {{"", "x"}}},
        Case{"quoted_then_end", "\"abc\"", ',', {{"abc"}}},
        Case{"tab_delimiter", "a\tb,c\n\"x\ty\"\tz\n", '\t', {{"a", "b,c"}, {"x\ty", "z"}}},
        Case{"comma_is_plain_for_tsv", "a,b\n", '\t', {{"a,b"}}},
        Case{"non_ascii", "ñ,€\n", ',', {{"ñ", "€"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvReader, ReusesOneRecordAcrossCalls) {
    CsvReader reader("a,b,c\nd\n", ',');
    CsvRecord record;
    ASSERT_TRUE(reader.next(record));
    EXPECT_EQ(record.size(), 3u);
    EXPECT_EQ(record[2], "c");
    ASSERT_TRUE(reader.next(record));
    // The record shrinks from three fields to one, so nothing of the first line shows through. The
    // assertion stops the test before record[0] could be read from an empty record.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0], "d");
    // The last line end closes the record "d" and does not start an empty one.
    EXPECT_FALSE(reader.next(record));
}

}  // namespace
}  // namespace tolvane
