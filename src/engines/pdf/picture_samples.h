// A picture's compressed samples and how to decode them, taken from an image of one
// MuPDF context and made an image again, in that context or in another that shares no
// store with it: a second thread then decodes it without waiting on the first store's
// locks, and a picture once written leaves nothing behind in the store.
#pragma once
#include <mupdf/fitz.h>

#include <array>
#include <optional>
#include <string_view>

#include "engines/pdf/mupdf.h"

namespace tolvane::mupdf {

struct PictureSamples {
    int width = 0, height = 0, bpc = 0, xres = 0, yres = 0;
    bool interpolate = false, imagemask = false, invert_cmyk_jpeg = false;
    int components = 0;  // of a device grey, RGB or CMYK space; none for a mask
    std::optional<std::array<float, FZ_MAX_COLORS * 2>> decode;
    std::optional<std::array<int, FZ_MAX_COLORS * 2>> colorkey;
    fz_compression_params params{};
    std::string_view data;  // the image's own bytes: it must outlive its samples
};

// The samples, when the picture is compressed samples in a device colour space under a
// filter that holds no object of the context (JBIG2 globals, say); none otherwise.
std::optional<PictureSamples> picture_samples(fz_context* ctx, fz_image* image);

// The samples as an image of `ctx`, which reads their bytes where they are: the image
// they were taken from must outlive it. Raises PdfReadError.
Image image_from_samples(fz_context* ctx, const PictureSamples& samples);

}  // namespace tolvane::mupdf
