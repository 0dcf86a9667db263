/*
 * Checks how a file's kind is found, through detect_path on files written to a temporary folder
 * and through _detect_bytes on bare samples. Signatures come before the name, ZIP archives are
 * told apart by their members, and other content is judged as text. The name then refines plain
 * text, separates OLE files, and decides alone when the content gives no answer. The last test
 * holds detection and the JSON converter to the same grammar.
 */
#include <gtest/gtest.h>

#include "core/detect.h"
#include "core/readers/json.h"
#include "support/test_support.h"

using namespace tolvane;
using tolvane::test::TempDir;
using tolvane::test::write_file;
using tolvane::test::write_zip;

namespace {

// The name matters as well as the bytes, since its extension can refine or replace what the
// content says.
std::string kind_of(const TempDir& dir, const std::string& name, std::string_view bytes) {
    return detect_path(write_file(dir / name, bytes)).kind;
}

// Returns the message of the expected exception type. Any other type passes through and fails the
// test, and a call that doesn't throw gives a text that no expected message equals.
template <class E>
std::string error_of(const fs::path& p) {
    try {
        detect_path(p);
    } catch (const E& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace

TEST(Detect, ContentResultsCarryLabelMimeAndConfidence) {
    TempDir dir;
    // An empty file is text whatever its extension says, and this counts as a result from content.
    const DetectedType empty = detect_path(write_file(dir / "x.pdf", ""));
    EXPECT_EQ(empty, (DetectedType{"txt", "Texto vacío", "text/plain", "content"}));
    EXPECT_EQ(detect_path(dir.path()), (DetectedType{"folder", "Carpeta", "inode/directory", "content"}));
    EXPECT_EQ(detect_path(write_file(dir / "t.bin", "hello world\n")),
              (DetectedType{"txt", "Texto plano", "text/plain", "content"}));
}

TEST(Detect, Signatures) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* kind;
    };
    // Signatures must stand at the very start, so "x%PDF" is text; only RTF is shown with white
    // space before it. Samples that contain NUL bytes give their length, since a plain literal
    // would end at the first one.
    const Case cases[] = {
        {"a.txt", "%PDF-1.7\n", "pdf"},
        {"b", " \t\r\n{\\rtf1 hi}", "rtf"},
        {"c", "\xef\xbb\xbf{\\rtf1 hi}", "txt"},  // a BOM hides the signature
        {"d", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "png"},
        {"e", "\xff\xd8\xff\xe0", "jpg"},
        {"f", std::string("II*\0", 4), "tiff"},
        {"g", std::string("MM\0*", 4), "tiff"},
        {"h", "x%PDF", "txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_of(dir, c.name, c.bytes), c.kind) << c.name;
}

TEST(Detect, OleFilesByName) {
    TempDir dir;
    // These eight bytes open every OLE file, be it a message, an installer or an old Office
    // document, so only the name can tell them apart.
    const std::string ole = "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1 rest";
    EXPECT_EQ(detect_path(write_file(dir / "m.MSG", ole)).label, "Correo MSG");
    EXPECT_EQ(detect_path(write_file(dir / "setup.msi", ole)).label, "Correo MSG / OLE");
    EXPECT_EQ(detect_path(write_file(dir / "noext", ole)).label, "Correo MSG / OLE");
    for (const char* name : {"old.DOC", "old.xls", "old.ppt"})
        EXPECT_EQ(error_of<UnsupportedFormatError>(write_file(dir / name, ole)),
                  "Se detectó un documento Office antiguo (OLE). Guárdalo como .docx / .xlsx / .pptx e "
                  "inténtalo de nuevo.");
    // Without a name the general label is the only possible answer.
    EXPECT_EQ(_detect_bytes(ole)->label, "Correo MSG / OLE");
}

TEST(Detect, ZipContainers) {
    TempDir dir;
    using Members = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Members members;
        const char* kind;
    };
    // Member names are compared with case, so "Word/" is no document, and a backslash counts as a
    // slash. The declared EPUB type wins over members that an OpenDocument file would also have.
    // White space around the mimetype is ignored, and an OpenDocument spreadsheet is reported as
    // odt too.
    const Case cases[] = {
        {"w", {{"word/anything.bin", "x"}}, "docx"},
        {"W", {{"Word/document.xml", "x"}}, "zip"},
        {"bs", {{"word\\document.xml", "x"}}, "docx"},
        {"p", {{"ppt/presentation.xml", "x"}}, "pptx"},
        {"x", {{"xl/workbook.xml", "x"}}, "xlsx"},
        {"e",
         {{"mimetype", "application/epub+zip"}, {"content.xml", ""}, {"META-INF/manifest.xml", ""}},
         "epub"},
        {"o", {{"mimetype", " application/vnd.oasis.opendocument.text\n"}}, "odt"},
        {"ods",
         {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
          {"content.xml", ""},
          {"META-INF/manifest.xml", ""}},
         "odt"},
        {"c", {{"META-INF/container.xml", ""}}, "epub"},
        {"z", {{"notes.txt", "hi"}}, "zip"},
    };
    for (const Case& c : cases) {
        const fs::path p = write_zip(dir / (std::string(c.name) + ".zip"), c.members);
        EXPECT_EQ(detect_path(p).kind, c.kind) << c.name;
    }
    // The signature alone is enough here; the bytes after it are no readable archive.
    EXPECT_EQ(_detect_bytes("PK\x03\x04 whatever")->kind, "zip");
    // The bare end-of-central-directory record of an archive without members.
    const std::string empty = "PK\x05\x06" + std::string(18, '\0');
    EXPECT_EQ(detect_path(write_file(dir / "empty.zip", empty)).kind, "zip");
}

TEST(Detect, DamagedZipArchive) {
    TempDir dir;
    const fs::path full = write_zip(dir / "ok.zip", {{"word/document.xml", std::string(2000, 'x')}});
    const std::string bytes = test::read_file(full);
    // The first 100 bytes keep the opening signature but lose the record at the end that locates
    // the members, so the file looks like a ZIP and can't be listed.
    const fs::path cut = write_file(dir / "cut.docx", bytes.substr(0, 100));
    EXPECT_EQ(error_of<UnsupportedFormatError>(cut), "El archivo parece ZIP pero está dañado: cut.docx");
}

TEST(Detect, TextHeuristics) {
    TempDir dir;
    struct Case {
        const char* label;
        std::string text;
        const char* kind;
    };
    const std::string pad(600, 'x');
    // A mail header needs its colon right after the name and a line feed in the text. A CSV may
    // vary by two commas between lines: 1 and 3 pass, 1 and 4 do not, and a line without commas
    // rules it out. Tabs are tried before commas. After nine empty lines the tabbed lines no
    // longer count.
    const Case cases[] = {
        {"doctype caps", "\n  <!DOCTYPE HTML><p>x", "html"},
        {"html start", "<html lang=es>", "html"},
        {"html+body", "<!-- c --><html>\n<body>", "html"},
        {"html too late", pad + "<html><body>", "txt"},
        {"html no body", "x <html> y", "txt"},
        // A message whose only body is HTML, saved whole: its headers come first.
        {"html mail", "From: ana@example.com\nSubject: hola\nContent-Type: text/html\n\n<html><body>x",
         "eml"},
        {"html mail received first", "Received: from mx\nTo: ana\n\n<html>\n<body>x", "eml"},
        {"html mail from mbox", "From ana@example.com Mon Jan  1 10:00:00 2024\nFrom: ana\n\n<html><body>",
         "eml"},
        {"html with a header-like line", "<html>\nFrom: ana\n<body>", "html"},
        {"json", "\n\n  {\"a\": [1, 2.5, NaN]}\n", "json"},
        {"bad json", "{\"a\": }", "txt"},
        {"eml", "Subject: hola\nbody", "eml"},
        {"eml lowercase", "x\nfrom:ana", "eml"},
        {"eml space", "From : ana\nx", "txt"},
        {"eml cr only", "From: ana\rx", "txt"},
        {"eml needs lf", "From: ana", "txt"},
        {"tsv", "a\tb\nc\td\n", "tsv"},
        {"tsv wins over csv", "a\t,b\nc\t,d\n", "tsv"},
        {"csv diff 2", "a,b\nc,d,e,f\n", "csv"},
        {"csv diff 3", "a,b\nc,d,e,f,g\n", "txt"},
        {"csv comma-free line", "a,b\nc,d\nplain\n", "txt"},
        {"csv one line", "a,b,c\n", "txt"},
        {"nine blanks", std::string(9, '\n') + "a\tb\nc\td\n", "txt"},
        {"binary", std::string("\x01\x02\x03\x04\x05 a", 7), ""},
    };
    for (const Case& c : cases) {
        const auto found = _detect_bytes(c.text);
        // An empty kind in the table stands for no result at all, which is what binary content
        // gives.
        EXPECT_EQ(found ? found->kind : "", c.kind) << c.label;
    }
}

// Content that reads as plain text takes a more specific kind from a name that says
// what it is; a .txt file stays text whatever it holds.
TEST(Detect, NameRefinesPlainText) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        const char* kind;
    };
    const std::string spanish = "Nombre;Precio;Cantidad\nManzana;1,50;3\nPera;2,25;4\n";
    const std::string fragment = "<h2>Informe</h2>\n<ul><li>Uno</li><li>Dos</li></ul>\n";
    // In the Spanish sample the header has no comma and the rows have one each, so only ';' gives
    // three fields on every line. The extension .tsv leads to csv as well, because the fields
    // aren't split by tabs. Uneven rows or a single column stay text, and an .html name needs real
    // tags: the signs in "3 < 4 y 5 > 2" are not enough.
    const Case cases[] = {
        {"ventas.csv", spanish, "csv"},
        {"ventas.CSV", spanish, "csv"},
        {"ventas.tsv", spanish, "csv"},
        {"ventas.txt", spanish, "txt"},
        {"ventas", spanish, "txt"},
        {"tubos.csv", "a|b|c\n1|2|3\n", "csv"},
        {"quoted.csv", "\"x;y\";b\n1;2\n", "csv"},
        {"ragged.csv", "a;b\n1;2;3\n", "txt"},
        {"one field.csv", "a\nb\n", "txt"},
        {"informe.html", fragment, "html"},
        {"informe.htm", fragment, "html"},
        {"informe.xhtml", fragment, "html"},
        {"informe.txt", fragment, "txt"},
        {"informe.md", fragment, "txt"},
        {"menor.html", "3 < 4 y 5 > 2\n", "txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(kind_of(dir, c.name, c.text), c.kind) << c.name;
}

// Detection and the converter judge a delimiter on the same lines: those whole within
// the 8192-byte sample.
TEST(Detect, CsvDelimiterOnSampledLines) {
    EXPECT_EQ(_csv_delimiter("a,b\n1,2\n"), ',');
    // A comma would give one field on the first line and two on the second; ';' gives two on both.
    EXPECT_EQ(_csv_delimiter("a;b\n1,5;2\n"), ';');
    EXPECT_EQ(_csv_delimiter("a|b\n1|2\n"), '|');
    EXPECT_EQ(_csv_delimiter("a\tb\n1\t2\n"), '\t');
    // Nothing splits these lines, so the comma is the fallback.
    EXPECT_EQ(_csv_delimiter("a b\n1 2\n"), ',');
    // A comma split wins over any other.
    EXPECT_EQ(_csv_delimiter("a,b;c\n1,2;3\n"), ',');
    // The line that the sample cuts does not count.
    const std::string cut = "a;b\n1;2\n" + std::string(9000, 'x') + ";y\n";
    // The sample ends inside the run of x, where the long line shows no ';' yet. Counted as a line
    // with one field, it would spoil the split.
    EXPECT_EQ(_csv_delimiter(cut), ';');
}

TEST(Detect, MostlyTextThreshold) {
    std::string s(85, 'a');
    s += std::string(15, '\x01');
    // 85 text bytes out of 100 are too few.
    EXPECT_FALSE(_mostly_text(s));
    s[85] = 'a';
    // With 86 out of 100 the text passes, so the share must be above 85 percent.
    EXPECT_TRUE(_mostly_text(s));
    EXPECT_TRUE(_mostly_text(""));
    // Only the first 4096 bytes count.
    EXPECT_TRUE(_mostly_text(std::string(4096, 'a') + std::string(10000, '\x01')));
}

TEST(Detect, AsTextFallsBackToLatin1) {
    // The literal is in two pieces because a, b and c are hex digits and would otherwise be read
    // as part of the escape \xbf.
    EXPECT_EQ(_as_text("\xef\xbb\xbf"
                       "abc"),
              "abc");
    // One byte that is invalid as UTF-8 makes the whole text read as Latin-1, where e9 is é,
    // stored as c3 a9.
    EXPECT_EQ(_as_text("caf\xe9"), "caf\xc3\xa9");
    EXPECT_EQ(_as_text("ok\xc3"), "ok\xc3\x83");  // a cut multi-byte character reads as Latin-1
}

TEST(Detect, ExtensionTableAndJsonRevalidation) {
    TempDir dir;
    // Cyrillic capitals fail the mostly-text test (half their bytes lie in 80-9F),
    // so the extension decides.
    std::string cyrillic;
    for (int i = 0; i < 200; ++i) cyrillic += "\xd0\x90\xd0\x91";
    EXPECT_EQ(detect_path(write_file(dir / "g.md", cyrillic)),
              (DetectedType{"txt", "Markdown/texto", "text/markdown", "extension"}));
    EXPECT_EQ(detect_path(write_file(dir / "g.HTM", cyrillic)).kind, "html");
    // The extension here is ".md" after the stem ".", whereas a file called just ".md" has no
    // extension and is refused further down.
    EXPECT_EQ(detect_path(write_file(dir / "..md", cyrillic)).kind, "txt");
    std::string long_text;
    for (int i = 0; i < 12; ++i) long_text += cyrillic;  // beyond the 8192-byte sample
    // The text is 12 × 800 = 9600 bytes, so the sample holds only a cut string. The extension
    // chooses JSON and the whole file then passes the syntax check.
    EXPECT_EQ(detect_path(write_file(dir / "j.json", "[\"" + long_text + "\"]")).confidence, "extension");
    // For .json the extension isn't enough: the content must also parse, or the file is refused
    // instead of being taken as text.
    EXPECT_EQ(error_of<UnsupportedFormatError>(write_file(dir / "bad.json", cyrillic))
                  .rfind("La extensión es .json pero el contenido no es JSON válido: ", 0),
              0u);
    EXPECT_EQ(error_of<UnsupportedFormatError>(write_file(dir / "g.xyz", cyrillic)),
              "Formato no reconocido para «g.xyz». Formatos soportados: PDF, DOCX, PPTX, XLSX, ODT, RTF, "
              "TXT, CSV, TSV, JSON, HTML, EPUB, EML, MSG, PNG, JPG, TIFF, ZIP y carpetas.");
    EXPECT_NE(error_of<UnsupportedFormatError>(write_file(dir / ".md", cyrillic)).find("«.md»"),
              std::string::npos);
}

TEST(Detect, LargeJsonIsTextByContent) {
    TempDir dir;
    std::string doc = "{\n";
    // Each line has at least 13 bytes, so the document exceeds 13000 and the sample ends in the
    // middle of it. A cut document isn't valid JSON, but its ASCII reads as plain text, and the
    // .json name does not refine that.
    for (int i = 0; i < 1000; ++i) doc += "  \"key" + std::to_string(i) + "\": " + std::to_string(i) + ",\n";
    // The last member has no comma after it, which makes the whole document valid.
    doc += "  \"end\": true\n}\n";
    EXPECT_EQ(detect_path(write_file(dir / "big.json", doc)),
              (DetectedType{"txt", "Texto plano", "text/plain", "content"}));
}

TEST(Detect, DeepNestingDoesNotCrash) {
    // The brackets fill the whole sample and none is closed, so this is text.
    EXPECT_EQ(_detect_bytes(std::string(8192, '['))->kind, "txt");
    // Detection accepts 4000 levels, although json_pretty refuses more than 1000.
    EXPECT_EQ(_detect_bytes(std::string(4000, '[') + std::string(4000, ']'))->kind, "json");
}

TEST(Detect, MissingAndSpecialPaths) {
    TempDir dir;
    EXPECT_EQ(error_of<FileNotFoundError>(dir / "nope.txt"),
              "No se encontró: " + (dir / "nope.txt").string());
    // The target is never created, so the link leads nowhere; the error names the link, not its
    // target.
    fs::create_symlink(dir / "gone", dir / "broken");
    EXPECT_EQ(error_of<FileNotFoundError>(dir / "broken"), "No se encontró: " + (dir / "broken").string());
    // The device exists but is neither a regular file nor a folder, and it gets the same error as
    // a missing path.
    EXPECT_EQ(error_of<FileNotFoundError>("/dev/null"), "No se encontró: /dev/null");
}

TEST(Detect, Urls) {
    // White space around the address and the case of the scheme are ignored.
    EXPECT_TRUE(is_url("  HTTPS://example.com"));
    // The scheme alone is enough; no host is required.
    EXPECT_TRUE(is_url("http://"));
    EXPECT_FALSE(is_url("ftp://example.com"));
    EXPECT_FALSE(is_url("example.com"));
    EXPECT_EQ(SUPPORTED_KINDS.size(), 20u);
}

TEST(Detect, JsonByContentIsExactlyWhatTheConverterReads) {
    // clang-format off
    const char* const samples[] = {
        "{\"k\": 1e400}", "[-1e400, 1e-400, 0e999]", "[1e99999999999999999999999]",
        "[\"\\ud800\"]", "[\"\\udc00x\", \"\\ud800\\u0041\"]", "[NaN, -Infinity, Inf, -NaN]",
        "[123456789012345678901234567890e5]", "{\"a\": [true, false, null, {}]}",
        "[1,]", "{\"a\" 1}", "[01]", "[-]", "[\"\\x\"]", "[tru]", "[1] 2", "[\"\\ud80\"]",
        "{\"a\": 1", "[1.]", "[.5]", "[1e]", "[\"tab\there\"]", "{1: 2}", "[Infinit]",
    };
    // clang-format on
    for (const char* sample : samples) {
        // The converter's own verdict is the expected value, so a sample added to the list needs
        // no expected kind beside it.
        bool converts = true;
        try {
            json_pretty(sample);
        } catch (const JsonError&) {
            // Only JsonError means that the sample is refused; any other exception fails the test.
            converts = false;
        }
        const auto detected = _detect_bytes(sample);
        EXPECT_EQ(detected && detected->kind == "json", converts) << sample;
        // The syntax check returns a message exactly when the converter refuses the text.
        EXPECT_EQ(json_syntax_error(sample).has_value(), !converts) << sample;
    }
    // The loop would also pass if both sides wrongly refused this number, so its kind is fixed
    // here.
    EXPECT_EQ(_detect_bytes("{\"k\": 1e400}")->kind, "json");
    EXPECT_EQ(_detect_bytes("\"\\ud800\"")->kind, "txt");  // a lone string is no object or list
    // Lines and columns count from 1: the bracket follows two spaces on the second line, which is
    // column 3.
    EXPECT_EQ(*json_syntax_error("[1,\n  ]"), "Valor no válido. (línea 2, columna 3)");
}
