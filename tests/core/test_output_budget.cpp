// The bound on what one conversion may produce: a workbook whose cells repeat one
// large shared string, and a document that draws one picture again and again, stop
// with a Spanish message naming the file before the Markdown is written.
#include <gtest/gtest.h>

#include "core/converter.h"
#include "core/output_budget.h"
#include "support/office_writer.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A one-sheet workbook whose `rows` rows each show shared string 0, `text`.
fs::path write_repeating_book(const fs::path& path, const std::string& text, int rows) {
    std::string data;
    for (int r = 1; r <= rows; ++r)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                "\" t=\"s\"><v>0</v></c></row>";
    return test::write_zip(
        path,
        {{"_rels/.rels", test::rels_part(test::rel("rId1", "officeDocument", "xl/workbook.xml"))},
         {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + test::REL_NS +
                                 "\"><sheets><sheet name=\"S\" sheetId=\"1\" "
                                 "r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          test::rels_part(test::rel("rId1", "worksheet", "worksheets/sheet1.xml") +
                          test::rel("rId2", "sharedStrings", "sharedStrings.xml"))},
         {"xl/sharedStrings.xml",
          std::string("<sst xmlns=\"") + kMain + "\"><si><t>" + text + "</t></si></sst>"},
         {"xl/worksheets/sheet1.xml", std::string("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + data +
                                          "</sheetData></worksheet>"}});
}

std::string too_large(const std::string& name, std::uint64_t limit) {
    return "«" + name + "» produciría más de " + std::to_string(limit >> 20) +
           " MiB de salida, más de 200 veces su contenido; se detiene para no agotar la memoria ni "
           "el disco.";
}

TEST(OutputBudget, BoundIsTwoHundredTimesTheSourceAndAtLeastOneGibibyte) {
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 1ull << 30}, {110'000, 1ull << 30}, {10ull << 20, 2000ull << 20}, {UINT64_MAX, UINT64_MAX}};
    for (const auto& [source, limit] : cases) EXPECT_EQ(output_limit(source), limit) << source;

    TempDir dir;
    const fs::path book = write_repeating_book(dir / "b.xlsx", std::string(100'000, 'x'), 3);
    EXPECT_GT(uncompressed_source_bytes(book, "xlsx"), 100'000u);
    EXPECT_LT(fs::file_size(book), 100'000u);
    EXPECT_EQ(uncompressed_source_bytes(book, "zip"), fs::file_size(book));
}

TEST(OutputBudget, RepetitionStopsBeforeAnythingIsWritten) {
    TempDir dir;
    // 4,000 cells showing one 64 KiB string: some 256 MiB of Markdown from a small file.
    const fs::path book = write_repeating_book(dir / "cuentas.xlsx", std::string(64 << 10, 'x'), 4000);
    // One 64 KiB picture drawn 400 times.
    std::string body;
    for (int i = 0; i < 400; ++i) body += test::w_p(test::w_picture("rIdImg"));
    const fs::path docx = test::write_docx(dir / "fotos.docx",
                                           {.body = body,
                                            .document_rels = test::rel("rIdImg", "image", "media/foto.png"),
                                            .parts = {{"word/media/foto.png", std::string(64 << 10, 'P')}}});
    constexpr std::uint64_t kLimit = 16 << 20;
    for (const fs::path& source : {book, docx}) {
        const ScopedOutputBudget budget(source.filename().string(), kLimit);
        EXPECT_EQ(test::error_of([&] { convert_to_markdown(source.string()); }),
                  too_large(source.filename().string(), kLimit));
        EXPECT_FALSE(fs::exists(fs::path(source).replace_extension(".md")));
    }
    // A few rows of the same string stay within the bound and convert.
    const fs::path few = write_repeating_book(dir / "pocas.xlsx", std::string(64 << 10, 'x'), 10);
    const ScopedOutputBudget budget("pocas.xlsx", kLimit);
    EXPECT_NO_THROW(convert_to_markdown(few.string()));
}

}  // namespace
}  // namespace tolvane
