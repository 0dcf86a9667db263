// The shared Markdown building blocks, read back by cmark-gfm, and the PDF extractor's
// code spans and code blocks that use them.
#include <gtest/gtest.h>

#include <regex>

#include "core/converter.h"
#include "core/gfm/gfm.h"
#include "core/gfm/pdf_md.h"
#include "core/paths.h"
#include "core/text.h"
#include "support/office_writer.h"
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

// Delimiters grow with the text and escapes appear just where a parser would misread it, so each
// expected string pins both the added characters and the ones left alone.
TEST(GfmBlocks, WriteTheShortestSafeForm) {
    EXPECT_EQ(gfm::code_span("a*b"), "`a*b`");
    // The delimiter is one backtick longer than the longest run inside: a run of two calls for
    // three.
    EXPECT_EQ(gfm::code_span("x``y"), "```x``y```");
    // Text that touches the delimiter with a backtick is padded with one space on each side, and
    // the parser strips that pair again.
    EXPECT_EQ(gfm::code_span("`"), "`` ` ``");
    EXPECT_EQ(gfm::code_fence("a\n```\nb"), "````\na\n```\nb\n````");
    EXPECT_EQ(gfm::code_fence("{}", "json"), "```json\n{}\n```");
    // An underscore between letters cannot open emphasis in GFM, so snake_case stays bare, while
    // those at the edges of a word are escaped.
    EXPECT_EQ(gfm::escape("snake_case and _x_"), "snake_case and \\_x\\_");
    EXPECT_EQ(gfm::escape("a b(c)", gfm::Context::link_destination), "a%20b\\(c\\)");
    EXPECT_EQ(gfm::escape("say \"hi\" \\", gfm::Context::link_title), "say \\\"hi\\\" \\\\");
    // A number, a dot and a blank would start an ordered list, so the dot is escaped. The # of
    // "#hashtag" has no blank after it and cannot start a heading.
    EXPECT_EQ(gfm::escape_line_start("2023. Year"), "2023\\. Year");
    EXPECT_EQ(gfm::escape_line_start("#hashtag"), "#hashtag");
    // The last argument stands in for the prefix on blank lines, which keeps them free of a
    // trailing space.
    EXPECT_EQ(gfm::prefix_lines("a\n\nb", "> ", "> ", ">"), "> a\n>\n> b");
    EXPECT_EQ(gfm::list_item("a"), "- a");
    EXPECT_EQ(gfm::list_item("b", 2), "    - b");
    EXPECT_EQ(gfm::strong("De:"), "**De:**");
    EXPECT_EQ(gfm::image("Informe (final)_assets/a b.png"), "![](Informe%20\\(final\\)_assets/a%20b.png)");
    EXPECT_EQ(gfm::image("x.png", "alt", "a \"t\""), "![alt](x.png \"a \\\"t\\\"\")");
    EXPECT_EQ(gfm::footnote_ref(3), "[^3]");
    // The four-space indent keeps the second paragraph inside the footnote.
    EXPECT_EQ(gfm::footnote_definition(3, "a\n\nb"), "[^3]: a\n\n    b");
}

// Runs of whitespace become one space, because a blank line would end the paragraph and a line
// opening with "+ " would start a list. A formula with nothing in it gives an empty string instead
// of bare dollar signs.
TEST(GfmBlocks, MathSpansHoldTheFormulaOnOneLineWithoutOuterSpaces) {
    EXPECT_EQ(gfm::math_inline(" x^{2} "), "$x^{2}$");
    EXPECT_EQ(gfm::math_inline("a\n\n+ \tb"), "$a + b$");
    EXPECT_EQ(gfm::math_display("\\frac{1}{2}"), "$$\\frac{1}{2}$$");
    EXPECT_EQ(gfm::math_inline(" \n"), "");
    EXPECT_EQ(gfm::math_display(""), "");
}

#ifdef TOLVANE_HAVE_CMARK_GFM
using test::gfm_to_html;

// Escapes the same four characters as the parser's HTML output, so an expected page can be built
// from plain text.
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
        // Inline escaping must come first: run second, it would escape the backslash that
        // escape_line_start adds, and "# h" would show a backslash.
        const std::string md = gfm::escape_line_start(gfm::escape(text));
        EXPECT_EQ(gfm_to_html(md), "<p>" + html_escaped(text) + "</p>\n") << text << " -> " << md;
    }
}

// The file names users give (blanks, parentheses, a downloaded "(1)") stay image links
// that lead to the written picture, from every converter that writes pictures.
TEST(PictureLinks, LeadToTheWrittenFilesWhateverTheFileName) {
    const TempDir dir;
    fs::create_directories(dir / "in (1)");
    test::PdfPage page;
    page.width = page.height = 400;
    page.texts.push_back({"Con foto", 20, 60, 12});
    // The 192 bytes are three for each of the 8 by 8 pixels.
    page.pictures.push_back({std::vector<unsigned char>(8 * 8 * 3, 90), 8, 8, 40, 200, 120, 90});
    const std::vector<fs::path> sources = {
        test::write_docx(dir / "in (1)" / "a.docx",
                         {.body = test::w_p(test::w_picture("rIdImg")),
                          .document_rels = test::rel("rIdImg", "image", "media/image1.png"),
                          .parts = {{"word/media/image1.png", "PNG"}}}),
        test::write_pdf(dir / "in (1)" / "a.pdf", {page}),
        test::write_text_pages(dir / "in (1)" / "b.pdf", {"Hola"}),
    };
    // The third source is a PNG rendered from b.pdf, which is not converted itself.
    test::Rendered(sources[2], 0, 100, false).save_png(dir / "in (1)" / "c (2).png");
    const std::regex img_src("<img src=\"([^\"]*)\"");
    for (const fs::path& source : {sources[0], sources[1], dir / "in (1)" / "c (2).png"}) {
        // The source's file name is part of the output name, so the three results do not overwrite
        // each other.
        const fs::path md =
            dir / "out (copia)" / ("Informe (final) " + path_to_utf8(source.filename()) + ".md");
        convert_to_markdown(path_to_utf8(source), path_to_utf8(md), "never");
        const std::string html = gfm_to_html(test::read_file(md));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(html, m, img_src)) << source << "\n" << html;
        // The link is followed as a viewer would: percent escapes are decoded, then the path is
        // taken from the Markdown file's own folder.
        EXPECT_TRUE(fs::is_regular_file(md.parent_path() / path_from_utf8(percent_decode(m[1].str()))))
            << source << " -> " << m[1];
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
