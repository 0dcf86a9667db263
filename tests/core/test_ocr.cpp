// OCR: language choice, engine results, the scan test and page-by-page recognition,
// with the real Tesseract engine (Spanish and English data installed).
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <libexif/exif-data.h>

#include "core/ocr_utils.h"
#include "core/paths.h"
#include "core/platform.h"
#include "core/text.h"
#include "engines/ocr/image_orientation.h"
#include "engines/ocr/tesseract.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::Progress;
using test::TempDir;

// Checks OCR at two levels: small functions such as the language choice, the scan threshold and
// the page heading run on tables of cases, and whole recognitions run on pages made during the
// test. A typical recognition writes a PDF into a temporary folder, renders a page to PNG at 200
// dpi, reads it back through the public call and compares the text exactly. Progress collects the
// messages sent on the way, so wording and order are checked too. The language folder is a
// process-wide environment variable, which NoLanguages changes and puts back within its scope.
TEST(PickOcrLanguage, PreferenceOrder) {
    const struct {
        std::vector<std::string> installed;
        std::optional<std::string> picked;
    } cases[] = {
        {{"en-US", "es-ES"}, "es-ES"},
        {{"es-MX", "en-US"}, "es-MX"},
        {{"en", "es"}, "es"},
        {{"fr-FR", "en-US"}, "en-US"},
        {{"fr-FR", "en-GB"}, "en-GB"},
        {{"ES-es"}, "ES-es"},
        {{}, std::nullopt},
    };
    // Spanish of any region wins over English even when listed later: {"en-US", "es-ES"} gives
    // es-ES. Without Spanish, en-US is taken, and en-GB when that is the English at hand. The tag
    // comes back as installed ("ES-es" keeps its case), and an empty list gives no tag instead of
    // a default.
    for (const auto& c : cases) EXPECT_EQ(_pick_from(c.installed), c.picked);
}

TEST(PickOcrLanguage, InstalledTesseractData) {
    const auto tags = ocr_engine().available_languages();
    EXPECT_NE(std::find(tags.begin(), tags.end(), "es-ES"), tags.end());
    EXPECT_NE(std::find(tags.begin(), tags.end(), "en-US"), tags.end());
    // "osd" is Tesseract's data for orientation and script detection. It sits beside the language
    // files but cannot read text, so it must not be offered as a language.
    EXPECT_EQ(std::find(tags.begin(), tags.end(), "osd"), tags.end());
    EXPECT_EQ(pick_ocr_language(), "es-ES");
}

TEST(PickOcrLanguage, TagsAndCodes) {
    const std::pair<std::string, std::string> cases[] = {
        {"spa", "es-ES"}, {"eng", "en-US"}, {"fra", "fr-FR"}, {"deu", "de-DE"},
        {"por", "pt-PT"}, {"ita", "it-IT"}, {"xyz", "xyz"},
    };
    // Both directions are checked, so a tag shown to the user leads back to the same data file. A
    // code outside the table, here "xyz", passes through unchanged both ways.
    for (const auto& [code, tag] : cases) {
        EXPECT_EQ(TesseractEngine::tag_for_code(code), tag);
        EXPECT_EQ(TesseractEngine::code_for_tag(tag), code);
    }
}

// Points Tesseract at an empty language folder for the life of the object.
class NoLanguages {
public:
    // Members are built in order of declaration, so the folder exists and the old value is saved
    // before the body overwrites the variable.
    NoLanguages() : saved_(platform::env("TESSDATA_PREFIX").value_or("")) {
        platform::set_env("TESSDATA_PREFIX", path_to_utf8(empty_.path()));
    }
    // The destructor's body runs before the members are destroyed, so the variable stops naming
    // the folder while the folder object still exists.
    ~NoLanguages() { platform::set_env("TESSDATA_PREFIX", saved_); }

private:
    TempDir empty_;
    std::string saved_;
};

TEST(PickOcrLanguage, NoLanguageFailsBeforeAnyProgress) {
    const std::string message =
        "Tesseract no tiene ningún idioma de OCR instalado. Instala los datos de idioma de "
        "Tesseract para español o inglés (paquetes tesseract-ocr-spa o tesseract-ocr-eng).";
    TempDir dir;
    const auto pdf = test::write_text_pages(dir / "a.pdf", {"Hola"});
    // The PDF and the PNG are valid and made beforehand, so the error expected below can come from
    // the missing language and not from the input.
    test::Rendered(pdf, 0, 72, false).save_png(dir / "a.png");
    NoLanguages none;
    Progress progress;
    // The call must throw a std::runtime_error with exactly this text. Another exception type
    // escapes the lambda and fails the test.
    const auto expect_message = [&](auto&& call) {
        try {
            call();
            // ADD_FAILURE records the failure without leaving the test, so the remaining calls are
            // still tried.
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    };
    expect_message([] { pick_ocr_language(); });
    expect_message([&] { ocr_image_file(dir / "a.png", progress.callback()); });
    // Before the PDF is opened: a missing file still reports the language.
    expect_message([&] { ocr_pdf_to_markdown(dir / "missing.pdf", progress.callback()); });
    EXPECT_TRUE(progress.messages.empty());
}

TEST(WindowsOcrToText, Results) {
    // Builds the engine's line list; std::nullopt stands for a line that came without text.
    const auto lines = [](std::vector<std::optional<std::string>> texts) {
        std::vector<OcrLine> out;
        for (auto& t : texts) out.push_back({t});
        return out;
    };
    const struct {
        OcrResult result;
        std::string text;
    } cases[] = {
        {{lines({" uno ", "   ", "dos\t"}), "uno dos"}, "uno\n\ndos"},
        {{lines({" ", std::nullopt}), "  todo el texto \n"}, "todo el texto"},
        {{std::nullopt, " solo texto "}, "solo texto"},
        {{std::nullopt, std::nullopt}, ""},
    };
    // Lines win over the whole text: " uno ", a blank and "dos\t" become "uno\n\ndos", trimmed,
    // without the blank, although the whole text says "uno dos". When no line holds text the
    // trimmed whole text is used, and with neither the result is empty.
    for (const auto& c : cases) EXPECT_EQ(windows_ocr_to_text(c.result), c.text);
    EXPECT_EQ(windows_ocr_to_text(NativeOcrResult{"\n nativo \n"}), "nativo");
    EXPECT_EQ(windows_ocr_to_text(NativeOcrResult{}), "");
}

TEST(ScanTest, ThresholdArithmetic) {
    const struct {
        long long min, pages, threshold;
    } cases[] = {{40, 1, 40}, {40, 2, 40}, {40, 3, 60}, {40, 10, 200}, {41, 3, 61}, {10, 1, 10}};
    // The expected values fit the larger of min and min * pages / 2, rounded down after the
    // multiplication: 41 * 3 / 2 gives 61, while halving first would give 60. One page needs the
    // full minimum: 40 stays 40, not 20.
    for (const auto& c : cases) EXPECT_EQ(_scan_threshold(c.min, c.pages), c.threshold);
}

TEST(ScanTest, CountsTrimmedCharactersOverAllPages) {
    TempDir dir;
    const auto pdf_with = [&](const std::string& name, std::vector<std::string> pages) {
        return test::write_text_pages(dir / name, pages, 6);
    };
    const std::string a20(20, 'a'), a19(19, 'a'), a30(30, 'a'), a29(29, 'a');
    // Two pages need 40 characters in total: 20 + 19 = 39 is a scan, 20 + 20 = 40 is not.
    EXPECT_TRUE(pdf_looks_like_scan(pdf_with("39.pdf", {a20, a19})));
    EXPECT_FALSE(pdf_looks_like_scan(pdf_with("40.pdf", {a20, a20})));
    // A blank page adds no characters but still raises the threshold, to 60 for three pages: 30 +
    // 29 is a scan and 30 + 30 is not.
    EXPECT_TRUE(pdf_looks_like_scan(pdf_with("59.pdf", {a30, a29, ""})));
    EXPECT_FALSE(pdf_looks_like_scan(pdf_with("60.pdf", {a30, "", a30})));
    // Accented letters count once each.
    EXPECT_FALSE(pdf_looks_like_scan(pdf_with("acc.pdf", {std::string("ñ") + std::string(39, 'a')})));
    EXPECT_TRUE(pdf_looks_like_scan(pdf_with("few.pdf", {a19}), 20));
    // A PDF without pages is not a scan, although its zero characters lie below the limit. A
    // missing file throws instead of giving an answer.
    EXPECT_FALSE(pdf_looks_like_scan(pdf_with("none.pdf", {}), 40));
    EXPECT_THROW(pdf_looks_like_scan(dir / "missing.pdf"), std::runtime_error);
}

TEST(OcrPdf, PageBlocks) {
    const struct {
        int index, total;
        std::string text, block;
    } cases[] = {
        {1, 1, " solo \n", "solo"},
        {1, 3, "uno", "## Página 1\n\nuno"},
        {2, 3, " \n ", ""},
        {3, 3, "\ttres", "## Página 3\n\ntres"},
    };
    // The index counts from 1, and the heading appears when the total is above one. A page that is
    // blank after trimming gives an empty block, without a heading.
    for (const auto& c : cases) EXPECT_EQ(_ocr_page_block(c.index, c.total, c.text), c.block);
}

TEST(OcrPdf, BlankSecondPageLeavesAGapInTheHeadings) {
    TempDir dir;
    const auto text = test::write_text_pages(dir / "t.pdf", {"HELLO WORLD", "", "GOODBYE FRIENDS"});
    const auto scan = test::write_scanned_pdf(dir / "s.pdf", text, 3);
    Progress progress;
    const std::string md = ocr_pdf_to_markdown(scan, progress.callback());
    // The number is the page's place in the PDF, not a count of the blocks written, so the last
    // heading stays 3. The blank page adds no extra separator either.
    EXPECT_EQ(md, "## Página 1\n\nHELLO WORLD\n\n## Página 3\n\nGOODBYE FRIENDS");
    // The blank page has its own progress line, because progress follows the pages visited and not
    // the text found.
    EXPECT_EQ(progress.messages,
              (std::vector<std::string>{"OCR página 1/3 (es-ES)…", "OCR página 2/3 (es-ES)…",
                                        "OCR página 3/3 (es-ES)…"}));
}

TEST(OcrPdf, OnePageHasNoHeadingAndNoPagesGiveNothing) {
    TempDir dir;
    const auto one = test::write_text_pages(dir / "one.pdf", {"La canción está aquí"});
    EXPECT_EQ(ocr_pdf_to_markdown(one), "La canción está aquí");
    Progress progress;
    EXPECT_EQ(ocr_pdf_to_markdown(test::write_text_pages(dir / "none.pdf", {}), progress.callback()), "");
    EXPECT_TRUE(progress.messages.empty());
}

// --- image files ---

struct Images {
    // dir must stay above pdf: members are initialised in order of declaration, and pdf's
    // initialiser writes into dir.
    TempDir dir;
    fs::path pdf = test::write_text_pages(dir / "src.pdf", {"Quick brown fox", "SECOND FRAME"});
};

TEST(OcrImage, RgbPngWithProgress) {
    Images im;
    test::Rendered(im.pdf, 0, 200, false).save_png(im.dir / "rgb.png");
    Progress progress;
    EXPECT_EQ(ocr_image_file(im.dir / "rgb.png", progress.callback()), "Quick brown fox");
    EXPECT_EQ(progress.messages, std::vector<std::string>{"OCR imagen (es-ES)…"});
}

TEST(OcrImage, AlphaIsBlendedOntoWhite) {
    Images im;
    test::Rendered(im.pdf, 0, 200, true).save_png(im.dir / "alpha.png");
    const Image read(pixRead(path_to_utf8(im.dir / "alpha.png").c_str()));
    // Makes sure the file really has an alpha channel; with three samples per pixel the checks
    // below would pass without any blending.
    ASSERT_EQ(pixGetSpp(read.get()), 4);
    EXPECT_EQ(pixGetSpp(_to_rgb(read.get()).get()), 3);
    EXPECT_EQ(ocr_image_file(im.dir / "alpha.png"), "Quick brown fox");
}

TEST(OcrImage, PaletteIsExpanded) {
    Images im;
    test::Rendered(im.pdf, 0, 200, false).save_png(im.dir / "rgb.png");
    const Image rgb(pixRead(path_to_utf8(im.dir / "rgb.png").c_str()));
    const Image palette(pixOctreeColorQuant(rgb.get(), 128, 0));
    // Quantising must have produced a colormap, or the test would send an ordinary RGB picture
    // through the conversion and prove nothing about palettes.
    ASSERT_NE(pixGetColormap(palette.get()), nullptr);
    ASSERT_EQ(pixWrite(path_to_utf8(im.dir / "pal.png").c_str(), palette.get(), IFF_PNG), 0);
    const Image converted = _to_rgb(palette.get());
    EXPECT_EQ(pixGetDepth(converted.get()), 32);
    EXPECT_EQ(pixGetColormap(converted.get()), nullptr);
    EXPECT_EQ(ocr_image_file(im.dir / "pal.png"), "Quick brown fox");
}

TEST(OcrImage, MultiPageTiffReadsTheFirstFrame) {
    Images im;
    test::Rendered(im.pdf, 0, 200, false).save_png(im.dir / "p1.png");
    test::Rendered(im.pdf, 1, 200, false).save_png(im.dir / "p2.png");
    const Image p1(pixRead(path_to_utf8(im.dir / "p1.png").c_str()));
    const Image p2(pixRead(path_to_utf8(im.dir / "p2.png").c_str()));
    const std::string tiff = path_to_utf8(im.dir / "pages.tiff");
    // "w" starts the file and "a" appends to it, so p1 is the first frame. Both writes are
    // asserted, since a failed append would leave a single frame and nothing to choose between.
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), p1.get(), IFF_TIFF_ZIP, "w"), 0);
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), p2.get(), IFF_TIFF_ZIP, "a"), 0);
    EXPECT_EQ(ocr_image_file(im.dir / "pages.tiff"), "Quick brown fox");
}

TEST(OcrImage, SpanishAccents) {
    TempDir dir;
    const auto pdf = test::write_text_pages(dir / "es.pdf", {"El niño comió piña"});
    test::Rendered(pdf, 0, 200, false).save_png(dir / "es.png");
    EXPECT_EQ(ocr_image_file(dir / "es.png"), "El niño comió piña");
}

// A JPEG as a camera writes it: the pixels as `stored`, and an EXIF block made with
// libexif whose orientation tag says how to stand them up.
std::string tagged_jpeg(Pix* stored, int orientation) {
    l_uint8* jpeg = nullptr;
    size_t jpeg_size = 0;
    if (pixWriteMemJpeg(&jpeg, &jpeg_size, stored, 90, 0) != 0) return {};
    // The bytes are copied so that Leptonica's buffer can be released straight away with its own
    // lept_free.
    const std::string pixels(reinterpret_cast<const char*>(jpeg), jpeg_size);
    lept_free(jpeg);
    ExifData* exif = exif_data_new();
    // The block's byte order must match the one given to exif_set_short below. Otherwise
    // orientation 6, stored as 06 00, would be read as 1536.
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_INTEL);
    ExifEntry* entry = exif_entry_new();
    // The entry has to belong to a directory before it is initialised, because libexif reaches the
    // data's byte order through that parent. The directory takes its own reference, so the one
    // held here is dropped once the value is set.
    exif_content_add_entry(exif->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(orientation));
    exif_entry_unref(entry);
    unsigned char* block = nullptr;
    unsigned int block_size = 0;
    exif_data_save_data(exif, &block, &block_size);
    exif_data_unref(exif);
    // The APP1 segment goes right after the start-of-image marker.
    const std::size_t length = block_size + 2;
    // The segment's length counts its own two bytes but not the marker, and is written high byte
    // first: a block of 300 bytes gives 302, or 01 2E. The saved block already starts with its
    // Exif header, so nothing else goes in between.
    std::string out = pixels.substr(0, 2) + "\xFF\xE1" + static_cast<char>(length >> 8) +
                      static_cast<char>(length & 0xFF) +
                      std::string(reinterpret_cast<char*>(block), block_size) + pixels.substr(2);
    free(block);
    return out;
}

// The stored pixels of a picture meant to stand as `upright`, for each orientation tag.
Image stored_for(Pix* upright, int orientation) {
    // Each case undoes what a viewer does for that tag. Tag 6 asks for one clockwise quarter turn,
    // so the stored pixels are turned three; tag 8 is the reverse. Tags 2, 3 and 4 are their own
    // inverse. In 5 and 7 the inner temporary lives to the end of the full expression, long enough
    // for the flip to read it.
    switch (orientation) {
        case 2: return Image(pixFlipLR(nullptr, upright));
        case 3: return Image(pixRotateOrth(upright, 2));
        case 4: return Image(pixFlipTB(nullptr, upright));
        case 5: return Image(pixFlipLR(nullptr, Image(pixRotateOrth(upright, 1)).get()));
        case 6: return Image(pixRotateOrth(upright, 3));
        case 7: return Image(pixFlipTB(nullptr, Image(pixRotateOrth(upright, 1)).get()));
        case 8: return Image(pixRotateOrth(upright, 1));
        default: return Image(pixCopy(nullptr, upright));
    }
}

// A phone photo stands as its orientation tag says, even when it holds too few letters
// for the engine's orientation detection to judge.
TEST(OcrImage, JpegOrientationTagIsApplied) {
    Images im;
    test::Rendered(im.pdf, 0, 200, false).save_png(im.dir / "page.png");
    // One short line on a strip of paper.
    const Image line(pixRead(path_to_utf8(im.dir / "page.png").c_str()));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const Image stored = stored_for(line.get(), orientation);
        const std::string jpeg = tagged_jpeg(stored.get(), orientation);
        // Confirms that the tag written is the tag read, so a wrong text below points to how the
        // turn is applied and not to the file made here.
        ASSERT_EQ(stored_orientation(jpeg), orientation);
        const fs::path file =
            test::write_file(im.dir / ("foto" + std::to_string(orientation) + ".jpg"), jpeg);
        EXPECT_EQ(ocr_image_file(file), "Quick brown fox") << orientation;
    }
    // Data that is not a JPEG, or is a JPEG cut short, counts as orientation 1, which leaves the
    // pixels as stored.
    EXPECT_EQ(stored_orientation("\x89PNG\r\n\x1A\n"), 1);
    EXPECT_EQ(stored_orientation("\xFF\xD8\xFF broken"), 1);
}

// A page in another script is read with the data for that script when they are installed
// (tesseract-ocr-chi-sim); the preferred language alone reads it as noise. The screenshot
// is one line drawn by Pillow in Noto Sans CJK: too few letters for orientation
// detection, enough to tell the script.
TEST(OcrImage, PageInAnotherScriptIsReadWithItsData) {
    // The path is built from this source file, two folders up and then into fixtures.
    const fs::path screenshot =
        fs::path(__FILE__).parent_path().parent_path() / "fixtures" / "ocr" / "captura-zh.png";
    EXPECT_EQ(ocr_image_file(screenshot), "我们明天上午十点开会。");
}

TEST(OcrImage, UnreadableImageFails) {
    TempDir dir;
    const auto bad = test::write_file(dir / "bad.png", "not an image");
    // A file that cannot be decoded and a file that does not exist raise the same exception type.
    EXPECT_THROW(ocr_image_file(bad), std::runtime_error);
    EXPECT_THROW(ocr_image_file(dir / "missing.png"), std::runtime_error);
}

}  // namespace
}  // namespace tolvane
