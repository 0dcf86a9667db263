/*
 * Feeds short literal inputs to the text helpers and compares the exact results, from trimming and
 * line splitting to decoding, file name splitting and number and date formatting. Awkward
 * characters are mostly written as byte escapes, so a case shows exactly which bytes it tests.
 * Several tests are tables of input and expected output walked by one loop. The iconv table runs
 * through a parameterised test instead, which tries both policies for undecodable bytes on one
 * converter.
 */
#include <gtest/gtest.h>

#include "core/readers/iconv_text.h"
#include "core/text.h"

using namespace tolvane;

TEST(Text, TrimUsesTheFullWhiteSpaceSetButNotTheBom) {
    // The separators 0x1c and 0x1f, NEL and the multi-byte Unicode spaces must all go, while the
    // plain space between a and b is inside the text and stays.
    EXPECT_EQ(trim(" \t\n\x0b\x0c\r\x1c\x1f a b \xc2\x85\xc2\xa0\xe1\x9a\x80\xe2\x80\x8a\xe2\x80\xa8"
                   "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80"),
              "a b");
    EXPECT_EQ(trim("\xef\xbb\xbfx "), "\xef\xbb\xbfx");  // U+FEFF stays
    EXPECT_EQ(trim("\xe2\x80\x8bx"), "\xe2\x80\x8bx");   // zero-width space is not white space
    EXPECT_TRUE(is_blank(" \xc2\xa0\t"));
    EXPECT_FALSE(is_blank("\xef\xbb\xbf"));
    // The run between the words is space, no-break space, tab, space: four characters become one
    // space, and the runs at both ends vanish.
    EXPECT_EQ(collapse_ws("  Resumen \xc2\xa0\t ejecutivo\n"), "Resumen ejecutivo");
}

TEST(Text, SplitLinesKnowsEveryBoundary) {
    // The empty entry comes from 0x1c directly followed by 0x1d, two separate boundaries, whereas
    // CR LF counts as one. The closing U+2029 ends line j without opening another.
    const std::vector<std::string_view> expected{"a", "b", "c", "d", "e", "f", "", "g", "h", "i", "j"};
    // The literal is cut before e and f because a hex escape swallows every hex digit after it:
    // \x0be would be read as one escape.
    EXPECT_EQ(split_lines("a\nb\r\nc\rd\x0b"
                          "e\x0c"
                          "f\x1c\x1dg\x1eh\xc2\x85i\xe2\x80\xa8j\xe2\x80\xa9"),
              expected);
    EXPECT_TRUE(split_lines("").empty());
    EXPECT_EQ(split_lines("x\n\n"), (std::vector<std::string_view>{"x", ""}));
}

TEST(Text, DecodingModes) {
    // clang-format off
    const std::string bad = "a\xff" "b\xe2\x82" "c";
    // The cut-off sequence e2 82 yields a single U+FFFD, not one per byte.
    EXPECT_EQ(decode_utf8(bad, Utf8Errors::replace), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c");
    // clang-format on
    EXPECT_EQ(decode_utf8(bad, Utf8Errors::drop), "abc");
    EXPECT_THROW(decode_utf8(bad, Utf8Errors::strict), Utf8DecodeError);
    // ed a0 80 would be U+D800. Here each of the three bytes is replaced on its own, and U+FFFD
    // takes three bytes, hence 9.
    EXPECT_EQ(decode_utf8("\xed\xa0\x80", Utf8Errors::replace).size(), 9u);  // surrogates are invalid
    // clang-format off
    EXPECT_EQ(decode_text_file("\xef\xbb\xbf" "a\r\nb\rc\n", Utf8Errors::replace), "a\nb\nc\n");
    // clang-format on
    EXPECT_EQ(latin1_to_utf8("\xe9"), "\xc3\xa9");
    try {
        decode_utf8("ok\xff", Utf8Errors::strict);
    } catch (const Utf8DecodeError& e) {
        // The position is a byte offset counted from zero, so the byte after "ok" is at 2.
        EXPECT_STREQ(e.what(), "'utf-8' codec can't decode byte 0xff in position 2: invalid start byte");
    }
}

// Well-formed characters on either side of a bad byte, and line ends at the edges.
TEST(Text, BadBytesAndLineEndsAtTheEdges) {
    // The rows put the bad byte between two good characters, at the very end, before an ASCII
    // letter that must survive, and as a stray continuation byte after a complete four-byte
    // character.
    const struct {
        std::string_view bytes, replaced, dropped;
    } utf8[] = {
        {"\xc3\xa9\xff\xc3\xb1", "\xc3\xa9\xef\xbf\xbd\xc3\xb1", "\xc3\xa9\xc3\xb1"},
        {"ab\xc3", "ab\xef\xbf\xbd", "ab"},
        {"\xe2\x82\xac\xe2\x82x", "\xe2\x82\xac\xef\xbf\xbdx", "\xe2\x82\xacx"},
        {"\xf0\x9f\x98\x80\x80z", "\xf0\x9f\x98\x80\xef\xbf\xbdz", "\xf0\x9f\x98\x80z"},
    };
    for (const auto& c : utf8) {
        EXPECT_EQ(decode_utf8(c.bytes, Utf8Errors::replace), c.replaced);
        EXPECT_EQ(decode_utf8(c.bytes, Utf8Errors::drop), c.dropped);
    }
    // CR LF is the one pair that merges: "\r\r\n" is a lone CR and then a pair, and "\n\r" is two
    // line ends.
    const std::pair<std::string_view, std::string_view> newlines[] = {
        {"", ""},           {"\r", "\n"},     {"a\r", "a\n"},
        {"\r\r\n", "\n\n"}, {"\n\r", "\n\n"}, {"x\r\n\r\ny", "x\n\ny"},
    };
    for (const auto& [in, out] : newlines) EXPECT_EQ(normalize_newlines(in), out);
}

TEST(Text, PercentDecoding) {
    // In "%%41" the first percent sign has no two hex digits after it and is kept, then decoding
    // resumes at the second, giving "%A".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a%20b", "a b"},   {"%c3%B1", "ñ"},  {"%41", "A"},
        {"%%41", "%A"},     {"100%", "100%"}, {"%4", "%4"},
        {"%zz%2", "%zz%2"}, {"%G1", "%G1"},   {"ap%C3%A9ndice.xhtml", "apéndice.xhtml"}};
    for (const auto& [escaped, plain] : cases) EXPECT_EQ(percent_decode(escaped), plain) << escaped;
    // The second argument replaces the percent sign as escape character. The final = has no digits
    // after it and stays.
    EXPECT_EQ(percent_decode("=C3=B1 a=5Fb=", '='), "ñ a_b=");
    EXPECT_EQ(percent_decode("%41", '='), "%41");
}

TEST(Text, LowerCaseIsUnicode) { EXPECT_EQ(to_lower("ÁÑO Ωmega ABC"), "áño ωmega abc"); }

TEST(Text, ExtensionAndStem) {
    struct Case {
        const char* name;
        const char* stem;
        const char* ext;
    };
    // Leading dots belong to the stem, so ".md" and "..md" have no extension, while a trailing dot
    // is an extension by itself.
    for (const Case& c : {Case{"a.tar.gz", "a.tar", ".gz"}, Case{".md", ".md", ""}, Case{"..md", "..md", ""},
                          Case{"b.", "b", "."}, Case{"Informe.final.docx", "Informe.final", ".docx"},
                          Case{"noext", "noext", ""}, Case{".hidden.txt", ".hidden", ".txt"}}) {
        const StemExt se = split_ext(c.name);
        EXPECT_EQ(se.stem, c.stem) << c.name;
        EXPECT_EQ(se.ext, c.ext) << c.name;
    }
    EXPECT_EQ(replace_ext("b.", ".md"), "b.md");
    // Since ".md" is all stem, the new extension is appended rather than swapped in.
    EXPECT_EQ(replace_ext(".md", ".md"), ".md.md");
}

TEST(Text, ShortestRoundTripDoubles) {
    // The pairs straddle the switch to exponent form: 0.0001 stays fixed but 1e-05 does not, and
    // 9999999999999998.0 stays fixed but 1e16 does not. Whole numbers keep ".0", and zero keeps
    // its sign.
    const std::pair<double, const char*> cases[] = {{2.5, "2.5"},
                                                    {1000.0, "1000.0"},
                                                    {0.0001, "0.0001"},
                                                    {1e-05, "1e-05"},
                                                    {1.5e16, "1.5e+16"},
                                                    {1e16, "1e+16"},
                                                    {0.1, "0.1"},
                                                    {-0.0, "-0.0"},
                                                    {0.0, "0.0"},
                                                    {123456789012345.6, "123456789012345.6"},
                                                    {1e100, "1e+100"},
                                                    {-2.5e-300, "-2.5e-300"},
                                                    {9999999999999998.0, "9999999999999998.0"}};
    for (const auto& [v, s] : cases) EXPECT_EQ(format_double(v), s);
}

TEST(Text, DateTimes) {
    DateTime dt;
    dt.year = 2025, dt.month = 6, dt.day = 30, dt.hour = 9, dt.minute = 5, dt.second = 7;
    EXPECT_EQ(format_datetime(dt), "2025-06-30 09:05:07");
    dt.microsecond = 500;
    // -330 minutes is 5 hours 30 behind UTC, printed as -05:30. The 500 microseconds are padded to
    // six digits, and both parts were absent above while unset.
    dt.utc_offset_minutes = -330;
    EXPECT_EQ(format_datetime(dt, 'T'), "2025-06-30T09:05:07.000500-05:30");
    EXPECT_EQ(format_bool(true), "True");
}

// What iconv makes of bytes it cannot decode, under each policy.
struct IconvCase {
    // Becomes the suffix of the test name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* charset;
    std::string bytes;
    std::string dropped;
    std::string replaced;
};

class IconvPolicy : public ::testing::TestWithParam<IconvCase> {};

TEST_P(IconvPolicy, DropsOrReplacesEachUndecodableByte) {
    Iconv converter = Iconv::from_charset(GetParam().charset);
    ASSERT_TRUE(converter.ok());
    // The leading "<" shows that to_utf8 appends to the string and keeps what was there.
    std::string dropped = "<", replaced = "<";
    converter.to_utf8(GetParam().bytes, InvalidBytes::drop, dropped);
    // Reusing the converter also checks that input cut in mid-character leaves nothing behind to
    // spoil the next call.
    converter.to_utf8(GetParam().bytes, InvalidBytes::replace, replaced);
    EXPECT_EQ(dropped, "<" + GetParam().dropped);
    EXPECT_EQ(replaced, "<" + GetParam().replaced);
}

// When a lead byte is followed by an unfit one, just the lead byte is lost: 0x82 goes and the
// space after it stays. The cut UTF-8 sequence gives one U+FFFD per byte here, unlike decode_utf8.
INSTANTIATE_TEST_SUITE_P(
    Charsets, IconvPolicy,
    ::testing::Values(IconvCase{"valid_1252", "WINDOWS-1252", "caf\xe9 \x80", "café €", "café €"},
                      IconvCase{"unassigned_1252", "WINDOWS-1252",
                                "a\x81"
                                "b",
                                "ab", "a\uFFFDb"},
                      IconvCase{"bad_trail_byte_932", "CP932", "\x82 x\x82\xa0", " xあ", "\uFFFD xあ"},
                      IconvCase{"cut_at_the_end_932", "CP932", "\x82\xa0\x82", "あ", "あ\uFFFD"},
                      IconvCase{"cut_at_the_end_utf8", "UTF-8", "a\xe2\x82", "a", "a\uFFFD\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Iconv, CodePagesAndUnknownCharsets) {
    EXPECT_EQ(decode_codepage("\xcf\xf0\xe8", 1251), "При");
    EXPECT_EQ(decode_codepage("\x82\xa0", 932), "あ");
    // 65001 is the code page number of UTF-8.
    EXPECT_EQ(decode_codepage("a\xff", 65001), "a\uFFFD");
    EXPECT_EQ(decode_codepage("x", 99999), std::nullopt);
    EXPECT_FALSE(Iconv::from_charset("NO-SUCH-CHARSET").ok());
    // 0xf1 followed by a plain a is not valid UTF-8, so the whole text is read as Windows-1252.
    EXPECT_EQ(decode_utf8_or_1252("ca\xf1"
                                  "a"),
              "caña");
}
