/*
 * Converts small files written to a temporary folder and checks the returned path, the bytes on
 * disk, the progress messages and the exact error texts. In the usual path a test writes a source,
 * passes its name to convert_to_markdown, unwraps the result with single and compares what follows
 * the front matter through body_of. Two tests call convert_detected directly, so the detected type
 * is an argument there instead of a result. The current folder and HOME belong to the whole
 * process, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include "core/converter.h"
#include "core/platform.h"
#include "support/test_support.h"

using namespace tolvane;
using tolvane::test::error_of;
using tolvane::test::Progress;
using tolvane::test::read_file;
using tolvane::test::TempDir;
using tolvane::test::write_file;

namespace {

// std::get throws std::bad_variant_access when the output holds another alternative, which fails
// the calling test.
fs::path single(const ConvertOutput& out) { return std::get<fs::path>(out); }

// The opening "---" is followed by the title line, not by a blank one, so the first match is the
// end of the front matter. The marker is 3 + 4 = 7 bytes long and must be present.
std::string body_of(const fs::path& md) {
    const std::string text = read_file(md);
    return text.substr(text.find("---\r\n\r\n") + 7);
}

// Runs the callable from inside `dir`, restoring the working folder afterwards.
template <class F>
auto in_folder(const fs::path& dir, F f) {
    // The destructor also runs when f throws, so a failing conversion can't leave later tests in
    // the wrong folder.
    struct Restore {
        fs::path old = fs::current_path();
        ~Restore() { fs::current_path(old); }
    } restore;
    // This has to follow the construction of restore, or the saved folder would already be dir.
    fs::current_path(dir);
    return f();
}

}  // namespace

TEST(Convert, PlainTextEndToEndWithProgress) {
    TempDir dir;
    write_file(dir / "Acta de junio.txt",
               "\xef\xbb\xbf  Acta de la reuni\xc3\xb3n\r\n\r\nAsistentes: Ana, Luis\r\n");
    Progress progress;
    // The blanks, tab and line end around the path are trimmed before the file is looked up.
    const fs::path md = single(convert_to_markdown("  " + (dir / "Acta de junio.txt").string() + "\t\n",
                                                   std::nullopt, "auto", progress.callback()));
    EXPECT_EQ(md, dir / "Acta de junio.md");
    const std::string text = read_file(md);
    EXPECT_NE(text.find("title: Acta de junio\r\n"), std::string::npos);
    EXPECT_NE(text.find("source_format: txt\r\nsource_file: Acta de junio.txt\r\n---\r\n\r\n"),
              std::string::npos);
    // The byte order mark and the two leading spaces of the source are gone, while the blank line
    // between paragraphs stays.
    EXPECT_EQ(body_of(md), "Acta de la reunión\r\n\r\nAsistentes: Ana, Luis\r\n");
    EXPECT_EQ(progress.messages, (std::vector<std::string>{"Tipo detectado: Texto plano (content)",
                                                           "Leyendo texto…", "Conversión terminada."}));
    // Without a callback the result is the same.
    EXPECT_EQ(single(convert_to_markdown((dir / "Acta de junio.txt").string())), md);
    // The second run returned the same path, so an output left by an earlier run does not lead to
    // a new name.
    EXPECT_EQ(body_of(md), "Acta de la reunión\r\n\r\nAsistentes: Ana, Luis\r\n");
}

TEST(Convert, UndecodableBytesBecomeReplacementCharacters) {
    TempDir dir;
    // The byte ff can't occur in UTF-8, so it alone becomes U+FFFD (ef bf bd); the valid pair c3
    // a9 before it is kept.
    write_file(dir / "x.txt", "caf\xc3\xa9 \xff ok");
    const fs::path md = single(convert_to_markdown((dir / "x.txt").string()));
    EXPECT_EQ(body_of(md), "caf\xc3\xa9 \xef\xbf\xbd ok\r\n");
}

TEST(Convert, TildeStandsForHome) {
    TempDir dir;
    write_file(dir / "docs" / "n.txt", "hola");
    const auto old_home = platform::env("HOME");
    platform::set_env("HOME", dir.path().string());
    const fs::path md = single(convert_to_markdown("~/docs/n.txt"));
    // HOME goes back before the check, so the value is restored whatever the comparison gives.
    platform::set_env("HOME", old_home.value_or(""));
    EXPECT_EQ(md, dir / "docs" / "n.md");
}

TEST(Convert, OutputPathRules) {
    TempDir dir;
    const std::string src = write_file(dir / "Informe.final.txt", "texto").string();
    // An empty output string counts as no output. Only the last extension is replaced, so
    // "Informe.final.txt" gives "Informe.final.md".
    EXPECT_EQ(single(convert_to_markdown(src, std::string(""))), dir / "Informe.final.md");
    // The folder must exist beforehand to be taken as a folder; the path under "new" doesn't
    // exist, so it names the file itself and its parent is created.
    fs::create_directories(dir / "out");
    EXPECT_EQ(single(convert_to_markdown(src, (dir / "out").string())), dir / "out" / "Informe.final.md");
    EXPECT_EQ(single(convert_to_markdown(src, (dir / "new" / "result.txt").string())),
              dir / "new" / "result.txt");
    EXPECT_TRUE(fs::is_regular_file(dir / "new" / "result.txt"));
    // A relative output is resolved against the current folder and comes back absolute. "x" gets
    // no extension added.
    const std::string rel = in_folder(
        dir.path(), [&] { return single(convert_to_markdown(src, std::string("rel/x"))).string(); });
    EXPECT_EQ(rel, (dir / "rel" / "x").string());

    // A folder bearing the default output's name receives the file inside it.
    const std::string src2 = write_file(dir / "b" / "Informe.txt", "t").string();
    fs::create_directories(dir / "b" / "Informe.md");
    EXPECT_EQ(single(convert_to_markdown(src2)), dir / "b" / "Informe.md" / "Informe.md");
}

TEST(Convert, NeverOverwritesItsSource) {
    TempDir dir;
    const fs::path notes = write_file(dir / "notes.md", "# Notas\n\ntexto");
    EXPECT_EQ(single(convert_to_markdown(notes.string())), dir / "notes.converted.md");
    // The name differs from the source only in case, yet it counts as the source even where the
    // file system tells the two apart.
    EXPECT_EQ(single(convert_to_markdown(notes.string(), (dir / "NOTES.MD").string())),
              dir / "notes.converted.md");
    EXPECT_EQ(single(convert_to_markdown(notes.string(), dir.path().string())), dir / "notes.converted.md");
    EXPECT_EQ(read_file(notes), "# Notas\n\ntexto");
    EXPECT_EQ(body_of(dir / "notes.converted.md"), "# Notas\r\n\r\ntexto\r\n");
}

TEST(Convert, FailureTable) {
    TempDir dir;
    const std::string txt = write_file(dir / "a.txt", "x").string();
    // Modes are compared exactly: "Never" fails although "never" is valid, and an empty mode does
    // not mean the default.
    for (const char* mode : {"AUTO", "", "Never"}) {
        EXPECT_EQ(error_of<std::invalid_argument>([&] { convert_to_markdown(txt, std::nullopt, mode); }),
                  "ocr_mode debe ser auto, always o never.");
    }
    // The mode is checked before the URL is handled, so this gives the mode error and needs no
    // network.
    EXPECT_EQ(error_of<std::invalid_argument>(
                  [&] { convert_to_markdown("https://x.invalid", std::nullopt, "ALWAYS"); }),
              "ocr_mode debe ser auto, always o never.");
    const fs::path missing = dir / "missing.txt";
    EXPECT_EQ(error_of<FileNotFoundError>([&] { convert_to_markdown(missing.string()); }),
              "No se encontró: " + missing.string());
    const std::string bin = write_file(dir / "b.bin", std::string("\x01\x02\x03\x04", 4)).string();
    // rfind with position 0 returns 0 only when the message starts with this text, so the list of
    // formats after it is left open.
    EXPECT_EQ(error_of<UnsupportedFormatError>([&] {
                  convert_to_markdown(bin);
              }).rfind("Formato no reconocido para «b.bin»", 0),
              0u);
    EXPECT_EQ(error_of<UnsupportedFormatError>([&] {
                  // The given kind is used without detecting again: a.txt is readable text, yet
                  // "bogus" makes it fail.
                  convert_detected(txt, DetectedType{"bogus", "B", "x/y", "content"}, dir / "o.md");
              }),
              "No hay convertidor para el tipo «bogus».");
}

TEST(Convert, EmptyFileFailsAndKeepsTheCreatedFolder) {
    TempDir dir;
    const std::string empty = write_file(dir / "empty.dat", "").string();
    Progress progress;
    EXPECT_EQ(error_of<std::runtime_error>([&] {
                  convert_to_markdown(empty, (dir / "made" / "e.md").string(), "auto", progress.callback());
              }),
              "La conversión no produjo contenido Markdown útil.");
    // The output folder is created before the body is found to be empty, and it is not removed on
    // failure.
    EXPECT_TRUE(fs::is_directory(dir / "made"));
    EXPECT_FALSE(fs::exists(dir / "made" / "e.md"));
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Tipo detectado: Texto vacío (content)", "Leyendo texto…"}));
}

TEST(Convert, DispatchCompletesTheResult) {
    TempDir dir;
    const fs::path src = write_file(dir / "Some Name.txt", "x");
    // Name and title come from the source path, not from the output "o.md".
    const ConversionResult r = convert_detected(src, detect_path(src), dir / "o.md");
    EXPECT_EQ(r.source_format, "txt");
    EXPECT_EQ(r.source_name, "Some Name.txt");
    EXPECT_EQ(r.title, "Some Name");
    EXPECT_EQ(CONVERTIBLE_KINDS.size(), 17u);
    for (const char* k : {"zip", "folder", "url"}) EXPECT_FALSE(CONVERTIBLE_KINDS.count(k)) << k;
}

TEST(Convert, PdfToMarkdownReturnsOnePath) {
    TempDir dir;
    const fs::path src = write_file(dir / "a.txt", "x");
    // The result is a plain path, not a variant, so single isn't needed; a text source is accepted
    // too.
    EXPECT_EQ(pdf_to_markdown(src.string()), dir / "a.md");
    EXPECT_EQ(pdf_to_markdown(src.string(), (dir / "z.md").string()), dir / "z.md");
}
