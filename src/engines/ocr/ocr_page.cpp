#include "engines/ocr/ocr_page.h"

#include <leptonica/allheaders.h>

#include <cmath>
#include <stdexcept>

namespace tolvane {

namespace {

// Grey level below which a pixel counts as ink or as a scanner's dark background.
constexpr int DARK_LEVEL = 128;
// The smallest lean worth straightening, in degrees.
constexpr float MIN_SKEW_DEGREES = 1.8f;

Image checked(Pix* pix, const char* what) {
    if (!pix) throw std::runtime_error(std::string("No se pudo ") + what + " la página para el OCR.");
    return Image(pix);
}

Image binary(Pix* rgb) {
    const Image grey = checked(pixConvertRGBToLuminance(rgb), "convertir a grises");
    return checked(pixThresholdToBinary(grey.get(), DARK_LEVEL), "binarizar");
}

// Share of dark pixels along the outermost rows and columns of a binary image.
double dark_edge_share(Pix* bin) {
    const l_int32 w = pixGetWidth(bin), h = pixGetHeight(bin);
    l_int32 dark = 0;
    l_uint32 value = 0;
    for (l_int32 x = 0; x < w; ++x) {
        pixGetPixel(bin, x, 0, &value), dark += value;
        pixGetPixel(bin, x, h - 1, &value), dark += value;
    }
    for (l_int32 y = 0; y < h; ++y) {
        pixGetPixel(bin, 0, y, &value), dark += value;
        pixGetPixel(bin, w - 1, y, &value), dark += value;
    }
    return static_cast<double>(dark) / (2.0 * (w + h));
}

}  // namespace

Image _without_dark_border(Pix* rgb) {
    const Image bin = binary(rgb);
    // Text may touch an edge here and there; a border darkens a good part of it.
    if (dark_edge_share(bin.get()) < 0.25) return {};
    const Image inner = checked(pixRemoveBorderConnComps(bin.get(), 8), "recortar");
    Image border = checked(pixXor(nullptr, bin.get(), inner.get()), "recortar");
    // Letters that touch the border go with it; the border itself is far larger than any.
    const l_int32 w = pixGetWidth(rgb), h = pixGetHeight(rgb);
    l_int32 changed = 0;
    Image large =
        checked(pixSelectBySize(border.get(), w / 4, h / 4, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, &changed),
                "recortar");
    // The grey fringe where the border fades into the page would read as a stroke.
    const Image mask = checked(pixDilateBrick(nullptr, large.get(), 7, 7), "recortar");
    Image page = checked(pixCopy(nullptr, rgb), "copiar");
    pixPaintThroughMask(page.get(), mask.get(), 0, 0, 0xffffff00);
    return page;
}

Image _deskewed(Pix* rgb) {
    const Image bin = binary(rgb);
    l_float32 angle = 0, confidence = 0;
    if (pixFindSkew(bin.get(), &angle, &confidence) != 0) return {};
    // The engine's line finder follows a lean of a degree and a half but breaks lines
    // apart from two degrees on; below that, rotating the page only blurs its letters.
    if (confidence < 3.0f || std::fabs(angle) < MIN_SKEW_DEGREES) return {};
    return checked(pixRotate(rgb, static_cast<l_float32>(angle * M_PI / 180.0), L_ROTATE_AREA_MAP,
                             L_BRING_IN_WHITE, 0, 0),
                   "enderezar");
}

Image _turned(Pix* page, int quarter_turns) {
    return checked(pixRotateOrth(page, ((quarter_turns % 4) + 4) % 4), "girar");
}

Image _as_tagged(Pix* image, int orientation) {
    // Orientations 5 to 8 swap rows and columns: a quarter turn clockwise, then for 5 and
    // 7 a mirror. Orientations 2 to 4 keep the shape: a mirror or half a turn.
    switch (orientation) {
        case 2: return checked(pixFlipLR(nullptr, image), "reflejar");
        case 3: return _turned(image, 2);
        case 4: return checked(pixFlipTB(nullptr, image), "reflejar");
        case 5: return checked(pixFlipLR(nullptr, _turned(image, 1).get()), "reflejar");
        case 6: return _turned(image, 1);
        case 7: return checked(pixFlipTB(nullptr, _turned(image, 1).get()), "reflejar");
        case 8: return _turned(image, 3);
        default: return {};
    }
}

}  // namespace tolvane
