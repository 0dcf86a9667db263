// OCR of real page layouts: columns read one after the other, pages turned by quarter
// turns read upright, skewed and dark-bordered scans straightened and cleaned, and an
// upright clean page left as it is. Real Tesseract, real Leptonica, pages drawn with MuPDF.
#include <gtest/gtest.h>

#include "core/ocr_utils.h"
#include "core/text.h"
#include "engines/ocr/ocr_page.h"
#include "support/pdf_fixture.h"
#include "support/test_support.h"

namespace tolvane {
namespace {

using test::TempDir;

const std::vector<std::string> kLeft = {
    "El puerto estaba en calma aquella",  "mañana de invierno cuando los",
    "pescadores volvieron con las redes", "llenas de sardinas y de sal.",
    "Nadie esperaba noticias del norte",  "ni del barco que partió en otoño.",
};
const std::vector<std::string> kRight = {
    "La biblioteca abre sus puertas",   "todos los días a las nueve y cierra",
    "cuando el último lector devuelve", "los libros que tomó prestados.",
    "En verano hay lecturas al aire",   "libre junto a la fuente vieja.",
};

// One page with the lines of every column in `columns` set side by side.
test::PdfPage column_page(const std::vector<std::vector<std::string>>& columns) {
    test::PdfPage page;
    page.width = 560;
    page.height = 200;
    for (std::size_t c = 0; c < columns.size(); ++c)
        for (std::size_t i = 0; i < columns[c].size(); ++i)
            page.texts.push_back({columns[c][i], 30 + 280.0f * c, 40 + 22.0f * i, 12});
    return page;
}

Image read_png(const fs::path& path) {
    Image image(pixRead(path_to_utf8(path).c_str()));
    if (!image) throw std::runtime_error("no image");
    return image;
}

// The page drawn and rendered at 200 dpi, as a scanner would hand it over.
Image scanned(const TempDir& dir, const test::PdfPage& page) {
    const fs::path pdf = test::write_pdf(dir / "page.pdf", std::vector<test::PdfPage>{page});
    test::Rendered(pdf, 0, 200, false).save_png(dir / "page.png");
    return _to_rgb(read_png(dir / "page.png").get());
}

std::string recognised(const TempDir& dir, Pix* image, const std::string& name) {
    const fs::path path = dir / name;
    if (pixWrite(path_to_utf8(path).c_str(), image, IFF_PNG) != 0) throw std::runtime_error("no png");
    return ocr_image_file(path);
}

std::string paragraphs(const std::vector<std::string>& lines) { return join(lines, "\n\n"); }

TEST(OcrLayout, TwoColumnsReadOneAfterTheOther) {
    TempDir dir;
    const Image page = scanned(dir, column_page({kLeft, kRight}));
    std::vector<std::string> expected = kLeft;
    expected.insert(expected.end(), kRight.begin(), kRight.end());
    EXPECT_EQ(recognised(dir, page.get(), "columns.png"), paragraphs(expected));
}

TEST(OcrLayout, TurnedPagesReadUpright) {
    TempDir dir;
    const Image page = scanned(dir, column_page({kLeft}));
    const std::string upright = recognised(dir, page.get(), "upright.png");
    EXPECT_EQ(upright, paragraphs(kLeft));
    for (const int turns : {1, 2, 3}) {
        const Image turned = _turned(page.get(), turns);
        EXPECT_EQ(recognised(dir, turned.get(), "turned.png"), upright) << turns << " quarter turns";
    }
}

TEST(OcrLayout, TurnedPageOfAScannedPdfReadsUpright) {
    TempDir dir;
    const Image page = scanned(dir, column_page({kLeft}));
    const Image turned = _turned(page.get(), 2);
    test::PdfPicture picture;
    picture.cols = pixGetWidth(turned.get());
    picture.rows = pixGetHeight(turned.get());
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x) {
            l_int32 r = 0, g = 0, b = 0;
            pixGetRGBPixel(turned.get(), x, y, &r, &g, &b);
            picture.rgb.insert(picture.rgb.end(),
                               {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                static_cast<unsigned char>(b)});
        }
    test::PdfPage scan;
    scan.width = 560;
    scan.height = 200;
    picture.x = picture.y = 0;
    picture.width = scan.width;
    picture.height = scan.height;
    scan.pictures.push_back(picture);
    const fs::path pdf = test::write_pdf(dir / "scan.pdf", std::vector<test::PdfPage>{scan, scan});
    EXPECT_EQ(ocr_pdf_to_markdown(pdf),
              "## Página 1\n\n" + paragraphs(kLeft) + "\n\n## Página 2\n\n" + paragraphs(kLeft));
}

// What each preparation step makes of a page: nothing for an upright clean one.
TEST(OcrLayout, PreparationTouchesOnlyPagesThatNeedIt) {
    TempDir dir;
    const Image page = scanned(dir, column_page({kLeft, kRight}));
    const std::string clean = paragraphs([] {
        std::vector<std::string> all = kLeft;
        all.insert(all.end(), kRight.begin(), kRight.end());
        return all;
    }());
    EXPECT_FALSE(_deskewed(page.get()));
    EXPECT_FALSE(_without_dark_border(page.get()));

    // Four degrees of skew, the white corners a scanner's glass leaves.
    const Image skewed(
        pixRotate(page.get(), 4 * 3.14159265f / 180, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0));
    const Image straight = _deskewed(skewed.get());
    ASSERT_TRUE(straight);
    EXPECT_FALSE(_deskewed(straight.get()));
    EXPECT_EQ(recognised(dir, skewed.get(), "skewed.png"), clean);

    // A dark frame around the page, as a scanner's open lid leaves it.
    const Image framed(pixAddBorderGeneral(page.get(), 60, 60, 40, 40, 0x20202000));
    const Image cleaned = _without_dark_border(framed.get());
    ASSERT_TRUE(cleaned);
    l_uint32 corner = 0;
    pixGetPixel(cleaned.get(), 5, 5, &corner);
    EXPECT_EQ(corner & 0xffffff00, 0xffffff00u);
    EXPECT_EQ(recognised(dir, framed.get(), "framed.png"), clean);
}

}  // namespace
}  // namespace tolvane
