// Tables and reading order in the shapes real documents give them: wrapped and stacked
// cell lines, sparse and partial rules, form frames, prose columns, section rows with
// titles and notes, headers repeated on every page, right-to-left scripts, and papers'
// tables typeset by pdflatex.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/gfm/pdf_md.h"
#include "core/text.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::PdfPage;
using test::PdfRule;
using test::PdfText;
using test::TempDir;

constexpr float kSize = 10;

PdfPage page_of(std::vector<PdfText> texts, std::vector<PdfRule> rules = {}) {
    PdfPage page;
    page.width = 500;
    page.height = 400;
    page.texts = std::move(texts);
    page.rules = std::move(rules);
    return page;
}

std::string convert(const std::vector<PdfPage>& pages) {
    const TempDir dir;
    return pdf_md::pdf_file_to_markdown(test::write_pdf(dir / "t.pdf", pages));
}

float width(const std::string& text, const std::string& font = "Helvetica") {
    return test::text_width(text, kSize, font);
}

// A grid of rules: horizontal ones at `ys` across [x0, x1], vertical ones at `xs` down [y0, y1].
std::vector<PdfRule> grid(const std::vector<float>& xs, const std::vector<float>& ys, float x0, float x1) {
    std::vector<PdfRule> rules;
    for (const float y : ys) rules.push_back({x0, y, x1, y});
    for (const float x : xs) rules.push_back({x, ys.front(), x, ys.back()});
    return rules;
}

// Hebrew as PDF pages usually draw it, in display order: a word's letters reversed (the
// words themselves placed from the right by the caller), numbers as they are.
std::string display_order(const std::string& word) {
    std::u32string cps;
    for (std::size_t i = 0; i < word.size();) cps += next_cp(word, i);
    if (cps.front() >= 0x80) std::reverse(cps.begin(), cps.end());
    std::string shown;
    for (const char32_t cp : cps) append_utf8(shown, cp);
    return shown;
}

// A box ruled around and between two columns only, its rows divided by no rule.
std::vector<PdfRule> two_column_box(float x0, float divider, float x1, float y0, float y1) {
    return {
        {x0, y0, x1, y0}, {x0, y1, x1, y1}, {x0, y0, x0, y1}, {divider, y0, divider, y1}, {x1, y0, x1, y1}};
}

TEST(PdfTables, CellLinesJoinWithASpaceAndStackedAmountsKeepTheirBreaks) {
    // The first column is just wide enough for "REGIONAL PULMONARY &": "SLEEP" wrapped.
    const float c1 = 24 + width("REGIONAL PULMONARY &") + 6, c2 = c1 + 80, c3 = c2 + 80;
    const auto right = [&](const std::string& v) { return c3 - 4 - width(v); };
    const std::vector<PdfText> texts = {{"Provider", 24, 34, kSize},
                                        {"Period", c1 + 4, 34, kSize},
                                        {"Amount", right("Amount"), 34, kSize},
                                        {"REGIONAL PULMONARY &", 24, 54, kSize},
                                        {"Monthly", c1 + 4, 54, kSize},
                                        {"2,100", right("2,100"), 54, kSize},
                                        {"SLEEP MEDICINE", 24, 66, kSize},
                                        {"150", right("150"), 66, kSize},
                                        {"225", right("225"), 78, kSize}};
    const std::string expected =
        "| Provider | Period | Amount |\n| --- | --- | --- |\n"
        "| REGIONAL PULMONARY & SLEEP MEDICINE | Monthly | 2,100<br>150<br>225 |";
    EXPECT_EQ(convert({page_of(texts, grid({20, c1, c2, c3}, {20, 40, 84}, 20, c3))}), expected) << "ruled";
    EXPECT_EQ(convert({page_of(texts)}), expected) << "unruled";
}

TEST(PdfTables, RowsComeFromLinePositionsBetweenSparseRules) {
    std::vector<PdfText> texts = {
        {"Station", 24, 34, kSize}, {"Region", 124, 34, kSize}, {"Rain", 224, 34, kSize}};
    const char* rows[][3] = {{"Alder Creek", "North", "12.4"},
                             {"Birch Hollow", "North", "8.1"},
                             {"Cedar Point", "Coast", "31.0"},
                             {"Dune Ridge", "Coast", "27.6"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) texts.push_back({rows[r][c], 24.0f + 100 * c, 56.0f + 14 * r, kSize});
    const std::string expected =
        "| Station | Region | Rain |\n| --- | --- | --- |\n| Alder Creek | North | 12.4 |\n"
        "| Birch Hollow | North | 8.1 |\n| Cedar Point | Coast | 31.0 |\n| Dune Ridge | Coast | 27.6 |";
    // A box with a rule under the header; rules above, under the header and below only.
    EXPECT_EQ(convert({page_of(texts, grid({20, 300}, {20, 40, 104}, 20, 300))}), expected) << "box";
    EXPECT_EQ(convert({page_of(texts, grid({}, {20, 40, 104}, 20, 300))}), expected) << "rules across";
}

TEST(PdfTables, TextBeyondPartialVerticalRulesKeepsItsColumns) {
    std::vector<PdfText> texts;
    const char* rows[][4] = {{"Crop", "2019", "2020", "Absolute"},
                             {"Wheat", "1,204", "1,230", "+26"},
                             {"Barley", "812", "776", "-36"},
                             {"Oats", "120", "109", "-11"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            texts.push_back({rows[r][c], 24.0f + 80 * c, 34.0f + 14 * r + (r > 0 ? 6 : 0), kSize});
    // Rules run across the whole table; vertical ones only between the middle columns.
    EXPECT_EQ(
        convert({page_of(texts, grid({96, 176, 256}, {20, 40, 88}, 20, 340))}),
        "| Crop | 2019 | 2020 | Absolute |\n| --- | --- | --- | --- |\n| Wheat | 1,204 | 1,230 | +26 |\n"
        "| Barley | 812 | 776 | -36 |\n| Oats | 120 | 109 | -11 |");
}

TEST(PdfTables, FrameOfLabelledBlocksIsReadAsTextAroundItsTable) {
    std::vector<PdfText> texts = {
        {"Hartley Roofing", 24, 34, kSize},
        {"412 Quarry Road", 24, 46, kSize},
        {"Fairview, OR 97024", 24, 58, kSize},
        {"Estimate: 2024-117", 224, 34, kSize},
        {"Date: 14 March 2024", 224, 46, kSize},
        {"Valid until: 13 April 2024", 224, 58, kSize},
        {"The work covers the north slope and the clean-up of the site.", 24, 84, kSize}};
    const char* rows[][3] = {
        {"Task", "Hours", "Cost"}, {"Tear-off", "6", "330.00"}, {"Shingles", "10", "600.00"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) texts.push_back({rows[r][c], 24.0f + 90 * c, 104.0f + 14 * r, kSize});
    std::vector<PdfRule> rules = grid({20, 420}, {20, 66, 146}, 20, 420);
    rules.push_back({220, 20, 220, 66});  // the top row is split in two cells, the bottom one is not
    EXPECT_EQ(convert({page_of(texts, rules)}),
              "Hartley Roofing 412 Quarry Road Fairview, OR 97024\n\n"
              "Estimate: 2024-117 Date: 14 March 2024 Valid until: 13 April 2024\n\n"
              "The work covers the north slope and the clean-up of the site.\n\n"
              "| Task | Hours | Cost |\n| --- | --- | --- |\n| Tear-off | 6 | 330.00 |\n| Shingles | 10 | "
              "600.00 |");
}

TEST(PdfTables, ProseColumnsAndDashListsAreNotTables) {
    const char* left[] = {"Farmers in the valleys have long", "planted as soon as the ground",
                          "could be worked, and our survey", "of forty farms suggests a week",
                          "more raises the share of seedlings"};
    const char* right[] = {"On clay soils the later field kept", "eleven more seedlings in every",
                           "hundred than the earlier one did,", "and on loam the gain was six",
                           "in every hundred seedlings."};
    std::vector<PdfText> texts = {{"Soil and planting", 24, 30, 14}, {"Results", 260, 30, 14}};
    for (int i = 0; i < 5; ++i) {
        texts.push_back({left[i], 24, 56.0f + 12 * i, kSize});
        texts.push_back({right[i], 260, 56.0f + 12 * i, kSize});
    }
    for (int i = 0; i < 3; ++i) {
        texts.push_back({"\xE2\x80\x93", 24, 130.0f + 12 * i, kSize});  // an en dash set apart from its item
        texts.push_back(
            {std::string("test the soil at depth number ") + char('1' + i), 40, 130.0f + 12 * i, kSize});
    }
    const std::string md = convert({page_of(texts)});
    EXPECT_EQ(md.find('|'), std::string::npos) << md;
    EXPECT_LT(md.find("seedlings"), md.find("On clay soils")) << md;
    EXPECT_NE(md.find("- test the soil at depth number 2"), std::string::npos) << md;
}

TEST(PdfTables, SectionRowsStayInPlaceBetweenTitleAndNote) {
    std::vector<PdfText> texts = {{"Table 1: Projected annual cost by scenario", 24, 30, kSize}};
    const std::vector<std::vector<std::string>> rows = {{"Item", "2025", "2026"},  {"Best practice scenario"},
                                                        {"Staff", "410", "422"},   {"Travel", "22", "23"},
                                                        {"Minimum cost scenario"}, {"Staff", "365", "371"},
                                                        {"Travel", "9", "9"}};
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            texts.push_back(
                {rows[r][c], 24.0f + 100 * static_cast<float>(c), 50.0f + 12 * static_cast<float>(r), kSize});
    texts.push_back({"See notes at the end of the table for the sources.", 24, 50 + 12 * 7, kSize});
    EXPECT_EQ(convert({page_of(texts)}),
              "Table 1: Projected annual cost by scenario\n\n| Item | 2025 | 2026 |\n| --- | --- | --- |\n"
              "| Best practice scenario |  |  |\n| Staff | 410 | 422 |\n| Travel | 22 | 23 |\n"
              "| Minimum cost scenario |  |  |\n| Staff | 365 | 371 |\n| Travel | 9 | 9 |\n\n"
              "See notes at the end of the table for the sources.");
}

TEST(PdfTables, HeaderRepeatedOnEveryPageIsNotFurniture) {
    std::vector<PdfPage> pages;
    std::string rows;
    for (int p = 0; p < 3; ++p) {
        std::vector<PdfText> texts = {{"Bid tabulation 2024", 24, 20, 8},
                                      {"Bid", 24, 52, kSize},
                                      {"Project", 100, 52, kSize},
                                      {"Contract", 220, 52, kSize},
                                      {"Amount", 220, 64, kSize}};
        for (int r = 0; r < 3; ++r) {
            const std::string bid = "B-" + std::to_string(100 + 3 * p + r),
                              amount = std::to_string(4 + r) + ",5";
            texts.push_back({bid, 24, 80.0f + 14 * r, kSize});
            texts.push_back({"Roof", 100, 80.0f + 14 * r, kSize});
            texts.push_back({amount, 220, 80.0f + 14 * r, kSize});
            rows += "| " + bid + " | Roof | " + amount + " |\n";
        }
        pages.push_back(page_of(texts));
    }
    rows.pop_back();
    EXPECT_EQ(convert(pages), "| Bid | Project | Contract Amount |\n| --- | --- | --- |\n" + rows);
}

// A box of two columns ruled around and between them only, rows standing well apart: a
// line set tight under its cell continues it, whether it wrapped or was broken by hand.
TEST(PdfTables, LinesTightUnderTheirCellContinueIt) {
    const float right = 300;
    const auto amount = [&](const std::string& v, float y) {
        return PdfText{v, right - 4 - width(v), y, kSize};
    };
    std::vector<PdfText> texts = {
        {"Payroll", 24, 34, kSize, "Helvetica-Bold"},
        {"Amount", right - 4 - width("Amount", "Helvetica-Bold"), 34, kSize, "Helvetica-Bold"},
        {"Period", 24, 46, kSize, "Helvetica-Bold"}};
    const char* rows[][2] = {{"Daily", "38.46"}, {"Weekly", "192.31"}, {"Daily or Miscellaneous", "38.46"}};
    float y = 70;
    for (const auto& row : rows) {
        texts.push_back({row[0], 24, y, kSize});
        texts.push_back(amount(row[1], y));
        y += 20;
    }
    texts.push_back({"(each day of the payroll period)", 24, y - 8, kSize});
    std::vector<PdfRule> rules = two_column_box(20, 200, right, 20, y);
    rules.push_back({20, 54, right, 54});  // under the header
    EXPECT_EQ(convert({page_of(texts, rules)}),
              "| **Payroll Period** | **Amount** |\n| --- | --- |\n| Daily | 38.46 |\n| Weekly | 192.31 |\n"
              "| Daily or Miscellaneous (each day of the payroll period) | 38.46 |");
}

// A two-column paper: a table set in the right column beside running text in the left
// one, under a centred title that crosses the gutter, takes no lines of the left column.
TEST(PdfTables, TableInOneColumnOfAPaperKeepsToItsColumn) {
    std::vector<PdfText> texts = {{"Layout analysis", 200, 24, 14}};
    for (int i = 0; i < 7; ++i)
        texts.push_back({"left column text runs on here, line " + std::to_string(i), 20, 50.0f + 12 * i, 9});
    for (int i = 0; i < 3; ++i)
        texts.push_back({"right column text comes first, line " + std::to_string(i), 260, 50.0f + 12 * i, 9});
    const char* rows[][3] = {
        {"Kind", "Before", "After"}, {"Papers", "0.71", "0.93"}, {"Forms", "0.64", "0.90"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) texts.push_back({rows[r][c], 260.0f + 70 * c, 90.0f + 12 * r, 9});
    for (int i = 0; i < 3; ++i)
        texts.push_back(
            {"and the right column ends here, line " + std::to_string(i), 260, 134.0f + 12 * i, 9});
    const std::string md = convert({page_of(texts)});
    EXPECT_NE(
        md.find("| Kind | Before | After |\n| --- | --- | --- |\n| Papers | 0.71 | 0.93 |\n| Forms | 0.64 | "
                "0.90 |"),
        std::string::npos)
        << md;
    EXPECT_EQ(md.find("| left"), std::string::npos) << md;
    EXPECT_LT(md.find("left column text runs on here, line 6"),
              md.find("right column text comes first, line 0"))
        << md;
}

// A numbered heading whose number stands apart from its title, over a line that the PDF
// broke at a wide space, makes no table of two rows.
TEST(PdfTables, NumberedHeadingOverABrokenLineIsNoTable) {
    const float after = 20 + width("We make three contributions.") + 20;
    EXPECT_EQ(convert({page_of(
                  {{"1.1", 20, 40, 12, "Helvetica-Bold"},
                   {"Contributions", 60, 40, 12, "Helvetica-Bold"},
                   {"We make three contributions.", 20, 60, kSize},
                   {"First, a rule set for", after, 60, kSize},
                   {"tables, and then a ranking of the heading styles of the document.", 20, 72, kSize}})}),
              "## 1.1 Contributions\n\nWe make three contributions. First, a rule set for tables, and then "
              "a ranking "
              "of the heading styles of the document.");
}

// A column title broken over two lines is one title, even in a table whose rows stand as
// close as lines; amounts stacked in a cell below stay apart.
TEST(PdfTables, ColumnTitleOnTwoLinesIsOneTitle) {
    const float right = 360;
    const auto amount = [&](const std::string& v, float y) { return PdfText{v, right - width(v), y, kSize}; };
    EXPECT_EQ(convert({page_of({{"Bid no.", 24, 40, kSize},
                                {"Project", 120, 40, kSize},
                                amount("Contract", 40),
                                amount("Amount", 52),
                                {"24-101", 24, 64, kSize},
                                {"Road repair", 120, 64, kSize},
                                amount("1,120,000.00", 64),
                                amount("15,000.00", 76),
                                {"24-102", 24, 88, kSize},
                                {"Bridge deck", 120, 88, kSize},
                                amount("1,098,500.00", 88)})}),
              "| Bid no. | Project | Contract Amount |\n| --- | --- | --- |\n| 24-101 | Road repair | "
              "1,120,000.00<br>15,000.00 |\n| 24-102 | Bridge deck | 1,098,500.00 |");
}

// A small box ruled only around and between its two columns: labels beside their
// amounts make rows, not a frame of text blocks.
TEST(PdfTables, BoxOfLabelsAndAmountsIsATable) {
    const char* rows[][2] = {{"Payroll Period", "Amount"},
                             {"Daily", "$ 38.46"},
                             {"Weekly", "192.31"},
                             {"Monthly", "833.33"},
                             {"Annually", "10,000.00"}};
    std::vector<PdfText> texts;
    float y = 34;
    for (const auto& row : rows) {
        texts.push_back({row[0], 24, y, kSize});
        texts.push_back({row[1], 296 - width(row[1]), y, kSize});
        y += 14;
    }
    EXPECT_EQ(convert({page_of(texts, two_column_box(20, 200, 300, 20, y - 8))}),
              "| Payroll Period | Amount |\n| --- | --- |\n| Daily | $ 38.46 |\n| Weekly | 192.31 |\n"
              "| Monthly | 833.33 |\n| Annually | 10,000.00 |");
}

// Labels without values in the first column of a right-to-left table (its rightmost)
// are section rows, each a row of its own.
TEST(PdfTables, SectionRowsOfARightToLeftTableStayRows) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const auto cell = [&](const std::string& text, float right, float y) {
        const std::string shown = display_order(text);
        return PdfText{shown, right - 4 - width(shown, font), y, kSize, font};
    };
    const std::vector<std::pair<std::string, std::string>> rows = {{"אזור", "תושבים"}, {"כלל הארץ", ""},
                                                                   {"מחוז צפון", ""},  {"נפת חיפה", ""},
                                                                   {"חיפה", "285"},    {"עכו", "50"}};
    std::vector<PdfText> texts;
    float y = 34;
    for (const auto& [label, value] : rows) {
        texts.push_back(cell(label, 300, y));
        if (!value.empty()) texts.push_back(cell(value, 150, y));
        y += 14;
    }
    EXPECT_EQ(convert({page_of(texts, two_column_box(50, 150, 300, 20, y - 8))}),
              "| אזור | תושבים |\n| --- | --- |\n| כלל הארץ |  |\n| מחוז צפון |  |\n| נפת חיפה |  |\n"
              "| חיפה | 285 |\n| עכו | 50 |");
}

TEST(PdfTables, RightToLeftWordsComeInReadingOrder) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Words laid out from the right as right-to-left text is, each drawn in display order.
    const auto line = [&](const std::vector<std::string>& words, float y) {
        std::vector<PdfText> out;
        float x = 400;
        for (const std::string& w : words) {
            const std::string shown = display_order(w);
            x -= width(shown, font);
            out.push_back({shown, x, y, kSize, font});
            x -= width(" ", font);
        }
        return out;
    };
    std::vector<PdfText> texts = line({"תוצר", "גולמי", "מקומי", "עלה"}, 40);
    for (PdfText& t : line({"מחיר", "הסל", "250", "שקלים"}, 80)) texts.push_back(t);
    EXPECT_EQ(convert({page_of(texts)}), "תוצר גולמי מקומי עלה\n\nמחיר הסל 250 שקלים");
}

// HTML-to-PDF engines hold right-to-left text in reading order: glyph by glyph leftwards,
// or a word's characters spread rightwards over its glyphs between embedding marks.
// Either way the words read as written, numbers included, and the marks are dropped.
TEST(PdfTables, RightToLeftStoredInReadingOrderIsNotReversedAgain) {
    const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const auto w = [&](const std::string& text) { return width(text, font); };
    const std::string word = "حَبيبي", start = "מחיר הסל הוא ", number = "250", rest = " שקלים";
    struct Case {
        std::vector<PdfText> texts;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"\u202B" + word + "\u202C", 300, 40, kSize, font}}, word},
        {{{"\u202B" + word + " ", 400, 40, kSize, font, true},
          {"habibi", 400 - w(word + " ") - w("habibi"), 40, kSize, font},
          {"\u202C", 400 - w(word + " ") - w("habibi"), 40, kSize, font, true}},
         word + " habibi"},
        {{{start, 400, 40, kSize, font, true},
          {number, 400 - w(start) - w(number), 40, kSize, font},
          {rest, 400 - w(start) - w(number), 40, kSize, font, true}},
         start + number + rest},
    };
    for (const Case& c : cases) EXPECT_EQ(convert({page_of(c.texts)}), c.expected);
}

TEST(PdfTables, PaperTableKeepsItsCaptionGroupsItsColumnTitlesAndAlignsOnThePoint) {
    if (!test::have_pdflatex()) GTEST_SKIP() << "pdflatex is not installed";
    const TempDir dir;
    const fs::path pdf = test::typeset(dir.path(), R"(\documentclass{article}
\usepackage{booktabs}\usepackage{dcolumn}\newcolumntype{d}{D{.}{.}{3.3}}\pagestyle{empty}
\begin{document}\begin{table}[h]\centering\caption{Yield by sowing date and soil type}
\begin{tabular}{l d d d d}\toprule
 & \multicolumn{2}{c}{Clay} & \multicolumn{2}{c}{Loam} \\ \cmidrule(lr){2-3}\cmidrule(lr){4-5}
Plot & \multicolumn{1}{c}{Early} & \multicolumn{1}{c}{Late} & \multicolumn{1}{c}{Early} & \multicolumn{1}{c}{Late} \\
\midrule
North & 4.25 & 5.1 & 6.125 & 6.5 \\ South & 12.5 & 3.75 & 5.0 & 10.25 \\
\bottomrule\end{tabular}\end{table}\end{document})");
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf_md::pdf_file_to_markdown(pdf),
              "Table 1: Yield by sowing date and soil type\n\n"
              "| Plot | Clay Early | Clay Late | Loam Early | Loam Late |\n| --- | --- | --- | --- | --- |\n"
              "| North | 4.25 | 5.1 | 6.125 | 6.5 |\n| South | 12.5 | 3.75 | 5.0 | 10.25 |");
}

TEST(PdfTables, WideFirstRowIsNoTitleOverGroupsOfColumns) {
    // The first row's label runs over the number column of the rows below; it is a row
    // of the table, not a title to join to the row under it.
    std::vector<PdfText> texts = {{"Before growth 19711", 24, 34, kSize}, {"2128.32", 200, 34, kSize}};
    const char* rows[][3] = {{"Order network", "63073", "98439.86"},
                             {"Not file", "38309", "59258.79"},
                             {"Line", "20772", "36073.26"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            texts.push_back({rows[r][c], 24.0f + 88 * static_cast<float>(c), 48.0f + 14 * r, kSize});
    const std::string md = convert({page_of(texts)});
    EXPECT_EQ(md.find("Before growth 19711"), md.rfind("Before growth 19711")) << md;
    EXPECT_EQ(md.find("Order network"), md.rfind("Order network")) << md;
}

// A row label set level with the middle of its row, whose values hold two lines each,
// stays on that row, whether rules divide the rows or not.
TEST(PdfTables, LabelCentredOnTwoLineValuesStaysOnItsRow) {
    const float right = 300;
    const auto value = [&](const std::string& v, float x, float y) {
        return PdfText{v, x - width(v), y, kSize};
    };
    std::vector<PdfText> texts = {
        {"Item", 24, 34, kSize}, value("2023", 200, 34), value("2024", 280, 34),   {"Revenue", 24, 56, kSize},
        value("40.2", 200, 56),  value("41.0", 280, 56), {"Total", 24, 82, kSize}, value("12.5", 200, 76),
        value("(3.1)", 200, 88), value("13.0", 280, 76), value("(2.9)", 280, 88),  {"Costs", 24, 110, kSize},
        value("8.0", 200, 110),  value("9.1", 280, 110)};
    const std::string expected =
        "| Item | 2023 | 2024 |\n| --- | --- | --- |\n| Revenue | 40.2 | 41.0 |\n"
        "| Total | 12.5<br>(3.1) | 13.0<br>(2.9) |\n| Costs | 8.0 | 9.1 |";
    EXPECT_EQ(convert({page_of(texts)}), expected) << "unruled";
    EXPECT_EQ(convert({page_of(texts, grid({20, 120, 210, right}, {20, 42, 64, 96, 118}, 20, right))}),
              expected)
        << "ruled";
}

}  // namespace
}  // namespace tolvane
