// Word documents whose text sits outside plain body paragraphs: notes, numbered
// paragraphs, content controls, text boxes, nested tables and equations.
#include <gtest/gtest.h>

#include "core/formats/converters.h"
#include "core/formats/docx_math.h"
#include "core/formats/office.h"
#include "support/office_writer.h"

namespace tolvane {
namespace {

using test::rel;
using test::w_p;
using test::w_picture;
using test::w_r;

// Built from the source path the compiler records in __FILE__, two directories up from this file
// and then down into fixtures/office. If the build passes a relative path, the lookup depends on
// the directory the tests run from.
const fs::path FIXTURES = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "office";

// GoogleTest builds a new fixture object for each test, so no two tests share a directory. The
// usual path is a DocxSpec of raw XML fragments, packed by write_docx into doc.docx, converted,
// and compared as one whole Markdown string. Blank lines, order and trimming are therefore part of
// what is checked, and a change in block spacing shows up in nearly every test here.
class DocxTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The stem matters: pictures are expected under Informe_assets, so renaming this file changes
    // the links that the text box test compares.
    fs::path md() const { return dir / "out" / "Informe.md"; }

    // Drops everything but the Markdown, so a test that needs asset_files calls _convert_docx
    // itself. Each call writes to the same doc.docx, which lets a loop of cases reuse the
    // directory as long as the conversions run one after another.
    std::string body_of(const test::DocxSpec& spec) {
        return _convert_docx(test::write_docx(dir / "doc.docx", spec), md(), "auto", {}).markdown_body;
    }
};

// The id has to equal the w:id of an element in the footnotes part. The run holds no text, so the
// marker in the output can come only from resolving that id.
std::string footnote_ref(const std::string& id) {
    return "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"" + id +
           "\"/></w:r>";
}
// Unlike the footnote reference, this run has no FootnoteReference-like style, so a marker has to
// be recognised by its element and not by the run's formatting.
std::string endnote_ref(const std::string& id) {
    return "<w:r><w:endnoteReference w:id=\"" + id + "\"/></w:r>";
}
// A note as Word writes it: the note's own number mark opens its first paragraph.
std::string note(const std::string& element, const std::string& id, const std::string& first,
                 const std::string& more = "") {
    // The element name is used for the tag and, with Ref added, for the number mark: "footnote"
    // gives w:footnoteRef. The mark has no text, and a space at the start of the first paragraph,
    // as in " Tres.", must not survive into "[^2]: Tres.". Further paragraphs go in as ready-made
    // XML through more.
    return "<w:" + element + " w:id=\"" + id + "\">" +
           w_p("<w:r><w:" + element + "Ref/></w:r>" + w_r(first)) + more + "</w:" + element + ">";
}

// --- notes ---

TEST_F(DocxTest, NotesBecomeFootnotesNumberedByFirstReferenceEndnotesLast) {
    // The two separator entries hold no note text and must not turn up as definitions. Note 3 is
    // stored before note 5 while the body refers to 5 first, so numbering by storage order or by
    // id would fail.
    const std::string footnotes =
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
        "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
        "</w:r></w:p></w:footnote>" +
        note("footnote", "3", " Tres.") +
        note("footnote", "5", " Cinco, primer párrafo.",
             w_p(w_r("Segundo párrafo.")) + w_p(w_r("Línea") + "<w:r><w:br/></w:r>" + w_r("con salto")));
    const std::string endnotes = note("endnote", "2", " Al final.");
    // Endnote 2 is met first but gets number 3, because the footnotes are counted before it: 5
    // becomes 1 and 3 becomes 2. The second reference to 5 repeats [^1], and the one in the
    // heading repeats [^2]. Id 9 has no note, so its marker vanishes and "perdida" stays.
    const std::string body =
        w_p(w_r("Antes") + endnote_ref("2") + w_r(" luego") + footnote_ref("5") + w_r(" y") +
            footnote_ref("3") + w_r(" otra vez") + footnote_ref("5") + w_r(" perdida") + footnote_ref("9")) +
        w_p(w_r("Título") + footnote_ref("3"), "Heading1");
    // Later paragraphs of a note are indented four spaces, which keeps them inside the Markdown
    // footnote. The line after a break inside a paragraph needs the same indent.
    EXPECT_EQ(body_of({.body = body,
                       .document_rels = rel("rIdF", "footnotes", "footnotes.xml") +
                                        rel("rIdE", "endnotes", "endnotes.xml"),
                       .parts = {{"word/footnotes.xml", test::notes_part("w:footnotes", footnotes)},
                                 {"word/endnotes.xml", test::notes_part("w:endnotes", endnotes)}}}),
              "Antes[^3] luego[^1] y[^2] otra vez[^1] perdida\n\n# Título[^2]\n\n"
              "[^1]: Cinco, primer párrafo.\n\n    Segundo párrafo.\n\n    Línea\n    con salto\n\n"
              "[^2]: Tres.\n\n[^3]: Al final.");
}

// A definition is written only for a note that received a number from a reference, so an orphan
// leaves neither a marker nor a trailing block.
TEST_F(DocxTest, NotesThatNothingReferencesAddNothing) {
    const std::string footnotes = note("footnote", "1", "Sin referencia.");
    EXPECT_EQ(body_of({.body = w_p(w_r("Texto")),
                       .document_rels = rel("rIdF", "footnotes", "footnotes.xml"),
                       .parts = {{"word/footnotes.xml", test::notes_part("w:footnotes", footnotes)}}}),
              "Texto");
}

// --- numbered paragraphs ---

TEST_F(DocxTest, NumberedParagraphsAreListItemsWhateverTheirStyleName) {
    // Steps carries the numbering, SubSteps inherits it through basedOn, and Plain inherits it but
    // cancels it with numId 0. LoopA and LoopB are based on each other, so a walk up the chain
    // that does not stop at a repeated style would never end.
    const std::string styles =
        std::string(test::DEFAULT_STYLES) +
        "<w:style w:type=\"paragraph\" w:styleId=\"Compact\"><w:name w:val=\"Compact\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Steps\"><w:name w:val=\"Steps\"/>"
        "<w:pPr><w:numPr><w:numId w:val=\"4\"/></w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"SubSteps\"><w:name w:val=\"Sub steps\"/>"
        "<w:basedOn w:val=\"Steps\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"Plain\"><w:name w:val=\"Plain\"/>"
        "<w:basedOn w:val=\"Steps\"/><w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr></w:pPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"LoopA\"><w:name w:val=\"Loop A\"/><w:basedOn "
        "w:val=\"LoopB\"/></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"LoopB\"><w:name w:val=\"Loop B\"/><w:basedOn "
        "w:val=\"LoopA\"/></w:style>";
    // An empty style name leaves w:pStyle out altogether, which is how an unstyled paragraph
    // looks. Otherwise the style comes before the numbering inside w:pPr.
    auto numbered = [](const std::string& style, const std::string& num_pr, const std::string& text) {
        const std::string style_ref = style.empty() ? "" : "<w:pStyle w:val=\"" + style + "\"/>";
        return "<w:p><w:pPr>" + style_ref + num_pr + "</w:pPr>" + w_r(text) + "</w:p>";
    };
    // Level 1 is the second level, yet the expected items start with a plain "- ", so the level
    // adds no indent.
    const std::string num1 = "<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>";
    // The paragraph's own numbering beats its style: numId 0 on a SubSteps paragraph removes the
    // inherited bullet. A level without a numId does not number a paragraph whose style has none.
    // A heading stays a heading even when numbered, and a numbered paragraph holding just a space
    // gives nothing instead of a bare "- ".
    const std::pair<std::string, std::string> cases[] = {
        {numbered("", num1, "normal numerado"), "- normal numerado"},
        {numbered("Compact", num1, "compacto"), "- compacto"},
        {numbered("Steps", "", "por estilo"), "- por estilo"},
        {numbered("SubSteps", "", "heredado"), "- heredado"},
        {numbered("SubSteps", "<w:numPr><w:numId w:val=\"0\"/></w:numPr>", "quitado"), "quitado"},
        {numbered("Plain", "", "estilo sin número"), "estilo sin número"},
        {numbered("Compact", "<w:numPr><w:ilvl w:val=\"0\"/></w:numPr>", "sólo nivel"), "sólo nivel"},
        {numbered("Heading1", num1, "Capítulo"), "# Capítulo"},
        {numbered("LoopA", "", "estilos en bucle"), "estilos en bucle"},
        {numbered("", num1, " "), ""},
    };
    // Each case is a document of its own, so an item cannot be affected by its neighbours, and the
    // XML is printed when one fails.
    for (const auto& [paragraph, expected] : cases)
        EXPECT_EQ(body_of({.body = paragraph, .styles = styles}), expected) << paragraph;
}

// --- content controls, nested tables, text boxes ---

TEST_F(DocxTest, ContentControlsAndNestedTablesAreReadInPlace) {
    // The same wrapper is put around blocks, a table row, a cell and a run. Its w:alias value must
    // not leak into the text.
    auto sdt = [](const std::string& inner) {
        return "<w:sdt><w:sdtPr><w:alias w:val=\"x\"/></w:sdtPr><w:sdtContent>" + inner +
               "</w:sdtContent></w:sdt>";
    };
    auto tc = [](const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; };
    // The rows are uneven on purpose, two cells and then one, so flattening cannot count on a full
    // grid.
    const std::string nested = "<w:tbl><w:tr>" + tc(w_p(w_r("n1"))) + tc(w_p(w_r("n2"))) + "</w:tr><w:tr>" +
                               tc(w_p(w_r("n3"))) + "</w:tr></w:tbl>";
    // In the second row the row, its last cell and that cell's run are each wrapped in a control.
    // In the third, a pipe table cell can hold just one line, so the inner table is flattened
    // between its neighbours into "antes n1 n2 n3 después". The empty w:tc still has to yield a
    // cell, or the row would lose its second column.
    const std::string table =
        "<w:tbl><w:tr>" + tc(w_p(w_r("A"))) + tc(w_p(w_r("B"))) + "</w:tr>" +
        sdt("<w:tr>" + tc(w_p(w_r("fila"))) + sdt(tc(w_p(sdt(w_r("celda"))))) + "</w:tr>") + "<w:tr>" +
        tc(w_p(w_r("antes")) + nested + w_p(w_r("después"))) + tc("") + "</w:tr></w:tbl>";
    // A control between paragraphs keeps its heading and paragraph as separate blocks, while one
    // inside a paragraph joins the sentence as "Nombre: Ana.". The w:customXml wrapper is
    // transparent, and a control without w:sdtContent adds no text and no blank block.
    const std::string body =
        w_p(w_r("Primero")) + sdt(w_p(w_r("Índice"), "Heading1") + w_p(w_r("En el control"))) +
        w_p(w_r("Nombre: ") + sdt(w_r("Ana")) + w_r(".")) + "<w:customXml w:element=\"campo\">" +
        w_p(w_r("Dato")) + "</w:customXml>" + table + "<w:sdt><w:sdtPr/></w:sdt>" + w_p(w_r("Último"));
    EXPECT_EQ(body_of({.body = body}),
              "Primero\n\n# Índice\n\nEn el control\n\nNombre: Ana.\n\nDato\n\n"
              "| A | B |\n| --- | --- |\n| fila | celda |\n| antes n1 n2 n3 después |  |\n\nÚltimo");
}

TEST_F(DocxTest, TextBoxesFollowTheParagraphThatAnchorsThem) {
    // Both kinds of shape hold their paragraphs in this element, so the same content can be given
    // to the drawing and to its VML copy.
    auto box = [](const std::string& paragraphs) {
        return "<w:txbxContent>" + paragraphs + "</w:txbxContent>";
    };
    // Word writes a drawing shape and repeats it in VML for older readers.
    const std::string drawing =
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic>"
        "<a:graphicData><wps:wsp><wps:txbx>" +
        box(w_p(w_r("Recuadro"), "Heading2") + w_p(w_picture("rIdImg"))) +
        "</wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>"
        "<mc:Fallback><w:pict><v:rect><v:textbox>" +
        box(w_p(w_r("Recuadro"), "Heading2")) +
        "</v:textbox></v:rect></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
    // This shape stands alone, without mc:AlternateContent, so skipping VML everywhere to avoid
    // duplicates would lose "Antiguo".
    const std::string vml = "<w:r><w:pict><v:shape><v:textbox>" + box(w_p(w_r("Antiguo"))) +
                            "</v:textbox></v:shape></w:pict></w:r>";
    // The drawing comes before "Ancla" in the XML, yet the paragraph's own text and picture are
    // written first and the box after them. The second paragraph holds just a box and leaves no
    // empty block of its own. Inside a table cell the box text has to stay on the cell's line,
    // giving "celda Antiguo".
    const std::string body = w_p(drawing + w_r("Ancla") + w_picture("rIdImg")) + w_p(vml) +
                             w_p(w_r("Sigue")) + "<w:tbl><w:tr><w:tc>" + w_p(w_r("celda") + vml) +
                             "</w:tc><w:tc>" + w_p(w_r("otra")) + "</w:tc></w:tr></w:tbl>";
    const ConversionResult r = _convert_docx(
        test::write_docx(dir / "doc.docx", {.body = body,
                                            .document_rels = rel("rIdImg", "image", "media/a.png"),
                                            .parts = {{"word/media/a.png", "PNG"}}}),
        md(), "auto", {});
    // Picture numbers follow the order of the output: the paragraph's picture is 001 and the one
    // in the box is 002, although the box comes first in the XML. "Recuadro" appears once, so the
    // fallback copy was not read as well.
    EXPECT_EQ(
        r.markdown_body,
        "Ancla\n\n![](Informe_assets/image_001.png)\n\n## Recuadro\n\n"
        "![](Informe_assets/image_002.png)\n\nAntiguo\n\nSigue\n\n| celda Antiguo | otra |\n| --- | --- |");
    // Both pictures use the same relationship and the same part, and each use still produces its
    // own asset file.
    EXPECT_EQ(r.asset_files.size(), 2u);
}

// --- equations ---

std::string omath(const std::string& inner) { return "<m:oMath>" + inner + "</m:oMath>"; }
// The text goes in unescaped. A lone "&" passes because pugixml keeps an entity it does not
// recognise, but a "<" here would break the fragment.
std::string mr(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }

// Needs no file or directory, since omml_latex takes a parsed element. The expected strings carry
// no dollar signs; those are checked with whole documents further down.
TEST(OmmlLatex, WritesTheStructuresInALinearForm) {
    const std::pair<std::string, std::string> cases[] = {
        {mr("x+1"), "x+1"},
        {"<m:f><m:num>" + mr("a") + "</m:num><m:den>" + mr("b+c") + "</m:den></m:f>", "\\frac{a}{b+c}"},
        {"<m:f><m:fPr><m:type m:val=\"lin\"/></m:fPr><m:num>" + mr("a") + "</m:num><m:den>" + mr("2b") +
             "</m:den></m:f>",
         "a/{2b}"},
        {"<m:sSup><m:e>" + mr("x") + "</m:e><m:sup>" + mr("2") + "</m:sup></m:sSup>", "x^{2}"},
        {"<m:sSub><m:e>" + mr("ab") + "</m:e><m:sub>" + mr("i") + "</m:sub></m:sSub>", "{ab}_{i}"},
        {"<m:sSubSup><m:e>" + mr("x") + "</m:e><m:sub>" + mr("i") + "</m:sub><m:sup>" + mr("2") +
             "</m:sup></m:sSubSup>",
         "x_{i}^{2}"},
        {"<m:sPre><m:sub>" + mr("1") + "</m:sub><m:sup>" + mr("2") + "</m:sup><m:e>" + mr("X") +
             "</m:e></m:sPre>",
         "{}_{1}^{2}X"},
        {"<m:rad><m:radPr><m:degHide m:val=\"1\"/></m:radPr><m:deg/><m:e>" + mr("x") + "</m:e></m:rad>",
         "\\sqrt{x}"},
        {"<m:rad><m:deg>" + mr("3") + "</m:deg><m:e>" + mr("y") + "</m:e></m:rad>", "\\sqrt[3]{y}"},
        {"<m:nary><m:naryPr><m:chr m:val=\"∑\"/></m:naryPr><m:sub>" + mr("i=1") + "</m:sub><m:sup>" +
             mr("n") + "</m:sup><m:e>" + mr("i") + "</m:e></m:nary>",
         "\\sum_{i=1}^{n}{i}"},
        {"<m:nary><m:naryPr><m:supHide m:val=\"on\"/></m:naryPr><m:sub>" + mr("0") + "</m:sub><m:sup/><m:e>" +
             mr("f") + "</m:e></m:nary>",
         "\\int_{0}{f}"},
        {"<m:d><m:e>" + mr("a") + "</m:e><m:e>" + mr("b") + "</m:e></m:d>", "\\left(a|b\\right)"},
        {"<m:d><m:dPr><m:begChr m:val=\"{\"/><m:endChr m:val=\"\"/><m:sepChr m:val=\",\"/></m:dPr><m:e>" +
             mr("a") + "</m:e><m:e>" + mr("b") + "</m:e></m:d>",
         "\\left\\{a,b\\right."},
        {"<m:d><m:dPr><m:begChr m:val=\"⟨\"/><m:endChr m:val=\"⟩\"/></m:dPr><m:e>" + mr("a") + "</m:e><m:e>" +
             mr("b") + "</m:e></m:d>",
         "\\left\\langle a|b\\right\\rangle"},
        {"<m:d><m:dPr><m:begChr m:val=\"⌊\"/><m:endChr m:val=\"⌋\"/></m:dPr><m:e>" + mr("x") + "</m:e></m:d>",
         "\\left\\lfloor x\\right\\rfloor"},
        {"<m:m><m:mr><m:e>" + mr("1") + "</m:e><m:e>" + mr("0") + "</m:e></m:mr><m:mr><m:e>" + mr("0") +
             "</m:e><m:e>" + mr("1") + "</m:e></m:mr></m:m>",
         "\\begin{matrix}1 & 0 \\\\ 0 & 1\\end{matrix}"},
        {"<m:eqArr><m:e>" + mr("x=1") + "</m:e><m:e>" + mr("y=2") + "</m:e></m:eqArr>",
         "\\begin{aligned}x=1 \\\\ y=2\\end{aligned}"},
        {"<m:acc><m:e>" + mr("x") + "</m:e></m:acc>", "\\hat{x}"},
        {"<m:acc><m:accPr><m:chr m:val=\"\u20D7\"/></m:accPr><m:e>" + mr("v") + "</m:e></m:acc>", "\\vec{v}"},
        {"<m:acc><m:accPr><m:chr m:val=\"☆\"/></m:accPr><m:e>" + mr("s") + "</m:e></m:acc>",
         "\\overset{☆}{s}"},
        {"<m:bar><m:barPr><m:pos m:val=\"top\"/></m:barPr><m:e>" + mr("z") + "</m:e></m:bar>",
         "\\overline{z}"},
        {"<m:groupChr><m:e>" + mr("a+b") + "</m:e></m:groupChr>", "\\underbrace{a+b}"},
        {"<m:limLow><m:e>" + mr("lim") + "</m:e><m:lim>" + mr("n→∞") + "</m:lim></m:limLow>", "\\lim_{n→∞}"},
        {"<m:limUpp><m:e>" + mr("=") + "</m:e><m:lim>" + mr("def") + "</m:lim></m:limUpp>",
         "\\overset{def}{=}"},
        {"<m:func><m:fName>" + mr("sin") + "</m:fName><m:e>" + mr("x") + "</m:e></m:func>", "\\sin x"},
        {"<m:func><m:fName>" + mr("f") + "</m:fName><m:e>" + mr("x") + "</m:e></m:func>", "f x"},
        {"<m:borderBox><m:e>" + mr("E") + "</m:e></m:borderBox>", "\\boxed{E}"},
        {mr("50% of {a_b} & $1 \\"), "50\\% of \\{a\\_b\\} \\& \\$1 \\backslash "},
        {"<m:box><m:e>" + mr("caja") + "</m:e></m:box><m:desconocido>" + mr("texto") + "</m:desconocido>",
         "cajatexto"},
    };
    for (const auto& [inner, expected] : cases) {
        pugi::xml_document doc;
        // ASSERT ends the whole test at a malformed fragment, since converting an empty element
        // would only give a confusing mismatch.
        ASSERT_TRUE(doc.load_string(omath(inner).c_str())) << inner;
        EXPECT_EQ(omml_latex(doc.document_element()), expected) << inner;
    }
}

// Here the converter adds the delimiters: a formula within a paragraph gets single dollars, and
// those in m:oMathPara get double ones.
TEST_F(DocxTest, EquationsAreInlineAndDisplayMath) {
    const std::string fraction = "<m:f><m:num>" + mr("1") + "</m:num><m:den>" + mr("2") + "</m:den></m:f>";
    // The run holding "=" has properties before its text, and they must add nothing. Two formulas
    // in one m:oMathPara become two separate blocks. The formula in the table cell stays inline,
    // as a block would break the row. A formula holding just a space is dropped completely,
    // because an empty pair of dollars would read as the start of display math.
    const std::string body =
        w_p(w_r("Sea ") +
            omath(mr("x") + "<m:r><m:rPr><m:sty m:val=\"p\"/></m:rPr><m:t>=</m:t></m:r>" + fraction) +
            w_r(" la mitad.")) +
        w_p("<m:oMathPara><m:oMathParaPr/>" + omath(mr("a^2")) + omath(mr("b")) + "</m:oMathPara>") +
        "<w:tbl><w:tr><w:tc>" + w_p(omath(mr("y"))) + "</w:tc><w:tc>" + w_p(w_r("z")) +
        "</w:tc></w:tr></w:tbl>" + w_p(w_r("Vacía ") + omath("<m:r><m:t> </m:t></m:r>") + w_r("sin fórmula"));
    EXPECT_EQ(body_of({.body = body}),
              "Sea $x=\\frac{1}{2}$ la mitad.\n\n$$a^2$$\n\n$$b$$\n\n| $y$ | z |\n| --- | --- |\n\n"
              "Vacía sin fórmula");
}

// --- files written by pandoc and LibreOffice ---

TEST_F(DocxTest, PandocNotesCompactListAndEquations) {
    // Joins in one file what the tests above check singly: list items separated by blank lines, a
    // note with an indented second paragraph, and a sum whose fraction holds parentheses in its
    // numerator. The whole body is compared, so editing the document means editing this string.
    EXPECT_EQ(_convert_docx(FIXTURES / "pandoc-notes-math.docx", md(), "auto", {}).markdown_body,
              "# Informe\n\nEl estudio[^1] cubrió cuarenta pueblos[^2].\n\n- Medir los pozos\n\n"
              "- Entrevistar a los guardas\n\nLa energía $E=mc^{2}$ y la suma\n\n"
              "$$\\sum_{i=1}^{n}{i}=\\frac{n\\left(n+1\\right)}{2}$$\n\n"
              "[^1]: Hecho por dos equipos.\n\n    Repetido una semana después.\n\n"
              "[^2]: De abril a junio.");
}

TEST_F(DocxTest, LibreOfficeContentsFrameNotesAndNestedTable) {
    // Entries of the contents list come out as plain paragraphs with their page numbers, such as
    // "Findings 1". The sidebar follows the paragraph that anchors it, the inner table is
    // flattened into one cell, and the single outer row serves as the table header.
    EXPECT_EQ(
        _convert_docx(FIXTURES / "libreoffice-frames.docx", md(), "auto", {}).markdown_body,
        "Contents\n\nIntroduction 1\n\nFindings 1\n\n# Introduction\n\n"
        "The survey[^1] covered forty villages[^2].\n\nAnchoring paragraph about water supply.\n\n"
        "Sidebar: wells repaired quickly after floods.\n\n# Findings\n\n"
        "Inside the section sits this finding.\n\n| Outer left | inner alpha inner beta |\n| --- | --- |\n\n"
        "Area formula closes the frame sample.\n\n"
        "[^1]: Conducted by the regional office in spring.\n\n"
        "[^2]: Village list kept in the archive annex.");
}

}  // namespace
}  // namespace tolvane
