// The PDF extractor's layout rules, one small PDF each: furniture, columns, tables,
// hyphenation, headings, outline levels, lists, links and pictures; and pages read on
// several threads giving the same document.
#include <gtest/gtest.h>

#include <set>

#include "core/gfm/pdf_md.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::PdfPage;
using test::PdfPicture;
using test::PdfText;
using test::TempDir;

// The page measures 500 by 400 points unless told otherwise. A text is its string, x, y and font
// size, with a font name where bold is wanted. As y grows downwards, 20 is a header and 380 a
// footer on the default page.
PdfPage page_of(std::vector<PdfText> texts, float width = 500, float height = 400) {
    PdfPage page;
    page.width = width;
    page.height = height;
    page.texts = std::move(texts);
    return page;
}

// The PDF always gets the same name in the folder, so a second call writes over the first. No
// image options are passed; tests about picture files call the extractor themselves.
std::string convert(const TempDir& dir, const std::vector<PdfPage>& pages) {
    return pdf_md::pdf_file_to_markdown(test::write_pdf(dir / "t.pdf", pages));
}

// The header is the same on all three pages, but the footer changes its number, "Página 1 de 3"
// and then "Página 2 de 3", and still has to count as the same line. The bodies differ, so they
// are not taken for a repeated line at the same height.
TEST(PdfLayout, RunningFooterRepeatedOnEveryPageIsDropped) {
    TempDir dir;
    const char* bodies[] = {"Primera parte del texto.", "Segunda parte, otra cosa.", "Tercera y final."};
    std::vector<PdfPage> pages;
    for (int i = 1; i <= 3; ++i)
        pages.push_back(page_of({{"Informe trimestral", 20, 20, 9},
                                 {bodies[i - 1], 20, 100, 11},
                                 {"Página " + std::to_string(i) + " de 3", 20, 380, 9}}));
    EXPECT_EQ(convert(dir, pages),
              "Primera parte del texto.\n\nSegunda parte, otra cosa.\n\nTercera y final.");
}

// With one page nothing can be seen to repeat, so a line at y = 20 or y = 380 is kept as ordinary
// text.
TEST(PdfLayout, OnePageKeepsItsHeaderAndFooter) {
    TempDir dir;
    EXPECT_EQ(
        convert(dir, {page_of({{"Cabecera", 20, 20, 11}, {"Cuerpo.", 20, 100, 11}, {"Pie", 20, 380, 11}})}),
        "Cabecera\n\nCuerpo.\n\nPie");
}

// A page number alone at the foot goes even from a single page; other lines at the foot,
// or a number sharing the foot with one, stay.
TEST(PdfLayout, OnePageLosesOnlyAPageNumberAloneAtItsFoot) {
    // The lines set below a fixed body line, and the Markdown expected for the whole page.
    struct Case {
        std::vector<PdfText> foot;
        std::string expected;
    };
    // The number may stand bare, after "Page" or "Página", or between hyphens. "Page 1 of 2" stays
    // on a single page, although a footer of that form goes when several pages carry it. The 42
    // has nothing beside it but stands at y = 300 of 400, too high to be at the foot.
    const std::vector<Case> cases = {
        {{{"1", 250, 385, 9}}, "El cuerpo del documento."},
        {{{"Page 1", 230, 385, 9}}, "El cuerpo del documento."},
        {{{"Página 1", 230, 385, 9}}, "El cuerpo del documento."},
        {{{"- 1 -", 240, 385, 9}}, "El cuerpo del documento."},
        {{{"Page 1 of 2", 230, 385, 9}}, "El cuerpo del documento.\n\nPage 1 of 2"},
        {{{"Pie de página", 20, 370, 11}, {"1", 250, 385, 9}},
         "El cuerpo del documento.\n\nPie de página\n\n1"},
        {{{"42", 20, 300, 11}}, "El cuerpo del documento.\n\n42"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::vector<PdfText> texts = {{"El cuerpo del documento.", 20, 100, 11}};
        texts.insert(texts.end(), c.foot.begin(), c.foot.end());
        // The last line of the foot names the failing case in the report.
        EXPECT_EQ(convert(dir, {page_of(texts)}), c.expected) << c.foot.back().text;
    }
}

TEST(PdfLayout, TwoColumnsAreReadOneAfterTheOther) {
    TempDir dir;
    std::vector<PdfText> texts = {{"Un titulo que cruza las dos columnas de la pagina", 20, 30, 14}};
    // Left and right lines share their heights, 12 points apart, so reading straight across the
    // page would mix the two columns. The left one starts at x = 20 and the right one at x = 260.
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        texts.push_back(
            {"izquierda " + n + ": la primera columna sigue con su texto", 20, 60.0f + 12 * i, 9});
        texts.push_back(
            {"derecha " + n + ": la segunda columna lleva otro texto aqui", 260, 60.0f + 12 * i, 9});
    }
    const std::string md = convert(dir, {page_of(texts)});
    // The last line on the left must come before the first on the right, which holds only if the
    // left column is read to its end first.
    EXPECT_LT(md.find("izquierda 4"), md.find("derecha 0")) << md;
    EXPECT_LT(md.find("titulo"), md.find("izquierda 0")) << md;
    // Aligned lines in two columns also look like the rows of a table; running text like this must
    // not become one.
    EXPECT_EQ(md.find('|'), std::string::npos) << md;
}

TEST(PdfLayout, UnruledTableFromAlignedColumns) {
    TempDir dir;
    std::vector<PdfText> texts = {{"Antes de la tabla.", 20, 30, 11}};
    const char* rows[][3] = {
        {"Ciudad", "Pais", "Gente"}, {"Lyon", "Francia", "500"}, {"Oporto", "Portugal", "230"}};
    // No lines are drawn: the cells are recognised by their shared x positions, 120 points apart,
    // over rows 16 points apart. The first row becomes the header, and the sentence 40 points
    // above it stays outside.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) texts.push_back({rows[r][c], 20.0f + 120 * c, 70.0f + 16 * r, 11});
    EXPECT_EQ(convert(dir, {page_of(texts)}),
              "Antes de la tabla.\n\n| Ciudad | Pais | Gente |\n| --- | --- | --- |\n"
              "| Lyon | Francia | 500 |\n| Oporto | Portugal | 230 |");
}

TEST(PdfLayout, WrappedCellsJoinTheirRowsEvenWhenLongestInTheirColumn) {
    // A wrapped line is 14 points from the line it continues, while a new row starts 16 or 18
    // points after the text above it. "Observa-" and "ciones" lose the hyphen when joined, and
    // "Sin" and "existencias" keep one space between them. A continuation line fills one column
    // and leaves the others empty, so it must not count as a row.
    TempDir dir;
    // The header's other cells stand level with the last line of the wrapped one.
    EXPECT_EQ(convert(dir, {page_of({{"Dia", 20, 57, 11},
                                     {"Lugar", 120, 57, 11},
                                     {"Observa-", 220, 43, 11},
                                     {"ciones", 220, 57, 11},
                                     {"Lunes", 20, 75, 11},
                                     {"Casa", 120, 75, 11},
                                     {"Sin ", 220, 75, 11},
                                     {"existencias", 220, 89, 11},
                                     {"Martes", 20, 105, 11},
                                     {"Playa", 120, 105, 11},
                                     {"Nada", 220, 105, 11}})}),
              "| Dia | Lugar | Observaciones |\n| --- | --- | --- |\n| Lunes | Casa | Sin existencias |\n"
              "| Martes | Playa | Nada |");
}

TEST(PdfLayout, BoldLineRightAfterAnUnruledTableStaysOutOfIt) {
    TempDir dir;
    std::vector<PdfText> texts;
    const char* rows[][2] = {
        {"Concepto", "Importe"}, {"Ventas", "4.310"}, {"Resultado del ejercicio", "342"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) texts.push_back({rows[r][c], 20.0f + 150 * c, 40.0f + 16 * r, 11});
    // The rows stand at 40, 56 and 72, so this line, 18 points further down and at the x of the
    // first column, nearly keeps their rhythm. It is bold and has no second cell, and it becomes a
    // heading although it has the size of the body text.
    texts.push_back({"Inversiones", 20, 90, 11, "Helvetica-Bold"});
    texts.push_back({"Se invirtieron 610 000 euros en maquinaria nueva.", 20, 112, 11});
    EXPECT_EQ(
        convert(dir, {page_of(texts)}),
        "| Concepto | Importe |\n| --- | --- |\n| Ventas | 4.310 |\n| Resultado del ejercicio | 342 |\n\n"
        "# Inversiones\n\nSe invirtieron 610 000 euros en maquinaria nueva.");
}

TEST(PdfLayout, RuledTableWithAMergedCell) {
    TempDir dir;
    PdfPage page = page_of({{"Nombre", 25, 45, 11},
                            {"Valor", 125, 45, 11},
                            {"Nota", 225, 45, 11},
                            {"Una celda que ocupa dos", 25, 75, 11},
                            {"x", 225, 75, 11},
                            {"b", 25, 105, 11},
                            {"2", 125, 105, 11},
                            {"y", 225, 105, 11}});
    // A rule is given by its two end points. These four run across the full width and mark three
    // rows 30 points high.
    for (const float y : {30.0f, 60.0f, 90.0f, 120.0f}) page.rules.push_back({20, y, 320, y});
    // The outer edges and the line before the last column run the full height of the table.
    for (const float x : {20.0f, 320.0f, 220.0f}) page.rules.push_back({x, 30, x, 120});
    // The line between the first two columns is drawn beside the first and third rows alone. Its
    // gap from y = 60 to 90 merges two cells of the middle row. Markdown has no merged cells, so
    // the text goes into the first and the second stays empty, which keeps three columns in each
    // row.
    page.rules.push_back({120, 30, 120, 60});
    page.rules.push_back({120, 90, 120, 120});
    EXPECT_EQ(
        convert(dir, {page}),
        "| Nombre | Valor | Nota |\n| --- | --- | --- |\n| Una celda que ocupa dos |  | x |\n| b | 2 | y |");
}

TEST(PdfLayout, SingleColumnTableUnderAHeaderRule) {
    TempDir dir;
    PdfPage table = page_of({{"Ciudades visitadas", 20, 50, 11},
                             {"Zaragoza", 20, 68, 11},
                             {"Caceres", 20, 84, 11},
                             {"Despues de la tabla viene un parrafo.", 20, 120, 11}});
    // The rule lies 4 points under the header's baseline, and the first row follows 18 points
    // below the header. The closing sentence is 36 points below the last row, more than twice the
    // step of 16 between rows, and so ends the table.
    table.rules.push_back({15, 54, 300, 54});
    EXPECT_EQ(convert(dir, {table}),
              "| Ciudades visitadas |\n| --- |\n| Zaragoza |\n| Caceres |\n\nDespues de la tabla viene un "
              "parrafo.");
    // A folder of its own for the second PDF, as both get the same file name.
    TempDir other;
    // A heading underlined by a rule, with its text set apart below, stays a heading.
    PdfPage underlined = page_of({{"Experiencia", 20, 50, 14, "Helvetica-Bold"},
                                  {"Empresa Norte", 20, 80, 11},
                                  {"2019 a 2021", 20, 94, 11}});
    // The rule is as close to its line as in the table above, but the next text starts 30 points
    // below the heading instead of 18, and the heading is larger and bold. The two lines under it
    // then join into a paragraph instead of becoming rows.
    underlined.rules.push_back({15, 56, 300, 56});
    EXPECT_EQ(convert(other, {underlined}), "# Experiencia\n\nEmpresa Norte 2019 a 2021");
}

TEST(PdfLayout, TableContinuedUnderARepeatedHeaderIsOneTable) {
    TempDir dir;
    // Both pages have the same header cells at the same x positions. Where the table starts and
    // its two first cells are what changes; "Francia" and "Italia" are fixed.
    const auto page = [](float top, const char* a, const char* b) {
        return page_of({{"Ciudad", 20, top, 11},
                        {"Pais", 200, top, 11},
                        {a, 20, top + 16, 11},
                        {"Francia", 200, top + 16, 11},
                        {b, 20, top + 32, 11},
                        {"Italia", 200, top + 32, 11}});
    };
    // The table starts at y = 320 and its last row is at 352, near the foot of the page, while on
    // the next page it starts at 40. Nothing but the repeated header comes between the rows, and
    // that header is left out.
    PdfPage first = page(320, "Lyon", "Turin");
    // This text is added last but stands at the top of the page, and it comes first in the result:
    // the position on the page sets the order, not the order of drawing.
    first.texts.push_back({"La tabla empieza al final de la pagina.", 20, 40, 11});
    EXPECT_EQ(
        convert(dir, {first, page(40, "Niza", "Roma")}),
        "La tabla empieza al final de la pagina.\n\n| Ciudad | Pais |\n| --- | --- |\n| Lyon | Francia |\n"
        "| Turin | Italia |\n| Niza | Francia |\n| Roma | Italia |");
}

TEST(PdfLayout, HyphenatedLineEndIsJoined) {
    // The second line goes on in lower case, so the hyphen is taken as a break inside a word and
    // removed, without a space in its place.
    TempDir dir;
    EXPECT_EQ(convert(dir, {page_of({{"La conver-", 20, 40, 11}, {"sion de documentos.", 20, 54, 11}})}),
              "La conversion de documentos.");
}

TEST(PdfLayout, ParagraphRunsOnAcrossAPageBreak) {
    // The first page ends without a full stop and the next begins in lower case. The two lines
    // become one paragraph joined by a space, where separate paragraphs would have a blank line
    // between them.
    TempDir dir;
    EXPECT_EQ(convert(dir, {page_of({{"Una frase que sigue en", 20, 380, 11}}),
                            page_of({{"la pagina siguiente.", 20, 40, 11}})}),
              "Una frase que sigue en la pagina siguiente.");
}

// Raised note marks call the notes at the page foot: the marks become references, the
// notes definitions after the body, and the paragraph they interrupted runs on.
TEST(PdfLayout, PageFootNotesBecomeFootnotes) {
    TempDir dir;
    // The width of the line's text gives the x where it ends, so the mark touches the last word as
    // a printed one does. Marks are set at 7 points, 4 points above the baseline of the 11-point
    // text.
    const float mark = 20 + test::text_width("Las cifras vienen de los libros", 11);
    const float second = 20 + test::text_width("que se revisaron en marzo", 11);
    // At the foot the numbers are smaller still, 5 points, and again raised by 4 against a note
    // text of 8 points. The first note wraps, so "años." has no mark of its own and must join the
    // note above it and not start another.
    const PdfPage first = page_of({{"Las cifras vienen de los libros", 20, 300, 11},
                                   {"1", mark, 296, 7},
                                   {"que se revisaron en marzo", 20, 314, 11},
                                   {"2", second, 310, 7},
                                   {"y siguen abiertas hasta que", 20, 328, 11},
                                   {"1", 20, 356, 5},
                                   {"Los libros se guardan siete", 24, 360, 8},
                                   {"años.", 20, 370, 8},
                                   {"2", 20, 380, 5},
                                   {"Por el equipo central.", 24, 384, 8}});
    // The sentence broken by the notes is completed by the next page before the notes are written,
    // so both definitions come after the whole body and not where page 1 ended.
    EXPECT_EQ(
        convert(dir, {first, page_of({{"la junta las apruebe.", 20, 40, 11}})}),
        "Las cifras vienen de los libros[^1] que se revisaron en marzo[^2] y siguen abiertas hasta que la "
        "junta las apruebe.\n\n[^1]: Los libros se guardan siete años.\n\n[^2]: Por el equipo central.");
}

TEST(PdfLayout, NumberedBoldHeadingsTakeLevelsFromTheirNumbers) {
    // The bold headings have the size of the body text, so size cannot tell them apart: "1." and
    // "2." take level 2 under the title, and "1.1" takes level 3 because its number has two parts.
    TempDir dir;
    EXPECT_EQ(convert(dir, {page_of({{"Informe de pruebas", 20, 20, 18},
                                     {"1. Alcance", 20, 50, 11, "Helvetica-Bold"},
                                     {"Texto del alcance.", 20, 70, 11},
                                     {"1.1 Detalle", 20, 100, 11, "Helvetica-Bold"},
                                     {"Texto del detalle.", 20, 130, 11},
                                     {"2. Cierre", 20, 160, 11, "Helvetica-Bold"},
                                     {"Texto del cierre.", 20, 190, 11}})}),
              "# Informe de pruebas\n\n## 1. Alcance\n\nTexto del alcance.\n\n### 1.1 Detalle\n\n"
              "Texto del detalle.\n\n## 2. Cierre\n\nTexto del cierre.");
}

// Without bookmarks, numbered headings (digits, Roman numerals, parenthesised numbers)
// take the depth of their number, counted below the unnumbered styles set larger.
TEST(PdfLayout, HeadingsWithoutBookmarksTakeTheirNumbersDepth) {
    TempDir dir;
    // The unnumbered lines at 20 and 15 points take levels 1 and 2, so numbered headings start at
    // 3. "1" and "IV." count as depth one and get three signs; "1.1" and "(1)" count as depth two
    // and get four.
    const std::vector<PdfText> lines = {{"Staff handbook", 20, 24, 20},
                                        {"Working here", 20, 50, 15},
                                        {"1 Getting started", 20, 74, 12, "Helvetica-Bold"},
                                        {"Read this first.", 20, 92, 11},
                                        {"1.1 Your first day", 20, 116, 11, "Helvetica-Bold"},
                                        {"You meet the team.", 20, 134, 11},
                                        {"IV. Grievances", 20, 158, 12, "Helvetica-Bold"},
                                        {"Talk to us.", 20, 176, 11},
                                        {"(1) First step", 20, 200, 11, "Helvetica-Bold"},
                                        {"Write it down.", 20, 218, 11}};
    EXPECT_EQ(convert(dir, {page_of(lines)}),
              "# Staff handbook\n\n## Working here\n\n### 1 Getting started\n\nRead this first.\n\n"
              "#### 1.1 Your first day\n\nYou meet the team.\n\n### IV. Grievances\n\nTalk to us.\n\n"
              "#### (1) First step\n\nWrite it down.");
}

// Bullets drawn apart from their items leave a gap that a centred title crosses: no
// gutter between columns, so every bullet stays with its item.
TEST(PdfLayout, BulletsApartFromTheirItemsUnderACentredTitleStayWithThem) {
    TempDir dir;
    std::vector<PdfText> lines = {{"Project notes", 10, 24, 14}};
    std::string expected = "# Project notes\n\n";
    // The bullets stand at x = 20 and the items at x = 40, at the same heights from 50 to 316.
    // Read as columns, the page would give twenty bullets first and then twenty items.
    for (int i = 0; i < 20; ++i) {
        const std::string item = "Point number " + std::to_string(i);
        lines.push_back({"\u2022", 20, 50.0f + 14 * i, 10});
        lines.push_back({item, 40, 50.0f + 14 * i, 10});
        // The list is built without a line break after its last item, since the blank line before
        // the closing sentence is added in the comparison.
        expected += (i > 0 ? "\n- " : "- ") + item;
    }
    // This line also runs across the gap between bullets and items, 24 points below the last item
    // instead of 14, so it is a paragraph and not part of the list.
    lines.push_back({"A closing line of running text under the list, long enough to span it.", 20, 340, 10});
    EXPECT_EQ(convert(dir, {page_of(lines)}),
              expected + "\n\nA closing line of running text under the list, long enough to span it.");
}

TEST(PdfLayout, BulletListNestsByIndentation) {
    // The second item starts 20 points further right and goes one level deeper, written as two
    // spaces. The third is back at the x of the first and closes the inner level.
    TempDir dir;
    EXPECT_EQ(
        convert(dir,
                {page_of({{"- Fruta", 20, 40, 11}, {"- Manzana", 40, 54, 11}, {"- Verdura", 20, 68, 11}})}),
        "- Fruta\n  - Manzana\n- Verdura");
}

TEST(PdfLayout, OutlineTitlesTakeTheOutlineLevels) {
    pdf_md::TextLine title;
    title.text = "Resumen";
    // The title has the same size as the body lines copied from it, so nothing but the outline can
    // make it a heading.
    title.size = 10;
    pdf_md::TextLine body = title;
    body.text = "Texto del resumen.";
    pdf_md::Block a, b;
    a.lines = {title};
    b.lines = {body, body};
    pdf_md::Page page;
    page.number = 1;
    page.blocks = {a, b};
    // An outline entry is a title, a level and a page number. The level is used as given: the
    // heading gets two signs although the document has no heading of level 1.
    EXPECT_EQ(pdf_md::render_markdown({page}, {{"Resumen", 2, 1}}),
              "## Resumen\n\nTexto del resumen. Texto del resumen.");
    // LaTeX and Word print the section number that the bookmark leaves out, or the other way round.
    title.text = "2.1 Costes";
    // The blocks and the page hold copies, so a new title has to be put into the block, and the
    // block into the page, before rendering again.
    a.lines = {title};
    page.blocks = {a, b};
    // The printed title has a number that the bookmark lacks. They still match, and the text of
    // the page, number included, is what gets written.
    EXPECT_EQ(pdf_md::render_markdown({page}, {{"Costes", 3, 1}}),
              "### 2.1 Costes\n\nTexto del resumen. Texto del resumen.");
    title.text = "Costes";
    a.lines = {title};
    page.blocks = {a, b};
    // Now the bookmark has the number. It helps to find the heading but is not added to it, so the
    // output keeps to what the page shows.
    EXPECT_EQ(pdf_md::render_markdown({page}, {{"2.1. Costes", 3, 1}}),
              "### Costes\n\nTexto del resumen. Texto del resumen.");
}

// A book's running heads, as LaTeX sets them: the section's number and title on one
// side, the page's number on the other, changing with the section, absent from the
// page that opens the book. The numbered headings under them stay headings, not a table.
TEST(PdfLayout, RunningHeadsWithThePageNumberAreDroppedWhateverTheirTitle) {
    TempDir dir;
    // The entry for the first page is empty and is never drawn, because that page has no running
    // head.
    const char* heads[] = {"", "1 INTRODUCCIÓN", "1.1 ALCANCE", "2 MÉTODO"};
    const char* titles[] = {"Introducción", "Método", "Resultados", "Discusión"};
    const char* words[] = {"agua",  "barro", "cal",  "duna", "eje", "faro", "gris", "hoja",
                           "isla",  "jarra", "kilo", "lago", "mar", "nube", "ola",  "pino",
                           "queso", "río",   "sal",  "té",   "uva", "vela", "yate", "zumo"};
    std::vector<PdfPage> pages;
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        std::vector<PdfText> texts;
        if (i > 0) {
            texts.push_back({heads[i], 20, 20, 9});
            // Page index 1 prints 5, so the printed number never equals the page's place in the
            // file; what can be recognised is that it goes up by one from page to page.
            texts.push_back({std::to_string(i + 4), 440, 20, 9});  // the book's numbers start at 5
        }
        // The content starts 20 points lower on each page, so "Alcance", which all four pages
        // have, does not stand at the same height twice.
        const float y = 50.0f + 20 * static_cast<float>(i);
        const std::string n = std::to_string(i + 1);
        // Number and title are separate texts with a gap between them, on two lines one below the
        // other, which resembles a table of two columns. They must come out joined, as in "# 1
        // Introducción" and "## 1.1 Alcance".
        texts.push_back({n, 20, y, 16});
        texts.push_back({titles[i], 45, y, 16});
        texts.push_back({n + ".1", 20, y + 30, 13});
        texts.push_back({"Alcance", 55, y + 30, 13});
        expected += (i > 0 ? "\n\n# " : "# ") + n + " " + titles[i] + "\n\n## " + n + ".1 Alcance\n\n";
        for (int k = 0; k < 6; ++k) {
            // Lines of their own words: repeated ones would be furniture.
            const std::string line =
                "Texto corrido sobre " + std::string(words[i * 6 + k]) + " en esta parte.";
            // The 24 words are shared out six to a page, and i * 6 + k runs from 0 to 23, so no
            // line of text comes twice in the book.
            texts.push_back({line, 20, y + 60 + 14 * static_cast<float>(k), 11});
            expected += (k > 0 ? " " : "") + line;
        }
        pages.push_back(page_of(texts));
    }
    EXPECT_EQ(convert(dir, pages), expected);

    // Slides whose titles count along with the pages: a numbered title is no page number.
    std::vector<PdfPage> slides;
    // The titles stand at the same height on all slides and begin with 1, 2 and 3, exactly the
    // page numbers. They differ from a running head in that the number belongs to a title set
    // larger than the text, at 20 points against 14.
    for (int i = 0; i < 3; ++i)
        slides.push_back(page_of({{std::to_string(i + 1) + " " + titles[i], 20, 30, 20},
                                  {std::string("Punto sobre ") + words[i] + ".", 20, 80, 14}}));
    const std::string deck = convert(dir, slides);
    // The number and title must survive together; a check for the title alone would miss a number
    // dropped as furniture.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(deck.find(std::to_string(i + 1) + " " + titles[i]), std::string::npos) << deck;
}

TEST(PdfLayout, UriLinkOverTextBecomesAMarkdownLink) {
    TempDir dir;
    // The link is added to the finished file in a second step, so the extraction has to read the
    // file again from its path. The rectangle covers one word of the line, and that word alone
    // becomes the link text.
    const fs::path pdf = test::write_pdf(dir / "t.pdf", {page_of({{"Visite el sitio hoy.", 20, 40, 11}})});
    // "sitio" runs from about x=64 to x=83 in 11 pt Helvetica.
    test::add_link(pdf, 0, fz_make_rect(62, 30, 85, 44), "https://ejemplo.org/a");
    EXPECT_EQ(pdf_md::pdf_file_to_markdown(pdf), "Visite el [sitio](https://ejemplo.org/a) hoy.");
}

// The image files an extraction wrote, by name.
std::set<std::string> written(const fs::path& folder) {
    // A folder that does not exist gives an empty set. Names without their folder let two
    // extractions into different folders be compared.
    std::set<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

TEST(PdfLayout, TinyAndRepeatedPicturesAreSkipped) {
    TempDir dir;
    std::vector<PdfPage> pages;
    for (int i = 0; i < 3; ++i) {
        PdfPage page = page_of({{"Texto " + std::to_string(i), 20, 150, 11}});
        // The empty samples stand for the fixture's default picture, so content and place agree on
        // all three pages.
        page.pictures.push_back({{}, 0, 0, 400, 10, 60, 30});  // the same logo on every page
        pages.push_back(page);
    }
    pages[1].pictures.push_back({{}, 0, 0, 40, 200, 120, 90});  // a real picture
    // Twelve bytes are 2 by 2 RGB pixels: drawn at 50 points it is large on the page but has
    // almost no content. The next picture is the reverse, with enough pixels but drawn at 2
    // points.
    pages[2].pictures.push_back({std::vector<unsigned char>(12, 90), 2, 2, 40, 200, 50, 50});  // 2 px
    pages[2].pictures.push_back({{}, 0, 0, 40, 300, 2, 2});                                    // 2 pt
    const fs::path pdf = test::write_pdf(dir / "t.pdf", pages);
    // The tests that call the extractor directly create its image folder first.
    fs::create_directories(dir / "img");
    const std::string md = pdf_md::pdf_file_to_markdown(pdf, {true, dir / "img", "png"});
    // The kept picture is the second on its page and keeps the number 2: a skipped picture still
    // counts, so the names follow the order in the PDF.
    EXPECT_EQ(written(dir / "img"), std::set<std::string>{"page2_image_2.png"});
    EXPECT_NE(md.find("img/page2_image_2.png"), std::string::npos) << md;
}

TEST(PdfLayout, PicturesInTheSamePlaceStayWhenTheyDiffer) {
    // A photo album: one page-filling photograph per page, each of its own colours.
    TempDir dir;
    std::vector<PdfPage> pages;
    for (int i = 0; i < 3; ++i) {
        PdfPage page = page_of({{"Foto " + std::to_string(i + 1), 20, 390, 9}});
        // Samples of 40, 100 and 160 give each page a plain grey of its own, in the same rectangle
        // of 500 by 370 points.
        std::vector<unsigned char> rgb(8 * 8 * 3, static_cast<unsigned char>(40 + 60 * i));
        page.pictures.push_back({rgb, 8, 8, 0, 0, 500, 370});
        pages.push_back(page);
    }
    const fs::path pdf = test::write_pdf(dir / "album.pdf", pages);
    fs::create_directories(dir / "img");
    pdf_md::pdf_file_to_markdown(pdf, {true, dir / "img", "png"});
    // None of the three is dropped: a picture counts as a repeated logo when its content repeats
    // too, and not for its place alone.
    EXPECT_EQ(written(dir / "img"),
              (std::set<std::string>{"page1_image_1.png", "page2_image_1.png", "page3_image_1.png"}));
}

TEST(PdfLayout, PagesReadSideBySideGiveTheSameDocument) {
    TempDir dir;
    std::vector<PdfPage> pages;
    for (int i = 1; i <= 9; ++i) {
        // Header and footer repeat on all nine pages, so dropping them needs what was read from
        // the other pages, and the result must not depend on which thread read which page.
        PdfPage page = page_of({{"Informe anual", 20, 20, 9},
                                {"Capitulo " + std::to_string(i), 20, 60, 18},
                                {"Texto de la pagina " + std::to_string(i) + ".", 20, 100, 11},
                                {"Pagina " + std::to_string(i), 20, 380, 9}});
        // Pages 3, 6 and 9 have the same picture, but at y = 170, 200 and 230. As it moves, it is
        // not taken for a logo and all three copies are written.
        if (i % 3 == 0) page.pictures.push_back({{}, 0, 0, 40, 140.0f + 10 * i, 100, 60});
        pages.push_back(page);
    }
    const fs::path pdf = test::write_pdf(dir / "t.pdf", pages);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    // The last option is the number of threads. The two runs write into separate folders so that
    // their files can be compared.
    const std::string alone = pdf_md::pdf_file_to_markdown(pdf, {true, dir / "a", "png", 1});
    const std::string shared = pdf_md::pdf_file_to_markdown(pdf, {true, dir / "b", "png", 4});
    std::string expected = alone;
    // The links contain the folder, the one difference allowed between the texts. The loop ends
    // because "/b/" does not contain the text it looks for.
    for (std::size_t at; (at = expected.find("/a/")) != std::string::npos;) expected.replace(at, 3, "/b/");
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(written(dir / "b"), written(dir / "a"));
    EXPECT_EQ(written(dir / "a").size(), 3u);
    // Two equal results could still both be wrong, so this checks that the running header was in
    // fact removed.
    EXPECT_EQ(alone.find("Informe anual"), std::string::npos) << alone;
}

TEST(PdfLayout, TitleSetAboveOutlineChaptersTakesTheTopLevel) {
    const auto line = [](const char* text, float size) {
        pdf_md::TextLine l;
        l.text = text;
        l.size = size;
        return l;
    };
    pdf_md::Block title, chapter, body;
    // The title is not in the outline and is set at 24 points, above the 18 of the chapter that
    // the outline puts at level 1.
    title.lines = {line("Informe anual", 24)};
    chapter.lines = {line("Capitulo uno", 18)};
    body.lines = {line("Texto del capitulo.", 10), line("Mas texto.", 10)};
    pdf_md::Page page;
    page.number = 1;
    page.blocks = {title, chapter, body};
    // The outline's level is kept, so the chapter does not move down to level 2 to make room. No
    // level lies above 1, so the title shares it and both lines get one sign.
    EXPECT_EQ(pdf_md::render_markdown({page}, {{"Capitulo uno", 1, 1}}),
              "# Informe anual\n\n# Capitulo uno\n\nTexto del capitulo. Mas texto.");
}

}  // namespace
}  // namespace tolvane
