// A picture's compressed samples copied out of one MuPDF context and made an image
// again in another that shares nothing with it, so that a second thread can decode it
// without waiting on the locks of the first context's store.
#pragma once
#include <mupdf/fitz.h>

#include <array>
#include <optional>
#include <string>

#include "engines/pdf/mupdf.h"

namespace tolvane::mupdf {

struct PictureCopy {
    int width = 0, height = 0, bpc = 0, xres = 0, yres = 0;
    bool interpolate = false, imagemask = false, invert_cmyk_jpeg = false;
    int components = 0;  // of a device grey, RGB or CMYK space; none for a mask
    std::optional<std::array<float, FZ_MAX_COLORS * 2>> decode;
    std::optional<std::array<int, FZ_MAX_COLORS * 2>> colorkey;
    fz_compression_params params{};
    std::string data;
};

// The copy, when the picture is compressed samples in a device colour space under a
// filter that holds no object of the context (JBIG2 globals, say); none otherwise.
std::optional<PictureCopy> copy_picture(fz_context* ctx, fz_image* image);

// The copy as an image of `ctx`; raises PdfReadError.
Image image_from_copy(fz_context* ctx, const PictureCopy& copy);

}  // namespace tolvane::mupdf
