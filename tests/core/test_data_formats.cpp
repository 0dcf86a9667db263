// CSV, TSV and JSON files converted through the real converters.
#include <gtest/gtest.h>

#include "core/converter.h"
#include "core/formats/converters.h"
#include "core/markdown_out.h"
#include "core/paths.h"
#include "core/readers/json.h"
#include "core/text.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::error_of;
using test::TempDir;
using test::write_file;

// Skips detection and forces the converter by kind, so a test can pair any content with any file
// name. Without a progress object the callback stays empty.
ConversionResult convert_as(const std::string& kind, const fs::path& path,
                            test::Progress* progress = nullptr) {
    const DetectedType detected{kind, kind, "", "extension"};
    ProgressCallback cb;
    if (progress) cb = progress->callback();
    return convert_detected(path, detected, path.parent_path() / "out.md", "auto", cb);
}

// Returns the body as the converter built it, with "\n" between lines; the "\r\n" line ends seen
// in the end-to-end tests belong to the written file.
std::string body_of(const std::string& kind, std::string_view bytes, const char* name = "datos.csv") {
    TempDir dir;
    return convert_as(kind, write_file(dir / name, bytes)).markdown_body;
}

// ---- CSV and TSV ----

TEST(Csv, TableWithHeaderRowsPadding) {
    // A Markdown row must fit on one line, so the line break inside the quoted cell becomes a
    // space, and the bar is escaped so that it doesn't start a new column. "Luis" has one field
    // and is padded to two.
    EXPECT_EQ(body_of("csv", "Nombre,Edad\nAna,30\nLuis\n\"a|b\",\"x\ny\"\n"),
              "| Nombre | Edad |\n| --- | --- |\n| Ana | 30 |\n| Luis |  |\n| a\\|b | x y |");
}

// A row longer than the header keeps every cell; the header gets empty ones.
TEST(Csv, LongerRowWidensTheTable) {
    EXPECT_EQ(
        body_of("csv", "Nombre,Edad\nAna,30\nEva,25,extra,más\n"),
        "| Nombre | Edad |  |  |\n| --- | --- | --- | --- |\n| Ana | 30 |  |  |\n| Eva | 25 | extra | más |");
    EXPECT_EQ(body_of("tsv", "a\tb\n1\t2\t3\n", "datos.tsv"),
              "| a | b |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |");
}

// Spreadsheets in Spanish, French, German or Italian write ';' between fields, since
// the comma is their decimal mark; '|' and tab are met too.
TEST(Csv, OtherDelimitersWhenLinesSplitOnThem) {
    struct Case {
        const char* label;
        const char* text;
        const char* body;
    };
    // The delimiter inside the quoted "Leche; entera" does not split it. When both comma and
    // semicolon split the lines, the comma is taken. When nothing splits them, each line is a
    // single cell.
    const Case cases[] = {
        {"semicolon", "Producto;Precio\nPan;1,20\n\"Leche; entera\";0,95\n",
         "| Producto | Precio |\n| --- | --- |\n| Pan | 1,20 |\n| Leche; entera | 0,95 |"},
        {"bar", "a|b\n1|2\n", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
        {"tab", "a\tb\n1\t2\n", "| a | b |\n| --- | --- |\n| 1 | 2 |"},
        {"comma wins", "a,b;c\n1,2;3\n", "| a | b;c |\n| --- | --- |\n| 1 | 2;3 |"},
        {"no split", "uno\ndos\n", "| uno |\n| --- |\n| dos |"},
    };
    for (const Case& c : cases) EXPECT_EQ(body_of("csv", c.text), c.body) << c.label;
}

// Detection and conversion agree: a Spanish export named .csv becomes a table.
TEST(Csv, SpanishExportEndToEnd) {
    TempDir dir;
    // Each amount holds a decimal comma but the header holds none, so only ';' gives two fields on
    // all three lines.
    const fs::path src = write_file(dir / "ventas.csv", "Mes;Importe\nenero;1.234,50\nfebrero;980,00\n");
    const std::string md = test::read_file(std::get<fs::path>(convert_to_markdown(path_to_utf8(src))));
    EXPECT_NE(md.find("source_format: csv\r\n"), std::string::npos) << md;
    EXPECT_NE(md.find("| enero | 1.234,50 |\r\n"), std::string::npos) << md;
}

TEST(Csv, BlankRecordsAreSkippedAndFirstKeptIsHeader) {
    // An empty line, a line of blanks and a line of empty fields are all dropped before the header
    // is chosen, so " a , b " becomes the header, with its cells trimmed.
    EXPECT_EQ(body_of("csv", "\n   \n,,\n a , b \n1,2\n\n"), "| a | b |\n| --- | --- |\n| 1 | 2 |");
}

TEST(Csv, HeaderOnlyGivesTwoLines) {
    // The separator line is written even without data rows, since a Markdown table needs it.
    EXPECT_EQ(body_of("csv", "x,y,z"), "| x | y | z |\n| --- | --- | --- |");
}

TEST(Csv, ByteOrderMarkCrLfAndBadBytes) {
    // The mark is removed before parsing, or it would be part of the first header. "\r\n" and a
    // lone "\r" both end a record, and a quoted "\r\n" becomes one space, not two. The byte e9 is
    // followed by "\r", so it is no valid sequence and becomes U+FFFD.
    EXPECT_EQ(body_of("csv", "\xEF\xBB\xBFid,v\r\n1,caf\xE9\r2,\"l1\r\nl2\"\r\n"),
              "| id | v |\n| --- | --- |\n| 1 | caf\xEF\xBF\xBD |\n| 2 | l1 l2 |");
}

TEST(Csv, MalformedQuotingIsAccepted) {
    // Text after the closing quote joins the field, giving abcd; the quote within x"y is kept
    // because the field did not start with one.
    EXPECT_EQ(body_of("csv", "h1,h2\n\"ab\"cd,x\"y\n"), "| h1 | h2 |\n| --- | --- |\n| abcd | x\"y |");
}

TEST(Csv, UnicodeWhiteSpaceOnlyRecordIsBlank) {
    // U+3000 and a no-break space count as white space; U+FEFF does not.
    EXPECT_EQ(body_of("csv", "\xE3\x80\x80,\xC2\xA0\nh\n"), "| h |\n| --- |");
    // Only a mark at the start of the file is removed. This one comes after "x\n", so it is data
    // and its record is kept.
    EXPECT_EQ(body_of("csv", "x\n\xEF\xBB\xBF\n"), "| x |\n| --- |\n| \xEF\xBB\xBF |");
}

TEST(Csv, SameAsTheSharedTableBuilder) {
    // The longest row widens the header.
    const std::vector<Cell> headers{"a", " b ", "c|d", ""};
    const std::vector<std::vector<Cell>> rows{{"1", "x\ny", " z "}, {"only"}, {"p", "q", "r", "s"}};
    // gfm_table receives the cells untrimmed and unescaped, so it must give the same trimming,
    // escaping and padding as the CSV converter. A change to either side alone breaks this.
    EXPECT_EQ(body_of("csv", "a, b ,c|d\n1,\"x\ny\", z \nonly\np,q,r,s\n"), gfm_table(headers, rows));
}

TEST(Csv, NoDataMessages) {
    // These are an empty file, empty lines, lines of white space, and records whose fields are all
    // blank. None of them leaves a header.
    for (const std::string text : {"", "\n\n", "  \n\t\n", ",,\n, ,\n"}) {
        TempDir dir;
        const fs::path csv = write_file(dir / "v.csv", text);
        // The same fields with tabs between them, so both formats meet the same blank records.
        const fs::path tsv = write_file(dir / "v.tsv", replace_all(text, ",", "\t"));
        try {
            convert_as("csv", csv);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining texts are
            // still tried.
            ADD_FAILURE() << "no error for CSV " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "El CSV no tiene filas con datos.");
        }
        try {
            convert_as("tsv", tsv);
            ADD_FAILURE() << "no error for TSV " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "El TSV no tiene filas con datos.");
        }
    }
}

TEST(Tsv, TabDelimitedAndCommasArePlain) {
    // "b,c" stays one cell: in a TSV file the comma is never tried as a delimiter here.
    EXPECT_EQ(body_of("tsv", "a\tb,c\n1\t2\n", "d.tsv"), "| a | b,c |\n| --- | --- |\n| 1 | 2 |");
}

TEST(DataConverters, ProgressTitleAndOneMessageEach) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::string>> cases{{"csv", "Convirtiendo CSV…"},
                                                                 {"tsv", "Convirtiendo TSV…"},
                                                                 {"json", "Convirtiendo JSON…"},
                                                                 {"rtf", "Convirtiendo RTF…"}};
    for (const auto& [kind, message] : cases) {
        // Each converter needs content it accepts: a JSON array, a minimal RTF group, or one line
        // for the two table formats.
        const fs::path path = write_file(dir / ("ventas.2024." + kind), kind == "json"  ? "[1]"
                                                                        : kind == "rtf" ? "{\\rtf1 x}"
                                                                                        : "a\n");
        test::Progress progress;
        const ConversionResult r = convert_as(kind, path, &progress);
        // The messages about the detected type and the end of the conversion are absent, since
        // convert_detected doesn't send them.
        EXPECT_EQ(progress.messages, std::vector<std::string>{message});
        // Only the last extension is cut off, so the title keeps "2024".
        EXPECT_EQ(r.title, "ventas.2024");
        EXPECT_EQ(r.source_format, kind);
        EXPECT_FALSE(r.author);
        EXPECT_TRUE(r.asset_files.empty());
    }
}

TEST(DataConverters, EndToEndThroughTheEntry) {
    TempDir dir;
    write_file(dir / "ventas.csv", "producto,precio\ncafé,2.50\nté,1.75\n");
    const auto out = convert_to_markdown(path_to_utf8(dir / "ventas.csv"));
    const std::string md = test::read_file(std::get<fs::path>(out));
    EXPECT_NE(md.find("source_format: csv\r\n"), std::string::npos);
    // Cells are copied as text, so 2.50 keeps its final zero; the JSON converter would write the
    // number as 2.5.
    EXPECT_NE(md.find("| producto | precio |\r\n| --- | --- |\r\n| café | 2.50 |\r\n| té | 1.75 |\r\n"),
              std::string::npos);
}

// ---- JSON ----

std::string fenced(std::string_view json) { return "```json\n" + std::string(json) + "\n```"; }

// The output is the expected JSON text without its code fence, which the test adds.
struct JsonCase {
    const char* name;
    std::string input;
    std::string output;
};

class JsonWriting : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonWriting, WritesBack) {
    EXPECT_EQ(body_of("json", GetParam().input, "d.json"), fenced(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(
    Json, JsonWriting,
    ::testing::Values(
        JsonCase{"top_level_string", "\"hola\"", "\"hola\""},
        JsonCase{"empty_containers", "{\"a\":{},\"b\":[],\"c\":[{}]}",
                 "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    {}\n  ]\n}"},
        JsonCase{"nesting_and_order", "{\"z\":1,\"a\":[true,false,null,{\"k\":\"v\"}]}",
                 "{\n  \"z\": 1,\n  \"a\": [\n    true,\n    false,\n    null,\n    {\n"
                 "      \"k\": \"v\"\n    }\n  ]\n}"},
        JsonCase{"repeated_key_first_place_last_value", "{\"a\":1,\"b\":2,\"a\":3}",
                 "{\n  \"a\": 3,\n  \"b\": 2\n}"},
        JsonCase{"repeated_key_through_escape", "{\"a\":1,\"\\u0061\":{\"x\":[]}}",
                 "{\n  \"a\": {\n    \"x\": []\n  }\n}"},
        JsonCase{"integers_exact", "[0,-0,42,-7,123456789012345678901234567890,-99999999999999999999]",
                 "[\n  0,\n  0,\n  42,\n  -7,\n  123456789012345678901234567890,\n"
                 "  -99999999999999999999\n]"},
        JsonCase{"doubles_shortest", "[2.50,1E5,0.0001,0.00001,1e16,1.5e16,-0.0,0.1,1e-7,123.456e2]",
                 "[\n  2.5,\n  100000.0,\n  0.0001,\n  1e-05,\n  1e+16,\n  1.5e+16,\n  -0.0,\n"
                 "  0.1,\n  1e-07,\n  12345.6\n]"},
        JsonCase{"nan_and_infinity", "[NaN,Infinity,-Infinity]", "[\n  NaN,\n  Infinity,\n  -Infinity\n]"},
        JsonCase{"beyond_double_range", "[1.8e308,-9e308,1e-400]", "[\n  Infinity,\n  -Infinity,\n  0.0\n]"},
        JsonCase{"escapes", "\"q\\\" b\\\\ \\/ \\b\\f\\n\\r\\t \\u0001 \\u001F \\u007f\"",
                 "\"q\\\" b\\\\ / \\b\\f\\n\\r\\t \\u0001 \\u001f \x7f\""},
        JsonCase{"non_ascii_literal", "[\"\\u00e9\",\"é\",\"\\ud83d\\ude00\",\"😀\"]",
                 "[\n  \"é\",\n  \"é\",\n  \"😀\",\n  \"😀\"\n]"},
        JsonCase{"nul_escape", "\"a\\u0000b\"", "\"a\\u0000b\""},
        JsonCase{"lone_low_surrogate_keeps_escape", "\"\\udc00x\"", "\"\\udc00x\""},
        JsonCase{"lone_high_surrogate_keeps_escape", "[\"\\ud800\", \"\\uD800\\u0041\"]",
                 "[\n  \"\\ud800\",\n  \"\\ud800A\"\n]"},
        JsonCase{"exponent_past_any_double", "{\"k\": 1e400, \"m\": -1E+99999999999999999999, \"z\": 1e-400}",
                 "{\n  \"k\": Infinity,\n  \"m\": -Infinity,\n  \"z\": 0.0\n}"},
        JsonCase{"byte_order_mark", "\xEF\xBB\xBF{\"k\": 1}", "{\n  \"k\": 1\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Json, Latin1FailsWithTheDecoderError) {
    // Ten bytes come before e9, so its position is 10, counted from 0. It opens a three-byte
    // sequence, but a quote follows where a continuation byte is needed.
    EXPECT_EQ(error_of([] { body_of("json", "{\"a\": \"caf\xE9\"}", "l.json"); }),
              "'utf-8' codec can't decode byte 0xe9 in position 10: invalid continuation byte");
    // Here the same byte is the last one, at position 6, so the sequence is cut short and the
    // reason differs.
    EXPECT_EQ(error_of([] { body_of("json", "[1, 2]\xE9", "l.json"); }),
              "'utf-8' codec can't decode byte 0xe9 in position 6: unexpected end of data");
}

TEST(Json, SyntaxErrorsCarryTheParserMessage) {
    const std::string bad = "{\"a\": [1, 2,]}";
    // The expected text comes from json_syntax_error itself, so the test ties the converter to
    // that message without fixing its wording.
    EXPECT_EQ(error_of([&] { body_of("json", bad, "b.json"); }), *json_syntax_error(bad));
    // The length 3 + 1 + 3 = 7 is needed: built from the bare literal, the string would stop at
    // the NUL and leave "[1]", which is valid.
    const std::string nul = std::string("[1]\0[2]", 7);
    EXPECT_EQ(error_of([&] { body_of("json", nul, "n.json"); }), *json_syntax_error(nul));
}

TEST(Json, NestingBeyondTheLimitFailsCleanly) {
    // One level more than allowed. The brackets are balanced, so depth is the only reason to fail.
    const std::size_t deep = JSON_MAX_DEPTH + 1;
    const std::string text = std::string(deep, '[') + std::string(deep, ']');
    EXPECT_NE(error_of([&] { json_pretty(text); }).find("niveles"), std::string::npos);
    // The optional second argument puts the file name in the message.
    EXPECT_EQ(error_of([&] { json_pretty(text, "hondo.json"); }),
              "El JSON «hondo.json» anida más de 1000 niveles de objetos o listas.");
    // The limit itself is still accepted.
    const std::string ok = std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']');
    EXPECT_NO_THROW(json_pretty(ok));
}

TEST(Json, WideObjectWithRepeatedKeys) {
    std::string text = "{";
    // The 100 members use only 40 keys, so each key returns and its last value wins: k0 is set by
    // 0, 40 and 80, k39 by 39 and 79.
    for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i % 40) + "\":" + std::to_string(i) + ",";
    // Turns the comma after the last member into the closing brace.
    text.back() = '}';
    const std::string out = json_pretty(text);
    // The keys stay in the order of their first appearance although later values replaced the
    // first ones.
    EXPECT_TRUE(out.starts_with("{\n  \"k0\": 80,\n  \"k1\": 81,\n"));
    EXPECT_TRUE(out.ends_with("  \"k39\": 79\n}"));
}

}  // namespace
}  // namespace tolvane
