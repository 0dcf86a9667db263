// The shared Markdown building blocks, read back by cmark-gfm, and the PDF extractor's
// code spans and code blocks that use them.
#include <gtest/gtest.h>

#include "core/gfm/gfm.h"
#include "core/gfm/pdf_md.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"
#ifdef TOLVANE_HAVE_CMARK_GFM
#include "support/cmark_gfm.h"
#endif

namespace tolvane {
namespace {

using test::PdfPage;
using test::PdfText;
using test::TempDir;

TEST(GfmBlocks, WriteTheShortestSafeForm) {
    EXPECT_EQ(gfm::code_span("a*b"), "`a*b`");
    EXPECT_EQ(gfm::code_span("x``y"), "```x``y```");
    EXPECT_EQ(gfm::code_span("`"), "`` ` ``");
    EXPECT_EQ(gfm::code_fence("a\n```\nb"), "````\na\n```\nb\n````");
    EXPECT_EQ(gfm::code_fence("{}", "json"), "```json\n{}\n```");
    EXPECT_EQ(gfm::escape("snake_case and _x_"), "snake_case and \\_x\\_");
    EXPECT_EQ(gfm::escape("a b(c)", gfm::Context::link_destination), "a%20b\\(c\\)");
    EXPECT_EQ(gfm::escape("say \"hi\" \\", gfm::Context::link_title), "say \\\"hi\\\" \\\\");
    EXPECT_EQ(gfm::escape_line_start("2023. Year"), "2023\\. Year");
    EXPECT_EQ(gfm::escape_line_start("#hashtag"), "#hashtag");
    EXPECT_EQ(gfm::prefix_lines("a\n\nb", "> ", "> ", ">"), "> a\n>\n> b");
}

TEST(GfmBlocks, MathSpansHoldTheFormulaOnOneLineWithoutOuterSpaces) {
    EXPECT_EQ(gfm::math_inline(" x^{2} "), "$x^{2}$");
    EXPECT_EQ(gfm::math_inline("a\n\n+ \tb"), "$a + b$");
    EXPECT_EQ(gfm::math_display("\\frac{1}{2}"), "$$\\frac{1}{2}$$");
    EXPECT_EQ(gfm::math_inline(" \n"), "");
    EXPECT_EQ(gfm::math_display(""), "");
}

#ifdef TOLVANE_HAVE_CMARK_GFM
using test::gfm_to_html;

std::string html_escaped(std::string_view s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Whatever the text, the parser reads back exactly that text, as code or as a paragraph.
TEST(GfmBlocks, RoundTripThroughCmarkGfm) {
    for (const char* code : {"a", "x``y", "`", "``a", " a ", "a ` b `` c ``` d", "<b>&amp;"})
        EXPECT_EQ(gfm_to_html(gfm::code_span(code)), "<p><code>" + html_escaped(code) + "</code></p>\n")
            << code;
    for (const char* code : {"int x;", "a\n```\nb", "````\n``", "  indented\n\ttab"})
        EXPECT_EQ(gfm_to_html(gfm::code_fence(code)),
                  "<pre><code>" + html_escaped(code) + "\n</code></pre>\n")
            << code;
    for (const char* text :
         {"*a* **b** _c_ snake_case", "[x](y) ![z](w) <b> </i>", "~~s~~ `c` \\* \\", "&amp; &#35; a&b", "# h",
          "> q", "- i", "+ i", "1. n", "2023) n", "===", "---"}) {
        const std::string md = gfm::escape_line_start(gfm::escape(text));
        EXPECT_EQ(gfm_to_html(md), "<p>" + html_escaped(text) + "</p>\n") << text << " -> " << md;
    }
}

// Monospaced text in a PDF is code: a run holding backticks and a code block holding
// a fence line come back from the parser as the very characters of the page.
TEST(PdfCode, SpansAndBlocksHoldTheirBackticks) {
    const TempDir dir;
    PdfPage page;
    page.width = 400;
    page.height = 300;
    page.texts = {{"Escriba", 20, 40, 12, "Helvetica"},
                  {"x``y", 70, 40, 12, "Courier"},
                  {"en la consola.", 110, 40, 12, "Helvetica"},
                  {"int x;", 20, 100, 12, "Courier"},
                  {"```", 20, 114, 12, "Courier"},
                  {"y();", 20, 128, 12, "Courier"}};
    const std::string md = pdf_md::pdf_file_to_markdown(test::write_pdf(dir / "code.pdf", {page}));
    const std::string html = gfm_to_html(md);
    EXPECT_NE(html.find("<code>x``y</code>"), std::string::npos) << md;
    EXPECT_NE(html.find("<pre><code>int x;\n```\ny();\n</code></pre>"), std::string::npos) << md;
}
#endif

}  // namespace
}  // namespace tolvane
