// DOCX, PPTX and ODT converters on packages built here and on files written by
// LibreOffice and pandoc.
#include <gtest/gtest.h>

#include "core/detect.h"
#include "core/formats/converters.h"
#include "core/formats/office.h"
#include "core/readers/opc.h"
#include "support/office_writer.h"

namespace tolvane {
namespace {

using test::a_p;
using test::chart_part;
using test::p_chart;
using test::p_grp;
using test::p_pic;
using test::p_sp;
using test::p_table;
using test::rel;
using test::w_p;
using test::w_picture;
using test::w_r;

// Turns small DOCX, PPTX and ODT packages into Markdown and compares the whole body, the saved
// pictures and the progress messages. OfficeTest gives each test its own temporary folder and
// helpers that write a package and convert it at once; tests that look at progress call the
// converter themselves to pass a callback. The bodies are compared as exact strings, so blank
// lines between blocks and the numbers in picture names are part of what is fixed. RealFileTest
// reuses the same output paths for stored documents, but goes through format detection first.
const fs::path FIXTURES = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "office";

class OfficeTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The assets folder takes its name from the Markdown file's stem: Informe.md goes with
    // Informe_assets. Expected links use that folder relative to the Markdown file, while
    // asset_files holds full paths.
    fs::path md() const { return dir / "out" / "Informe.md"; }
    fs::path assets() const { return dir / "out" / "Informe_assets"; }

    // Writes under a fixed name, so a second call in one test replaces the first document. The
    // stem "doc" is also the title when the document has none. The empty last argument means no
    // progress callback.
    ConversionResult docx(const test::DocxSpec& spec) {
        return _convert_docx(test::write_docx(dir / "doc.docx", spec), md(), "auto", {});
    }
    // parts holds the package members besides the slides, such as media, charts and notes. A
    // relationship whose target is not listed there is how a test makes a missing part.
    ConversionResult pptx(const std::vector<test::SlideSpec>& slides, const test::Members& parts = {}) {
        return _convert_pptx(test::write_pptx(dir / "deck.pptx", slides, parts), md(), "auto", {});
    }
    ConversionResult odt(const std::string& body) {
        return _convert_odt(test::write_odt(dir / "text.odt", body), md(), "auto", {});
    }
};

// --- DOCX ---

TEST(StyleLevel, MatchesHeadingNamesByNumber) {
    // clang-format off
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"Heading 1", 1}, {"heading 1", 1}, {"Título 1", 1}, {"TÍTULO 1", 1},
        {"Heading1", 1},  {"Heading1Char", 1}, {"Subheading 2", 2}, {"heading 6", 6},
        {"Heading 7", std::nullopt}, {"Heading 9", std::nullopt}, {"Normal", std::nullopt},
        {"", std::nullopt}, {"List Paragraph", std::nullopt}, {"MyHeading3", std::nullopt},
    };
    // clang-format on
    for (const auto& [name, level] : cases) EXPECT_EQ(style_level(name), level) << name;
}

TEST_F(OfficeTest, DocxParagraphsByStyle) {
    test::Progress progress;
    // Traces one paragraph per rule. Spaces inside a heading collapse to one; Heading7 lies beyond
    // Markdown's six levels and becomes plain text; list items come out flat even at ilvl 2. The
    // style id Ttulo3 still gives level 3, a heading of blanks disappears, and the body's
    // asterisks and tab are kept as they are.
    const fs::path src = test::write_docx(
        dir / "doc.docx",
        {.body = w_p(w_r("Resumen   ejecutivo"), "Heading2") + w_p(w_r("Siete"), "Heading7") +
                 w_p(w_r("Uno"), "ListParagraph") +
                 w_p("<w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"2\"/></w:numPr>"
                     "</w:pPr>" +
                     w_r("Dos")) +
                 w_p(w_r("Capítulo"), "Ttulo3") + w_p(w_r("  "), "Heading1") +
                 w_p(w_r("*texto* con\tmarcas"))});
    const ConversionResult r = _convert_docx(src, md(), "auto", progress.callback());
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo DOCX…"});
    EXPECT_EQ(r.markdown_body,
              "## Resumen ejecutivo\n\nSiete\n\n- Uno\n\n- Dos\n\n### Capítulo\n\n*texto* con\tmarcas");
}

TEST_F(OfficeTest, DocxParagraphTextFollowsVisibleRuns) {
    // Text inside links, fields, smart tags and insertions is joined in document order with
    // nothing added between the pieces, so "enlace" and the field's "3" touch. Deleted text lives
    // in w:delText and stays out. A tab becomes \t, and both w:br and w:cr become a newline.
    const std::string body =
        w_p(w_r("Ver ") + "<w:hyperlink r:id=\"rIdX\">" + w_r("enlace") + "</w:hyperlink>" +
            "<w:fldSimple w:instr=\"PAGE\">" + w_r("3") + "</w:fldSimple>" + "<w:smartTag>" +
            w_r(" etiqueta") + "</w:smartTag>" + "<w:ins>" + w_r(" nuevo") + "</w:ins>" +
            "<w:del><w:r><w:delText>borrado</w:delText></w:r></w:del>" +
            "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r>");
    EXPECT_EQ(docx({.body = body}).markdown_body, "Ver enlace3 etiqueta nuevoa\tb\nc\nd");
}

TEST_F(OfficeTest, DocxPicturesAreWrittenInOrderAfterTheirParagraph) {
    // Pictures wait until their paragraph's text is written, so the one before "Texto" still
    // follows it. The missing id and the web link give nothing and use up no number: the heading
    // paragraph yields one picture, 003, and no heading line. A name without an extension is saved
    // as .png, while .JPEG keeps its case. A target starting with a slash is resolved from the
    // package root.
    const ConversionResult r =
        docx({.body = w_p(w_picture("rIdImg") + w_r("Texto") + w_picture("rIdImg")) +
                      w_p(w_picture("rIdNoExt") + w_picture("rIdMissing") + w_picture("rIdWeb"), "Heading1") +
                      w_p(w_picture("rIdJpg")),
              .document_rels = rel("rIdImg", "image", "media/image1.png") +
                               rel("rIdNoExt", "image", "media/.blob") +
                               rel("rIdWeb", "image", "https://example.com/a.png", true) +
                               rel("rIdJpg", "image", "/word/media/photo.JPEG"),
              .parts = {{"word/media/image1.png", "PNG1"},
                        {"word/media/.blob", "BLOB"},
                        {"word/media/photo.JPEG", "JPG"}}});
    EXPECT_EQ(r.markdown_body,
              "Texto\n\n![](Informe_assets/image_001.png)\n\n![](Informe_assets/image_002.png)\n\n"
              "![](Informe_assets/image_003.png)\n\n![](Informe_assets/image_004.JPEG)");
    const std::vector<fs::path> expected = {assets() / "image_001.png", assets() / "image_002.png",
                                            assets() / "image_003.png", assets() / "image_004.JPEG"};
    // The list of files follows the order of the links in the body.
    EXPECT_EQ(r.asset_files, expected);
    EXPECT_EQ(test::read_file(expected[0]), "PNG1");
    EXPECT_EQ(test::read_file(expected[1]), "PNG1") << "a second reference gives a second file";
    EXPECT_EQ(test::read_file(expected[2]), "BLOB");
}

// One broken part costs only itself: the rest converts, and a progress line names what
// was left out. Only the main part is indispensable.
TEST_F(OfficeTest, DocxPartsMissingOrDamagedAreSkippedByName) {
    test::Progress progress;
    // Holds two separate failures: a relationship whose picture is not in the package, and a
    // footnotes part cut off in the middle of a tag.
    const fs::path src = test::write_docx(
        dir / "doc.docx",
        {.body = w_p(w_r("Antes") + w_picture("rIdGone")) +
                 w_p(w_r("Con nota") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") + w_p(w_r("Después")),
         .document_rels =
             rel("rIdGone", "image", "media/image1.gif") + rel("rIdFn", "footnotes", "footnotes.xml"),
         .parts = {{"word/footnotes.xml", "<w:footnotes><w:footnote"}}});
    const ConversionResult r = _convert_docx(src, md(), "auto", progress.callback());
    // The paragraph that cites the note keeps its text, and the citation leaves no mark once the
    // footnotes cannot be read.
    EXPECT_EQ(r.markdown_body, "Antes\n\nCon nota\n\nDespués");
    EXPECT_TRUE(r.asset_files.empty());
    // Message 0 is the opening conversion line, so the two warnings start at index 1.
    ASSERT_EQ(progress.messages.size(), 3u);
    EXPECT_EQ(progress.messages[1],
              "Falta la parte «word/media/image1.gif» en el documento; se sigue sin ella.");
    // rfind with position 0 tests for a prefix. The start and the end of the message are fixed,
    // and the parser's own detail between them is left open.
    EXPECT_EQ(progress.messages[2].rfind("El XML de la parte «word/footnotes.xml» está dañado", 0), 0u)
        << progress.messages[2];
    EXPECT_TRUE(progress.messages[2].ends_with(" Se sigue sin esa parte.")) << progress.messages[2];

    // The package relationship names a main part that is not in the zip. Unlike a picture or the
    // footnotes, this stops the conversion with an error.
    const fs::path no_main = test::write_zip(
        dir / "sin.docx",
        {{"_rels/.rels", test::rels_part(rel("rId1", "officeDocument", "word/document.xml"))}});
    EXPECT_EQ(test::error_of<PackageError>([&] { _convert_docx(no_main, md(), "auto", {}); }),
              "El documento está incompleto: falta la parte «word/document.xml».");
}

TEST_F(OfficeTest, DocxTablesKeepColumnsAlignedAcrossMerges) {
    // The rows below depend on these cell properties. A gridSpan of 2 puts "ancha" in the first
    // column and a blank in the second, so "v" stays under C. A vMerge without "restart" continues
    // the cell above and hides "oculto". gridBefore 1 starts the last row with a blank, which
    // pushes "sobra" into a fourth column that the three-column table drops. The empty table after
    // it adds nothing.
    auto tc = [](const std::string& props, const std::string& paras) {
        return "<w:tc><w:tcPr>" + props + "</w:tcPr>" + paras + "</w:tc>";
    };
    // clang-format off
    const std::string table =
        "<w:tbl><w:tblGrid/>"
        "<w:tr>" + tc("", w_p(w_r("A"))) + tc("", w_p(w_r("B"))) + tc("", w_p(w_r("C"))) + "</w:tr>"
        "<w:tr>" + tc("<w:gridSpan w:val=\"2\"/>", w_p(w_r(" ancha "))) + tc("<w:vMerge w:val=\"restart\"/>", w_p(w_r("v"))) + "</w:tr>"
        "<w:tr>" + tc("", w_p(w_r("l1")) + w_p(w_r("l2"))) + tc("", w_p(w_r("x|y"))) + tc("<w:vMerge/>", w_p(w_r("oculto"))) + "</w:tr>"
        "<w:tr><w:trPr><w:gridBefore w:val=\"1\"/></w:trPr>" + tc("", w_p(w_r("b"))) + tc("", w_p(w_r("c"))) + tc("", w_p(w_r("sobra"))) + "</w:tr>"
        "</w:tbl>";
    // clang-format on
    EXPECT_EQ(docx({.body = table + "<w:tbl/>"}).markdown_body,
              "| A | B | C |\n| --- | --- | --- |\n| ancha |  | v |\n| l1 l2 | x\\|y |  |\n|  | b | c |");
}

TEST_F(OfficeTest, DocxBlocksInContentControlsAndNestedTablesAreRead) {
    const std::string nested_table = "<w:tbl><w:tr><w:tc>" + w_p(w_r("exterior")) + "<w:tbl><w:tr><w:tc>" +
                                     w_p(w_r("interior")) + "</w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>";
    // The content control is passed through as if its paragraphs stood directly in the body, and
    // the section properties give no block.
    const ConversionResult r = docx({.body = "<w:sdt><w:sdtContent>" + w_p(w_r("control")) +
                                             "</w:sdtContent></w:sdt>" + nested_table + "<w:sectPr/>"});
    // A one-cell table frames its content for the page: that content is written as blocks.
    EXPECT_EQ(r.markdown_body, "control\n\nexterior\n\ninterior");
}

TEST_F(OfficeTest, DocxOneCellTableThatFramesATableWritesItsBlocks) {
    auto row = [](const std::vector<std::string>& cells) {
        std::string tr = "<w:tr>";
        for (const std::string& c : cells) tr += "<w:tc>" + w_p(w_r(c)) + "</w:tc>";
        return tr + "</w:tr>";
    };
    const std::string inner =
        "<w:tbl>" + row({"Tab1", "Tab2", "Tab3"}) + row({"A", "B", "C"}) + row({"D", "E", "F"}) + "</w:tbl>";
    // The cell holds a heading, a table and a paragraph. If it were written as a table cell, the
    // heading mark and the inner table's columns would be lost.
    const std::string frame = "<w:tbl><w:tr><w:tc>" + w_p(w_r("Cuadro 1"), "Heading2") + inner +
                              w_p(w_r("Fin")) + "</w:tc></w:tr></w:tbl>";
    // The frame's blocks come out at the top level: the heading keeps its level, and the inner
    // table has its own header row and blank lines around it.
    EXPECT_EQ(
        docx({.body = frame}).markdown_body,
        "## Cuadro 1\n\n| Tab1 | Tab2 | Tab3 |\n| --- | --- | --- |\n| A | B | C |\n| D | E | F |\n\nFin");
    // Two cells hold data: the table stays.
    EXPECT_EQ(docx({.body = "<w:tbl>" + row({"a", "b"}) + "</w:tbl>"}).markdown_body,
              "| a | b |\n| --- | --- |");
}

// Furigana read as the base with its reading; a move shows the moved-to text as it now
// reads, never the old place.
TEST_F(OfficeTest, DocxRubyAndMovedText) {
    // The reading (w:rt) stands before the base in the XML, but the output puts the base first and
    // the reading in brackets. Joining texts in document order would reverse them.
    const std::string ruby = "<w:r><w:ruby><w:rubyPr><w:lid w:val=\"ja-JP\"/></w:rubyPr><w:rt>" +
                             w_r("とうきょう") + "</w:rt><w:rubyBase>" + w_r("東京") +
                             "</w:rubyBase></w:ruby></w:r>";
    EXPECT_EQ(docx({.body = w_p(ruby)}).markdown_body, "東京 (とうきょう)");
    // The first paragraph holds nothing but moved-away text, so it disappears without leaving a
    // blank block. Inside the destination the deleted "viejo " is still left out, and the two
    // remaining runs join as "Texto movido".
    const std::string moved =
        w_p("<w:moveFrom w:id=\"1\">" + w_r("Texto movido") + "</w:moveFrom>") + w_p(w_r("Medio")) +
        w_p("<w:moveTo w:id=\"2\">" + w_r("Texto ") + "<w:del w:id=\"3\"><w:r><w:delText>viejo " +
            "</w:delText></w:r></w:del>" + w_r("movido") + "</w:moveTo>");
    EXPECT_EQ(docx({.body = moved}).markdown_body, "Medio\n\nTexto movido");
}

// A chart in a drawing gets the slides' treatment: its title, then its cached values.
TEST_F(OfficeTest, DocxChartsAreWrittenAsTables) {
    // The drawing holds just a reference; the values are in the chart part that r:id leads to.
    const std::string drawing =
        "<w:r><w:drawing><wp:inline><a:graphic><a:graphicData "
        "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rIdC\"/>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    // Names and values are given as literals (strLit, numLit) instead of references to a sheet
    // with a cache, and both must be readable.
    const std::string series =
        "<c:barChart><c:ser><c:tx><c:v>Ventas</c:v></c:tx><c:cat><c:strLit><c:ptCount val=\"2\"/>"
        "<c:pt idx=\"0\"><c:v>Q1</c:v></c:pt><c:pt idx=\"1\"><c:v>Q2</c:v></c:pt></c:strLit></c:cat>"
        "<c:val><c:numLit><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>10</c:v></c:pt><c:pt idx=\"1\">"
        "<c:v>12.5</c:v></c:pt></c:numLit></c:val></c:ser></c:barChart>";
    const ConversionResult r = docx(
        {.body = w_p(w_r("Resultados") + drawing) + w_p(w_r("Fin")),
         .document_rels = rel("rIdC", "chart", "charts/chart1.xml"),
         .parts = {{"word/charts/chart1.xml", chart_part("<c:title><c:tx><c:rich><a:p><a:r><a:t>Año</a:t>"
                                                         "</a:r></a:p></c:rich></c:tx></c:title>",
                                                         series)}}});
    // The chart waits for the end of its paragraph, as pictures do. The first header cell is blank
    // because the chart gives no title for the category axis.
    EXPECT_EQ(r.markdown_body,
              "Resultados\n\nAño\n\n|  | Ventas |\n| --- | --- |\n| Q1 | 10 |\n| Q2 | 12.5 |\n\nFin");
}

TEST_F(OfficeTest, DocxCorePropertiesFillTheResult) {
    ConversionResult r = docx({.body = w_p(w_r("x")),
                               .core = "<dc:title>Plan</dc:title><dc:creator>Eva</dc:creator>"
                                       "<dcterms:created>2024-03-05T14:30:00Z</dcterms:created>"});
    EXPECT_EQ(r.title, "Plan");
    EXPECT_EQ(r.author, "Eva");
    // The Z of the stored time is written out as +00:00.
    EXPECT_EQ(r.date, "2024-03-05T14:30:00+00:00");

    // An empty title falls back to the file's stem, and a creation time that cannot be parsed
    // leaves the date unset instead of failing the conversion.
    r = docx({.body = w_p(w_r("x")), .core = "<dc:title></dc:title><dcterms:created>mal</dcterms:created>"});
    EXPECT_EQ(r.title, "doc");
    EXPECT_FALSE(r.author);
    EXPECT_FALSE(r.date);
}

TEST_F(OfficeTest, DocxWithoutPicturesStillLeavesTheAssetsFolder) {
    // The DOCX converter makes the folder even with nothing to save. The ODT converter differs:
    // see the check near OdtMissingPictureOrChartIsSkippedWithAProgressLine.
    const ConversionResult r = docx({.body = "", .styles = ""});
    EXPECT_EQ(r.markdown_body, "");
    EXPECT_TRUE(fs::is_directory(assets()));
    EXPECT_TRUE(r.asset_files.empty());
}

TEST_F(OfficeTest, DocxThatIsNotAPackageFails) {
    // Two kinds of bad input are told apart: bytes that are no zip at all, and a valid zip that
    // lacks the parts of an Office package.
    EXPECT_THROW(_convert_docx(test::write_file(dir / "x.docx", "not a zip"), md(), "auto", {}),
                 ZipInvalidError);
    EXPECT_THROW(_convert_docx(test::write_zip(dir / "y.docx", {{"a", "b"}}), md(), "auto", {}),
                 PackageError);
}

// --- PPTX ---

TEST_F(OfficeTest, PptxSlidesInOrderWithShapesInReadingOrder) {
    test::Progress progress;
    // Shapes are sorted from top to bottom and then from left to right: "Título" at 100 comes
    // before "Cuerpo" at 2000, and the two at 3000 are ordered by x. The shape without a position
    // goes first. On the third slide the group has no offset either, so it comes before the table
    // at 10, although it is listed after it.
    const fs::path src = test::write_pptx(
        dir / "deck.pptx",
        {{.shapes = p_sp(a_p("Cuerpo"), 500, 2000) + p_sp(a_p("Título"), 500, 100) +
                    p_sp(a_p("Derecha"), 900, 3000) + p_sp(a_p("Izquierda"), 100, 3000) +
                    p_sp(a_p("Sin posición"), 0, -1)},
         {},
         {.shapes = p_table({{"H1", "H2"}, {" a ", "b|c"}, {"x"}}, 0, 10) +
                    "<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/>" + p_sp(a_p("oculto"), 0, 0) + "</p:grpSp>"}});
    const ConversionResult r = _convert_pptx(src, md(), "auto", progress.callback());
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo PPTX…"});
    // A slide with nothing on it keeps its heading, so the numbers match the deck. The row {"x"}
    // is filled up to two columns and the bar in "b|c" is escaped.
    EXPECT_EQ(r.markdown_body,
              "## Diapositiva 1\n\nSin posición\n\nTítulo\n\nCuerpo\n\nIzquierda\n\nDerecha\n\n"
              "## Diapositiva 2\n\n## Diapositiva 3\n\noculto\n\n| H1 | H2 |\n| --- | --- |\n| a | b\\|c "
              "|\n| x |  |");
    // The title is the file's stem; the text of the first slide is not promoted to a title.
    EXPECT_EQ(r.title, "deck");
    EXPECT_TRUE(fs::is_directory(assets()));
}

TEST_F(OfficeTest, PptxParagraphLevelsRunsFieldsAndBreaks) {
    // Level 0 and no level both give a plain paragraph; level 1 is a list item indented by two
    // spaces and level 2 by four. A blank paragraph is dropped. The slide-number field is shown
    // when it is the whole paragraph, but after the run "Página " it is left out and the trailing
    // space trimmed. A line break becomes a newline.
    const std::string paras =
        a_p("Cero", 0) + a_p("Uno", 1) + a_p("Dos", 2) + a_p("Sin nivel") + a_p("   ") +
        "<a:p><a:fld type=\"slidenum\"><a:t>7</a:t></a:fld></a:p>" +
        "<a:p><a:r><a:t>Página </a:t></a:r><a:fld type=\"slidenum\"><a:t>7</a:t></a:fld></a:p>" +
        "<a:p><a:r><a:t>Línea</a:t></a:r><a:br/><a:r><a:t>otra</a:t></a:r></a:p>";
    EXPECT_EQ(pptx({{.shapes = p_sp(paras, 0, 0)}}).markdown_body,
              "## Diapositiva 1\n\nCero\n\n  - Uno\n\n    - Dos\n\nSin nivel\n\n7\n\nPágina\n\nLínea\notra");
}

TEST_F(OfficeTest, PptxPicturesAreNumberedAcrossSlides) {
    const std::string rels = rel("rIdA", "image", "../media/image1.png") +
                             rel("rIdB", "image", "../media/photo.jpeg") +
                             rel("rIdC", "image", "../media/raw");
    // Numbers run through the whole deck, so slide 2 starts at 003, and inside a slide they follow
    // position: rIdA at 100 is numbered before rIdB at 500, though listed after it. Here .jpeg is
    // saved as .jpg, and a part without an extension as .png.
    const ConversionResult r =
        pptx({{.shapes = p_pic("rIdB", 0, 500) + p_pic("rIdA", 0, 100), .rels = rels},
              {.shapes = p_pic("rIdC", 0, 0), .rels = rels}},
             {{"ppt/media/image1.png", "PNG"}, {"ppt/media/photo.jpeg", "JPG"}, {"ppt/media/raw", "RAW"}});
    EXPECT_EQ(r.markdown_body,
              "## Diapositiva 1\n\n![](Informe_assets/slide1_image_001.png)\n\n"
              "![](Informe_assets/slide1_image_002.jpg)\n\n"
              "## Diapositiva 2\n\n![](Informe_assets/slide2_image_003.png)");
    ASSERT_EQ(r.asset_files.size(), 3u);
    EXPECT_EQ(test::read_file(assets() / "slide1_image_002.jpg"), "JPG");
    EXPECT_EQ(test::read_file(assets() / "slide2_image_003.png"), "RAW");
}

TEST_F(OfficeTest, PptxPicturesAndChartsThatCannotBeReadAreSkippedByName) {
    test::Progress progress;
    // Three failures at different depths: slide 1 has no relationship for its picture, slide 2 has
    // one that leads to a missing part, and the chart part exists but is cut short.
    const fs::path src = test::write_pptx(
        dir / "deck.pptx",
        {{.shapes = p_sp(a_p("Uno"), 0, 0) + p_pic("rIdA", 0, 100)},
         {.shapes = p_pic("rIdA", 0, 100) + p_chart("rIdC", 0, 200) + p_sp(a_p("Dos"), 0, 300),
          .rels = rel("rIdA", "image", "../media/x.png") + rel("rIdC", "chart", "../charts/chart1.xml")}},
        {{"ppt/charts/chart1.xml", "<c:chartSpace"}});
    const ConversionResult r = _convert_pptx(src, md(), "auto", progress.callback());
    EXPECT_EQ(r.markdown_body, "## Diapositiva 1\n\nUno\n\n## Diapositiva 2\n\nDos");
    ASSERT_EQ(progress.messages.size(), 4u);
    // Without a relationship there is no part name to report, so the message names the slide
    // instead. Where the relationship exists, the missing part itself is named.
    EXPECT_EQ(progress.messages[1],
              "La imagen de la diapositiva 1 no está incluida en la presentación; se sigue sin ella.");
    EXPECT_EQ(progress.messages[2], "Falta la parte «ppt/media/x.png» en el documento; se sigue sin ella.");
    EXPECT_EQ(progress.messages[3].rfind("El XML de la parte «ppt/charts/chart1.xml» está dañado", 0), 0u)
        << progress.messages[3];
}

// Speaker notes follow their slide; the slide image, number, header and footer the notes
// page shows are not notes.
TEST_F(OfficeTest, PptxSpeakerNotesFollowTheirSlide) {
    // The placeholder type is what tells real notes from the rest of the notes page. A body
    // placeholder is read, and so is a plain shape made with p_sp.
    const auto placeholder = [](const std::string& type, const std::string& paragraphs) {
        return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"x\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"" + type +
               "\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>" + paragraphs + "</p:txBody></p:sp>";
    };
    const auto notes = [](const std::string& shapes) {
        return test::xml_decl() +
               "<p:notes xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
               "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree>"
               "<p:nvGrpSpPr/><p:grpSpPr/>" +
               shapes + "</p:spTree></p:cSld></p:notes>";
    };
    // Mixes kept and ignored shapes: the slide image, the slide number "1" and the footer "Pie"
    // must not appear, the blank paragraph is dropped, and the level 1 paragraph becomes an
    // indented list item as it would on a slide.
    const std::string talk =
        placeholder("sldImg", "") + placeholder("body", a_p("Primera idea") + a_p("  ")) +
        p_sp(a_p("Segunda idea", 1), 0, 0) + placeholder("sldNum", a_p("1")) + placeholder("ftr", a_p("Pie"));
    // Slide 3 has a notes part, but without any text in it. It must come out like slide 2, which
    // has none: no "### Notas" heading on its own.
    const ConversionResult r = pptx(
        {{.shapes = p_sp(a_p("Título"), 0, 0),
          .rels = rel("rIdN", "notesSlide", "../notesSlides/notesSlide1.xml")},
         {.shapes = p_sp(a_p("Sin notas"), 0, 0)},
         {.shapes = p_sp(a_p("Notas vacías"), 0, 0),
          .rels = rel("rIdN", "notesSlide", "../notesSlides/notesSlide3.xml")}},
        {{"ppt/notesSlides/notesSlide1.xml", notes(talk)},
         {"ppt/notesSlides/notesSlide3.xml", notes(placeholder("sldImg", "") + placeholder("body", ""))}});
    EXPECT_EQ(r.markdown_body,
              "## Diapositiva 1\n\nTítulo\n\n### Notas\n\nPrimera idea\n\n  - Segunda idea\n\n"
              "## Diapositiva 2\n\nSin notas\n\n## Diapositiva 3\n\nNotas vacías");
}

TEST_F(OfficeTest, PptxLinkedPicturesAreSkippedAndTheRestConverts) {
    // PowerPoint links a picture to its file with r:link alone, or with an r:embed id
    // that names no part of the package next to it.
    const auto linked = [](const std::string& blip) {
        // blip carries the link attributes under test, and the position lies between the text at 0
        // and the embedded picture at 600.
        return "<p:pic><p:nvPicPr/><p:blipFill><a:blip " + blip + "/></p:blipFill><p:spPr>" +
               test::a_off(0, 300) + "</p:spPr></p:pic>";
    };
    const std::string rels = rel("rIdL", "image", "file:///C:/Fotos/playa.jpg", true) +
                             rel("rIdA", "image", "../media/image1.png");
    // Both linked pictures are passed over before a number is given out, so the embedded picture
    // is still image_001.
    const ConversionResult r =
        pptx({{.shapes = p_sp(a_p("Vacaciones"), 0, 0) + linked("r:link=\"rIdL\"") +
                         linked("r:embed=\"rIdL\" r:link=\"rIdL\"") + p_pic("rIdA", 0, 600),
               .rels = rels}},
             {{"ppt/media/image1.png", "PNG"}});
    EXPECT_EQ(r.markdown_body, "## Diapositiva 1\n\nVacaciones\n\n![](Informe_assets/slide1_image_001.png)");
    EXPECT_EQ(r.asset_files, std::vector<fs::path>{assets() / "slide1_image_001.png"});
}

TEST_F(OfficeTest, PptxWithoutSlidesHasAnEmptyBody) {
    // Even a deck without slides leaves the assets folder behind, as a DOCX without pictures does.
    EXPECT_EQ(pptx({}).markdown_body, "");
    EXPECT_TRUE(fs::is_directory(assets()));
}

TEST_F(OfficeTest, PptxGroupsTakeTheirPlaceAndOrderTheirOwnShapes) {
    // The children's offsets are in the group's coordinates: small numbers that must not
    // move them ahead of the slide's shapes above the group.
    const std::string inner = p_grp(p_pic("rIdA", 0, 40) + p_sp(a_p("Sub comment 2"), 0, 10), 0, 30);
    // Inside this group the order is "Comment 1" at 5, the inner group at 30 and "Segundo" at 50;
    // the inner group sorts its own text at 10 before its picture at 40. The group as a whole
    // stands at 3000, between "Título" at 1000 and "Después" at 9000. Sorted in one flat list,
    // "Comment 1" would come before the title.
    const std::string group =
        p_grp(p_sp(a_p("Segundo"), 0, 50) + inner + p_sp(a_p("Comment 1"), 0, 5), 0, 3000);
    const ConversionResult r =
        pptx({{.shapes = p_sp(a_p("Después"), 0, 9000) + group + p_sp(a_p("Título"), 0, 1000),
               .rels = rel("rIdA", "image", "../media/image1.png")}},
             {{"ppt/media/image1.png", "PNG"}});
    EXPECT_EQ(r.markdown_body,
              "## Diapositiva 1\n\nTítulo\n\nComment 1\n\nSub comment 2\n\n"
              "![](Informe_assets/slide1_image_001.png)\n\nSegundo\n\nDespués");
}

TEST_F(OfficeTest, PptxChartsGiveTheirTitleAndCachedValues) {
    // The count covers all values, while an empty value gets no point. {"2", ""} thus declares two
    // points and writes index 0 alone, and the reader must place points by idx and not by their
    // order.
    const auto str_cache = [](const std::vector<std::string>& values) {
        std::string pts;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!values[i].empty())
                pts += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + values[i] + "</c:v></c:pt>";
        return "<c:ptCount val=\"" + std::to_string(values.size()) + "\"/>" + pts;
    };
    // An empty name or category list leaves its element out completely, so a case can test a
    // missing element and not merely an empty one.
    const auto series = [&](const std::string& name, const std::vector<std::string>& cats,
                            const std::vector<std::string>& values) {
        return "<c:ser>" +
               (name.empty() ? ""
                             : "<c:tx><c:strRef><c:strCache>" + str_cache({name}) +
                                   "</c:strCache></c:strRef></c:tx>") +
               (cats.empty() ? ""
                             : "<c:cat><c:strRef><c:strCache>" + str_cache(cats) +
                                   "</c:strCache></c:strRef></c:cat>") +
               "<c:val><c:numRef><c:numCache>" + str_cache(values) +
               "</c:numCache></c:numRef></c:val></c:ser>";
    };
    const auto rich = [](const std::string& text) {
        return "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>" + text +
               "</a:t></a:r></a:p></c:rich></c:tx></c:title>";
    };
    // The first level is the innermost label and the second the group above it. The group has no
    // point at index 1, so the row labels are "X a", "b" and "Y c": the group's name is shown
    // where it begins and not repeated.
    const std::string multi_level =
        "<c:ser><c:cat><c:multiLvlStrRef><c:multiLvlStrCache><c:ptCount val=\"3\"/>"
        "<c:lvl>" +
        str_cache({"a", "b", "c"}) + "</c:lvl><c:lvl>" + str_cache({"X", "", "Y"}) +
        "</c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>"
        "<c:val><c:numLit>" +
        str_cache({"1", "2", "3"}) + "</c:numLit></c:val></c:ser>";
    // A scatter chart has no categories, so its x values label the rows. Numbers are rewritten in
    // plain form: 1.50 becomes 1.5 and 1E-3 becomes 0.001.
    const std::string scatter =
        "<c:scatterChart><c:ser><c:xVal><c:numRef><c:numCache>" + str_cache({"1.50", "2"}) +
        "</c:numCache></c:numRef></c:xVal><c:yVal><c:numRef><c:numCache>" + str_cache({"1E-3", "4"}) +
        "</c:numCache></c:numRef></c:yVal></c:ser></c:scatterChart>";
    // The category axis title fills the corner cell and the value axis title follows the table.
    // 0.30000000000000004 is shortened to 0.3, and a missing value leaves a blank cell. A series
    // with a formula but no cached points gives the title alone. An empty title element with a
    // single series takes that series' name, and without categories the rows are numbered from 1.
    const std::pair<std::string, std::string> cases[] = {
        {chart_part(rich("Ventas"),
                    "<c:barChart>" + series("Norte", {"Q1", "Q2"}, {"1", "0.30000000000000004"}) +
                        series("Sur", {"Q1", "Q2"}, {"2", ""}) + "</c:barChart><c:catAx>" +
                        rich("Trimestre") + "</c:catAx><c:valAx>" + rich("Millones") + "</c:valAx>"),
         "Ventas\n\n| Trimestre | Norte | Sur |\n| --- | --- | --- |\n| Q1 | 1 | 2 |\n| Q2 | 0.3 |  |\n\n"
         "Millones"},
        {chart_part(rich("Sin caché"),
                    "<c:lineChart><c:ser><c:val><c:numRef><c:f>Hoja1!B2:B3</c:f>"
                    "</c:numRef></c:val></c:ser></c:lineChart>"),
         "Sin caché"},
        {chart_part("<c:title/>", "<c:pieChart>" + series("Cuota", {}, {"5", "7"}) + "</c:pieChart>"),
         "Cuota\n\n|  | Cuota |\n| --- | --- |\n| 1 | 5 |\n| 2 | 7 |"},
        {chart_part("", "<c:barChart>" + multi_level + "</c:barChart>"),
         "|  |  |\n| --- | --- |\n| X a | 1 |\n| b | 2 |\n| Y c | 3 |"},
        {chart_part("", scatter), "|  |  |\n| --- | --- |\n| 1.5 | 0.001 |\n| 2 | 4 |"},
    };
    for (const auto& [part, expected] : cases) {
        // The chart is listed after the text but stands higher on the slide, at 100 against 900,
        // so its title and table must come first.
        const ConversionResult r = pptx({{.shapes = p_sp(a_p("Debajo"), 0, 900) + p_chart("rIdC", 0, 100),
                                          .rels = rel("rIdC", "chart", "../charts/chart1.xml")}},
                                        {{"ppt/charts/chart1.xml", part}});
        EXPECT_EQ(r.markdown_body, "## Diapositiva 1\n\n" + expected + "\n\nDebajo") << expected;
    }
    // A chart whose part is missing leaves the rest of the slide.
    EXPECT_EQ(pptx({{.shapes = p_chart("rIdC", 0, 0) + p_sp(a_p("Resto"), 0, 10),
                     .rels = rel("rIdC", "chart", "../charts/chart9.xml")}})
                  .markdown_body,
              "## Diapositiva 1\n\nResto");
}

// A SmartArt diagram's data part as Office saves it: boxes and their connector points in
// one list, the hierarchy in connections ordered by srcOrd, listed out of order; a box
// without text whose child already hangs elsewhere, and a presentation link.
std::string diagram_data() {
    // An empty type leaves the attribute out, which marks an ordinary box. The document root, the
    // transitions and the presentation point carry a type and must not become list items.
    const auto pt = [](const std::string& id, const std::string& type, const std::string& text) {
        return "<dgm:pt modelId=\"" + id + "\"" + (type.empty() ? "" : " type=\"" + type + "\"") +
               "><dgm:prSet/><dgm:spPr/><dgm:t><a:bodyPr/><a:p><a:r><a:t>" + text +
               "</a:t></a:r></a:p></dgm:t></dgm:pt>";
    };
    // A connection without a type links a parent to a child, and srcOrd gives the child's place
    // among its siblings.
    const auto cxn = [](const std::string& from, const std::string& to, int order,
                        const std::string& type = "") {
        return "<dgm:cxn modelId=\"c" + from + to + "\"" + (type.empty() ? "" : " type=\"" + type + "\"") +
               " srcId=\"" + from + "\" destId=\"" + to + "\" srcOrd=\"" + std::to_string(order) +
               "\" destOrd=\"0\"/>";
    };
    // Read from the root "0", order 0 leads to "Fase uno" and order 1 to "Fase dos", although both
    // the boxes and the links are listed the other way round. Under "Fase uno" come "Diseño" (0),
    // box 12 (1) and "Pruebas" (2). Box 12 has no text and its child is already in the list, so it
    // leaves no line and "Diseño" is not repeated.
    return test::xml_decl() +
           "<dgm:dataModel xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><dgm:ptLst>" +
           pt("0", "doc", "") + pt("2", "", "Fase dos") + pt("1", "", "Fase uno") + pt("11", "", "Diseño") +
           pt("12", "", "") + pt("13", "", "Pruebas") + pt("t1", "parTrans", "") + pt("s1", "sibTrans", "") +
           pt("p1", "pres", "") + "</dgm:ptLst><dgm:cxnLst>" + cxn("0", "2", 1) + cxn("0", "1", 0) +
           cxn("1", "13", 2) + cxn("1", "11", 0) + cxn("1", "12", 1) + cxn("12", "11", 0) +
           cxn("0", "p1", 0, "presOf") + "</dgm:cxnLst><dgm:bg/><dgm:whole/></dgm:dataModel>";
}

// Items are separated by single newlines and nested by two spaces, which makes the list one block.
// The slide and the document tests share it, so both formats must give the same list.
const char* const DIAGRAM_LIST = "- Fase uno\n  - Diseño\n  - Pruebas\n- Fase dos";

// The graphic names four parts, but the tests supply a relationship for the data part (r:dm)
// alone, so the list must not depend on layout, style or colours.
const char* const DIAGRAM_GRAPHIC =
    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rIdD\" r:lo=\"rIdL\" "
    "r:qs=\"rIdQ\" r:cs=\"rIdS\"/></a:graphicData></a:graphic>";

TEST_F(OfficeTest, PptxSmartArtBoxesBecomeANestedList) {
    // The frame has a position of its own, below the text at 0, and is ordered with the slide's
    // other shapes.
    const std::string frame =
        "<p:graphicFrame><p:nvGraphicFramePr/><p:xfrm><a:off x=\"0\" y=\"100\"/></p:xfrm>" +
        std::string(DIAGRAM_GRAPHIC) + "</p:graphicFrame>";
    EXPECT_EQ(pptx({{.shapes = p_sp(a_p("Plan"), 0, 0) + frame,
                     .rels = rel("rIdD", "diagramData", "../diagrams/data1.xml")}},
                   {{"ppt/diagrams/data1.xml", diagram_data()}})
                  .markdown_body,
              "## Diapositiva 1\n\nPlan\n\n" + std::string(DIAGRAM_LIST));
    // A diagram whose data part is missing leaves the rest of the slide.
    EXPECT_EQ(pptx({{.shapes = p_sp(a_p("Plan"), 0, 0) + frame}}).markdown_body, "## Diapositiva 1\n\nPlan");
}

TEST_F(OfficeTest, DocxSmartArtFollowsTheParagraphThatHoldsIt) {
    // The diagram sits in the same paragraph as "Antes", so its list has to wait for that
    // paragraph's end and still come before the next one.
    const std::string run =
        "<w:r><w:drawing><wp:inline>" + std::string(DIAGRAM_GRAPHIC) + "</wp:inline></w:drawing></w:r>";
    const std::string body = w_p(w_r("Antes") + run) + w_p(w_r("Después"));
    EXPECT_EQ(docx({.body = body,
                    .document_rels = rel("rIdD", "diagramData", "diagrams/data1.xml"),
                    .parts = {{"word/diagrams/data1.xml", diagram_data()}}})
                  .markdown_body,
              "Antes\n\n" + std::string(DIAGRAM_LIST) + "\n\nDespués");
    // Without the relationship the diagram disappears and the two paragraphs stay, with no blank
    // block between them.
    EXPECT_EQ(docx({.body = body}).markdown_body, "Antes\n\nDespués");
}

// --- ODT ---

TEST_F(OfficeTest, OdtBodyWalkKeepsOrderOfHeadingsParagraphsListsAndTables) {
    test::Progress progress;
    // The declarations at the start give no block. text:s adds the number of spaces in text:c, or
    // one without it. Nested list items come out flat. A heading without a level counts as level
    // 1, and level 8 is capped at 6, where DOCX makes a plain paragraph of Heading 7. The covered
    // cell keeps the column count after a span, two paragraphs in a cell are joined by a space,
    // and the short last row is padded.
    const std::string body =
        "<text:sequence-decls/>"
        "<text:h text:outline-level=\"2\">Resumen  <text:span>ejecutivo</text:span></text:h>"
        "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d<text:s/>e</text:p>"
        "<text:p>   </text:p>"
        "<text:list><text:list-item><text:p>Uno</text:p>"
        "<text:list><text:list-item><text:p>Uno.a</text:p></text:list-item></text:list>"
        "</text:list-item><text:list-item><text:p>Dos</text:p></text:list-item></text:list>"
        "<text:h>Sin nivel</text:h><text:h text:outline-level=\"8\">Ocho</text:h>"
        "<table:table><table:table-column/>"
        "<table:table-header-rows><table:table-row><table:table-cell><text:p>N</text:p></table:table-cell>"
        "<table:table-cell><text:p>M</text:p></table:table-cell></table:table-row></table:table-header-rows>"
        "<table:table-row><table:table-cell "
        "table:number-columns-spanned=\"2\"><text:p>p1</text:p><text:p>p2</text:p>"
        "</table:table-cell><table:covered-table-cell/></table:table-row>"
        "<table:table-rows><table:table-row><table:table-cell><text:p>3</text:p></table:table-cell>"
        "</table:table-row></table:table-rows></table:table>"
        "<text:section><text:p>en sección</text:p></text:section>";
    const ConversionResult r =
        _convert_odt(test::write_odt(dir / "text.odt", body), md(), "auto", progress.callback());
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo ODT…"});
    EXPECT_EQ(r.markdown_body,
              "## Resumen ejecutivo\n\na   b\tc\nd e\n\n- Uno\n\n- Uno.a\n\n- Dos\n\n"
              "# Sin nivel\n\n###### Ocho\n\n| N | M |\n| --- | --- |\n| p1 p2 |  |\n| 3 |  |\n\n"
              "en sección");
    // The title falls back to the stem of text.odt, and a body without pictures gives an empty
    // file list.
    EXPECT_EQ(r.title, "text");
    EXPECT_TRUE(r.asset_files.empty());
}

// Frames anchored to the page stand in the body beside its paragraphs; the walk
// does not enter them.
std::string page_frame(const std::string& inner) {
    return "<draw:frame text:anchor-type=\"page\"><draw:text-box>" + inner + "</draw:text-box></draw:frame>";
}

// As LibreOffice writes them: a note inside the sentence that cites it, a comment with
// its author and date, a picture's description, the text tracked changes deleted.
TEST_F(OfficeTest, OdtNotesBecomeFootnotesAndUnseenTextStaysOut) {
    // The note body opens with a text:s, which must be trimmed away before the note is written
    // after its mark.
    const auto note = [](const std::string& cls, const std::string& citation, const std::string& text) {
        return "<text:note text:note-class=\"" + cls + "\"><text:note-citation>" + citation +
               "</text:note-citation><text:note-body><text:p><text:s/>" + text +
               "</text:p></text:note-body></text:note>";
    };
    const std::string comment =
        "<office:annotation><dc:creator>Ana</dc:creator><dc:date>2024-05-01T10:00:00</dc:date>"
        "<text:p>Revisar esto</text:p></office:annotation>";
    // Puts notes in a paragraph, a list item and a table cell. Marks are numbered in order of
    // appearance over both classes, so the endnote cited as "i" becomes 2 and the footnote cited
    // as "2" becomes 3. The comment, the deleted text and the picture's title and description must
    // leave nothing, while the text box gives a paragraph of its own.
    const std::string body =
        "<text:tracked-changes><text:changed-region><text:deletion><text:p>Borrado</text:p></text:deletion>"
        "</text:changed-region></text:tracked-changes>"
        "<text:p>Uno" +
        note("footnote", "1", "Primera nota.") + " y dos" + comment + "." +
        "</text:p>"
        "<text:p><draw:frame><draw:image/><svg:title>Foto</svg:title><svg:desc>Una "
        "foto</svg:desc></draw:frame>"
        "<draw:frame><draw:text-box><text:p>En el recuadro</text:p></draw:text-box></draw:frame></text:p>"
        "<text:list><text:list-item><text:p>Punto" +
        note("endnote", "i", "Al final.\nSigue.") +
        "</text:p></text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell><text:p>Celda" +
        note("footnote", "2", "De la tabla.") +
        "</text:p></table:table-cell></table:table-row></table:table>";
    // The notes are collected at the end of the document and not after the block that cites them.
    // The line break inside the endnote becomes a space, which keeps the note on one line.
    EXPECT_EQ(odt(body).markdown_body,
              "Uno[^1] y dos.\n\nEn el recuadro\n\n- Punto[^2]\n\n| Celda[^3] |\n| --- |\n\n"
              "[^1]: Primera nota.\n\n[^2]: Al final. Sigue.\n\n[^3]: De la tabla.");
    // Where the body holds nothing the walk reads, the notes follow the document-wide list.
    EXPECT_EQ(
        odt(page_frame("<text:h>Título" + note("footnote", "1", "Nota.") + "</text:h><text:p>Texto</text:p>"))
            .markdown_body,
        "# Título[^1]\n\nTexto\n\n[^1]: Nota.");
}

TEST_F(OfficeTest, OdtFallsBackToHeadingsThenParagraphs) {
    // All the text sits in a page frame that the normal walk does not enter, so the body seems
    // empty and the document-wide search takes over.
    const std::string body = page_frame(
        "<text:p>p1</text:p><text:h text:outline-level=\"1\">H1</text:h>"
        "<text:p/><text:p>p2</text:p><text:h text:outline-level=\"3\">H3</text:h>"
        "<text:p>p3</text:p>");
    // That search lists the headings first and the paragraphs after them, so the original order is
    // lost: "p1" stood before "H1". The empty paragraph is dropped.
    EXPECT_EQ(odt(body).markdown_body, "# H1\n\n### H3\n\np1\n\np2\n\np3");
}

TEST_F(OfficeTest, OdtBlankHeadingWinsOverTheDocumentWideList) {
    // A blank heading counts as something found, so the search over the whole document does not
    // start and the framed text stays out.
    EXPECT_EQ(odt("<text:h> </text:h>" + page_frame("<text:p>oculto</text:p>")).markdown_body, "");
    // An empty heading between paragraphs remains as an empty block, and the separators on both
    // sides of it add up to four newlines. DOCX differs here and drops a blank heading.
    EXPECT_EQ(odt("<text:p>a</text:p><text:h/><text:p>b</text:p>").markdown_body, "a\n\n\n\nb");
}

TEST_F(OfficeTest, OdtSectionsAndIndexesAreReadInPlace) {
    // The index has two halves: the source with its templates, and the body generated from it.
    // "Plantilla" stands in the first half and must not reach the output.
    const std::string toc =
        "<text:table-of-content><text:table-of-content-source>"
        "<text:index-title-template>Plantilla</text:index-title-template>"
        "<text:table-of-content-entry-template><text:index-entry-text/></"
        "text:table-of-content-entry-template>"
        "</text:table-of-content-source><text:index-body><text:index-title><text:p>Contenido</text:p>"
        "</text:index-title><text:p>Uso<text:tab/>2</text:p></text:index-body></text:table-of-content>";
    const std::pair<std::string, std::string> cases[] = {
        // Direct content beside a section keeps the section's content in its place.
        {"<text:p>antes</text:p><text:section><text:h text:outline-level=\"2\">Dentro</text:h>"
         "<text:p>texto</text:p><text:section><text:list><text:list-item><text:p>anidado</text:p>"
         "</text:list-item></text:list></text:section></text:section><text:p>después</text:p>",
         "antes\n\n## Dentro\n\ntexto\n\n- anidado\n\ndespués"},
        // Everything inside sections still reads heading, paragraph, heading, paragraph.
        {"<text:section><text:h>Uno</text:h><text:p>a</text:p></text:section>"
         "<text:section><text:h>Dos</text:h><text:p>b</text:p></text:section>",
         "# Uno\n\na\n\n# Dos\n\nb"},
        // An index shows its generated body, never the templates it is rebuilt from.
        {toc + "<text:h>Uso</text:h><text:alphabetical-index><text:alphabetical-index-source/>"
               "<text:index-body><text:p>manzana, 2</text:p></text:index-body></text:alphabetical-index>",
         "Contenido\n\nUso\t2\n\n# Uso\n\nmanzana, 2"},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(odt(body).markdown_body, expected) << body;
}

TEST_F(OfficeTest, OdtOutlineLevelMustBeANumber) {
    try {
        // A level that is not a number stops the conversion, and the error's text has to contain
        // the bad value so that it can be found in the document.
        odt("<text:h text:outline-level=\"dos\">X</text:h>");
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("dos"), std::string::npos) << e.what();
    }
}

TEST_F(OfficeTest, OdtDamagedContentFails) {
    // content.xml is the main part here, so damage to it fails the whole conversion instead of
    // being skipped with a progress line.
    EXPECT_THROW(_convert_odt(test::write_zip(dir / "bad.odt", {{"content.xml", "<a>"}}), md(), "auto", {}),
                 PackageError);
}

// --- files written by LibreOffice and pandoc, through detection and dispatch ---

TEST_F(OfficeTest, OdtWhiteSpaceCountsOnlyInsideParagraphs) {
    // The line breaks and indents between list elements give nothing. Inside the paragraph a run
    // of white space counts as one space, even across the span: "dos\t" followed by " tres" gives
    // "dos tres". text:s is exempt from this, so its two spaces and the one before "cuatro" make
    // three.
    const std::string body =
        "<text:list>\n  <text:list-item>\n    <text:p>  uno \n  dos\t<text:span> tres</text:span>"
        "<text:s text:c=\"2\"/> cuatro </text:p>\n  </text:list-item>\n</text:list>";
    EXPECT_EQ(odt(body).markdown_body, "- uno dos tres   cuatro");
}

std::string odt_frame(const std::string& inner, const std::string& anchor = "as-char") {
    // Frames are anchored in the text as a character unless a test asks for another anchor, such
    // as "page".
    return "<draw:frame text:anchor-type=\"" + anchor + "\">" + inner + "</draw:frame>";
}
std::string odt_image(const std::string& href) { return "<draw:image xlink:href=\"" + href + "\"/>"; }
std::string odt_object(const std::string& href) { return "<draw:object xlink:href=\"" + href + "\"/>"; }
// attributes is put straight after the element's name, so it has to start with a space. The same
// holds for odt_number.
std::string odt_cell(const std::string& text, const std::string& attributes = "") {
    return "<table:table-cell" + attributes + "><text:p>" + text + "</text:p></table:table-cell>";
}
// The cell has a value attribute and no paragraph, so the number can be read from the attribute
// alone.
std::string odt_number(const std::string& value, const std::string& attributes = "") {
    return "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"" + attributes + "/>";
}

// Each frame's picture or chart follows the block that holds it: a chart as the slides
// write it, from the values its object carries (repeated rows, a missing value and both
// forms of range included); a picture's alternatives, an object's stand-in image,
// pictures outside the package and objects that are not charts give nothing.
TEST_F(OfficeTest, OdtFramesGiveChartsAndPicturesAfterTheirBlock) {
    // In the chart's own table B1 is the series name and rows 2 to 5 hold the data. One range has
    // dollar signs and omits the sheet name at its end, the other repeats the sheet name. "1.#NAN"
    // becomes a blank cell. The last row counts twice, which is why the ranges reach row 5 with
    // three written rows, and its repeated column falls outside the series' range.
    const std::string chart = test::odf_chart_object(
        "<chart:title><text:p>Gastos</text:p></chart:title>",
        "<chart:axis chart:dimension=\"x\"><chart:title><text:p>Mes</text:p></chart:title>"
        "<chart:categories table:cell-range-address=\"local-table.$A$2:.$A$5\"/></chart:axis>"
        "<chart:axis chart:dimension=\"y\"><chart:title><text:p>Euros</text:p></chart:title></chart:axis>"
        "<chart:series chart:values-cell-range-address=\"local-table.B2:local-table.B5\" "
        "chart:label-cell-address=\"local-table.$B$1\"/>",
        "<table:table-header-rows><table:table-row><table:table-cell/>" + odt_cell("Gasto") +
            "</table:table-row></table:table-header-rows><table:table-rows>"
            "<table:table-row>" +
            odt_cell("Ene") + odt_number("0.30000000000000004") + "</table:table-row><table:table-row>" +
            odt_cell("Feb") + odt_number("1.#NAN") +
            "</table:table-row><table:table-row table:number-rows-repeated=\"2\">" + odt_cell("Mar") +
            odt_number("5", " table:number-columns-repeated=\"2\"") +
            "</table:table-row></table:table-rows>");
    // The page-anchored picture stands first and takes number 001. The next frame offers two
    // versions of one picture, and the first, a.jpg, is used. Object 1 is a chart, so its
    // replacement image is ignored; Object 2 holds a formula and gives nothing. The list item's
    // b.png is 003, and the last two pictures lie outside the package.
    const std::string body =
        odt_frame(odt_image("Pictures/c.gif"), "page") + "<text:p>Antes" +
        odt_frame(odt_image("Pictures/a.jpg") + odt_image("Pictures/b.png")) + "</text:p><text:p>" +
        odt_frame(odt_object("./Object 1") + odt_image("./ObjectReplacements/Object 1")) +
        odt_frame(odt_object("./Object 2")) + "</text:p>" + "<text:list><text:list-item><text:p>Ítem" +
        odt_frame(odt_image("Pictures/b.png")) + "</text:p></text:list-item></text:list><text:p>Fuera" +
        odt_frame(odt_image("../fuera.png")) + odt_frame(odt_image("http://example.com/x.png")) + "</text:p>";
    const ConversionResult r = _convert_odt(
        test::write_odt(dir / "text.odt", body,
                        {{"Pictures/a.jpg", "jpeg"},
                         {"Pictures/b.png", "png"},
                         {"Pictures/c.gif", "gif"},
                         {"Object 1/content.xml", chart},
                         {"ObjectReplacements/Object 1", "svm"},
                         {"Object 2/content.xml", "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"/>"}}),
        md(), "auto", {});
    EXPECT_EQ(
        r.markdown_body,
        "![](Informe_assets/image_001.gif)\n\nAntes\n\n![](Informe_assets/image_002.jpg)\n\nGastos\n\n"
        "| Mes | Gasto |\n| --- | --- |\n| Ene | 0.3 |\n| Feb |  |\n| Mar | 5 |\n| Mar | 5 |\n\nEuros\n\n"
        "- Ítem\n\n![](Informe_assets/image_003.png)\n\nFuera");
    // Three files for eight image and object references: the second version, the replacement image
    // and the outside links must not be copied.
    ASSERT_EQ(r.asset_files.size(), 3u);
    EXPECT_EQ(r.asset_files[0], assets() / "image_001.gif");
    EXPECT_EQ(test::read_file(r.asset_files[0]), "gif");
    EXPECT_EQ(test::read_file(r.asset_files[2]), "png");
}

// A picture or chart part that is missing or damaged costs its frame and a progress
// line naming it; without a picture written, no assets folder is made.
TEST_F(OfficeTest, OdtMissingPictureOrChartIsSkippedWithAProgressLine) {
    test::Progress progress;
    // The three frames fail in different ways: a picture that is missing, an object that is
    // missing, and an object whose XML is not closed.
    const std::string body = "<text:p>Sigue" + odt_frame(odt_image("Pictures/falta.png")) +
                             odt_frame(odt_object("./Object 9")) + odt_frame(odt_object("./Object 3")) +
                             "</text:p>";
    const ConversionResult r =
        _convert_odt(test::write_odt(dir / "text.odt", body, {{"Object 3/content.xml", "<a>"}}), md(), "auto",
                     progress.callback());
    EXPECT_EQ(r.markdown_body, "Sigue");
    // The opening line comes first, then one message per frame in document order.
    ASSERT_EQ(progress.messages.size(), 4u);
    EXPECT_EQ(progress.messages[1],
              "Falta la parte «Pictures/falta.png» en el documento; se sigue sin ella.");
    EXPECT_EQ(progress.messages[2],
              "Falta la parte «Object 9/content.xml» en el documento; se sigue sin ella.");
    // Just the part's name is checked, because the rest of this message comes from the XML error.
    EXPECT_NE(progress.messages[3].find("Object 3/content.xml"), std::string::npos) << progress.messages[3];
    EXPECT_TRUE(r.asset_files.empty());
    // The ODT converter makes the folder when it first has a picture to write, so a document that
    // saves none leaves nothing on disk.
    EXPECT_FALSE(fs::exists(assets()));
}

// --- files written by LibreOffice and pandoc, through detection and dispatch ---

class RealFileTest : public OfficeTest {
protected:
    // The format comes from detection and not from the test, so a wrong guess shows up as a wrong
    // body or source_format. Output goes to the temporary folder through md(), and the fixture
    // folder is just read.
    ConversionResult convert(const std::string& name) {
        const fs::path file = FIXTURES / name;
        return convert_detected(file, detect_path(file), md());
    }
};

TEST_F(RealFileTest, PandocDocx) {
    const ConversionResult r = convert("pandoc.docx");
    EXPECT_EQ(r.source_format, "docx");
    EXPECT_EQ(r.title, "Informe trimestral");
    EXPECT_EQ(r.author, "Ana Pérez");
    // The date must exist before it is dereferenced below.
    ASSERT_TRUE(r.date);
    // Checks the form and not the value: a date such as 2024-03-05T14:30:00+00:00 has 25
    // characters.
    EXPECT_EQ(r.date->size(), 25u) << *r.date;
    // The title, author and date paragraphs stay plain text, because their styles are not
    // headings. The nested item "Anidado" comes out at the same depth as the others.
    EXPECT_EQ(r.markdown_body,
              "Informe trimestral\n\nAna Pérez\n\n2024-03-05\n\n# Resumen\n\n"
              "Texto con negrita y un enlace.\n\n## Detalles\n\n- Primero\n\n- Segundo\n\n- Anidado\n\n"
              "- Tercero\n\n| Nombre | Edad |\n| --- | --- |\n| Ana | 30 |\n| Luis | 41 |\n\n"
              "![](Informe_assets/image_001.png)\n\nOtra vez la misma imagen:\n\n"
              "![](Informe_assets/image_002.png)");
    ASSERT_EQ(r.asset_files.size(), 2u);
    // Pictures are copied byte for byte, and a picture used twice is saved twice, as in the
    // packages built by hand.
    EXPECT_EQ(test::read_file(r.asset_files[0]), test::read_file(FIXTURES / "sources" / "red.png"));
    EXPECT_EQ(test::read_file(r.asset_files[1]), test::read_file(r.asset_files[0]));
}

TEST_F(RealFileTest, LibreOfficeDocxWithMergedCells) {
    const ConversionResult r = convert("libreoffice.docx");
    EXPECT_EQ(r.title, "Acta de reunión");
    EXPECT_EQ(r.author, "Luis Gómez");
    // The wide cell "Norte y Sur" leaves its second column blank, which keeps 7 under Q2 and 3
    // under Q1. Without those blanks the values would slide under the wrong quarter.
    EXPECT_EQ(r.markdown_body,
              "# Acta\n\nPrimer párrafo con formato.\n\n## Asistentes\n\n- Ana\n\n- Coordinadora\n\n"
              "- Luis\n\n### Tabla\n\n| Zona | Q1 | Q2 |\n| --- | --- | --- |\n| Norte y Sur |  | 7 |\n"
              "| Este | 3 |  |\n\nimagen\n\n![](Informe_assets/image_001.png)\n\n"
              "![](Informe_assets/image_002.png)");
    EXPECT_EQ(r.asset_files.size(), 2u);
}

TEST_F(RealFileTest, PandocPptxPlaceholdersTakeTheirLayoutPosition) {
    const ConversionResult r = convert("pandoc.pptx");
    EXPECT_EQ(r.source_format, "pptx");
    // The title is the file's stem, although the first slide shows "Presentación".
    EXPECT_EQ(r.title, "pandoc");
    // On slide 2 the picture comes before the slide's title, since order follows position and not
    // the kind of placeholder. The picture on slide 4 continues the numbering with 002.
    EXPECT_EQ(r.markdown_body,
              "## Diapositiva 1\n\nPresentación\n\nAna\n\n"
              "## Diapositiva 2\n\n![](Informe_assets/slide2_image_001.png)\n\nPrimera\n\n"
              "Punto uno\n\n  - Subpunto\n\nPunto dos\n\n"
              "## Diapositiva 3\n\nSegunda\n\n| A | B |\n| --- | --- |\n| 1 | 2 |\n\n"
              "## Diapositiva 4\n\nTercera\n\n![](Informe_assets/slide4_image_002.png)");
    ASSERT_EQ(r.asset_files.size(), 2u);
    EXPECT_EQ(test::read_file(r.asset_files[1]), test::read_file(FIXTURES / "sources" / "blue.png"));
}

TEST_F(RealFileTest, LibreOfficePptxGroupsChartAndSpeakerNotes) {
    // The group's texts stay together between the slide's title and the remark below the group,
    // and the notes close slide 1 before slide 2 begins.
    EXPECT_EQ(convert("libreoffice.pptx").markdown_body,
              "## Diapositiva 1\n\nFlujo de trabajo\n\nComment 1\n\nSub comment 2\n\nNested detail\n\n"
              "Closing remark below the group\n\n### Notas\n\nSpeaker secret\n\n## Diapositiva "
              "2\n\nQuarterly sales\n\n"
              "|  | North | South |\n| --- | --- | --- |\n| Spring | 12 | 7.5 |\n| Summer | 20 | 9 |\n"
              "| Autumn | 15 | 11.25 |");
}

TEST_F(RealFileTest, LibreOfficeOdtSectionsAndTableOfContentsInOrder) {
    // The entries of the table of contents are plain paragraphs with a tab before the page number,
    // so "Installation" appears twice: once as an entry and once as a real heading.
    EXPECT_EQ(convert("libreoffice-sections.odt").markdown_body,
              "Contents\n\nInstallation\t1\n\nDaily use\t1\n\n"
              "This manual opens with a note outside every section.\n\n# Installation\n\n"
              "Unpack the archive.\n\n- Verify the checksum\n\n# Daily use\n\n"
              "Open the window and choose a file.");
}

// LibreOffice saves a Word document's chart as an embedded chart object beside a
// stand-in picture, and its picture under Pictures/.
TEST_F(RealFileTest, LibreOfficeOdtChartAndPicture) {
    const ConversionResult r = convert("libreoffice-charts.odt");
    EXPECT_EQ(
        r.markdown_body,
        "# Ventas\n\nLas ventas del año por zona:\n\nVentas por trimestre\n\n"
        "| Trimestre | Norte | Sur |\n| --- | --- | --- |\n| T1 | 12 | 7.5 |\n| T2 | 20 | 9 |\n"
        "| T3 | 15 | 11.25 |\n\nUnidades\n\nLogotipo de la empresa:\n\n![](Informe_assets/image_001.png)"
        "\n\nFin del informe.");
    ASSERT_EQ(r.asset_files.size(), 1u);
    EXPECT_EQ(test::read_file(r.asset_files[0]), test::read_file(FIXTURES / "sources" / "blue.png"));
}

// The pictures the page shows are saved and linked as the Word documents of the same
// sources have them.
TEST_F(RealFileTest, OdtFromPandocAndLibreOfficeWithNestedListsAndPictures) {
    const std::pair<const char*, const char*> cases[] = {
        {"pandoc.odt",
         "Informe trimestral\n\nAna Pérez\n\n2024-03-05\n\n# Resumen\n\n"
         "Texto con negrita y un enlace.\n\n## Detalles\n\n- Primero\n\n- Segundo\n\n"
         "- Anidado\n\n- Tercero\n\n| Nombre | Edad |\n| --- | --- |\n| Ana | 30 |\n| Luis | 41 |\n\n"
         "![](Informe_assets/image_001.png)\n\nOtra vez la misma "
         "imagen:\n\n![](Informe_assets/image_002.png)"},
        {"libreoffice.odt",
         "# Acta\n\nPrimer párrafo con formato.\n\n## Asistentes\n\n- Ana\n\n"
         "- Coordinadora\n\n- Luis\n\n### Tabla\n\n| Zona | Q1 | Q2 |\n| --- | --- | --- |\n"
         "| Norte y Sur |  | 7 |\n| Este | 3 |  |\n\nimagen\n\n![](Informe_assets/image_001.png)\n\n"
         "![](Informe_assets/image_002.png)"},
    };
    // Both bodies equal those expected from the DOCX versions of these documents, so a change to
    // one converter's lists, tables or picture numbers shows up as a difference between formats.
    for (const auto& [name, body] : cases) {
        const ConversionResult r = convert(name);
        EXPECT_EQ(r.source_format, "odt");
        EXPECT_EQ(r.markdown_body, body) << name;
        // Stops the test when a picture is missing, because the next check reads the first entry
        // of the list.
        ASSERT_EQ(r.asset_files.size(), 2u) << name;
        EXPECT_EQ(test::read_file(r.asset_files[0]), test::read_file(FIXTURES / "sources" / "red.png"))
            << name;
    }
}

}  // namespace
}  // namespace tolvane
