// Workbooks: values and their text forms, dates in both systems, the blank-row rule,
// sheets in workbook order, failures. Workbooks are built here, except the two in
// tests/fixtures/xlsx that LibreOffice Calc wrote from the .fods files beside them
// (soffice --headless --convert-to xlsx).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/formats/converters.h"
#include "core/readers/opc.h"
#include "core/readers/xlsx.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

// Builds small xlsx packages out of XML fragments, converts them and compares the Markdown body as
// exact text. Fragments go through row and convert_sheet or convert_book into write_book, which
// zips the parts; convert then runs the converter on that file. Tests needing parts that
// write_book does not make write a plain book first, read its parts back through Package and zip a
// changed set. Further tests call the number-format and serial-date functions directly, or read a
// zip member as a stream. The fixtures are found from the path of this source file, so the source
// tree must be there at run time.
const fs::path kFixtures = fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "xlsx";

// Both strings go into the XML as they stand. A test must escape them itself, and can also pass
// broken markup on purpose to get a damaged sheet.
struct Sheet {
    std::string name;
    std::string data;  // the content of <sheetData>
};

// Tests fill this by position (sheets, shared, styles, date1904), so a new field belongs at the
// end, or those initialisers change meaning.
struct Book {
    std::vector<Sheet> sheets;
    // A cell of type s holds a position in this list counted from 0, so reordering the entries
    // changes what such cells show.
    std::vector<std::string> shared;  // <si> contents
    std::string styles;               // <styleSheet> content; none when empty
    bool date1904 = false;
};

std::string xml_head() { return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"; }
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used twice over: as the namespace behind the r:id attributes, and as the start of each
// relationship type that rel builds.
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The type is a short word joined to kRel, so "worksheet" becomes kRel + "/worksheet". The target
// is relative to the folder of the part that owns the relationships, which is why sheets use
// "worksheets/sheet1.xml" from the workbook and drawings use "../drawings/drawing1.xml" from a
// sheet.
std::string rel(const std::string& id, const std::string& type, const std::string& target) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + "/" + type + "\" Target=\"" + target + "\"/>";
}

// Writes the smallest package the tests need. Sheet i of the list gets number i + 1 in its
// sheetId, its relationship id and its file name, so the first one is rId1 in sheet1.xml. Nothing
// is escaped or checked on the way.
fs::path write_book(const fs::path& path, const Book& book) {
    std::vector<std::pair<std::string, std::string>> m;
    m.emplace_back("[Content_Types].xml",
                   xml_head() +
                       R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                       R"(<Default Extension="xml" ContentType="application/xml"/></Types>)");
    m.emplace_back("_rels/.rels",
                   xml_head() +
                       "<Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                       rel("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>");
    // The sheet list and the relationships grow together while the parts are added; the workbook
    // part and its relationships are written last because they need both strings complete.
    std::string sheets;
    std::string rels;
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        sheets += "<sheet name=\"" + book.sheets[i].name + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        rels += rel("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        // The dimension says A1 whatever the data holds. A reader that sized its rows by it would
        // lose the cells beyond the first, and the table tests would fail.
        m.emplace_back("xl/worksheets/sheet" + n + ".xml",
                       xml_head() + "<worksheet xmlns=\"" + kMain + "\"><dimension ref=\"A1\"/><sheetData>" +
                           book.sheets[i].data + "</sheetData></worksheet>");
    }
    // With no shared strings there is neither a part nor a relationship, so most books here also
    // test a reader that finds none. The id rIdS cannot clash with the sheets' ids, which end in a
    // number; the same goes for rIdT.
    if (!book.shared.empty()) {
        rels += rel("rIdS", "sharedStrings", "sharedStrings.xml");
        std::string sst = xml_head() + "<sst xmlns=\"" + kMain + "\">";
        for (const auto& si : book.shared) sst += "<si>" + si + "</si>";
        m.emplace_back("xl/sharedStrings.xml", sst + "</sst>");
    }
    if (!book.styles.empty()) {
        rels += rel("rIdT", "styles", "styles.xml");
        m.emplace_back("xl/styles.xml",
                       xml_head() + "<styleSheet xmlns=\"" + kMain + "\">" + book.styles + "</styleSheet>");
    }
    m.emplace_back("xl/workbook.xml", xml_head() + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                          "\">" +
                                          (book.date1904 ? "<workbookPr date1904=\"1\"/>" : "<workbookPr/>") +
                                          "<sheets>" + sheets + "</sheets></workbook>");
    m.emplace_back("xl/_rels/workbook.xml.rels",
                   xml_head() +
                       "<Relationships "
                       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                       rels + "</Relationships>");
    return test::write_zip(path, m);
}

// Keeps just the body of the result. The output path lies in the workbook's own folder, so each
// test works inside its temporary directory.
std::string convert(const fs::path& path) {
    return _convert_xlsx(path, path.parent_path() / "out.md", "auto", {}).markdown_body;
}

// The directory object lives until the conversion has returned, and what leaves the function is a
// string that no longer needs the file.
std::string convert_book(const Book& book) {
    TempDir dir;
    return convert(write_book(dir / "libro.xlsx", book));
}

// One-sheet workbook "S" with the given sheetData.
std::string convert_sheet(const std::string& data, std::vector<std::string> shared = {},
                          std::string styles = {}, bool date1904 = false) {
    // The values follow the field order of Book; the outer braces around the sheet make a list of
    // one.
    return convert_book({{{"S", data}}, std::move(shared), std::move(styles), date1904});
}

// The number goes only into the row's own attribute. The references inside the cells are the
// caller's business, and a cell without one is placed after the cell before it.
std::string row(int r, const std::string& cells) {
    return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>";
}

TEST(Xlsx, CellValuesAndTheirTextForms) {
    // Entry 1 is two formatted runs that join into "Rich text", with the space kept by xml:space.
    // Entry 2 carries a phonetic reading that must not show up beside its text. Entry 3 holds an
    // escaped carriage return, which comes out as the real character.
    const std::vector<std::string> shared = {
        "<t>Nombre</t>",
        "<r><t>Rich</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\"> text</t></r>",
        "<t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh>",
        "<t>a_x000D_b</t>",
    };
    const std::string header =
        R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
        R"(<c r="D1" t="s"><v>3</v></c><c r="E1" t="inlineStr"><is><t>e</t></is></c>)"
        R"(<c r="F1" t="inlineStr"><is><t>f</t></is></c><c r="G1" t="inlineStr"><is><t>g</t></is></c>)";
    // Inline text may be plain or in runs, and runs join with nothing between them: "in" and
    // "runs" give "inruns". Booleans 1 and 0 become True and False, and an error cell shows its
    // code.
    const std::string strings = R"(<c r="A2" t="inlineStr"><is><t>inline</t></is></c>)"
                                R"(<c r="B2" t="inlineStr"><is><r><t>in</t></r><r><t>runs</t></r></is></c>)"
                                R"(<c r="C2" t="b"><v>1</v></c><c r="D2" t="b"><v>0</v></c>)"
                                R"(<c r="E2" t="e"><v>#DIV/0!</v></c>)";
    // Whole numbers stay whole, while a number with an exponent is written as a float: 1E3 gives
    // 1000.0. Very large and very small values keep an exponent (1.5e+16, 1e-05), and trailing
    // zeros go, so 2.50 gives 2.5.
    const std::string numbers =
        R"(<c r="A3"><v>0.1</v></c><c r="B3"><v>1E3</v></c><c r="C3"><v>42</v></c>)"
        R"(<c r="D3"><v>-7</v></c><c r="E3"><v>1.5E+16</v></c><c r="F3"><v>0.00001</v></c>)"
        R"(<c r="G3"><v>2.50</v></c>)";
    // A formula shows its stored result and is not worked out. B4 has no stored result and is
    // blank; D4 is not in the row at all, so E4 must still land in the fifth column.
    const std::string formulas =
        R"(<c r="A4"><f>B4*2</f><v>84</v></c><c r="B4"><f>NOW()</f></c>)"
        R"(<c r="C4" t="str"><f>"x"&amp;"y"</f><v>xy</v></c><c r="E4" t="e"><f>1/0</f><v>#DIV/0!</v></c>)";
    const std::string data = row(1, header) + row(2, strings) + row(3, numbers) + row(4, formulas);
    EXPECT_EQ(convert_sheet(data, shared),
              "## S\n\n"
              "| Nombre | Rich text | 漢字 | a\rb | e | f | g |\n"
              "| --- | --- | --- | --- | --- | --- | --- |\n"
              "| inline | inruns | True | False | #DIV/0! |  |  |\n"
              "| 0.1 | 1000.0 | 42 | -7 | 1.5e+16 | 1e-05 | 2.5 |\n"
              "| 84 |  | xy |  | #DIV/0! |  |  |");
}

// Rows hold their cells up to the last one; the header widens to the longest row.
TEST(Xlsx, CellsArePlacedByTheirReferenceAndNoneIsCut) {
    // Row 1 puts the cell without a reference after C, in column D. Row 2 does the same after B
    // and then leaves D and E blank before F. Row 3 lists D before A, yet A comes first in the
    // table. Row 4 reaches G, so the header and the other rows are padded to seven columns.
    const std::string data = row(1, R"(<c r="A1"><v>1</v></c><c r="C1"><v>3</v></c><c><v>4</v></c>)") +
                             row(2, R"(<c r="B2"><v>1</v></c><c><v>2</v></c><c r="F2"><v>6</v></c>)") +
                             row(3, R"(<c r="D3"><v>4</v></c><c r="A3"><v>1</v></c>)") +
                             row(4, R"(<c r="G4"><v>9</v></c>)");
    EXPECT_EQ(convert_sheet(data),
              "## S\n\n"
              "| 1 |  | 3 | 4 |  |  |  |\n"
              "| --- | --- | --- | --- | --- | --- | --- |\n"
              "|  | 1 | 2 |  |  | 6 |  |\n"
              "| 1 |  |  | 4 |  |  |  |\n"
              "|  |  |  |  |  |  | 9 |");
}

// Rows 2, 3, 4 and 7 vanish: no cells, only white space or empty text, a formula without a result,
// and white space again. Row 5 is then the header. Row 9 stays because False is a value, and " x "
// in row 10 loses its outer spaces.
TEST(Xlsx, BlankRowsDisappearAndTheFirstKeptRowIsTheHeader) {
    const std::string data =
        row(2, "") +  // no cells
        row(3, R"(<c r="A3" t="s"><v>0</v></c><c r="B3" t="inlineStr"><is><t></t></is></c>)") +
        row(4, R"(<c r="A4"><f>SUM(B1)</f></c>)") +  // no result
        row(5, R"(<c r="A5"><v>10</v></c><c r="B5"><v>20</v></c>)") +
        row(7, R"(<c r="A7" t="s"><v>0</v></c>)") + row(9, R"(<c r="B9" t="b"><v>0</v></c>)") +
        row(10, R"(<c r="A10" t="inlineStr"><is><t> x </t></is></c>)");
    EXPECT_EQ(convert_sheet(data, {"<t xml:space=\"preserve\"> \t </t>"}),
              "## S\n\n"
              "| 10 | 20 |\n"
              "| --- | --- |\n"
              "|  | False |\n"
              "| x |  |");
}

// A sheet with only white space, or with no rows, still gives its heading but no table. The two
// spaces in a sheet name shrink to one in the heading.
TEST(Xlsx, SheetsInWorkbookOrderWithTheirHeadings) {
    Book book;
    book.sheets = {{"Zeta", row(1, R"(<c r="A1"><v>1</v></c>)")},
                   {"Solo  blancos", row(1, R"(<c r="A1" t="inlineStr"><is><t>  </t></is></c>)")},
                   {"Vacía", ""},
                   {"Alfa", row(1, R"(<c r="A1"><v>2</v></c>)")}};
    EXPECT_EQ(convert_book(book),
              "## Zeta\n\n| 1 |\n| --- |\n\n"
              "## Solo blancos\n\n"
              "## Vacía\n\n"
              "## Alfa\n\n| 2 |\n| --- |");
}

// An empty sheet list is a valid workbook: the result is an empty string and not a failure.
TEST(Xlsx, WorkbookWithoutWorksheetsGivesAnEmptyBody) { EXPECT_EQ(convert_book({}), ""); }

// The relationship names a chart sheet part that the new package does not hold. The sheet must be
// passed over without a heading and without failing, and the worksheet after it is still found.
TEST(Xlsx, ChartSheetsAreLeftOut) {
    TempDir dir;
    const fs::path p = write_book(dir / "c.xlsx", {{{"Datos", row(1, R"(<c><v>5</v></c>)")}}, {}, {}, false});
    // Rewrite the package with a chart sheet listed before the worksheet.
    Package pkg(p);
    std::string workbook = *pkg.read("xl/workbook.xml");
    std::string rels = *pkg.read("xl/_rels/workbook.xml.rels");
    // Replacing zero characters inserts the text. The space at the end of the search text matters:
    // without it the match would be the opening sheets element, and the new entry would land
    // outside the list.
    workbook.replace(workbook.find("<sheet "), 0, R"(<sheet name="Gráfico" sheetId="9" r:id="rIdC"/>)");
    rels.replace(rels.find("</Relationships>"), 0, rel("rIdC", "chartsheet", "chartsheets/sheet1.xml"));
    test::write_zip(dir / "d.xlsx", {{"[Content_Types].xml", *pkg.read("[Content_Types].xml")},
                                     {"_rels/.rels", *pkg.read("_rels/.rels")},
                                     {"xl/workbook.xml", workbook},
                                     {"xl/_rels/workbook.xml.rels", rels},
                                     {"xl/worksheets/sheet1.xml", *pkg.read("xl/worksheets/sheet1.xml")}});
    EXPECT_EQ(convert(dir / "d.xlsx"), "## Datos\n\n| 5 |\n| --- |");
}

// A sheet's charts follow its table as the slides write them, then its comments with
// their cell and author; a chart sheet gives its heading and its chart.
TEST(Xlsx, ChartsAndCommentsFollowTheirSheet) {
    TempDir dir;
    const std::string cells =
        row(1, R"(<c r="A1" t="inlineStr"><is><t>Mes</t></is></c>)"
               R"(<c r="B1" t="inlineStr"><is><t>Ventas</t></is></c>)") +
        row(2, R"(<c r="A2" t="inlineStr"><is><t>enero</t></is></c><c r="B2"><v>10</v></c>)");
    // This base book supplies the parts that stay the same; the edits below add a chart sheet, a
    // drawing and comments around them.
    const fs::path base = write_book(dir / "b.xlsx", {{{"Datos", cells}}, {}, {}, false});
    Package pkg(base);
    std::string workbook = *pkg.read("xl/workbook.xml");
    std::string rels = *pkg.read("xl/_rels/workbook.xml.rels");
    // Inserted before the closing tag, so the chart sheet is second in workbook order and its
    // heading must come after everything of the first sheet.
    workbook.replace(workbook.find("</sheets>"), 0, R"(<sheet name="Gráfico" sheetId="9" r:id="rIdC"/>)");
    // The list of persons hangs from the workbook, whereas the comments and drawings hang from
    // their sheet's own relationships further down.
    rels.replace(
        rels.find("</Relationships>"), 0,
        rel("rIdC", "chartsheet", "chartsheets/sheet1.xml") + rel("rIdP", "person", "persons/person.xml"));
    const auto rels_part = [](const std::string& inner) {
        return xml_head() +
               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
               inner + "</Relationships>";
    };
    // One drawing text serves both drawing parts. Each refers to rId1, which its own relationships
    // file resolves: to chart1 for the worksheet and to chart2 for the chart sheet.
    const std::string drawing =
        xml_head() +
        "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
        "main\"><xdr:twoCellAnchor><xdr:graphicFrame>"
        "<a:graphic><a:graphicData><c:chart "
        "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
        "xmlns:r=\"" +
        std::string(kRel) +
        "\" r:id=\"rId1\"/></a:graphicData></a:graphic></xdr:graphicFrame></xdr:twoCellAnchor></xdr:wsDr>";
    // Series, category and value are literals inside the chart, so no cell range has to be read.
    // Both charts give the same little table and differ by their title alone.
    const auto chart = [](const std::string& title) {
        return xml_head() +
               "<c:chartSpace "
               "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart><c:title>"
               "<c:tx><c:v>" +
               title +
               "</c:v></c:tx></c:title><c:plotArea><c:barChart><c:ser><c:tx><c:v>Ventas</c:v></"
               "c:tx><c:cat><c:strLit>"
               "<c:ptCount val=\"1\"/><c:pt "
               "idx=\"0\"><c:v>enero</c:v></c:pt></c:strLit></c:cat><c:val><c:numLit>"
               "<c:ptCount val=\"1\"/><c:pt "
               "idx=\"0\"><c:v>10</c:v></c:pt></c:numLit></c:val></c:ser></c:barChart>"
               "</c:plotArea></c:chart></c:chartSpace>";
    };
    // The first note opens with its author's name and a colon; that run is dropped because the
    // output names the author already, and the line break and repeated spaces shrink to single
    // spaces. The second note has the author tc={1}, a copy kept for older programs of the
    // threaded comment with id {1}, and must not appear as well.
    const std::string notes =
        xml_head() + "<comments xmlns=\"" + kMain +
        "\"><authors><author>Ana Pérez</author><author>tc={1}</author></authors><commentList>"
        "<comment ref=\"B2\" authorId=\"0\"><text><r><t>Ana Pérez:</t></r><r><t "
        "xml:space=\"preserve\">\nRevisar"
        "   este valor</t></r></text></comment>"
        "<comment ref=\"A2\" authorId=\"1\"><text><t>[Threaded comment] copia antigua</t></text></comment>"
        "</commentList></comments>";
    // Two comments on the same cell, the second a reply through parentId. Both are listed in order
    // as separate lines, and personId leads to a display name in the persons part.
    const std::string threaded =
        xml_head() +
        "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
        "<threadedComment ref=\"A2\" personId=\"{P1}\" id=\"{1}\"><text>¿Enero "
        "completo?</text></threadedComment>"
        "<threadedComment ref=\"A2\" personId=\"{P2}\" id=\"{2}\" parentId=\"{1}\"><text>Sí</text>"
        "</threadedComment></ThreadedComments>";
    const std::string people = xml_head() +
                               "<personList xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/"
                               "threadedcomments\"><person displayName=\"Luis Gil\" id=\"{P1}\"/>"
                               "<person displayName=\"Eva Ríos\" id=\"{P2}\"/></personList>";
    test::write_zip(
        dir / "c.xlsx",
        {{"[Content_Types].xml", *pkg.read("[Content_Types].xml")},
         {"_rels/.rels", *pkg.read("_rels/.rels")},
         {"xl/workbook.xml", workbook},
         {"xl/_rels/workbook.xml.rels", rels},
         {"xl/worksheets/sheet1.xml", *pkg.read("xl/worksheets/sheet1.xml")},
         {"xl/worksheets/_rels/sheet1.xml.rels",
          rels_part(rel("r1", "comments", "../comments1.xml") +
                    rel("r2", "threadedComment", "../threadedComments/threadedComment1.xml") +
                    rel("r3", "drawing", "../drawings/drawing1.xml"))},
         {"xl/comments1.xml", notes},
         {"xl/threadedComments/threadedComment1.xml", threaded},
         {"xl/persons/person.xml", people},
         {"xl/drawings/drawing1.xml", drawing},
         {"xl/drawings/_rels/drawing1.xml.rels", rels_part(rel("rId1", "chart", "../charts/chart1.xml"))},
         {"xl/charts/chart1.xml", chart("Ventas por mes")},
         {"xl/chartsheets/sheet1.xml", xml_head() + "<chartsheet xmlns=\"" + kMain + "\"/>"},
         {"xl/chartsheets/_rels/sheet1.xml.rels",
          rels_part(rel("r1", "drawing", "../drawings/drawing2.xml"))},
         {"xl/drawings/drawing2.xml", drawing},
         {"xl/drawings/_rels/drawing2.xml.rels", rels_part(rel("rId1", "chart", "../charts/chart2.xml"))},
         {"xl/charts/chart2.xml", chart("Resumen")}});
    EXPECT_EQ(
        convert(dir / "c.xlsx"),
        "## Datos\n\n| Mes | Ventas |\n| --- | --- |\n| enero | 10 |\n\nVentas por mes\n\n"
        "|  | Ventas |\n| --- | --- |\n| enero | 10 |\n\n"
        "- A2 (Luis Gil): ¿Enero completo?\n- A2 (Eva Ríos): Sí\n- B2 (Ana Pérez): Revisar este valor\n\n"
        "## Gráfico\n\nResumen\n\n|  | Ventas |\n| --- | --- |\n| enero | 10 |");
}

// Cells of type d hold a date as text, so no style is involved. A fraction of a second is shown
// with six digits, .25 as .250000. A midnight that was written out keeps its time, a bare date
// gets none, and text that is no date is shown unchanged.
TEST(Xlsx, IsoDateCells) {
    const std::string data =
        row(1, R"(<c t="d"><v>2024-02-29T13:45:30.25</v></c><c t="d"><v>2024-02-29</v></c>)"
               R"(<c t="d"><v>2024-03-01T00:00:00</v></c><c t="d"><v>no es fecha</v></c>)");
    EXPECT_EQ(convert_sheet(data),
              "## S\n\n| 2024-02-29 13:45:30.250000 | 2024-02-29 | 2024-03-01 00:00:00 | no es fecha |\n"
              "| --- | --- | --- | --- |");
}

TEST(Xlsx, NumberFormatKinds) {
    using K = XlsxNumberKind;
    // Letters count only where they are live. In quotes, after a backslash or an underscore, or in
    // a colour such as [Red], d, m and y mean nothing. An m is a month or a minute by its
    // neighbours, as in "m/d/yy h:mm", which has both. Hours or minutes in brackets count on past
    // their usual limit and make a duration.
    const std::vector<std::pair<std::string, K>> cases = {
        {"General", K::number},
        {"0.00", K::number},
        {"#,##0.00 \"days\"", K::number},
        {"0.00E+00", K::number},
        {"[Red]0.00;[Blue]-0.00", K::number},
        {"0\\d", K::number},
        {"0_m", K::number},
        {"yyyy\\-mm\\-dd", K::date},
        {"d/m/yyyy", K::date},
        {"mmm-yy", K::date},
        {"[$-409]mmmm d, yyyy;@", K::date},
        {"hh:mm:ss", K::time},
        {"mm:ss.0", K::time},
        {"h:mm AM/PM", K::time},
        {"yyyy-mm-dd hh:mm:ss.000", K::date_time},
        {"m/d/yy h:mm", K::date_time},
        {"[h]:mm:ss", K::duration},
        {"[mm]:ss", K::duration},
        {"\"yyyy\" hh", K::time},
    };
    for (const auto& [code, kind] : cases) EXPECT_EQ(xlsx_number_kind(code), kind) << code;
    // Built-in formats are known by number alone and need no format code in the workbook's styles,
    // so they have a lookup of their own.
    EXPECT_EQ(xlsx_builtin_number_kind(14), K::date);
    EXPECT_EQ(xlsx_builtin_number_kind(21), K::time);
    EXPECT_EQ(xlsx_builtin_number_kind(22), K::date_time);
    EXPECT_EQ(xlsx_builtin_number_kind(46), K::duration);
    EXPECT_EQ(xlsx_builtin_number_kind(2), K::number);
}

TEST(Xlsx, SerialNumbersInBothDateSystems) {
    using K = XlsxNumberKind;
    struct Case {
        double serial;
        K kind;
        bool date1904;
        std::string text;
    };
    // A date drops the fraction of the serial and a time drops its whole days, while a duration
    // keeps both: 1.5 is 12:00:00 as a time but 36:00:00 as a duration. The fraction is rounded:
    // .3441001157 of a day is 29730.249996 seconds and must show as 08:15:30.250000. 0.999999999
    // rounds up to the next midnight, and 0.5 has no day and shows its time only. In the 1904
    // system day 0 is a real date, and 1461 is four years with one leap day.
    const std::vector<Case> cases = {
        {1, K::date, false, "1900-01-01"},
        {59, K::date, false, "1900-02-28"},
        {60, K::date, false, "1900-02-29"},  // the day the 1900 system counts though it never was
        {61, K::date, false, "1900-03-01"},
        {45351, K::date, false, "2024-02-29"},
        {45351.75, K::date, false, "2024-02-29"},
        {45351.75, K::date_time, false, "2024-02-29 18:00:00"},
        {45352.3441001157, K::date_time, false, "2024-03-01 08:15:30.250000"},
        {0.999999999, K::date_time, false, "1900-01-01 00:00:00"},
        {0.5, K::date_time, false, "12:00:00"},
        {0, K::date, true, "1904-01-01"},
        {1461, K::date, true, "1908-01-01"},
        {44026.3958333333, K::date_time, true, "2024-07-15 09:30:00"},
        {0.573263888888889, K::time, false, "13:45:30"},
        {1.5, K::time, false, "12:00:00"},
        {1.5, K::duration, false, "36:00:00"},
        {-0.25, K::duration, false, "-06:00:00"},
    };
    for (const auto& c : cases) {
        const auto value = xlsx_serial_value(c.serial, c.kind, c.date1904);
        // Stops the test here when there is no value, since the next line reads through it.
        ASSERT_TRUE(value) << c.serial;
        EXPECT_EQ(xlsx_text_form(*value), c.text) << c.serial << (c.date1904 ? " (1904)" : " (1900)");
    }
    // No calendar day: the cell keeps its number.
    EXPECT_FALSE(xlsx_serial_value(-1, K::date, false));
    // Three million days are over 8,200 years, which from 1904 ends past the year 9999.
    EXPECT_FALSE(xlsx_serial_value(3e6, K::date_time, true));
    // The plain number kind never makes a date, even for a serial that would be valid as one.
    EXPECT_FALSE(xlsx_serial_value(2.5, K::number, false));
}

// A cell's s attribute is a position in cellXfs, not a format number: 0 is general, 1 the built-in
// date 14, 2 the built-in time 21, 3 the custom date with time 164, and 4 the custom number 165,
// whose quoted d must not turn it into a date.
const std::string kDateStyles =
    R"(<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd\ hh:mm:ss.000"/>)"
    R"(<numFmt numFmtId="165" formatCode="0.0 &quot;d&quot;"/></numFmts>)"
    R"(<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="21"/>)"
    R"(<xf numFmtId="164"/><xf numFmtId="165"/></cellXfs>)";

TEST(Xlsx, StylesDecideDatesInThe1900System) {
    // The same 60 is a number under style 0 and a date under style 1. Style 9 lies beyond the five
    // entries, so its 7 stays a number. In row 2 both cells have date styles but serials with no
    // calendar day, and they fall back to their numbers; 1E7 is then written as a float,
    // 10000000.0.
    const std::string data = row(1, R"(<c s="1"><v>45351</v></c><c s="2"><v>0.5</v></c>)"
                                    R"(<c s="3"><v>45352.3441001157</v></c><c s="4"><v>2</v></c>)"
                                    R"(<c s="0"><v>60</v></c><c s="1"><v>60</v></c><c s="9"><v>7</v></c>)") +
                             row(2, R"(<c s="1"><v>-1</v></c><c s="3"><v>1E7</v></c>)");
    EXPECT_EQ(convert_sheet(data, {}, kDateStyles),
              "## S\n\n"
              "| 2024-02-29 | 12:00:00 | 2024-03-01 08:15:30.250000 | 2 | 60 | 1900-02-29 | 7 |\n"
              "| --- | --- | --- | --- | --- | --- | --- |\n"
              "| -1 | 10000000.0 |  |  |  |  |  |");
}

// Same styles as in the test before, with the workbook flag set: serial 0 is now a valid date,
// while a time of day does not depend on the system.
TEST(Xlsx, StylesDecideDatesInThe1904System) {
    const std::string data = row(1, R"(<c s="1"><v>0</v></c><c s="3"><v>44026.3958333333</v></c>)"
                                    R"(<c s="2"><v>0.75</v></c>)");
    EXPECT_EQ(convert_sheet(data, {}, kDateStyles, true),
              "## S\n\n| 1904-01-01 | 2024-07-15 09:30:00 | 18:00:00 |\n| --- | --- | --- |");
}

TEST(Xlsx, LibreOfficeWorkbook) {
    // A pipe inside a cell must be escaped or it would split the column. The blank time cells in
    // the second row keep their place, so the values after them stay under their headings.
    EXPECT_EQ(convert(kFixtures / "libro.xlsx"),
              "## Ventas\n\n"
              "| Producto | Fecha | Hora | Momento | Cantidad | Precio | Total | Pagado |\n"
              "| --- | --- | --- | --- | --- | --- | --- | --- |\n"
              "| Café \\| molido | 2024-02-29 | 13:45:30 | 2024-03-01 08:15:30.250000 | 3 | 0.1 | "
              "0.3 | 1 |\n"
              "| Té | 2023-12-31 |  |  | 1000 | 2.5 | #DIV/0! | 0 |\n\n"
              "## Vacía\n\n"
              "## Resumen final\n\n"
              "| 2024 | Suma |\n"
              "| --- | --- |\n"
              "| 1 | 1003 |");
}

TEST(Xlsx, LibreOfficeWorkbookIn1904System) {
    EXPECT_EQ(convert(kFixtures / "fechas1904.xlsx"),
              "## Fechas\n\n| Día | Cita |\n| --- | --- |\n| 1904-01-01 | 2024-07-15 09:30:00 |");
}

// The expected text comes from gfm_table in one call. However the converter writes a long sheet,
// the result must not show a second header, a gap or a lost row. Row 1 is passed as the header and
// so is left out of rows.
TEST(Xlsx, LongSheetEqualsOneTable) {
    std::string data;
    std::vector<std::vector<Cell>> rows;
    for (int r = 1; r <= 9000; ++r) {
        const std::string n = std::to_string(r);
        data += row(r, "<c><v>" + n + "</v></c><c t=\"inlineStr\"><is><t>f" + n + "</t></is></c>");
        if (r > 1) rows.push_back({n, "f" + n});
    }
    EXPECT_EQ(convert_sheet(data), "## S\n\n" + gfm_table({"1", "f1"}, rows));
}

// Plain rows are read by a scanner and everything else by expat, which takes over
// wherever the scanner stops: each form of the same row gives the same cells, and the
// rows after it still count.
TEST(Xlsx, EveryFormOfARowGivesTheSameCells) {
    // The forms differ by a comment and a numeric character reference, by line breaks and split
    // runs, by a prefix on the element names, and by CDATA, a formula, single quotes and spaces
    // around the equals sign. Each must still give "a&b" and 1.
    const std::vector<std::string> forms = {
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a&amp;b</t></is></c><c r="B2"><v>1</v></c></row>)",
        R"(<row r="2"><!-- n --><c r="A2" t="inlineStr"><is><t>a&#38;b</t></is></c><c r="B2"><v>1</v></c></row>)",
        "<row r=\"2\">\r\n<c r=\"A2\" t=\"inlineStr\"><is><r><t>a&amp;</t></r><r><t>b</t></r></is></c>"
        "<c r=\"B2\"><v>1</v></c></row>",
        R"(<x:row r="2"><x:c r="A2" t="inlineStr"><x:is><x:t>a&amp;b</x:t></x:is></x:c><x:c r="B2"><x:v>1</x:v></x:c></x:row>)",
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t><![CDATA[a&b]]></t></is></c><c r = 'B2' ><f>A1&amp;"x"</f><v>1</v></c></row>)",
    };
    for (const std::string& form : forms) {
        SCOPED_TRACE(form);
        // Plain rows stand on both sides of the form, so the reader must leave the plain path and
        // still deliver row 3 afterwards.
        EXPECT_EQ(convert_sheet(row(1, R"(<c r="A1"><v>10</v></c><c r="B1"><v>20</v></c>)") + "\n" + form +
                                "\n" + row(3, R"(<c r="A3"><v>3</v></c>)")),
                  "## S\n\n| 10 | 20 |\n| --- | --- |\n| a&b | 1 |\n| 3 |  |");
    }
}

// The line a damaged sheet names counts the rows read before the damage.
TEST(Xlsx, DamageIsReportedAtItsLine) {
    const std::string good = row(1, "<c><v>1</v></c>") + "\n" + row(2, "<c><v>2</v></c>") + "\n";
    try {
        convert_sheet(good + "<row><c><v>3</v></row>");
        FAIL() << "a damaged sheet must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("(línea 3)"), std::string::npos) << e.what();
    }
}

// The title is the file name without its last extension, so the dot inside "Informe.anual"
// survives. The package has no document properties, hence no author or date. With "never" no
// assets folder may appear, and dispatch by detected format must reach the same converter.
TEST(Xlsx, ResultFieldsProgressAndDispatch) {
    TempDir dir;
    const fs::path p =
        write_book(dir / "Informe.anual.xlsx", {{{"S", row(1, "<c><v>1</v></c>")}}, {}, {}, false});
    test::Progress progress;
    const ConversionResult r = _convert_xlsx(p, dir / "x.md", "never", progress.callback());
    EXPECT_EQ(progress.messages, std::vector<std::string>{"Convirtiendo XLSX…"});
    EXPECT_EQ(r.title, "Informe.anual");
    EXPECT_FALSE(r.author);
    EXPECT_FALSE(r.date);
    EXPECT_TRUE(r.extra_meta.empty());
    EXPECT_TRUE(r.asset_files.empty());
    EXPECT_FALSE(fs::exists(assets_dir_for(dir / "x.md")));

    const ConversionResult d = convert_detected(p, {"xlsx", "Excel XLSX", "", "content"}, dir / "x.md");
    EXPECT_EQ(d.source_format, "xlsx");
    EXPECT_EQ(d.markdown_body, "## S\n\n| 1 |\n| --- |");
}

TEST(Xlsx, DamagedWorkbooksFailWithAClearMessage) {
    TempDir dir;
    // The first two letters are those of a zip file, so a check of them alone would let this one
    // through.
    test::write_file(dir / "no.xlsx", "PK not really a zip");
    EXPECT_THROW(convert(dir / "no.xlsx"), ZipInvalidError);

    // The zip itself is sound and only the sheet's XML is broken, so the error has to name the
    // sheet for the user to find it.
    const fs::path broken = write_book(dir / "b.xlsx", {{{"Rota", "<row><c><v>1</v></row>"}}, {}, {}, false});
    try {
        convert(broken);
        FAIL() << "a damaged sheet must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("«Rota»"), std::string::npos) << e.what();
    }

    // The cell asks for shared string 5 where the list has one entry. That must fail and not come
    // out as a blank cell.
    const fs::path bad_index =
        write_book(dir / "i.xlsx", {{{"S", R"(<row><c t="s"><v>5</v></c></row>)"}}, {"<t>a</t>"}, {}, false});
    EXPECT_THROW(convert(bad_index), std::runtime_error);

    Package pkg(broken);
    // Copies each part of the broken book except the worksheet, which the workbook still refers
    // to.
    test::write_zip(dir / "m.xlsx",
                    {{"[Content_Types].xml", *pkg.read("[Content_Types].xml")},
                     {"_rels/.rels", *pkg.read("_rels/.rels")},
                     {"xl/workbook.xml", *pkg.read("xl/workbook.xml")},
                     {"xl/_rels/workbook.xml.rels", *pkg.read("xl/_rels/workbook.xml.rels")}});
    EXPECT_THROW(convert(dir / "m.xlsx"), PackageError);
}

// The sheet reader's source: a member read in chunks equals the member read whole.
TEST(ZipMemberStream, ReadsAMemberInChunks) {
    TempDir dir;
    std::string big;
    // Gives 108,890 bytes, so the buffer of 4,093 has to be filled at least 27 times and the last
    // read is a short one.
    for (int i = 0; i < 20000; ++i) big += std::to_string(i) + ",";
    const fs::path p = test::write_zip(dir / "a.zip", {{"x/big.txt", big}});
    ZipArchive zip(p);
    ZipMemberStream in(zip, "x/big.txt");
    std::string got;
    char buf[4093];
    for (std::size_t n; (n = in.read(buf, sizeof buf)) > 0;) got.append(buf, n);
    EXPECT_EQ(got, big);
    // Reading on after the end keeps giving 0 and does not fail.
    EXPECT_EQ(in.read(buf, sizeof buf), 0u);
    EXPECT_THROW(ZipMemberStream(zip, "x/none.txt"), std::runtime_error);
}

// The sheet reader inflates ahead on a thread of its own: the bytes come in order and
// whole, a damaged member fails after the bytes before the damage, and a reader that
// stops early is not kept waiting.
TEST(ZipMemberReadAhead, GivesTheMemberInOrderAndItsFailureLast) {
    TempDir dir;
    std::string big;
    // The multiplication scatters the digits, so the text compresses less well than a plain count.
    // The product reaches 3,167,592,081, too large for a 32-bit int.
    for (long i = 0; i < 400000; ++i) big += std::to_string(i * 7919 % 100003) + ",";
    const fs::path p = test::write_zip(dir / "a.zip", {{"x/big.txt", big}});
    ZipArchive zip(p);
    {
        ZipMemberReadAhead in(zip, "x/big.txt");
        std::string got;
        // An empty chunk marks the end. Each chunk is appended before the next is asked for, so no
        // view is used after a later call.
        for (std::string_view chunk; !(chunk = in.next()).empty();) got += chunk;
        EXPECT_EQ(got, big);
        EXPECT_TRUE(in.next().empty());
    }
    {
        // Takes one chunk and leaves the rest. Leaving the block must end the thread that reads
        // ahead; if it waited for a reader, the test would hang here.
        ZipMemberReadAhead stopped_early(zip, "x/big.txt");
        EXPECT_FALSE(stopped_early.next().empty());
    }
    EXPECT_THROW(ZipMemberReadAhead(zip, "x/none.txt"), std::runtime_error);

    // A wrong checksum shows only once the member is read. It is written in the local
    // header and in the central directory alike: where the two disagree, the member's
    // records are inconsistent and it is refused on opening.
    std::string bytes = test::read_file(p);
    // Signatures of the local file header and of the central directory entry; the archive has a
    // single member, so the first match of each is the right one.
    const std::size_t local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // Byte 16 of the central entry begins its checksum. XOR with a value other than zero is sure
    // to change it. At this point the local header still has the old one, which makes the two
    // disagree.
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x5A);
    test::write_file(dir / "inconsistent.zip", bytes);
    EXPECT_THROW(ZipMemberReadAhead(ZipArchive(dir / "inconsistent.zip"), "x/big.txt"), ZipInvalidError);
    // In the local header the checksum begins at byte 14. The same XOR makes both records agree
    // again, but not with the data, so opening succeeds and the failure waits for the end of the
    // member.
    bytes[local + 14] = static_cast<char>(bytes[local + 14] ^ 0x5A);
    test::write_file(dir / "bad.zip", bytes);
    ZipArchive bad(dir / "bad.zip");
    ZipMemberReadAhead in(bad, "x/big.txt");
    // Counts what arrives before the failure. More than zero shows that the error came through
    // next, after good bytes, and not from the constructor.
    std::size_t before_failure = 0;
    try {
        for (std::string_view chunk; !(chunk = in.next()).empty();) before_failure += chunk.size();
        FAIL() << "a wrong checksum must fail";
    } catch (const ZipInvalidError& e) {
        EXPECT_NE(std::string(e.what()).find("x/big.txt"), std::string::npos) << e.what();
    }
    EXPECT_GT(before_failure, 0u);
}

// Numbers that are written as their text form are copied as they stand, the others
// read and written again; both ways give the text form.
TEST(Xlsx, NumbersShowTheirTextFormHoweverTheyAreStored) {
    // Nineteen digits still fit a signed 64-bit integer and stay exact; twenty do not, and become
    // 1.2345678901234567e+19. Leading zeros and the sign of -0 go, yet "+5" keeps its sign. 0.0001
    // stays in plain digits while 0.00001 takes an exponent. "5." and ".5" gain the missing zero,
    // and "1.2.3" is no number, so it is shown as stored.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "0"},
        {"-0", "0"},
        {"007", "7"},
        {"+5", "+5"},
        {"123456789012345678", "123456789012345678"},
        {"1234567890123456789", "1234567890123456789"},
        {"12345678901234567890", "1.2345678901234567e+19"},
        {"173.14", "173.14"},
        {"1.50", "1.5"},
        {"-00.5", "-0.5"},
        {"0.0001", "0.0001"},
        {"0.00001", "1e-05"},
        {"-0.000123", "-0.000123"},
        {"12345678901234.5", "12345678901234.5"},
        {"123456789012345.6", "123456789012345.6"},
        {"0.1234567890123456", "0.1234567890123456"},
        {"0.30000000000000004", "0.30000000000000004"},
        {"1e3", "1000.0"},
        {"5.", "5.0"},
        {".5", "0.5"},
        {"1.2.3", "1.2.3"},
    };
    // A text header in row 1 keeps the first value from being taken as the header; the values
    // therefore start at row 2.
    std::string data = row(1, R"(<c r="A1" t="inlineStr"><is><t>v</t></is></c>)");
    std::string expected = "## S\n\n| v |\n| --- |";
    int r = 2;
    for (const auto& [stored, text] : cases) {
        data += row(r, "<c r=\"A" + std::to_string(r) + "\"><v>" + stored + "</v></c>");
        expected += "\n| " + text + " |";
        ++r;
    }
    EXPECT_EQ(convert_sheet(data), expected);
}

}  // namespace
}  // namespace tolvane
