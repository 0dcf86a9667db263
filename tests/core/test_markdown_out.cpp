/*
 * Pins down how a conversion result turns into a Markdown file: scalars are quoted for the front
 * matter, the front matter is put before the trimmed body, and the whole is written with CRLF line
 * ends. The pure text functions are compared against exact strings, while the writer is run in a
 * fresh temporary folder and judged by the bytes and entries it leaves. Further tests cover the
 * pieces a body is built from, namely headings, tables and links to assets. Results without a date
 * are expected to carry the current day.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/markdown_out.h"
#include "support/test_support.h"

using namespace tolvane;
using tolvane::test::read_file;
using tolvane::test::TempDir;

namespace {

// The current day in UTC as YYYY-MM-DD, for example 2025-06-30, which is what the front matter
// must show when the result has no date. Ten characters and the terminator fit the buffer.
std::string today() {
    const std::chrono::year_month_day ymd{
        std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return buf;
}

}  // namespace

TEST(YamlStr, RenderingTable) {
    // A colon, a percent sign, a double quote or '>' forces quotes, and so do null and true,
    // written here in capitals or with one. A backslash alone does not: a\b stays plain, while
    // C:\Docs is quoted for its colon and only then has its backslash doubled. Line breaks become
    // spaces one character at a time, so \r\n leaves two. Blank text becomes an empty quoted
    // string.
    const std::pair<MetaValue, const char*> cases[] = {
        {std::string("Informe anual"), "Informe anual"},
        {std::string("Re: Hola"), "\"Re: Hola\""},
        {std::string("Sin título"), "Sin título"},
        {true, "\"True\""},
        {false, "\"False\""},
        {std::string("NULL"), "\"NULL\""},
        {std::string("nullable"), "nullable"},
        {std::string("2025-06-30"), "2025-06-30"},
        {std::string("Mon, 30 Jun 2025 09:15:00 +0200"), "\"Mon, 30 Jun 2025 09:15:00 +0200\""},
        {std::string("C:\\Docs"), "\"C:\\\\Docs\""},
        {std::string("a\\b"), "a\\b"},
        {std::string("say \"hi\""), "\"say \\\"hi\\\"\""},
        {std::string(" \t "), "\"\""},
        {std::string("a\nb"), "a b"},
        {std::string("a\r\nb"), "a  b"},
        {std::string("-x ~y <z>"), "\"-x ~y <z>\""},  // '>' quotes
        {std::string("-x ~y\t<z"), "-x ~y\t<z"},
        {std::string("100%"), "\"100%\""},
        {std::string("True"), "\"True\""},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(_yaml_str(value), expected);
}

TEST(FrontMatter, KeysOrderAndDefaults) {
    ConversionResult r;
    r.markdown_body = "x";
    // With nothing but a body, the title and format take fixed fallbacks, and the author and
    // source_file lines are left out.
    EXPECT_EQ(yaml_front_matter(r),
              "---\ntitle: Sin título\ndate: " + today() + "\nsource_format: unknown\n---");

    // With no title set, the source name supplies it without its extension: Informe.pdf gives
    // Informe.
    r.source_name = "Informe.pdf";
    r.source_format = "pdf";
    r.author = "";
    r.extra_meta.set("ocr", true);
    // An empty string and a value that is absent both drop their line, just as the empty author
    // does.
    r.extra_meta.set("empty", std::string());
    r.extra_meta.set("absent", std::monostate{});
    r.extra_meta.set("source_url", std::string("http://x"));
    r.extra_meta.set("ocr", false);  // keeps its first position
    EXPECT_EQ(yaml_front_matter(r), "---\ntitle: Informe\ndate: " + today() +
                                        "\nsource_format: pdf\nsource_file: Informe.pdf\nocr: \"False\"\n"
                                        "source_url: \"http://x\"\n---");

    // A title that is set but blank is not the same as none: it prints as "" and does not fall
    // back to the file name.
    r.title = " ";
    r.author = "Ana";
    r.date = "2024-03-05T14:30:00+00:00";
    // The first 71 bytes end in the middle of the source_format key, which takes in the three
    // changed lines and leaves out the rest, already checked above.
    EXPECT_EQ(yaml_front_matter(r).substr(0, 71),
              "---\ntitle: \"\"\nauthor: Ana\ndate: \"2024-03-05T14:30:00+00:00\"\nsource_form");
}

TEST(WriteMarkdown, WorkedExampleBytes) {
    TempDir dir;
    ConversionResult r;
    // Blank space goes from both ends, including the indent before "Acta"; the blank line inside
    // stays, and exactly one line end closes the file.
    r.markdown_body = "\n  Acta de la reunión\n\nAsistentes: Ana, Luis\n\n \n";
    r.title = "Acta de junio";
    r.date = "2025-06-30";
    r.source_format = "txt";
    r.source_name = "Acta de junio.txt";
    // Neither deep nor er exists yet; the writer has to create both.
    const fs::path out = dir / "deep" / "er" / "Acta de junio.md";
    EXPECT_EQ(write_markdown(out, r), out);
    EXPECT_EQ(read_file(out),
              "---\r\ntitle: Acta de junio\r\ndate: 2025-06-30\r\nsource_format: txt\r\n"
              "source_file: Acta de junio.txt\r\n---\r\n\r\nActa de la reunión\r\n\r\n"
              "Asistentes: Ana, Luis\r\n");
}

TEST(WriteMarkdown, LoneCrKeptAndFileReplaced) {
    TempDir dir;
    const fs::path out = dir / "a.md";
    // The old content is longer, so writing over it without truncating would leave its tail
    // behind.
    test::write_file(out, "old content that is longer than the new one");
    ConversionResult r;
    // Line feeds become CRLF on the way out, but a carriage return standing alone passes through
    // unchanged.
    r.markdown_body = "a\rb";
    r.date = "d";
    write_markdown(out, r);
    EXPECT_EQ(read_file(out),
              "---\r\ntitle: Sin título\r\ndate: d\r\nsource_format: unknown\r\n---\r\n\r\na\rb\r\n");
    // Only the Markdown file remains: no temporary left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(WriteMarkdown, EmptyBodyFailsAfterCreatingTheFolder) {
    TempDir dir;
    const fs::path out = dir / "new" / "x.md";
    ConversionResult r;
    // The last two bytes are a no-break space in UTF-8, which counts as blank along with the
    // ordinary kinds.
    r.markdown_body = " \n\t\xc2\xa0";
    try {
        write_markdown(out, r);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "La conversión no produjo contenido Markdown útil.");
    }
    // The folder is made before the body is judged, so a failed call leaves it behind, empty.
    EXPECT_TRUE(fs::is_directory(dir / "new"));
    EXPECT_FALSE(fs::exists(out));
}

TEST(WriteMarkdown, AFailedReplaceLeavesNoTemporaryBehind) {
    TempDir dir;
    const fs::path out = dir / "taken.md";
    // Writing inside.txt below it turns taken.md into a folder with content, which a file cannot
    // replace. The failure therefore comes at the last step, when a temporary file may already
    // exist.
    test::write_file(out / "inside.txt", "a folder stands where the file should go");
    ConversionResult r;
    r.markdown_body = "new";
    EXPECT_ANY_THROW(write_markdown(out, r));
    EXPECT_EQ(read_file(out / "inside.txt"), "a folder stands where the file should go");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(Heading, ClampsCollapsesAndDropsEmpty) {
    EXPECT_EQ(heading(2, "Resumen   ejecutivo\n"), "## Resumen ejecutivo");
    // Levels are held between 1 and 6, so 0 becomes one mark and 9 becomes six.
    EXPECT_EQ(heading(0, "a"), "# a");
    EXPECT_EQ(heading(9, "a"), "###### a");
    EXPECT_EQ(heading(3, " \t\xc2\xa0 "), "");
    // The literal is split after \xa0 because the c that follows would be read as one more
    // hexadecimal digit. Tab, no-break space and the CRLF pair each shrink to one space.
    EXPECT_EQ(heading(1,
                      "a\tb\xc2\xa0"
                      "c\r\nd"),
              "# a b c d");
    EXPECT_EQ(heading(1, "*x* | y"), "# *x* | y");
}

TEST(GfmTable, WorkedExamples) {
    // The header fixes the width at two: Luis is padded with an empty cell and Eva loses "extra".
    // A pipe in a cell is escaped, since it would otherwise start a new column.
    EXPECT_EQ(gfm_table({std::string("Nombre"), std::string("Edad")},
                        {{std::string("Ana"), std::string("30")},
                         {std::string("Luis")},
                         {std::string("Eva"), std::string("25"), std::string("extra")},
                         {std::string("a|b"), std::string("x\ny")}}),
              "| Nombre | Edad |\n| --- | --- |\n| Ana | 30 |\n| Luis |  |\n| Eva | 25 |\n| a\\|b | x y |");
    EXPECT_EQ(gfm_table({}, {{std::string("1"), std::string("2"), std::string("3")}, {std::string("4")}}),
              "| Columna 1 | Columna 2 | Columna 3 |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| 4 |  |  |");
    EXPECT_EQ(gfm_table({}, {}), "");
    EXPECT_EQ(gfm_table({std::string("h")}, {}), "| h |\n| --- |");
    // Without a header the first row sets the width. It is empty here, so there are no columns and
    // the x of the second row is dropped.
    EXPECT_EQ(gfm_table({}, {{}, {std::string("x")}}), "|  |\n|  |\n|  |\n|  |");
}

TEST(GfmTable, Cells) {
    EXPECT_EQ(_cell(std::nullopt), "");
    // The line feed becomes a space and the carriage return stays, unlike in headings, where both
    // collapse together.
    EXPECT_EQ(_cell(std::string("a\r\nb")), "a\r b");
    EXPECT_EQ(_cell(std::string("\\|")), "\\\\|");
    EXPECT_EQ(_cell(std::string("  x \n")), "x");
}

TEST(Assets, FolderNames) {
    EXPECT_EQ(assets_dir_for("/Out/Informe.md"), fs::path("/Out/Informe_assets"));
    // Only the last extension is removed, so libro.final keeps its inner dot.
    EXPECT_EQ(assets_dir_for("/Out/libro.final.md"), fs::path("/Out/libro.final_assets"));
    EXPECT_EQ(assets_dir_for("/Out/notas"), fs::path("/Out/notas_assets"));
}

TEST(Assets, RelativeLinks) {
    TempDir dir;
    const fs::path out = dir / "Out";
    fs::create_directories(out);
    const fs::path md = out / "Informe.md";
    EXPECT_EQ(relative_asset_path(md, out / "Informe_assets" / "image_001.png"),
              "Informe_assets/image_001.png");
    EXPECT_EQ(relative_asset_path(md, out / "sub" / "x.png"), "sub/x.png");
    EXPECT_EQ(relative_asset_path(md, dir / "Other" / "y.png"), "y.png");
    // Outer begins with the same letters as Out but is another folder, so containment has to be
    // decided by whole path components. An asset outside the Markdown's folder is linked by its
    // file name alone.
    EXPECT_EQ(relative_asset_path(md, dir / "Outer" / "z.png"), "z.png");
    EXPECT_EQ(relative_asset_path(md, out / "a b" / "c d.png"), "a b/c d.png");
    // Case-insensitive containment keeps the asset's own letter case.
    fs::path upper = dir.path();
    upper /= "out";
    EXPECT_EQ(relative_asset_path(out / "a.md", upper / "A_assets" / "Z.PNG"), "A_assets/Z.PNG");
    // A link through a symbolic link resolves to where the file really is.
    test::write_file(dir / "elsewhere" / "p.png", "x");
    fs::create_directory_symlink(dir / "elsewhere", out / "lnk");
    // The path looks as if it were inside Out, but the link leads to elsewhere, so the outside
    // rule applies.
    EXPECT_EQ(relative_asset_path(md, out / "lnk" / "p.png"), "p.png");
}
