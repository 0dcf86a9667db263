// The RTF stripper on markup from real writers and on hand-made edge cases.
#include <gtest/gtest.h>

#include "core/formats/converters.h"
#include "core/readers/msg.h"
#include "core/readers/rtf.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

// Built from this source file's path, so the tests don't depend on the working directory but do
// need the source tree in place.
const fs::path kFixtures = fs::path(__FILE__).parent_path() / "fixtures" / "rtf";

// The converter's body for a fixture file, read the way the converter reads it.
std::string body_of(const std::string& name) {
    // The type is supplied by hand, so a failure here points at the RTF conversion and not at the
    // detection of file types.
    const DetectedType rtf{"rtf", "RTF", "application/rtf", "content"};
    test::TempDir out;
    return convert_detected(kFixtures / name, rtf, out / "x.md").markdown_body;
}

// The whole body is compared: list bullets arrive as a character plus a tab, table cells are
// parted by tabs and rows by line ends, and nothing follows the last line.
TEST(RtfWriters, LibreOffice) {
    EXPECT_EQ(body_of("libreoffice.rtf"),
              "Informe de ventas\n"
              "El señor Muñoz pagó 1.250 € por el café y los piñones.\n"
              "Línea con “comillas” — y un guion – corto.\n"
              "•\tPrimer punto\n"
              "•\tSegundo punto\n"
              "Año\tTotal\n"
              "2024\t3 €\n"
              "Ελληνικά και кириллица 日本語");
}

TEST(RtfWriters, WordPad) {
    EXPECT_EQ(body_of("wordpad.rtf"),
              "Señor Muñoz:\n"
              "El café cuesta 3 € y el té 2,50 €.\n"
              "·\tPrimero\n"
              "·\tSegundo\n"
              "¿Qué tal? ¡Adiós!");
}

// The empty string between two line ends is an empty paragraph, which must survive as a blank
// line.
TEST(RtfWriters, TextEdit) {
    EXPECT_EQ(body_of("textedit.rtf"),
              "Mañana en España: 20 €\n"
              "Segunda línea con € y “comillas”.\n"
              "\n"
              "Emoji: 😀");
}

// Because the comparison is exact, any leaked font table, header, field code or hidden run would
// fail it. The no-break spaces must also come through as they are, not as plain spaces.
TEST(RtfWriters, WordSkipsTablesHeadersFieldCodesAndHiddenText) {
    EXPECT_EQ(body_of("word.rtf"),
              "Informe anual: el año terminó con 1.250 € de beneficio—y sin pérdidas.\n"
              "Visite nuestra web “hoy” y ‘mañana’.\n"
              "Привет Мир\tfin\u00A0de\u00A0texto");
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique within its suite. Both suites below share this type.
struct Case {
    const char* name;
    std::string rtf;
    std::string text;
};

class RtfRules : public ::testing::TestWithParam<Case> {};

TEST_P(RtfRules, Strips) { EXPECT_EQ(rtf_to_text(GetParam().rtf), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Stripper, RtfRules,
    ::testing::Values(
        Case{"paragraphs_lines_tabs", "{\\rtf1 a\\par b\\line c\\tab d}", "a\nb\nc\td"},
        Case{"escaped_symbols", "{\\rtf1 \\{x\\} \\\\ y}", "{x} \\ y"},
        Case{"default_code_page_1252", "{\\rtf1 \\'80 \\'e9\\'f1}", "€ éñ"},
        Case{"ansicpg_1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "При"},
        Case{"ansicpg_1250", "{\\rtf1\\ansi\\ansicpg1250 \\'9a\\'e8}", "šč"},
        Case{"pc_is_437", "{\\rtf1\\pc \\'a4\\'82}", "ñé"},
        Case{"mac_roman", "{\\rtf1\\mac \\'96\\'8e}", "ñé"},
        Case{"shift_jis", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'82\\'a2}", "あい"},
        Case{"shift_jis_raw_trail_byte", "{\\rtf1\\ansi\\ansicpg932 \\'83A}", "ア"},
        Case{"font_charset", "{\\rtf1{\\fonttbl{\\f1\\fcharset161 Greek;}}{\\f1 \\'e1}\\'e1}", "αá"},
        Case{"unicode_skips_one", "{\\rtf1 \\u8364?x}", "€x"},
        Case{"uc0_skips_none", "{\\rtf1\\uc0 \\u8364 x}", "€x"},
        Case{"uc2_skips_hex_pairs", "{\\rtf1\\uc2 \\u8364\\'80\\'80x}", "€x"},
        Case{"uc_is_group_scoped", "{\\rtf1{\\uc2 \\u233 ab}\\u233 cd}", "ééd"},
        Case{"negative_unicode", "{\\rtf1 \\u-3913 ?}", "\uF0B7"},
        Case{"surrogate_pair", "{\\rtf1 \\u-10179?\\u-8704?}", "😀"},
        Case{"lone_surrogate_dropped", "{\\rtf1 a\\u-10179?b}", "ab"},
        Case{"fallback_stops_at_group", "{\\rtf1\\uc3 \\u233{x}y}", "éxy"},
        Case{"special_words",
             "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~\\_\\-}",
             "—–•‘’“”\u00A0\u2011"},
        Case{"ignorable_destination", "{\\rtf1 a{\\*\\unknown b}c}", "ac"},
        Case{"known_destinations",
             "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1;}{\\stylesheet{Normal;}}"
             "{\\info{\\title T}}{\\pict 0a0b}{\\object{\\objdata 00}}{\\footer pie}x}",
             "x"},
        Case{"field_result_kept", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt texto}}}",
             "texto"},
        Case{"field_instruction_without_star", "{\\rtf1{\\field{\\fldinst PAGE}{\\fldrslt 3}}}", "3"},
        Case{"upr_takes_unicode_half", "{\\rtf1{\\upr{ansi}{\\*\\ud{\\u233?}}}}", "é"},
        Case{"hidden_text", "{\\rtf1 a{\\v b}c\\v d\\v0 e}", "ace"},
        Case{"plain_ends_hidden", "{\\rtf1 \\v x\\plain y}", "y"},
        Case{"binary_data_skipped", "{\\rtf1 a\\bin3 {}\\b}", "ab"},
        Case{"binary_length_clamped", "{\\rtf1 a\\bin999999 xyz", "a"},
        Case{"table_row_end", "{\\rtf1 a\\cell b\\cell\\row c\\cell\\row}", "a\tb\nc\n"},
        Case{"backslash_newline_is_paragraph", "{\\rtf1 a\\\nb}", "a\nb"},
        Case{"source_line_ends_ignored", "{\\rtf1 a\nb\r\nc}", "abc"},
        Case{"raw_utf8_kept", "{\\rtf1 año €}", "año €"},
        Case{"raw_code_page_byte", "{\\rtf1 a\xf1o}", "año"},
        Case{"byte_order_mark", "\xEF\xBB\xBF{\\rtf1 x}", "x"},
        Case{"unbalanced_closing", "{\\rtf1 a}}}b", "ab"}, Case{"unbalanced_opening", "{\\rtf1 {{{a", "a"},
        Case{"truncated_escape", "{\\rtf1 a\\'", "a"}, Case{"truncated_word", "{\\rtf1 a\\", "a"},
        Case{"bad_hex", "{\\rtf1 a\\'zzb}", "azzb"},
        Case{"long_parameter", "{\\rtf1 \\fs999999999999999999 x}", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// Markup that both readers of RTF (the stripper and the HTML that Outlook encapsulates
// in RTF) must read alike, since they share one lexer.
class RtfLexing : public ::testing::TestWithParam<Case> {};

// One body is wrapped in two headers, since \fromhtml1 marks RTF that carries HTML. The expected
// text has to suit both readers, so these cases avoid markup that they render differently, such as
// paragraphs.
TEST_P(RtfLexing, StripperAndHtmlExtractorAgree) {
    const std::string body(GetParam().rtf);
    EXPECT_EQ(rtf_to_text("{\\rtf1 " + body + "}"), GetParam().text);
    EXPECT_EQ(html_from_rtf("{\\rtf1\\fromhtml1 " + body + "}"), GetParam().text);
}

// A reader that recursed once per brace would risk running out of stack here. The final "y" shows
// that the depth is back in balance after the closing braces.
const std::string kDeepNesting = std::string(100000, '{') + "x" + std::string(100000, '}') + "y";
// Four hundred digits overflow every built-in integer type, with and without a minus sign. The
// number must be consumed whole, leaving no digits in the text.
const std::string kHugeNumber = "\\fs" + std::string(400, '9') + " a\\li-" + std::string(400, '9') + " b";

// In binary_with_braces, the space ends the control word and the next five bytes, }{\}{, are data,
// so they neither open nor close groups. A control word takes at most 32 letters: of the 40 q's, 8
// are left as text, and the space after them is kept because it no longer ends a control word. In
// fallback_utf8_is_one_character, the two bytes of "ñ" count as one skipped character.
INSTANTIATE_TEST_SUITE_P(BothReaders, RtfLexing,
                         ::testing::Values(Case{"deep_nesting", kDeepNesting, "xy"},
                                           Case{"huge_parameters", kHugeNumber, "ab"},
                                           Case{"binary_with_braces", "a\\bin5 }{\\}{b", "ab"},
                                           Case{"binary_length_clamped", "a\\bin999999 }}}xyz", "a"},
                                           Case{"hex_escapes", "caf\\'e9 \\'80", "café €"},
                                           Case{"unicode_skips_one", "\\u8364?x", "€x"},
                                           Case{"uc2_skips_hex_pairs", "\\uc2 \\u8364\\'80\\'80x", "€x"},
                                           Case{"uc0_skips_none", "\\uc0 \\u8364 x", "€x"},
                                           Case{"uc_is_group_scoped", "{\\uc2 \\u233 ab}\\u233 cd", "ééd"},
                                           Case{"fallback_utf8_is_one_character", "\\u233 ñx", "éx"},
                                           Case{"surrogate_pair", "\\u-10179?\\u-8704?", "😀"},
                                           Case{"control_word_of_32_letters_at_most",
                                                "\\" + std::string(40, 'q') + " x", "qqqqqqqq x"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stripper has one path for groups it reads and one for groups it drops; both are given deep
// nesting.
TEST(RtfStripper, DeepNestingDoesNotCrash) {
    const std::string deep = "{\\rtf1 " + std::string(200000, '{') + "x" + std::string(200000, '}') + "y}";
    EXPECT_EQ(rtf_to_text(deep), "xy");
    // Dropping must end at the brace that matches the unknown destination, not at the first one
    // met, or "z" would leak; ending too late would lose "w".
    const std::string skipped =
        "{\\rtf1 {\\*\\x " + std::string(5000, '{') + "z" + std::string(5000, '}') + "}w}";
    EXPECT_EQ(rtf_to_text(skipped), "w");
}

}  // namespace
}  // namespace tolvane
