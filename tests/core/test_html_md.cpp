// The HTML-to-Markdown writer, the page title, character references, HTML files and
// EPUB books.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/converter.h"
#include "core/formats/converters.h"
#include "core/readers/html_entities.h"
#include "support/test_support.h"
#ifdef TOLVANE_HAVE_CMARK_GFM
#include "support/cmark_gfm.h"
#endif

namespace tolvane {
namespace {

using test::TempDir;

// The name ends up in the test's name, where GoogleTest takes letters, digits and underscores and
// wants no duplicates. Its prefix also decides whether the round trip through cmark-gfm skips the
// row.
struct Case {
    const char* name;
    const char* html;
    const char* markdown;
};

// Each row's Markdown must also survive the cmark-gfm round trip unless its name has a prefix
// skipped there. Escapes mark real misreadings: "Language C #" needs one, since a parser drops a
// closing # that follows a blank, while "C#" does not. Two lists in a row get an HTML comment
// between them, or they would merge into one. A nested table ends the outer one after its row, and
// the rows left over open a new table, so "Sur" and "7" become a header row there.
const Case CASES[] = {
    {"headings", "<h1>One</h1><h2>Two <em>x</em></h2><h6>Six</h6>", "# One\n\n## Two *x*\n\n###### Six"},
    {"heading_trailing_hash", "<h2>Language C #</h2><h3>C#</h3>", "## Language C \\#\n\n### C#"},
    {"empty_heading_dropped", "<h1> </h1><p>x</p>", "x"},
    {"paragraphs_and_breaks", "<p>a<br>b<br></p><p>c</p>", "a\\\nb\n\nc"},
    {"whitespace_collapsed", "<p>  a \n\t b   <b> c </b> d </p>", "a b **c** d"},
    {"nbsp_kept", "<p>a&nbsp;&nbsp;b</p>", "a\u00a0\u00a0b"},
    {"emphasis", "<p><strong>s</strong> <em>e</em> <b><i>x</i></b> <del>d</del> <s>s</s></p>",
     "**s** *e* ***x*** ~~d~~ ~~s~~"},
    {"intraword_emphasis", "<p>foo<b>bar</b>baz</p>", "foo**bar**baz"},
    {"nested_same_emphasis", "<p><b>a <strong>b</strong></b></p>", "**a b**"},
    {"empty_emphasis_vanishes", "<p>a<b> </b>b<i></i></p>", "a b"},
    {"inline_code", "<p><code>a*b</code> and <code>x`y</code> <code>`</code></p>",
     "`a*b` and ``x`y`` `` ` ``"},
    {"pre_fence", "<pre><code class=\"language-c\">int x;\n\n  y();\n</code></pre>",
     "```\nint x;\n\n  y();\n```"},
    {"pre_fence_longer_than_backticks", "<pre>a ```` b</pre>", "`````\na ```` b\n`````"},
    {"bullets_nested", "<ul><li>a<ul><li>b<ul><li>c</li></ul></li></ul></li><li>d</li></ul>",
     "- a\n  - b\n    - c\n- d"},
    {"ordered_start", "<ol start=\"7\"><li>x</li><li>y</li><li>z</li><li>w</li></ol>",
     "7. x\n8. y\n9. z\n10. w"},
    {"ordered_inside_bullet", "<ul><li>a<ol><li>b</li><li>c</li></ol></li></ul>", "- a\n  1. b\n  2. c"},
    {"loose_items", "<ul><li><p>a</p><p>b</p></li><li>c</li></ul>", "- a\n\n  b\n\n- c"},
    {"adjacent_lists_stay_apart", "<ul><li>a</li></ul><ul><li>b</li></ul>", "- a\n\n<!-- -->\n\n- b"},
    {"empty_list_item", "<ol><li>a</li><li></li></ol>", "1. a\n2."},
    {"blockquote", "<blockquote><p>a</p><blockquote><p>b</p></blockquote></blockquote>", "> a\n>\n> > b"},
    {"thematic_break_after_text", "<p>a</p><hr><p>b</p>", "a\n\n* * *\n\nb"},
    {"table_th_header", "<table><tr><th>A</th><th>B</th></tr><tr><td>1</td><td>2</td></tr></table>",
     "| A | B |\n| --- | --- |\n| 1 | 2 |"},
    {"table_first_row_header", "<table><tr><td>h</td><td>i</td></tr><tr><td>1</td></tr></table>",
     "| h | i |\n| --- | --- |\n| 1 |  |"},
    {"table_colspan_rowspan",
     "<table><tr><th colspan=2>AB</th><th>C</th></tr>"
     "<tr><td rowspan=2>x</td><td>y</td><td>z</td></tr><tr><td>q</td><td>r</td></tr></table>",
     "| AB |  | C |\n| --- | --- | --- |\n| x | y | z |\n|  | q | r |"},
    {"table_pipes_and_blocks",
     "<table><tr><th>a|b</th></tr><tr><td><p>one</p><p>two<br>three</p></td></tr></table>",
     "| a\\|b |\n| --- |\n| one two three |"},
    {"table_thead_first",
     "<table><tbody><tr><td>2</td></tr></tbody><thead><tr><th>H</th></tr></thead></table>",
     "| H |\n| --- |\n| 2 |"},
    {"layout_table_single_cell", "<table><tr><td><h2>T</h2><p>x</p></td></tr></table>", "## T\n\nx"},
    // The outer table keeps its rows; a table a row holds follows that row's block.
    {"nested_table_keeps_outer_rows",
     "<table><tr><th>Región</th><th>Total</th></tr><tr><td>Norte</td><td>10</td></tr>"
     "<tr><td>Detalle</td><td><table><tr><th>Mes</th><th>Ventas</th></tr><tr><td>Ene</td><td>4</td></tr>"
     "</table></td></tr><tr><td>Sur</td><td>7</td></tr></table>",
     "| Región | Total |\n| --- | --- |\n| Norte | 10 |\n| Detalle |  |\n\n| Mes | Ventas |\n| --- | --- |\n"
     "| Ene | 4 |\n\n| Sur | 7 |\n| --- | --- |"},
    {"nested_tables_side_by_side",
     "<table><tr><td><table><tr><td>a</td><td>b</td></tr></table></td>"
     "<td><div><table><tr><td>c</td><td>d</td></tr></table></div></td></tr></table>",
     "| a | b |\n| --- | --- |\n\n| c | d |\n| --- | --- |"},
    {"inline_html_sup_sub", "<p>x<sup>2</sup> + CO<sub>2</sub> <sup><b>n</b></sup><sub></sub></p>",
     "x<sup>2</sup> + CO<sub>2</sub> <sup>**n**</sup>"},
    {"link_with_title", "<p><a href=\"https://x.org/a b\" title='T \"q\"'>go <b>now</b></a></p>",
     "[go **now**](https://x.org/a%20b \"T \\\"q\\\"\")"},
    {"link_without_href", "<p><a name=\"x\">plain</a> <a href=\"javascript:void(0)\">js</a></p>", "plain js"},
    {"link_parens", "<p><a href=\"/w/A_(b)\">w</a></p>", "[w](/w/A_\\(b\\))"},
    {"empty_link_dropped", "<p>a<a href=\"/x\"></a>b</p>", "ab"},
    {"image", "<p><img src=\"p.png\" alt=\"a [b]\" title=\"t\"><img alt=\"no src\"></p>",
     "![a \\[b\\]](p.png \"t\")"},
    {"link_around_blocks", "<a href=\"/c\"><div>Title</div><p>Text</p></a>", "[Title\\\nText](/c)"},
    {"escaping_inline", "<p>*a* _b_ snake_case [c](d) `e` ~f~ &lt;div&gt; &amp;amp; a\\b \\*</p>",
     "\\*a\\* \\_b\\_ snake_case \\[c\\](d) \\`e\\` \\~f\\~ \\<div> \\&amp; a\\b \\\\\\*"},
    {"escaping_line_starts",
     "<p># a<br>- b<br>+ c<br>1. d<br>2) e<br>&gt; f<br>===<br>---<br>#tag<br>-1<br>2024 x</p>",
     "\\# a\\\n\\- b\\\n\\+ c\\\n1\\. d\\\n2\\) e\\\n\\> f\\\n\\===\\\n\\---\\\n#tag\\\n-1\\\n2024 x"},
    {"dropped_elements",
     "<head><title>T</title><style>p{}</style></head><body><script>s()</script><p>a</p>"
     "<noscript>n</noscript><template><p>t</p></template><!-- c --><p hidden>h</p><p>b</p></body>",
     "a\n\nb"},
    {"inline_holding_blocks_is_a_container", "<span><p>a</p><p>b</p></span>", "a\n\nb"},
    {"definition_list", "<dl><dt>Term</dt><dd>Def</dd></dl>", "Term\n\nDef"},
    {"unknown_elements_kept", "<my-card><p>in</p></my-card><x-y>z</x-y>", "in\n\nz"},
    {"math_linear",
     "<p>E <math><mi>E</mi><mo>=</mo><mi>m</mi><msup><mi>c</mi><mn>2</mn></msup></math> holds</p>",
     "E $E=m c^{2}$ holds"},
    {"math_alttext_first", "<p><math alttext=\"a^2 +  b^2\"><mi>a</mi></math></p>", "$a^2 + b^2$"},
    {"math_tex_annotation",
     "<p><math><semantics><mi>x</mi><annotation encoding=\"application/x-tex\">\\sqrt{x}</annotation>"
     "</semantics></math></p>",
     "$\\sqrt{x}$"},
    {"math_display_block",
     "<p>Roots:<math display=\"block\"><mfrac><mrow><mo>-</mo><mi>b</mi><mo>±</mo><msqrt><mi>D</mi>"
     "</msqrt></mrow><mrow><mn>2</mn><mi>a</mi></mrow></mfrac></math>done</p>",
     "Roots:\n\n$$\\frac{-b±\\sqrt{D}}{2a}$$\n\ndone"},
    {"math_scripts_accents_fences_matrices",
     "<p><math><munderover><mo>∑</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover>"
     "<msub><mi>x</mi><mi>i</mi></msub></math> <math><mover><mi>v</mi><mo>→</mo></mover></math> "
     "<math><mfenced><mi>a</mi><mi>b</mi></mfenced></math> <math><mroot><mi>y</mi><mn>3</mn></mroot></math> "
     "<math><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>0</mn></mtd></mtr><mtr><mtd><mn>0</mn></mtd>"
     "<mtd><mn>1</mn></mtd></mtr></mtable></math> <math><mi>sin</mi><mo>&#x2061;</mo><mi>x</mi>"
     "<mphantom><mi>z</mi></mphantom></math></p>",
     "$∑_{i=1}^{n}x_{i}$ $\\vec{v}$ $(a,b)$ $\\sqrt[3]{y}$ "
     "$\\begin{matrix} 1 & 0 \\\\ 0 & 1 \\end{matrix}$ $sin x$"},
    {"math_empty_vanishes", "<p>a<math><mrow></mrow></math>b</p>", "ab"},
    {"svg_text_kept",
     "<p>Chart <svg><title>tip</title><desc>d</desc><g><text>North <tspan>sales</tspan></text>"
     "<text>South</text></g></svg> end</p>",
     "Chart North sales South end"},
    {"form_controls_show_their_values",
     "<form><label>Notes</label><textarea>typed *words*</textarea>"
     "<select><option>one</option><option selected>two</option></select>"
     "<select><optgroup><option>first</option></optgroup><option>second</option></select>"
     "<select multiple><option>none shown</option></select></form>",
     "Notes typed \\*words\\* two first"},
    {"empty_document", "", ""},
};

// Holds no state of its own: it carries one row of the table into each test.
class HtmlCases : public ::testing::TestWithParam<Case> {};

// No page address is passed, so the links and images in the table keep their targets as written.
// The comparison is exact, down to the absence of a final newline.
TEST_P(HtmlCases, ConvertsToExpectedMarkdown) {
    EXPECT_EQ(_html_to_markdown(GetParam().html).body, GetParam().markdown);
}

// Each row becomes a test of its own, for example
// Table/HtmlCases.ConvertsToExpectedMarkdown/headings, so one failing row does not hide the others
// and can be run alone through a filter.
INSTANTIATE_TEST_SUITE_P(Table, HtmlCases, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlToMarkdown, ResolvesTargetsAgainstPageAndBase) {
    const std::string page =
        "<p><a href=\"../a.html#x\">a</a> <img src=\"i.png\" alt=\"i\"> "
        "<a href=\"mailto:x@y.z\">m</a> <a href=\"#top\">t</a></p>";
    // From the folder /d/e/, "../a.html#x" climbs to /d/a.html and keeps its fragment. A bare
    // "#top" keeps the page's own file name, and mailto has a scheme already, so it passes through
    // unchanged.
    EXPECT_EQ(_html_to_markdown(page, "http://h.test/d/e/p.html").body,
              "[a](http://h.test/d/a.html#x) ![i](http://h.test/d/e/i.png) [m](mailto:x@y.z) "
              "[t](http://h.test/d/e/p.html#top)");
    const std::string based = "<head><base href=\"/root/\"></head><p><a href=\"x\">x</a></p>";
    EXPECT_EQ(_html_to_markdown(based, "https://h.test/d/p").body, "[x](https://h.test/root/x)");
    // Mail bodies have no address: targets stay as written.
    EXPECT_EQ(_html_to_markdown("<a href=\"x\">x</a>").body, "[x](x)");
    // A base in the reader's own files is ignored, in any letter case.
    const std::string file_based = "<head><base href=\"FILE:///etc/\"></head><p><a href=\"passwd\">p</a></p>";
    // With the base ignored, the page address takes over: "passwd" replaces the last segment of
    // /d/p.
    EXPECT_EQ(_html_to_markdown(file_based, "https://h.test/d/p").body, "[p](https://h.test/d/passwd)");
    // With neither a usable base nor a page address, the target stays relative.
    EXPECT_EQ(_html_to_markdown(file_based).body, "[p](passwd)");
}

// The loop leaves 9000 elements open, three for each of 3000 turns, and closes none. Code that
// recursed without limit for each level could run out of stack here. Just the survival of the text
// is checked, not the Markdown around it.
TEST(HtmlToMarkdown, SurvivesHostileNesting) {
    std::string deep;
    for (int i = 0; i < 3000; ++i) deep += "<div><span><b>";
    deep += "end";
    EXPECT_NE(_html_to_markdown(deep).body.find("end"), std::string::npos);
}

// An absent title and an empty one are different results: nullopt means that the page has no title
// element, while an empty string means that it has one with nothing in it.
struct TitleCase {
    const char* html;
    std::optional<std::string> title;
};

// The order of the steps shows in the results. Whitespace is collapsed before references are
// decoded, so the line break written as &#10; survives as a real newline, while those typed in the
// source become single spaces. Decoding after the element has been found also lets &lt;b&gt; end
// up as plain text in the title. Of two titles the first wins.
TEST(PageTitle, FollowsCollapseDecodeTrim) {
    const TitleCase cases[] = {
        {"<p>no title</p>", std::nullopt},
        {"<TITLE lang=en>\n  Tom   &amp;\n\tJerry  </TITLE>", "Tom & Jerry"},
        {"<title>a&nbsp;&nbsp;b&#10;c</title>", "a\u00a0\u00a0b\nc"},
        {"<title></title>", ""},
        {"<title>&lt;b&gt; &notit; &copy 2024</title>", "<b> \u00acit; \u00a9 2024"},
        {"<title>first</title><title>second</title>", "first"},
        {"<titlex>odd</title>", "odd"},
    };
    for (const auto& c : cases) EXPECT_EQ(_html_to_markdown(c.html).title, c.title) << c.html;
}

TEST(CharacterReferences, FollowTheHtmlStandard) {
    // A numeric reference needs no final semicolon and may have leading zeros: &#0068 is decimal
    // 68, the letter D. Zero, a surrogate and a number above 0x10FFFF each give U+FFFD. The number
    // of eleven digits exceeds 32 bits and must not wrap round into a valid character. References
    // that name nothing stay as typed.
    const std::pair<const char*, const char*> cases[] = {
        {"&amp;&AMP;&lt;&gt;&quot;&apos;", "&&<>\"'"},
        {"&ampx &amp;x", "&x &x"},                            // legacy name without ";"
        {"&notin; &notit; &not", "\u2209 \u00acit; \u00ac"},  // longest match wins
        {"&CounterClockwiseContourIntegral;", "\u2233"},
        {"&NotEqualTilde;", "\u2242\u0338"},  // two code points
        {"&#65;&#x42;&#X43;&#0068", "ABCD"},
        {"&#0; &#xD800; &#x110000; &#99999999999;", "\ufffd \ufffd \ufffd \ufffd"},
        {"&#x80;&#x9F;&#x81;", "\u20ac\u0178\u0081"},  // windows-1252 replacements
        {"&#; &#x; &bogus; & ; &", "&#; &#x; &bogus; & ; &"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decode_html_refs(in), out) << in;
    EXPECT_EQ(decode_html_refs("?a=1&copy=2&copyx", true), "?a=1&copy=2&copyx");
    // The semicolon settles the matter, so the reference is decoded even with "=" after it.
    EXPECT_EQ(decode_html_refs("&copy;=", true), "\u00a9=");
}

#ifdef TOLVANE_HAVE_CMARK_GFM
using test::gfm_to_html;

// Our Markdown, read back by cmark-gfm, is the same document: converting its HTML
// again gives the same Markdown, so headings, nesting, cells, links and escapes held.
TEST(HtmlToMarkdown, RoundTripsThroughCmarkGfm) {
    // Markdown is compared with Markdown, not HTML with HTML, because different tags may give the
    // same text: <b> and <strong> both become two asterisks. The Markdown is made afresh from each
    // row, so this test checks stability and leaves the exact form to HtmlCases.
    for (const Case& c : CASES) {
        // cmark-gfm has no math spans: GitHub reads "$…$" in a layer of its own.
        if (std::string_view(c.name).starts_with("math_")) continue;
        // Its safe rendering also leaves out the raw HTML that GitHub renders.
        if (std::string_view(c.name).starts_with("inline_html")) continue;
        const std::string md = _html_to_markdown(c.html).body;
        EXPECT_EQ(_html_to_markdown(gfm_to_html(md)).body, md) << c.name;
    }
}

// The round trip above would not notice a mistake that both directions share, so this test looks
// at the parser's HTML itself.
TEST(HtmlToMarkdown, CmarkGfmSeesTheStructure) {
    const std::string md = _html_to_markdown(
                               "<h2>T</h2><ol start=3><li>a<ul><li>b</li></ul></li></ol>"
                               "<table><tr><th>x|y</th><th>z</th></tr><tr><td colspan=2>w</td></tr></table>"
                               "<p>1. <a href='/u' title='t'>l</a></p>")
                               .body;
    const std::string html = gfm_to_html(md);
    // The parts show the bullet list nested inside the numbered item, the escaped pipe back as a
    // plain one within its cell, the colspan of 2 filled up with an empty cell, and the text "1. "
    // still in a paragraph instead of a list.
    for (const char* part : {"<h2>T</h2>", "<ol start=\"3\">\n<li>a\n<ul>\n<li>b</li>", "<th>x|y</th>",
                             "<td>w</td>\n<td></td>", "<p>1. <a href=\"/u\" title=\"t\">l</a></p>"})
        EXPECT_NE(html.find(part), std::string::npos) << part << "\n" << html;
}
#endif

// Covers the title's fallback together with the decoding of the file's bytes, since both happen
// before the body is written.
TEST(HtmlFile, TitleFromPageElseStem) {
    TempDir dir;
    test::Progress progress;
    // The three leading bytes are a UTF-8 byte order mark, which must not reach the output. C3 A9
    // is a valid pair and gives é, while FF can never occur in UTF-8 and becomes U+FFFD. The line
    // break inside the title collapses to one space.
    const auto titled =
        test::write_file(dir / "a.html", "\xEF\xBB\xBF<title>T\r\n1</title><p>caf\xC3\xA9 \xFF</p>");
    ConversionResult r = _convert_html_file(titled, dir / "a.md", "auto", progress.callback());
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo HTML…"});
    EXPECT_EQ(r.title, "T 1");
    EXPECT_EQ(r.markdown_body, "café \ufffd");
    // A title of blanks counts as none, and the heading is not taken in its place. The stem loses
    // just the last extension, so "notas.v2.htm" gives "notas.v2".
    const auto untitled = test::write_file(dir / "notas.v2.htm", "<title> </title><h1>x</h1>");
    // An empty progress callback must be accepted.
    EXPECT_EQ(_convert_html_file(untitled, dir / "n.md", "auto", {}).title, "notas.v2");
}

TEST(HtmlFile, ConvertsThroughTheEntry) {
    TempDir dir;
    const auto src = test::write_file(dir / "page.html",
                                      "<!doctype html><html><head><title>P</title></head>"
                                      "<body><h1>Head</h1><p>text</p></body></html>");
    // With the source alone given, the result is expected to hold the path of the written file;
    // std::get throws if it holds something else, which fails the test.
    const auto out = std::get<fs::path>(convert_to_markdown(src.string()));
    const std::string md = test::read_file(out);
    // The file on disk has CRLF line ends, although the converters' bodies use a bare newline, so
    // the searches here must spell out both characters.
    EXPECT_NE(md.find("title: P\r\n"), std::string::npos) << md;
    EXPECT_NE(md.find("source_format: html"), std::string::npos) << md;
    EXPECT_NE(md.find("# Head\r\n\r\ntext\r\n"), std::string::npos) << md;
}

// --- EPUB ---

std::string container(const std::string& opf) {
    return "<?xml version=\"1.0\"?><container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
           "<rootfile full-path=\"" +
           opf +
           "\" media-type=\"application/oebps-package+xml\"/>"
           "</rootfiles></container>";
}

// The self-closed title and script are valid XHTML, but read by HTML rules they would stay open
// and take in the text after them. Every chapter built here therefore loses its body if the reader
// does not honour the XML form. The body is inserted as it is and must be well formed.
std::string xhtml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
           "<head><title/><script src=\"x.js\"/></head><body>" +
           body + "</body></html>";
}

// The spine gives c2, blank and c1, and then the manifest adds what the spine left out, which is
// extra. The nav document is dropped for its property and the style sheet for its media type.
TEST(Epub, SpineOrderThenManifestWithoutNav) {
    TempDir dir;
    // Targets are relative to the folder of the package document and need both decoding and
    // normalising: "text/ch%201.xhtml" leads to "OEBPS/text/ch 1.xhtml", and "text/../c2.xhtml" to
    // "OEBPS/c2.xhtml".
    const std::string opf =
        "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:title>  Libro\n  de prueba </dc:title><dc:title>Subtítulo</dc:title>"
        "<dc:creator>Ana Pérez</dc:creator><dc:creator>Otro</dc:creator></metadata>"
        "<manifest><item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
        "properties=\"nav\"/>"
        "<item id=\"c1\" href=\"text/ch%201.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c2\" href=\"text/../c2.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"extra\" href=\"extra.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"css\" href=\"s.css\" media-type=\"text/css\"/>"
        "<item id=\"blank\" href=\"blank.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"c2\"/><itemref idref=\"blank\"/><itemref idref=\"c1\"/></spine></package>";
    // The member c2 starts with a byte order mark ahead of its XML declaration, which must not
    // disturb the parsing or show up before the heading.
    const auto book =
        test::write_zip(dir / "b.epub", {
                                            {"mimetype", "application/epub+zip"},
                                            {"META-INF/container.xml", container("OEBPS/content.opf")},
                                            {"OEBPS/content.opf", opf},
                                            {"OEBPS/nav.xhtml", xhtml("<nav><ol><li>TOC</li></ol></nav>")},
                                            {"OEBPS/text/ch 1.xhtml", xhtml("<h1>Uno</h1><p>primero</p>")},
                                            {"OEBPS/c2.xhtml", "\xEF\xBB\xBF" + xhtml("<h1>Dos</h1>")},
                                            {"OEBPS/extra.xhtml", xhtml("<p>extra</p>")},
                                            {"OEBPS/blank.xhtml", xhtml("<p> </p>")},
                                        });
    test::Progress progress;
    const ConversionResult r = _convert_epub(book, dir / "b.md", "auto", progress.callback());
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo EPUB…"});
    // The first title and the first creator win, and the line break inside the title collapses to
    // a space.
    EXPECT_EQ(r.title, "Libro de prueba");
    EXPECT_EQ(r.author, "Ana Pérez");
    // The blank chapter leaves no trace, not even a second gap between its neighbours.
    EXPECT_EQ(r.markdown_body, "# Dos\n\n# Uno\n\nprimero\n\nextra");
}

TEST(Epub, OddMetadataFallsBackToStem) {
    TempDir dir;
    // The title is empty and sits one level deeper, inside dc-metadata, and no namespace is
    // declared. The first spine entry names an id that the manifest lacks; it is passed over and
    // the book still converts.
    const std::string opf =
        "<package><metadata><dc-metadata><dc:title></dc:title></dc-metadata></metadata>"
        "<manifest><item id=\"a\" href=\"a.html\" media-type=\"text/html\"/></manifest>"
        "<spine><itemref idref=\"missing\"/><itemref idref=\"a\"/></spine></package>";
    const auto book = test::write_zip(dir / "odd.epub", {
                                                            {"mimetype", "application/epub+zip"},
                                                            {"META-INF/container.xml", container("root.opf")},
                                                            {"root.opf", opf},
                                                            {"a.html", "<p>only</p>"},
                                                        });
    const auto out = std::get<fs::path>(convert_to_markdown(book.string()));
    const std::string md = test::read_file(out);
    EXPECT_NE(md.find("title: odd"), std::string::npos) << md;
    // With no creator in the book the field is left out altogether, not written empty. The search
    // covers the whole file, so the sample text must not contain that word.
    EXPECT_EQ(md.find("author"), std::string::npos) << md;
    EXPECT_NE(md.find("only"), std::string::npos);
}

TEST(Epub, DocumentsMissingFromTheArchiveAreReportedAndTheRestConverts) {
    TempDir dir;
    // Three members named in the manifest are absent from the archive: two chapters and a picture.
    // The spine lists b before a and omits c, which fixes the order of the reports.
    const std::string opf =
        "<package><manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"b\" href=\"text/b%202.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"img\" href=\"pic.png\" media-type=\"image/png\"/></manifest>"
        "<spine><itemref idref=\"b\"/><itemref idref=\"a\"/></spine></package>";
    const auto book =
        test::write_zip(dir / "gaps.epub", {
                                               {"mimetype", "application/epub+zip"},
                                               {"META-INF/container.xml", container("OPS/p.opf")},
                                               {"OPS/p.opf", opf},
                                               {"OPS/a.xhtml", xhtml("<p>present</p>")},
                                           });
    test::Progress progress;
    const ConversionResult r = _convert_epub(book, dir / "gaps.md", "auto", progress.callback());
    // The spine's gap is reported before the one found through the manifest. The message shows the
    // href as the book writes it, with its %20 and without the OPS folder. The absent picture goes
    // unreported, since it is not a document to convert.
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Convirtiendo EPUB…", "Falta en el EPUB: text/b%202.xhtml",
                                        "Falta en el EPUB: c.xhtml"}));
    EXPECT_EQ(r.markdown_body, "present");
}

// Chapters converted on several threads come back in reading order, missing ones
// reported where they stand, whatever the number of threads.
TEST(Epub, ChaptersOnSeveralThreadsKeepTheirOrder) {
    TempDir dir;
    std::string manifest, spine;
    std::vector<std::pair<std::string, std::string>> members = {
        {"mimetype", "application/epub+zip"}, {"META-INF/container.xml", container("p.opf")}};
    std::string expected;
    std::vector<std::string> reports{"Convirtiendo EPUB…"};
    // Builds the package, the members, the expected body and the expected reports in step, so that
    // they agree on which chapters exist.
    for (int i = 1; i <= 12; ++i) {
        const std::string name = "c" + std::to_string(i) + ".xhtml";
        manifest += "<item id=\"c" + std::to_string(i) + "\" href=\"" + name +
                    "\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"c" + std::to_string(i) + "\"/>";
        // Chapters 5 and 10 stay in the manifest and the spine but get no member, which leaves ten
        // to convert and two to report, at places where chapters on both sides are present.
        if (i % 5 == 0) {
            reports.push_back("Falta en el EPUB: " + name);
            continue;
        }
        members.emplace_back(name, xhtml("<h2>Capítulo " + std::to_string(i) + "</h2><p>texto</p>"));
        expected +=
            (expected.empty() ? "" : "\n\n") + std::string("## Capítulo ") + std::to_string(i) + "\n\ntexto";
    }
    // The package document can be added just now, as its two lists are complete only after the
    // loop. It therefore stands last in the archive, and the reader has to find it by name.
    members.emplace_back(
        "p.opf", "<package><manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>");
    const auto book = test::write_zip(dir / "hilos.epub", members);
    // One thread gives the sequential case that the others must match. Each turn has its own
    // Progress, since messages collected across turns would pile up and break the comparison.
    for (const unsigned threads : {1u, 2u, 4u}) {
        test::Progress progress;
        const ConversionResult r =
            _convert_epub(book, dir / "hilos.md", "auto", progress.callback(), WorkOptions{threads});
        EXPECT_EQ(r.markdown_body, expected) << threads;
        EXPECT_EQ(progress.messages, reports) << threads;
    }
}

// Both books must fail as std::runtime_error: one has no container to point to a package document,
// and the other points to one whose XML breaks off inside a tag.
TEST(Epub, BrokenBooksFailWithAMessage) {
    TempDir dir;
    const auto no_container = test::write_zip(dir / "a.epub", {{"mimetype", "application/epub+zip"}});
    EXPECT_THROW(_convert_epub(no_container, dir / "a.md", "auto", {}), std::runtime_error);
    const auto bad_opf = test::write_zip(
        dir / "b.epub", {{"META-INF/container.xml", container("x.opf")}, {"x.opf", "<package><unclosed"}});
    // The message matters here, not just the type, so the exception is caught by hand: it must
    // name the member that could not be read. FAIL covers the case in which nothing is thrown.
    try {
        _convert_epub(bad_opf, dir / "b.md", "auto", {});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("x.opf"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tolvane
