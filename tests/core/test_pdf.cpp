// PDF documents: road choice, progress texts, the Markdown extractor, page images,
// metadata and link normalisation, on PDFs written by MuPDF in the tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "core/formats/converters.h"
#include "core/formats/pdf_image.h"
#include "core/gfm/pdf_md.h"
#include "core/ocr_utils.h"
#include "engines/ocr/tesseract.h"
#include "engines/pdf/mupdf.h"
#include "support/deflate.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::PdfPage;
using test::PdfSpec;
using test::Progress;
using test::TempDir;

// The two messages, in order, that a conversion through the text layer reports when no page goes
// to OCR. Tests compare the whole list with it, so a single extra message, such as one per
// recognised page, fails them.
const std::vector<std::string> kTextRoad = {"Analizando PDF…", "Extrayendo texto y estructura del PDF…"};

// Gives a page of 500 by 400 points. A text is its string, x, y and font size, and y grows
// downwards from the top of the page, so 40 is near the head.
PdfPage text_page(std::vector<test::PdfText> texts) {
    PdfPage page;
    page.width = 500;
    page.height = 400;
    page.texts = std::move(texts);
    return page;
}

// The middle page is empty, yet the body is two paragraphs with one blank line between them: a
// page without content leaves no gap or heading, and in mode auto it is not sent to OCR either,
// since the messages stop at the two of the text road.
TEST(ConvertPdf, TextLayerTakesTheTextRoadWithMetadata) {
    TempDir dir;
    PdfSpec spec;
    spec.title = "Informe anual";
    spec.author = "Ana Pérez";
    spec.pages = {text_page({{"Primera página con texto suficiente para contar.", 20, 40, 12}}),
                  text_page({}), text_page({{"Tercera página: acción, niño, Ñandú.", 20, 40, 12}})};
    const auto pdf = test::write_pdf(dir / "doc.pdf", spec);
    Progress progress;
    // The folder "out" does not exist yet, so the conversion has to create it together with the
    // assets folder inside it.
    const ConversionResult r = _convert_pdf(pdf, dir / "out" / "doc.md", "auto", progress.callback());
    EXPECT_EQ(progress.messages, kTextRoad);
    EXPECT_EQ(r.markdown_body,
              "Primera página con texto suficiente para contar.\n\n"
              "Tercera página: acción, niño, Ñandú.");
    EXPECT_EQ(r.title, "Informe anual");
    EXPECT_EQ(r.author, "Ana Pérez");
    EXPECT_EQ(r.source_format, "pdf");
    // The text road makes the assets folder before it knows whether a picture will need it, so it
    // is there and empty. A scan that goes straight to OCR leaves no such folder.
    EXPECT_TRUE(fs::is_directory(dir / "out" / "doc_assets"));
    EXPECT_TRUE(r.asset_files.empty());
}

// Without a title in the metadata the file name stands in for it, less its last extension:
// "informe.final.pdf" gives "informe.final", not "informe". A missing author stays an absent value
// and does not become an empty string.
TEST(ConvertPdf, EmptyMetadataGivesTheStemAndNoAuthor) {
    TempDir dir;
    const auto pdf = test::write_pdf(
        dir / "informe.final.pdf",
        std::vector<PdfPage>{text_page({{"Texto de la página con más de cuarenta letras.", 20, 40, 12}})});
    // An empty callback is a valid argument: progress reports are optional.
    const ConversionResult r = _convert_pdf(pdf, dir / "x.md", "never", {});
    EXPECT_EQ(r.title, "informe.final");
    EXPECT_FALSE(r.author.has_value());
}

// The assets folder takes its name from the Markdown file ("Mi Doc"), not from the PDF ("fig").
// The space stays in the folder on disk and becomes %20 in the link, because a bare space would
// end a Markdown link target.
TEST(ConvertPdf, EmbeddedImageIsWrittenAndLinkedRelatively) {
    TempDir dir;
    PdfPage page = text_page({{"Una figura con su leyenda, texto bastante largo.", 20, 40, 12}});
    // The fields are the RGB samples, the width and height in pixels, then x, y, width and height
    // on the page. With no samples and a size of 0 by 0 the fixture draws its own default picture,
    // which comes out 16 pixels wide below.
    page.pictures.push_back({{}, 0, 0, 20, 60, 120, 120});
    const auto pdf = test::write_pdf(dir / "fig.pdf", std::vector<PdfPage>{page});
    const ConversionResult r = _convert_pdf(pdf, dir / "Mi Doc.md", "auto", {});
    const fs::path image = dir / "Mi Doc_assets" / "page1_image_1.png";
    // The checks stop here if the file is missing, and again if it cannot be read, because the
    // pixel calls that follow need an image.
    ASSERT_TRUE(fs::is_regular_file(image));
    const Image png(pixRead(path_to_utf8(image).c_str()));
    ASSERT_TRUE(png);
    EXPECT_EQ(pixGetWidth(png.get()), 16);
    l_int32 red = 0, green = 0, blue = 0;
    pixGetRGBPixel(png.get(), 1, 0, &red, &green, &blue);
    // Three different channel values show that the colours survive and also that red and blue have
    // not changed places.
    EXPECT_EQ(std::vector<int>({red, green, blue}), std::vector<int>({21, 28, 35}));
    // The result lists the picture by its full path, while the link in the body is relative to the
    // folder of the Markdown file.
    EXPECT_EQ(r.asset_files, std::vector<fs::path>{image});
    EXPECT_EQ(r.markdown_body,
              "Una figura con su leyenda, texto bastante largo.\n\n![](Mi%20Doc_assets/page1_image_1.png)");
}

// The pages hold a picture and no text, which mode auto would send to OCR. Mode never reports the
// same two messages as for a digital PDF and leaves the page pictures as the whole body. Both
// pages show the same picture in the same place, and both links are kept.
TEST(ConvertPdf, ScanInModeNeverKeepsTheTextRoadAndLinksThePageImages) {
    TempDir dir;
    PdfPage page;
    page.pictures.push_back({});
    const auto pdf = test::write_pdf(dir / "scan.pdf", std::vector<PdfPage>{page, page});
    Progress progress;
    const ConversionResult r = _convert_pdf(pdf, dir / "scan.md", "never", progress.callback());
    EXPECT_EQ(progress.messages, kTextRoad);
    EXPECT_EQ(r.markdown_body, "![](scan_assets/page1_image_1.png)\n\n![](scan_assets/page2_image_1.png)");
    EXPECT_EQ(r.asset_files.size(), 2u);
}

// With nothing to extract and OCR ruled out, the conversion still succeeds: an empty body is a
// valid result and not an error.
TEST(ConvertPdf, BlankPdfInModeNeverGivesAnEmptyBody) {
    TempDir dir;
    const auto pdf = test::write_pdf(dir / "blank.pdf", std::vector<PdfPage>{PdfPage{}});
    const ConversionResult r = _convert_pdf(pdf, dir / "blank.md", "never", {});
    EXPECT_EQ(r.markdown_body, "");
    EXPECT_TRUE(r.asset_files.empty());
}

// The type comes from the content: a PDF saved under another format's extension (a
// download renamed, a mail attachment) is still read as a PDF.
TEST(ConvertPdf, APdfNamedAsAnotherFormatIsReadAsAPdf) {
    TempDir dir;
    const auto pdf = test::write_pdf(
        dir / "doc.pdf", std::vector<PdfPage>{text_page({{"Texto de un PDF con otro nombre.", 20, 40, 12}})});
    // MuPDF has handlers of its own for these formats, so choosing one by the extension would read
    // the PDF's bytes as HTML, as a picture or as plain text.
    for (const char* name : {"doc.html", "doc.epub", "doc.xps", "doc.svg", "doc.txt", "doc.png"}) {
        fs::copy_file(pdf, dir / name);
        // The output name keeps the whole input name, as in "doc.html.md", so that the six
        // conversions do not share a Markdown file or an assets folder.
        const std::string body =
            _convert_pdf(dir / name, dir / "out" / (std::string(name) + ".md"), "never", {}).markdown_body;
        EXPECT_EQ(body, "Texto de un PDF con otro nombre.") << name;
    }
}

// The file starts with a PDF header but holds no object, so it is taken for a PDF and then fails.
// The message gives the file name without its folder, with MuPDF's reason in parentheses.
TEST(ConvertPdf, NotAPdfFailsNamingTheFileWithMupdfsReason) {
    TempDir dir;
    const auto bad = test::write_file(dir / "bad.pdf", "%PDF-1.4 this is no pdf at all");
    EXPECT_EQ(test::error_of([&] { _convert_pdf(bad, dir / "bad.md", "never", {}); }),
              "«bad.pdf» está dañado y no se puede leer (no objects found).");
    // For a file that does not exist the test fixes the type of the exception and leaves its
    // wording open.
    EXPECT_THROW(_convert_pdf(dir / "missing.pdf", dir / "m.md", "auto", {}), std::runtime_error);
}

// The page tree counts three pages and lists two: MuPDF cannot find the third. Both
// roads keep the pages they can read and name the one they leave out, on one page thread
// (pictures written on a thread of their own) as on several.
TEST(ConvertPdf, APageThePageTreeLosesIsLeftOutAndTheRestConverted) {
    TempDir dir;
    std::string bytes = test::read_file(test::write_text_pages(
        dir / "whole.pdf", {"Primera parte del informe", "Segunda parte del informe", "Tercera parte"}));
    // Captures the three page references of the page tree, each an object number followed by "0
    // R", whatever white space the writer put between them.
    const std::regex kids(R"(/Kids\s*\[\s*(\d+ 0 R)\s+(\d+ 0 R)\s+(\d+ 0 R)\s*\])");
    std::smatch m;
    // If the array is not found in this form the groups are empty and the edit below would mean
    // nothing, so the test ends here.
    ASSERT_TRUE(std::regex_search(bytes, m, kids));
    // Writes the array back with its first two references and leaves the count of three as it was.
    // The new text is shorter, so the bytes after it move while the offsets in the cross-reference
    // table keep their old values.
    bytes.replace(m.position(0), m.length(0), "/Kids[" + m.str(1) + " " + m.str(2) + "]");
    const auto pdf = test::write_file(dir / "roto.pdf", bytes);
    const std::string lost = "No se pudo leer la página 3 del PDF; se omite (";
    // Three runs: the text road on one page thread and on three, and the OCR road on one. Mode and
    // thread count together name the output, as in "never3.md", so that no run writes over
    // another.
    for (const auto& [mode, threads] : {std::pair{"never", 1u}, {"never", 3u}, {"always", 1u}}) {
        SCOPED_TRACE(std::string(mode) + std::to_string(threads));
        Progress progress;
        const ConversionResult r = _convert_pdf(pdf, dir / (mode + std::to_string(threads) + ".md"), mode,
                                                progress.callback(), WorkOptions{threads});
        // Looks for single words and not for a whole body, because the OCR road puts page headings
        // into its Markdown and the text road does not.
        EXPECT_NE(r.markdown_body.find("Primera"), std::string::npos) << r.markdown_body;
        EXPECT_NE(r.markdown_body.find("Segunda"), std::string::npos) << r.markdown_body;
        // Counts the messages that begin with the given text; the reason in parentheses after it
        // is left open. Exactly one is wanted, so the lost page must be reported, and must not be
        // reported again by another step or thread.
        EXPECT_EQ(std::count_if(progress.messages.begin(), progress.messages.end(),
                                [&](const std::string& m) { return m.rfind(lost, 0) == 0; }),
                  1);
    }
}

// --- the OCR road ---

TEST(ConvertPdf, ScanInModeAutoIsRecognised) {
    // The choice falls right after the analysis: no message about extracting text appears, and no
    // assets folder is left behind. With a single page the recognised text stands alone, without
    // the page heading that longer documents get.
    TempDir dir;
    const auto text = test::write_text_pages(dir / "t.pdf", {"HELLO WORLD"});
    const auto scan = test::write_scanned_pdf(dir / "scan.pdf", text, 1);
    Progress progress;
    const ConversionResult r = _convert_pdf(scan, dir / "scan.md", "auto", progress.callback());
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Analizando PDF…", "PDF sin capa de texto. Aplicando OCR…",
                                        "OCR página 1/1 (es-ES)…"}));
    EXPECT_EQ(r.markdown_body, "HELLO WORLD");
    EXPECT_FALSE(fs::exists(dir / "scan_assets"));
    EXPECT_TRUE(r.asset_files.empty());
}

// Mode always goes to OCR although these pages have a text layer, and it reports the same message
// as for a PDF without one. With two pages the text of each comes under its own "## Página"
// heading, and the messages follow the page order.
TEST(ConvertPdf, ModeAlwaysRecognisesATextLayer) {
    TempDir dir;
    const auto pdf = test::write_text_pages(dir / "t.pdf", {"GOOD MORNING", "SECOND PAGE"});
    Progress progress;
    const ConversionResult r = _convert_pdf(pdf, dir / "t.md", "always", progress.callback());
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Analizando PDF…", "PDF sin capa de texto. Aplicando OCR…",
                                        "OCR página 1/2 (es-ES)…", "OCR página 2/2 (es-ES)…"}));
    EXPECT_EQ(r.markdown_body, "## Página 1\n\nGOOD MORNING\n\n## Página 2\n\nSECOND PAGE");
    EXPECT_FALSE(fs::exists(dir / "t_assets"));
}

TEST(ConvertPdf, BlankExtractionFallsBackToOcr) {
    TempDir dir;
    // Text placed beside the page counts for the scan test but is not on the page.
    PdfPage page;
    // x = 400 puts the text past the right edge of the default page, so the first look at the PDF
    // finds enough characters to choose the text road, and the extraction then gives nothing.
    page.texts.push_back({"Texto fuera de la página, más de cuarenta caracteres.", 400, 40, 12});
    const auto pdf = test::write_pdf(dir / "off.pdf", std::vector<PdfPage>{page});
    Progress progress;
    const ConversionResult r = _convert_pdf(pdf, dir / "off.md", "auto", progress.callback());
    // All four messages are needed to see the path: the text road runs first, comes back empty,
    // and only then is the page recognised.
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"Analizando PDF…", "Extrayendo texto y estructura del PDF…",
                                        "Sin texto útil. Reintentando con OCR…", "OCR página 1/1 (es-ES)…"}));
    // OCR finds nothing on the page either. The result is an empty body, without a page heading
    // and without an error.
    EXPECT_EQ(r.markdown_body, "");
    // The folder is a trace of the text road, which ran before the fallback; a conversion that
    // starts with OCR does not create one.
    EXPECT_TRUE(fs::is_directory(dir / "off_assets"));
    EXPECT_TRUE(r.asset_files.empty());
}

// A digital report with a scanned page spliced in: only that page is recognised, in
// its place and under the heading the OCR road gives it; its picture goes.
TEST(ConvertPdf, ScannedPageInsideADigitalPdfIsRecognisedInPlace) {
    TempDir dir;
    const auto paper = test::write_text_pages(dir / "paper.pdf", {"SIGNED BY HAND"});
    PdfPage scanned;
    // The page has the size of the picture, 420 by 100 points, so the picture covers it from edge
    // to edge and there is no text beside it: that is what makes it a scanned page.
    scanned.width = 420;
    scanned.height = 100;
    scanned.pictures.push_back(test::Rendered(paper, 0, 150.0f, false).picture(0, 0, 420, 100));
    const std::vector<PdfPage> pages = {
        text_page({{"El informe empieza con bastante texto en la primera pagina.", 20, 40, 12}}), scanned,
        text_page({{"Y termina con una tercera pagina de texto corriente.", 20, 40, 12}})};
    const auto pdf = test::write_pdf(dir / "mixed.pdf", pages);
    Progress progress;
    const ConversionResult r = _convert_pdf(pdf, dir / "mixed.md", "auto", progress.callback());
    // The page is counted by its place in the document, 2 of 3, although it is the single page
    // that is recognised.
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{kTextRoad[0], kTextRoad[1], "OCR página 2/3 (es-ES)…"}));
    // The heading marks the recognised page alone. The two digital pages around it are joined
    // without headings, as they would be in a document with no scan.
    EXPECT_EQ(
        r.markdown_body,
        "El informe empieza con bastante texto en la primera pagina.\n\n## Página 2\n\nSIGNED BY HAND\n\n"
        "Y termina con una tercera pagina de texto corriente.");
    EXPECT_TRUE(r.asset_files.empty());

    // The same file in mode never shows what recognition replaces: the picture of page 2 stays as
    // a link and its words do not appear.
    Progress never;
    const ConversionResult kept = _convert_pdf(pdf, dir / "kept.md", "never", never.callback());
    EXPECT_EQ(never.messages, kTextRoad);
    EXPECT_NE(kept.markdown_body.find("![](kept_assets/page2_image_1.png)"), std::string::npos);
    EXPECT_EQ(kept.markdown_body.find("SIGNED"), std::string::npos);
}

// --- the extractor's Markdown ---

TEST(PdfMarkdown, HeadingsListsAndParagraphs) {
    TempDir dir;
    const auto pdf = test::write_pdf(
        dir / "s.pdf", std::vector<PdfPage>{text_page({
                           {"Informe de prueba", 20, 40, 24},
                           {"Introducción", 20, 80, 16},
                           {"El cuerpo del texto sigue aquí con tamaño normal y sigue", 20, 110, 11},
                           {"en la línea siguiente del mismo párrafo.", 20, 124, 11},
                           {"• Primer punto", 20, 160, 11},
                           {"• Segundo punto", 20, 174, 11},
                           {"1. Paso uno", 20, 210, 11},
                           {"2. Paso dos", 20, 224, 11},
                       })});
    EXPECT_EQ(pdf_md::pdf_file_to_markdown(pdf),
              "# Informe de prueba\n\n## Introducción\n\n"
              "El cuerpo del texto sigue aquí con tamaño normal y sigue en la línea siguiente del mismo "
              "párrafo.\n\n"
              "- Primer punto\n- Segundo punto\n\n1. Paso uno\n2. Paso dos");
}

TEST(PdfMarkdown, BlocksRenderFromThePipeline) {
    using pdf_md::Block;
    // Blocks made by hand go to the renderer without a PDF or MuPDF, so this test fixes the step
    // from blocks to Markdown by itself. A line needs just its text and size for that.
    const auto line = [](std::string t, float size) {
        pdf_md::TextLine l;
        l.text = std::move(t);
        l.size = size;
        return l;
    };
    const auto text = [](std::vector<pdf_md::TextLine> lines) {
        Block b;
        b.lines = std::move(lines);
        return b;
    };
    // The hyphen at the line end goes and the halves join as "palabras". The "#" inside the line
    // needs no escape, since it opens a heading only at the start of a line.
    Block body = text({line("Un párrafo con pala-", 10), line("bras partidas y # signo", 10)});
    // A block that is nothing but a bullet is joined with the block after it, and the two make one
    // list item.
    Block marker = text({line("•", 10)});
    Block item = text({line("Punto separado de su viñeta", 10)});
    // At the start of a line the same sign would turn the text into a heading, so the output has
    // "\\#" here.
    Block quote = text({line("# no es título", 10)});
    Block big = text({line("Título", 20)});
    Block picture;
    picture.kind = Block::Kind::image;
    // The renderer writes the target as it stands, absolute path included. Making it relative is
    // the work of the link normalisation tested at the end.
    picture.image_target = "/tmp/a.png";
    pdf_md::Page page;
    page.number = 1;
    page.blocks = {big, body, marker, item, quote, picture};
    const std::vector<pdf_md::Page> pages = {page};
    // Only "Título" is set at 20 and all the other text at 10, so 10 is the body size and the
    // larger line can become a heading.
    EXPECT_EQ(pdf_md::body_font_size(pages), 10.0f);
    EXPECT_EQ(pdf_md::render_markdown(pages),
              "# Título\n\nUn párrafo con palabras partidas y # signo\n\n- Punto separado de su viñeta\n\n"
              "\\# no es título\n\n![](/tmp/a.png)");
}

// The page has no picture, so the format is refused because of the options alone and not when a
// first picture is about to be written.
TEST(PdfMarkdown, RejectsImageFormatsOtherThanPng) {
    TempDir dir;
    const auto pdf = test::write_pdf(dir / "r.pdf", std::vector<PdfPage>{text_page({{"x", 20, 40, 12}})});
    EXPECT_THROW(pdf_md::pdf_file_to_markdown(pdf, {true, dir.path(), "jpeg"}), pdf_md::ImageOptionsRejected);
}

// --- pictures ---

// Pictures are written on a thread of their own when the pages are read on one: a
// picture that cannot be written fails the conversion as it does when every page
// thread writes its own, with the same error, and the pictures that could be written
// are in place.
TEST(ConvertPdf, PictureThatCannotBeWrittenFailsAsWhenWrittenInPlace) {
    TempDir dir;
    std::vector<PdfPage> pages;
    for (int i = 0; i < 4; ++i) {
        PdfPage page = text_page({{"Pagina con una figura propia, numero " + std::to_string(i), 20, 40, 12}});
        // Grey levels of 30, 80, 130 and 180, one per page: the four pictures share a place on the
        // page but differ in content, so they are not dropped as a repeated logo.
        std::vector<unsigned char> rgb(6 * 6 * 3, static_cast<unsigned char>(30 + 50 * i));
        page.pictures.push_back({rgb, 6, 6, 20, 60, 120, 120});
        pages.push_back(page);
    }
    const fs::path pdf = test::write_pdf(dir / "fig.pdf", pages);
    std::vector<std::string> errors;
    for (const unsigned threads : {1u, 3u}) {
        const fs::path md = dir / ("t" + std::to_string(threads)) / "fig.md";
        // A directory with the name of the third page's picture makes writing that file fail,
        // whatever rights the user has. Creating it also creates the output and assets folders.
        fs::create_directories(md.parent_path() / "fig_assets" / "page3_image_1.png");  // in the way
        try {
            _convert_pdf(pdf, md, "never", {}, WorkOptions{threads});
            // Reached only when the conversion did not throw, which is itself the failure this
            // test looks for.
            ADD_FAILURE() << threads;
        } catch (const std::exception& e) {
            std::string what = e.what();
            const std::string folder = "t" + std::to_string(threads);
            // The message may contain the path, which differs between the runs. Replacing "t1" and
            // "t3" by "T" makes the two comparable, and the loop ends because the new text does
            // not contain the old one.
            for (std::size_t at; (at = what.find(folder)) != std::string::npos;)
                what.replace(at, folder.size(), "T");
            errors.push_back(what);
        }
        // The failure on page 3 does not undo page 2, whose picture was fine, or keep it from
        // being written, with one thread as with three.
        EXPECT_TRUE(fs::is_regular_file(md.parent_path() / "fig_assets" / "page2_image_1.png")) << threads;
    }
    EXPECT_EQ(errors[0], errors[1]);
}

// A PDF written by hand around image objects: each entry of `images` is an image's
// dictionary entries and its stream, drawn 50 points square on each of `pages` pages,
// a point further right on each page, so that none is taken for a running logo.
fs::path image_pdf(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& images,
                   int pages = 1) {
    // The entry at index i becomes object i + 1, so the catalogue is object 1 and the page tree
    // object 2. The tree stays empty for now, because it has to list pages whose numbers are not
    // known yet.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string xobjects;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& [dict, data] = images[i];
        // The length counts the data alone and leaves out the line break before "endstream".
        objects.push_back("<< /Type /XObject /Subtype /Image " + dict + " /Length " +
                          std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
        // Read after the push, the size of the list is the number of the image just added: the
        // first image is object 3 and gets the name Im0.
        xobjects += "/Im" + std::to_string(i) + " " + std::to_string(objects.size()) + " 0 R ";
    }
    std::string kids;
    for (int page = 0; page < pages; ++page) {
        // The matrix scales the unit square of an image to 50 by 50 points. Images stand 60 points
        // apart, eight to a row, so on the first page image 9 is drawn at x = 80, y = 80. Three
        // rows fit into the page height of 200 points.
        std::string content;
        for (std::size_t i = 0; i < images.size(); ++i)
            content += "q 50 0 0 50 " + std::to_string(20 + page + 60 * (i % 8)) + " " +
                       std::to_string(20 + 60 * (i / 8)) + " cm /Im" + std::to_string(i) + " Do Q\n";
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "endstream");
        // The size is read before the page itself is appended, so it is the number of the content
        // stream pushed just above. After the push the same expression gives the page's own
        // number, for the page tree. With seven images the first content stream is object 10 and
        // its page object 11.
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 560 200] /Resources << /XObject << " +
                          xobjects + ">> >> /Contents " + std::to_string(objects.size()) + " 0 R >>");
        kids += std::to_string(objects.size()) + " 0 R ";
    }
    // The page numbers are known now, so the place kept for the page tree can be filled.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset has to be taken before the object's text is appended: the cross-reference
        // table points at the first byte of "N 0 obj".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table has one entry more than there are objects, for the free entry 0 that must open it.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t at : offsets) {
        // An entry has to be exactly 20 bytes: ten digits, five digits, the letter, and the
        // separators with the space before the line break. The buffer also has room for the
        // closing zero.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    // The number after "startxref" is the byte offset of the word "xref", taken before the table
    // was appended.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    test::write_file(path, pdf);
    return path;
}

// `count` bytes counting up by `step`, as an image's samples.
std::string ramp(std::size_t count, int step) {
    // Values wrap at 256: with step 9 the byte at index 63 is 567 - 512 = 55.
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += static_cast<char>((i * static_cast<std::size_t>(step)) & 0xff);
    return out;
}

// The pictures written from `pdf` with one page thread (and a second finishing the
// pages) and with three, which must show the same pixels; those of one page thread.
std::vector<fs::path> pictures_alike_on_any_threads(const fs::path& pdf, std::size_t expected) {
    std::vector<std::vector<fs::path>> written;
    for (const unsigned threads : {1u, 3u}) {
        // Each run has a folder of its own, so the second does not write over the first and the
        // file names can be compared directly.
        const fs::path md = pdf.parent_path() / ("t" + std::to_string(threads)) / "pics.md";
        written.push_back(_convert_pdf(pdf, md, "never", {}, WorkOptions{threads}).asset_files);
    }
    // These checks let the function go on, as GoogleTest's fatal ones cannot be used in a function
    // that returns a value. The loop therefore stops at the shorter of the two lists.
    EXPECT_EQ(written[0].size(), expected);
    EXPECT_EQ(written[1].size(), written[0].size());
    for (std::size_t i = 0; i < std::min(written[0].size(), written[1].size()); ++i) {
        EXPECT_EQ(written[0][i].filename(), written[1][i].filename());
        const Image one(pixRead(path_to_utf8(written[0][i]).c_str()));
        const Image per_page(pixRead(path_to_utf8(written[1][i]).c_str()));
        // A picture that cannot be read is reported and skipped, because the comparison needs both
        // images.
        if (!one || !per_page) {
            ADD_FAILURE() << written[0][i];
            continue;
        }
        // The comparison looks at decoded pixels and not at file bytes, so only what the picture
        // shows has to agree.
        l_int32 same = 0;
        pixEqual(one.get(), per_page.get(), &same);
        EXPECT_TRUE(same) << written[0][i].filename();
    }
    return written[0];
}

// With one page thread the pictures are decoded on a thread of their own, most from
// copies of their samples made for it: every colour space, decode array, colour key,
// filter and predictor must come out in the same pixels as when each page thread
// decodes the document's own images.
TEST(ConvertPdf, PicturesDecodedOnTheirOwnThreadShowTheSamePixels) {
    TempDir dir;
    std::string predicted;  // PNG Up predictor: a filter byte before each 4-pixel RGB row
    // Filter type 2 stores the difference from the row above. The data is four rows of 1 + 12
    // bytes, 52 in all, and the step grows from 5 to 8 so that no two rows are alike.
    for (int row = 0; row < 4; ++row) predicted += '\2' + ramp(12, 5 + row);
    // The unfiltered streams fit 4 by 4 pixels exactly: 16 bytes of 8-bit grey, 64 of CMYK, 4 of
    // 2-bit indices, 48 of RGB and 32 of 16-bit grey. The colour key hides pixels with red from 0
    // to 100, so the first pixel (0, 11, 22) is masked and the fifth, with red 132, is not.
    const fs::path pdf = image_pdf(
        dir / "pics.pdf",
        {{"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]", ramp(16, 13)},
         {"/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
          "/DecodeParms << /Predictor 12 /Colors 3 /Columns 4 >>",
          test::deflated(predicted, 15)},
         {"/Width 4 /Height 4 /ColorSpace /DeviceCMYK /BitsPerComponent 8", ramp(64, 9)},
         {"/Width 4 /Height 4 /ColorSpace [/Indexed /DeviceRGB 3 <FF000000FF000000FF808080>] "
          "/BitsPerComponent 2",
          ramp(4, 27)},
         {"/Width 4 /Height 4 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 100 0 255 0 255]",
          ramp(48, 11)},
         {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 16", ramp(32, 37)},
         {"/Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 4 /Filter /ASCIIHexDecode",
          "0123456789ABCDEFFEDCBA9876543210>"}});
    pictures_alike_on_any_threads(pdf, 7);
}

// JPEG 2000 pictures are decoded by OpenJPEG while MuPDF interprets the page, on every
// page thread at once, each with a FreeType lock of its own: all must come out whole.
TEST(ConvertPdf, JpegTwoThousandPicturesOnManyPagesDecodeWhole) {
    TempDir dir;
    // The fixture is found from the path of this source file as given to the compiler, so the
    // source tree must still be there when the test runs.
    const std::string jp2 = test::read_file(fs::path(__FILE__).parent_path().parent_path() / "fixtures" /
                                            "pdf" / "sources" / "ramp.jp2");  // 128 x 128 RGB, lossless
    const std::pair<std::string, std::string> picture{
        "/Width 128 /Height 128 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", jp2};
    // Four image objects with the same data are drawn on each of 24 pages, which makes 96 pictures
    // to write.
    const fs::path pdf = image_pdf(dir / "jpx.pdf", std::vector(4, picture), 24);
    const std::vector<fs::path> written = pictures_alike_on_any_threads(pdf, 4 * 24);
    // The last picture can be taken only from a list that is not empty.
    ASSERT_FALSE(written.empty());
    const Image last(pixRead(path_to_utf8(written.back()).c_str()));
    ASSERT_TRUE(last);
    for (const auto& [x, y] : {std::pair{0, 0}, {127, 0}, {30, 90}, {127, 127}}) {
        l_int32 r = 0, g = 0, b = 0;
        pixGetRGBPixel(last.get(), x, y, &r, &g, &b);
        // The fixture's colours follow from the position, and lossless coding lets them be
        // compared exactly: at (30, 90) they are 60, 180 and 2700 / 128 = 21.
        EXPECT_EQ(std::tuple(r, g, b), std::tuple(x * 2, y * 2, x * y / 128 % 256)) << x << "," << y;
    }
}

// --- link normalisation ---

TEST(NormalizeAssetLinks, Cases) {
    TempDir dir;
    const fs::path md = dir / "out" / "doc.md";
    const fs::path assets = dir / "out" / "doc_assets";
    // The files hold one letter and no image data: normalising a link depends on whether the file
    // exists and not on what is in it.
    test::write_file(assets / "a.png", "x");
    test::write_file(dir / "elsewhere" / "b.png", "x");
    const std::string abs_a = generic_utf8(assets / "a.png");
    const std::string abs_b = generic_utf8(dir / "elsewhere" / "b.png");
    // In order: a file in the assets folder becomes relative to the Markdown file; a dead path is
    // replaced when the assets folder has a file of that name; a name found nowhere stays as it
    // is; an existing file elsewhere is cut to its name, even when the alt text spans two lines; a
    // plain link with the same target is not touched.
    const struct {
        std::string in, out;
    } cases[] = {
        {"![x](" + abs_a + ")", "![x](doc_assets/a.png)"},
        {"![](/no/such/dir/a.png)", "![](doc_assets/a.png)"},
        {"![](a.png) y ![](c.png)", "![](doc_assets/a.png) y ![](c.png)"},
        {"![alt\nmultilínea](" + abs_b + ")", "![alt\nmultilínea](b.png)"},
        {"![keep](missing.png) [texto](a.png)", "![keep](missing.png) [texto](a.png)"},
        {"sin enlaces", "sin enlaces"},
    };
    for (const auto& c : cases) EXPECT_EQ(_normalize_asset_links(c.in, md, assets), c.out) << c.in;
    // With an assets folder that does not exist there is nothing to match the name against, so the
    // link stays.
    EXPECT_EQ(_normalize_asset_links("![](a.png)", md, dir / "none_assets"), "![](a.png)");
}

TEST(NormalizeAssetLinks, RelativeTargetIsTakenFromTheCurrentFolder) {
    TempDir dir;
    test::write_file(dir / "sub" / "pic.png", "x");
    fs::create_directories(dir / "out_assets");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is set for one call and put back
    // before the checks, and before the temporary folder is removed.
    fs::current_path(dir.path());
    const std::string out =
        _normalize_asset_links("![](sub/pic.png)", dir / "deep" / "out.md", dir / "out_assets");
    fs::current_path(before);
    // From this folder the target exists, and it lies outside the assets folder, so just its name
    // is kept, like the file elsewhere in the cases above.
    EXPECT_EQ(out, "![](pic.png)");
    // Back in the earlier folder the same target leads to no file, and the link comes back
    // unchanged. Together the two calls show that the current folder decides, not the folder of
    // the Markdown file.
    EXPECT_EQ(_normalize_asset_links("![](sub/pic.png)", dir / "x" / "o.md", dir / "out_assets"),
              "![](sub/pic.png)");
}

}  // namespace
}  // namespace tolvane
