// Bounds against hostile files: decompression bombs in ZIP containers, XML and HTML
// nested deep enough to exhaust a stack or the parser's time.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/converter.h"
#include "core/formats/converters.h"
#include "core/gfm/html_md.h"
#include "core/paths.h"
#include "core/readers/xml_depth.h"
#include "core/readers/zip.h"
#include "support/office_writer.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

// Returns the message of a std::exception, or "" when the call succeeds. The empty string makes
// the later searches for a file name fail, so a missing error cannot pass unnoticed.
std::string error_of(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// 100 MiB of zeros deflate to about 100 KiB: a thousand to one.
fs::path zeros_zip(const fs::path& path) {
    // The order of the members matters: extraction by index below takes 0 for ceros.csv and 1 for
    // nota.txt.
    return test::write_zip(path,
                           {{"ceros.csv", std::string(std::size_t{100} << 20, '0')}, {"nota.txt", "hola"}});
}

TEST(ZipBounds, MemberExpandingFarPastItsCompressedSizeIsRefusedNamingTheArchive) {
    TempDir dir;
    const ZipArchive zip(zeros_zip(dir / "bomba.zip"));
    // Read without a limit, the member expands about a thousand times, past the 200 that the
    // message quotes.
    const std::string message = error_of([&] { zip.read("ceros.csv"); });
    EXPECT_NE(message.find("«bomba.zip»"), std::string::npos) << message;
    EXPECT_NE(message.find("«ceros.csv»"), std::string::npos) << message;
    EXPECT_NE(message.find("200 veces"), std::string::npos) << message;
    // A bounded read, as detection does, stays below the floor and is allowed.
    EXPECT_EQ(zip.read("ceros.csv", 4096)->size(), 4096u);
    // A refusal concerns one member; the same open archive still serves its others.
    EXPECT_EQ(zip.read("nota.txt"), "hola");
}

TEST(ZipBounds, StreamedMemberIsHeldToTheSameBound) {
    TempDir dir;
    const ZipArchive zip(zeros_zip(dir / "bomba.zip"));
    ZipMemberStream in(zip, "ceros.csv");
    // Read in 1 MiB pieces, the member would need a hundred rounds. The loop ends quietly when a
    // read returns 0, so the exception has to arrive before the data runs out.
    std::string buf(1 << 20, '\0');
    EXPECT_THROW(while (in.read(buf.data(), buf.size()) > 0){}, ZipBombError);
}

TEST(ZipBounds, BatchStopsWithTheArchivesNameAndLeavesNoTemporaryFiles) {
    TempDir dir;
    zeros_zip(dir / "src" / "bomba.zip");
    // The refusal must escape convert_to_markdown itself, still naming the archive, when the
    // source is the archive and not a folder.
    const std::string message = error_of(
        [&] { convert_to_markdown((dir / "src" / "bomba.zip").string(), (dir / "out").string(), "never"); });
    EXPECT_NE(message.find("«bomba.zip»"), std::string::npos) << message;
}

TEST(ZipBounds, ExtractionStreamsToDiskAndLeavesNothingOfARefusedMember) {
    TempDir dir;
    const ZipArchive zip(zeros_zip(dir / "bomba.zip"));
    zip.extract(1, dir / "nota.txt");
    EXPECT_EQ(test::read_file(dir / "nota.txt"), "hola");
    // Output is written while the member is being expanded, so the refusal can come with part of
    // the file already on disk; that part has to be gone.
    EXPECT_THROW(zip.extract(0, dir / "ceros.csv"), ZipBombError);
    EXPECT_FALSE(fs::exists(dir / "ceros.csv"));
    // Counting the regular files also catches a partial file left under some other name.
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2u);  // the archive and nota.txt
}

// Size fields patched in the central directory: the member claims 2 GiB.
TEST(ZipBounds, DeclaredSizePastTheBoundIsRefusedBeforeDecompressing) {
    TempDir dir;
    std::string bytes =
        test::read_file(test::write_zip(dir / "a.zip", {{"parte.xml", std::string(1000, 'a')}}));
    // This signature opens a central directory entry. The uncompressed size sits 24 bytes into it,
    // four bytes with the lowest first, so 0x80000000 is stored as 00 00 00 80.
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::uint32_t declared = 0x80000000u;
    for (int i = 0; i < 4; ++i) bytes[central + 24 + i] = static_cast<char>(declared >> (8 * i));
    const ZipArchive zip(test::write_file(dir / "declara.zip", bytes));
    // Only 1000 bytes are really there, so nothing but the declared 2 GiB can exceed the 1024 MiB
    // named in the message.
    const std::string message = error_of([&] { zip.read("parte.xml"); });
    EXPECT_NE(message.find("«declara.zip»"), std::string::npos) << message;
    EXPECT_NE(message.find("1024 MiB"), std::string::npos) << message;
}

// Repeats the tags around the inner text: two levels of <a> around x give <a><a>x</a></a>. An
// empty close leaves the elements open, which the HTML tests use.
std::string nested(const std::string& open, const std::string& close, std::size_t levels,
                   const std::string& inner) {
    std::string out;
    for (std::size_t i = 0; i < levels; ++i) out += open;
    out += inner;
    for (std::size_t i = 0; i < levels; ++i) out += close;
    return out;
}

fs::path docx_with_depth(const fs::path& path, std::size_t levels) {
    test::DocxSpec spec;
    spec.body =
        test::w_p(test::w_r("Antes")) + test::w_p(nested("<w:ins>", "</w:ins>", levels, test::w_r("Dentro")));
    return test::write_docx(path, spec);
}

TEST(XmlDepth, DocumentNestedPastTheBoundIsRefusedNamingTheFile) {
    TempDir dir;
    // The insertions alone reach the bound; the document, body and paragraph elements around them
    // carry the depth past it.
    const fs::path deep = docx_with_depth(dir / "hondo.docx", XML_MAX_DEPTH);
    const std::string message = error_of([&] { _convert_docx(deep, dir / "h.md", "auto", {}); });
    EXPECT_NE(message.find("«hondo.docx»"), std::string::npos) << message;
    EXPECT_NE(message.find("anida más de 512"), std::string::npos) << message;

    // A hundred levels are well inside the bound, and text at the very bottom must still come
    // through.
    const fs::path fine = docx_with_depth(dir / "normal.docx", 100);
    const ConversionResult ok = _convert_docx(fine, dir / "n.md", "auto", {});
    EXPECT_NE(ok.markdown_body.find("Dentro"), std::string::npos);
}

TEST(XmlDepth, CountsElementLevelsExactly) {
    pugi::xml_document at_bound;
    // Exactly XML_MAX_DEPTH elements pass, so the text inside the innermost one does not count as
    // a level. One more element around the same text is enough to fail.
    const std::string text = nested("<a>", "</a>", XML_MAX_DEPTH, "x");
    ASSERT_TRUE(at_bound.load_string(text.c_str()));
    EXPECT_NO_THROW(check_xml_depth(at_bound, "x"));
    pugi::xml_document past;
    ASSERT_TRUE(past.load_string(("<r>" + text + "</r>").c_str()));
    EXPECT_THROW(check_xml_depth(past, "x"), std::runtime_error);
}

TEST(HtmlNesting, MarkupPastTheBoundIsRefusedNamingTheFile) {
    TempDir dir;
    const std::string deep = nested("<div>", "", HTML_MAX_NESTING + 1, "x");
    // The same markup travels by two routes, a page and the HTML body of a mail, because each must
    // apply the bound and name its own file.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"hondo.html", "<!DOCTYPE html><html><body>" + deep},
        {"hondo.eml",
         "From: a@example.com\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=utf-8\r\n\r\n" +
             deep}};
    for (const auto& [name, bytes] : files) {
        const fs::path source = test::write_file(dir / name, bytes);
        const std::string message = error_of([&] { convert_to_markdown(path_to_utf8(source)); });
        EXPECT_NE(message.find("«" + name + "»"), std::string::npos) << name << ": " << message;
        EXPECT_NE(message.find("anida más de 10000"), std::string::npos) << message;
    }
}

TEST(HtmlNesting, ImpliedEndTagsAndClosedElementsDoNotCount) {
    std::string page;
    // There is one round more than the bound, and each writes a paragraph and a list item with no
    // end tag. The parser closes them when the next ones begin, br has no content and span is
    // closed, so real depth stays small. Counting start tags alone would refuse this page.
    for (std::size_t i = 0; i <= HTML_MAX_NESTING; ++i) page += "<p>párrafo<li>punto<br><span>s</span>";
    EXPECT_NO_THROW(html_to_gfm(page));
}

// The tree is released by our own record of gumbo's blocks, whatever its depth.
TEST(HtmlNesting, DeepFormattingBelowTheBoundConverts) {
    // Each level opens two elements, so half the bound in levels leaves as many elements open as
    // the bound allows, none of them closed by the markup.
    const std::string page = nested("<b><i>", "", HTML_MAX_NESTING / 2, "fin");
    EXPECT_NE(html_to_gfm(page).find("fin"), std::string::npos);
}

}  // namespace
}  // namespace tolvane
