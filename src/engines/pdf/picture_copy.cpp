/*
 * Takes the compressed bytes of a MuPDF image and its decoding settings into a PictureCopy, then
 * builds an image from them in whichever context is given. copy_picture runs first and may
 * decline; image_from_copy hands its result to new_image. The colour space crosses over as a
 * component count, since its pointer belongs to a context: device_components makes the count and
 * device_space turns it back. The bytes are duplicated on both passes, so source, copy and new
 * image have separate lifetimes.
 */
#include "engines/pdf/picture_copy.h"

#include <algorithm>

namespace tolvane::mupdf {

namespace {

// The number of components of a device space of `ctx`, or 0 for any other space.
int device_components(fz_context* ctx, fz_colorspace* cs) {
    // Spaces are compared by pointer, so an ICC-based space with three components still gives 0.
    if (cs == fz_device_gray(ctx)) return 1;
    if (cs == fz_device_rgb(ctx)) return 3;
    if (cs == fz_device_cmyk(ctx)) return 4;
    return 0;
}

fz_colorspace* device_space(fz_context* ctx, int components) {
    switch (components) {
        case 1: return fz_device_gray(ctx);
        case 3: return fz_device_rgb(ctx);
        case 4: return fz_device_cmyk(ctx);
        default: return nullptr;
    }
}

// Only MuPDF calls: run under `guarded`. The image owns the compressed buffer from its
// creation on, and drops it when the creation fails.
fz_image* new_image(fz_context* ctx, const PictureCopy& copy) {
    fz_buffer* bytes = fz_new_buffer_from_copied_data(
        ctx, reinterpret_cast<const unsigned char*>(copy.data.data()), copy.data.size());
    fz_compressed_buffer* compressed = nullptr;
    // MuPDF raises errors by longjmp, so no destructor would release the buffer: the catch must
    // drop it before passing the error on.
    fz_try(ctx) { compressed = fz_malloc_struct(ctx, fz_compressed_buffer); }
    fz_catch(ctx) {
        fz_drop_buffer(ctx, bytes);
        fz_rethrow(ctx);
    }
    compressed->params = copy.params;
    compressed->buffer = bytes;
    auto decode = copy.decode;
    auto colorkey = copy.colorkey;
    fz_image* image = fz_new_image_from_compressed_buffer(
        ctx, copy.width, copy.height, copy.bpc, device_space(ctx, copy.components), copy.xres, copy.yres,
        copy.interpolate, copy.imagemask, decode ? decode->data() : nullptr,
        colorkey ? colorkey->data() : nullptr, compressed, nullptr);
    image->invert_cmyk_jpeg = copy.invert_cmyk_jpeg;
    return image;
}

}  // namespace

std::optional<PictureCopy> copy_picture(fz_context* ctx, fz_image* image) {
    const fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
    if (compressed == nullptr || compressed->buffer == nullptr) return std::nullopt;
    if (compressed->params.type == FZ_IMAGE_JBIG2 || compressed->params.type == FZ_IMAGE_UNKNOWN)
        return std::nullopt;
    PictureCopy copy;
    copy.components = device_components(ctx, image->colorspace);
    // Zero components covers two cases: a mask with no colour space goes on, while an indexed
    // space, for instance, is declined.
    if (copy.components == 0 && !(image->imagemask && image->colorspace == nullptr)) return std::nullopt;
    copy.width = image->w;
    copy.height = image->h;
    copy.bpc = image->bpc;
    copy.xres = image->xres;
    copy.yres = image->yres;
    copy.interpolate = image->interpolate;
    copy.imagemask = image->imagemask;
    copy.invert_cmyk_jpeg = image->invert_cmyk_jpeg;
    if (image->use_decode)
        copy.decode.emplace(), std::copy_n(image->decode, copy.decode->size(), copy.decode->begin());
    if (image->use_colorkey)
        copy.colorkey.emplace(), std::copy_n(image->colorkey, copy.colorkey->size(), copy.colorkey->begin());
    copy.params = compressed->params;
    // The explicit length keeps zero bytes that occur inside the compressed data.
    copy.data.assign(reinterpret_cast<const char*>(compressed->buffer->data), compressed->buffer->len);
    return copy;
}

Image image_from_copy(fz_context* ctx, const PictureCopy& copy) {
    return {ctx, guarded(ctx, [&] { return new_image(ctx, copy); })};
}

}  // namespace tolvane::mupdf
